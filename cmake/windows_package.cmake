# The ZIP for users of Windows (cpack --preset windows): the program, the
# example data files, the Windows guide (LEGGIMI.txt) and the README's Italian
# user guide as plain text (GUIDA.txt), all in one folder, texts with CR LF
# line ends.

install(TARGETS calbonestrivadumpel RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/examples/capriata_3_nodi.dat ${PROJECT_SOURCE_DIR}/examples/travatura_5_nodi.dat
              ${PROJECT_SOURCE_DIR}/examples/passerella_31_nodi.dat ${PROJECT_SOURCE_DIR}/examples/verifica_negativa.dat
        DESTINATION .)

# The folder the ZIP unpacks to, which LEGGIMI.txt names in its example.
set(CALBONE_ZIP_FOLDER calbonestrivadumpel-windows)

# GUIDA.txt is the README's Italian guide in plain text, made by the build:
# the blocks marked for Linux alone or for the README alone left out, lines of
# at most 80 columns (packaging/make_guide.py; the package_guides test checks
# the files made here).
set(package ${CMAKE_BINARY_DIR}/package)
add_custom_command(OUTPUT ${package}/GUIDA.txt
                   COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/packaging/make_guide.py --for windows --crlf
                           "--title=CALBONESTRIVADUMPEL: guida per l'utente" ${PROJECT_SOURCE_DIR}/README.md
                           ${package}/GUIDA.txt
                   DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/make_guide.py VERBATIM)
add_custom_target(package_guide ALL DEPENDS ${package}/GUIDA.txt)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/LEGGIMI.txt ${package}/LEGGIMI.txt @ONLY NEWLINE_STYLE CRLF)
set_tests_properties(package_guides PROPERTIES ENVIRONMENT CALBONE_PACKAGE_FOLDER=${package})
install(FILES ${CMAKE_BINARY_DIR}/package/LEGGIMI.txt ${CMAKE_BINARY_DIR}/package/GUIDA.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME calbonestrivadumpel)
set(CPACK_PACKAGE_FILE_NAME ${CALBONE_ZIP_FOLDER})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)  # one folder, calbonestrivadumpel-windows, in the ZIP
set(CPACK_STRIP_FILES ON)
include(CPack)
