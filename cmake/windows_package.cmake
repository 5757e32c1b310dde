# The ZIP for users of Windows (cpack --preset windows): the program, the
# example data files, the Windows guide (LEGGIMI.txt) and the tree's Italian
# guide and technical page as plain text (GUIDA.txt, GUIDA_TECNICA.txt), all
# in one folder, texts with CR LF line ends.

install(TARGETS calbonestrivadumpel RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/examples/capriata_3_nodi.dat ${PROJECT_SOURCE_DIR}/examples/travatura_5_nodi.dat
              ${PROJECT_SOURCE_DIR}/examples/passerella_31_nodi.dat ${PROJECT_SOURCE_DIR}/examples/verifica_negativa.dat
        DESTINATION .)

# The folder the ZIP unpacks to, which LEGGIMI.txt names in its example.
set(CALBONE_ZIP_FOLDER calbonestrivadumpel-windows)

# GUIDA.txt and GUIDA_TECNICA.txt, in plain text with CR LF line ends.
calbone_package_guide(windows --crlf)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/LEGGIMI.txt ${CALBONE_PACKAGE_FOLDER}/LEGGIMI.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CALBONE_PACKAGE_FOLDER}/LEGGIMI.txt ${CALBONE_PACKAGE_FOLDER}/GUIDA.txt
              ${CALBONE_PACKAGE_FOLDER}/GUIDA_TECNICA.txt
        DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME calbonestrivadumpel)
set(CPACK_PACKAGE_FILE_NAME ${CALBONE_ZIP_FOLDER})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)  # one folder, calbonestrivadumpel-windows, in the ZIP
set(CPACK_STRIP_FILES ON)
include(CPack)
