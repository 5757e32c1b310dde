# The ZIP for users of Windows (cpack --preset windows): the program, the
# example data files, the Windows guide (LEGGIMI.txt) and the README's Italian
# user guide (GUIDA.txt), all in one folder, texts with CR LF line ends.

install(TARGETS calbonestrivadumpel RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/examples/capriata_3_nodi.dat ${PROJECT_SOURCE_DIR}/examples/travatura_5_nodi.dat
              ${PROJECT_SOURCE_DIR}/examples/passerella_31_nodi.dat ${PROJECT_SOURCE_DIR}/examples/verifica_negativa.dat
        DESTINATION .)

# The user guide is the README's Italian part, from its heading to the
# developer notes.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md
                                                              ${PROJECT_SOURCE_DIR}/packaging/windows/LEGGIMI.txt)
file(READ ${PROJECT_SOURCE_DIR}/README.md readme)
string(FIND "${readme}" "## Guida per l'utente (italiano)" guide_start)
string(FIND "${readme}" "## Developer notes" guide_end)
if(guide_start LESS 0 OR guide_end LESS guide_start)
  message(FATAL_ERROR "README.md: the Italian user guide is not where the package expects it")
endif()
math(EXPR guide_length "${guide_end} - ${guide_start}")
string(SUBSTRING "${readme}" ${guide_start} ${guide_length} guide)
string(STRIP "${guide}" guide)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/package/GUIDA.txt CONTENT "${guide}\n" @ONLY NEWLINE_STYLE CRLF)
file(READ ${PROJECT_SOURCE_DIR}/packaging/windows/LEGGIMI.txt leggimi)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/package/LEGGIMI.txt CONTENT "${leggimi}" @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_BINARY_DIR}/package/LEGGIMI.txt ${CMAKE_BINARY_DIR}/package/GUIDA.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME calbonestrivadumpel)
set(CPACK_PACKAGE_FILE_NAME calbonestrivadumpel-windows)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)  # one folder, calbonestrivadumpel-windows, in the ZIP
set(CPACK_STRIP_FILES ON)
include(CPack)
