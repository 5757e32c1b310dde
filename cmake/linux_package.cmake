# The Linux packages (cpack --preset linux), both with the statically linked
# program, GUIDA.txt (the README's Italian user guide in plain text, without
# what holds on Windows alone) and the example data files:
# - calbonestrivadumpel_<version>_<arch>.deb: the program in /usr/bin,
#   GUIDA.txt and examples/ in /usr/share/doc/calbonestrivadumpel/;
# - calbonestrivadumpel-linux.tar.gz: one folder, calbonestrivadumpel-linux,
#   with the program, GUIDA.txt and examples/ (run it in examples/).
# An install from the build tree (cmake --install) puts the .deb's files
# under the install prefix.

calbone_package_guide(linux)
file(GLOB examples CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/*.dat)
set(doc share/doc/${PROJECT_NAME})
install(TARGETS calbonestrivadumpel RUNTIME DESTINATION bin COMPONENT system)
install(FILES ${CALBONE_PACKAGE_FOLDER}/GUIDA.txt DESTINATION ${doc} COMPONENT system)
install(FILES ${examples} DESTINATION ${doc}/examples COMPONENT system)
install(TARGETS calbonestrivadumpel RUNTIME DESTINATION . COMPONENT folder EXCLUDE_FROM_ALL)
install(FILES ${CALBONE_PACKAGE_FOLDER}/GUIDA.txt DESTINATION . COMPONENT folder EXCLUDE_FROM_ALL)
install(FILES ${examples} DESTINATION examples COMPONENT folder EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-linux)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "CALBONESTRIVADUMPEL <calbonestrivadumpel@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${CPACK_PACKAGE_HOMEPAGE_URL})
# The synopsis, then the long description (CPack puts the field's leading spaces).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "plane truss solver: support reactions and bar forces
An interactive console program, in Italian, that computes a plane,
statically determinate truss shaped as a triangulated strip: the support
reactions, the axial force in every bar and the equilibrium of every node,
in 80-bit extended precision. It reads a text data file and writes the
report Relazione.csv, a semicolon-separated file for a spreadsheet.

The user guide (Italian) and example data files are in
/usr/share/doc/calbonestrivadumpel/.")
include(CPack)
