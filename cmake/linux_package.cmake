# The Linux packages (cpack --preset linux), both with the statically linked
# program, GUIDA.txt and GUIDA_TECNICA.txt (the tree's Italian guide and
# technical page in plain text, without what holds on Windows alone) and the
# example data files:
# - calbonestrivadumpel_<version>_<arch>.deb: the program in /usr/bin, the
#   texts, the Debian changelog and examples/ in
#   /usr/share/doc/calbonestrivadumpel/, the manual page (made from the guide)
#   in /usr/share/man/man1/, and the override of lintian's tag for a static
#   program;
# - calbonestrivadumpel-linux.tar.gz: one folder, calbonestrivadumpel-linux,
#   with the program, the texts and examples/ (run it in examples/).
# An install from the build tree (cmake --install) puts the .deb's files
# under the install prefix.

# The Debian changelog holds the package's history; its latest entry names the
# version, which must be the project's, and the maintainer, who is the
# Maintainer of the .deb: one place for each fact.
set(changelog ${PROJECT_SOURCE_DIR}/packaging/debian/changelog)
file(STRINGS ${changelog} changelog_top LIMIT_COUNT 1)
file(STRINGS ${changelog} changelog_trailers REGEX "^ -- ")
if(NOT changelog_top MATCHES "^${PROJECT_NAME} \\(([^)]+)\\) " OR NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "The latest entry of ${changelog} is not version ${PROJECT_VERSION} of ${PROJECT_NAME}: "
                      "add one for it")
endif()
list(GET changelog_trailers 0 changelog_trailer)
if(NOT changelog_trailer MATCHES "^ -- (.+ <[^>]+>)  ")
  message(FATAL_ERROR "The latest entry of ${changelog} has no trailer \" -- Name <address>  date\"")
endif()
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CMAKE_MATCH_1}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})

calbone_package_guide(linux)
set(doc share/doc/${PROJECT_NAME})
# The manual page and the changelog, compressed as Debian's packages have
# them: gzip -9n keeps no name and no time, so every build gives the same
# bytes.
set(manual ${CALBONE_PACKAGE_FOLDER}/${PROJECT_NAME}.1)
set(changelog_copy ${CALBONE_PACKAGE_FOLDER}/changelog)
find_program(CALBONE_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${manual}.gz
                   COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/packaging/make_guide.py --for linux
                           --man ${changelog} --doc-folder /usr/${doc} ${PROJECT_SOURCE_DIR}/GUIDA.md ${manual}
                   COMMAND ${CALBONE_GZIP} -9nf ${manual}
                   DEPENDS ${PROJECT_SOURCE_DIR}/GUIDA.md ${PROJECT_SOURCE_DIR}/packaging/make_guide.py ${changelog}
                   VERBATIM)
add_custom_command(OUTPUT ${changelog_copy}.gz
                   COMMAND ${CMAKE_COMMAND} -E copy ${changelog} ${changelog_copy}
                   COMMAND ${CALBONE_GZIP} -9nf ${changelog_copy}
                   DEPENDS ${changelog} VERBATIM)
add_custom_target(package_debian_files ALL DEPENDS ${manual}.gz ${changelog_copy}.gz)
add_dependencies(calbonestrivadumpel package_debian_files)

# calbone_drop_comment(<installed program> <component> [EXCLUDE_FROM_ALL]): the
# packed program, stripped, loses its .comment section too (the versions of
# the compilers that made its objects, of no use to anyone who runs it), as
# Debian's own packages do.
function(calbone_drop_comment program component)
  install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                                        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${program}\"
                                COMMAND_ERROR_IS_FATAL ANY)"
          COMPONENT ${component} ${ARGN})
endfunction()

file(GLOB examples CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/*.dat)
set(texts ${CALBONE_PACKAGE_FOLDER}/GUIDA.txt ${CALBONE_PACKAGE_FOLDER}/GUIDA_TECNICA.txt)
install(TARGETS calbonestrivadumpel RUNTIME DESTINATION bin COMPONENT system)
calbone_drop_comment(bin/calbonestrivadumpel system)
install(FILES ${texts} ${changelog_copy}.gz DESTINATION ${doc} COMPONENT system)
install(FILES ${examples} DESTINATION ${doc}/examples COMPONENT system)
install(FILES ${manual}.gz DESTINATION share/man/man1 COMPONENT system)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides DESTINATION share/lintian/overrides
        RENAME ${PROJECT_NAME} COMPONENT system)
install(TARGETS calbonestrivadumpel RUNTIME DESTINATION . COMPONENT folder EXCLUDE_FROM_ALL)
calbone_drop_comment(calbonestrivadumpel folder EXCLUDE_FROM_ALL)
install(FILES ${texts} DESTINATION . COMPONENT folder EXCLUDE_FROM_ALL)
install(FILES ${examples} DESTINATION examples COMPONENT folder EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-linux)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The synopsis, then the long description (CPack puts the field's leading spaces).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "plane truss solver: support reactions and bar forces
An interactive console program, in Italian, that computes a plane,
statically determinate truss shaped as a triangulated strip: the support
reactions, the axial force in every bar and the equilibrium of every node,
in 80-bit extended precision. It reads a text data file and writes the
report Relazione.csv, a semicolon-separated file for a spreadsheet.

The user guide (Italian, also the manual page) and example data files are
in /usr/share/doc/calbonestrivadumpel/.")
include(CPack)
