# What every package of the program shares (cpack --preset linux, cpack
# --preset windows): its name and version, and the same bytes from every build
# of one commit. The platform's own file says what goes in.
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ${CALBONE_VENDOR})
# No home page: the program has no web site of its own, so the packages name none.

# Same bytes: every time stamp in a package is the commit's date, in UTC
# (cpack.cmake.in), and no mode is left to the packager's umask. The files come
# in the order of their names; a .deb's owner is root.
set(CALBONE_FALLBACK_EPOCH 1767225600 CACHE STRING
    "Time stamp of the package files when the source tree is no Git checkout (2026-01-01 00:00:00 UTC)")
configure_file(${CMAKE_CURRENT_LIST_DIR}/cpack.cmake.in ${PROJECT_BINARY_DIR}/CPackPerGenerator.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackPerGenerator.cmake)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb_member_modes.cmake)
# Every package is made of its components (cpack.cmake.in), all in one.
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
# The owner of the archives' entries: CMake 3.25 takes the packager's, so the
# ZIP and the .tar.gz have 0/0 when packaged by root (as CI does) or under
# fakeroot; later CMake versions take these.
set(CPACK_ARCHIVE_UID 0)
set(CPACK_ARCHIVE_GID 0)

# calbone_package_guide(<linux|windows> [<flags of make_guide.py>...]): the
# package's GUIDA.txt and GUIDA_TECNICA.txt, made by the build in
# CALBONE_PACKAGE_FOLDER from the tree's GUIDA.md and GUIDA_TECNICA.md in plain
# text, the blocks marked for the other platform or for the tree alone left
# out, lines of at most 80 columns (packaging/make_guide.py). The
# package_guides test checks the files made here.
set(CALBONE_PACKAGE_FOLDER ${PROJECT_BINARY_DIR}/package)
set(CALBONE_GUIDE_PAGES GUIDA GUIDA_TECNICA)
function(calbone_package_guide platform)
  file(MAKE_DIRECTORY ${CALBONE_PACKAGE_FOLDER})
  set(texts)
  foreach(page ${CALBONE_GUIDE_PAGES})
    set(text ${CALBONE_PACKAGE_FOLDER}/${page}.txt)
    add_custom_command(OUTPUT ${text}
                       COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/packaging/make_guide.py --for ${platform} ${ARGN}
                               ${PROJECT_SOURCE_DIR}/${page}.md ${text}
                       DEPENDS ${PROJECT_SOURCE_DIR}/${page}.md ${PROJECT_SOURCE_DIR}/packaging/make_guide.py VERBATIM)
    list(APPEND texts ${text})
  endforeach()
  add_custom_target(package_guide ALL DEPENDS ${texts})
  # A build of the program alone (the README's first command) makes them too, for cpack.
  add_dependencies(calbonestrivadumpel package_guide)
  set_tests_properties(package_guides PROPERTIES
                       ENVIRONMENT "CALBONE_PACKAGE_FOLDER=${CALBONE_PACKAGE_FOLDER};CALBONE_PACKAGE_FOR=${platform}")
endfunction()
