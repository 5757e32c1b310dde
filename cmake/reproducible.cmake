# The same sources give the same program, whichever folder they are built in:
# no folder name and no link time goes into a binary. The presets compile with
# -g, and the linker's build id hashes the debug information before any strip,
# so the folders are mapped in every object: the source tree to ".", the build
# tree to "build" (given last, so that it wins for a build tree inside the
# source tree). The coverage build keeps its real paths: gcov finds the
# sources by them.
if(NOT CALBONE_COVERAGE)
  add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
endif()
if(WIN32)
  # The PE header of a Windows program holds a link time unless told not to.
  add_link_options(-Wl,--no-insert-timestamp)
endif()
