# The Windows build made on Linux: GoogleTest compiled from Debian's source
# with the MinGW compiler, every Windows program of the tests run under Wine
# (the cross-compiling emulator, also for the discovery of the test cases),
# and one Wine server kept for the whole test run.

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  message(FATAL_ERROR "The Windows build is made with MinGW-w64's GCC (cmake --preset windows)")
endif()

if(NOT Python3_Interpreter_FOUND)
  message(FATAL_ERROR "The Windows program's icon and its package are made by python3 (tools/bootstrap.sh windows)")
endif()

# libstdc++ turns it on in C++ anyway: MinGW's own printf family, exact for
# the 80-bit type; the runtime's own is not.
add_compile_definitions(__USE_MINGW_ANSI_STDIO=1)

# GoogleTest and GoogleMock from source, without this tree's warning options.
set(CALBONE_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree (Debian: package googletest)")
if(NOT EXISTS ${CALBONE_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest source in ${CALBONE_GOOGLETEST_SOURCE}: run tools/bootstrap.sh windows")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
# SYSTEM (CMake 3.25): the tests see its headers as system headers, without our warnings.
add_subdirectory(${CALBONE_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
foreach(t gtest gtest_main gmock gmock_main)  # (GTest::gtest and the others are its aliases)
  set_target_properties(${t} PROPERTIES COMPILE_OPTIONS "")
endforeach()
# The tests include GoogleMock's matchers beside GoogleTest, and their main
# sets binary mode on the C runtime's streams and files: text mode would turn
# "\r\n" into "\r\r\n" on output and "\r\n" into "\n" on input.
target_link_libraries(gtest_main PUBLIC gmock)
set_property(TARGET gtest_main PROPERTY SOURCES ${PROJECT_SOURCE_DIR}/cmake/windows_test_main.cpp)

# Wine runs the test binaries: CTest through the emulator, and the discovery
# of the test cases after each build.
find_program(CALBONE_WINE wine)
if(NOT CALBONE_WINE)
  message(WARNING "wine not found (tools/bootstrap.sh windows): the Windows tests cannot run here")
endif()
set(CALBONE_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
configure_file(${PROJECT_SOURCE_DIR}/cmake/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)

# The prefix is made once, before any test binary is linked (the discovery of
# its test cases runs it at once); calbone_windows_test_binaries_need_wine()
# puts it before them. The program itself is built without Wine.
add_custom_command(OUTPUT ${CALBONE_WINEPREFIX}/.ready COMMAND ${CMAKE_BINARY_DIR}/wine-run --prepare
                   COMMENT "Making the Wine prefix of the tests (once)")
add_custom_target(wine_prefix DEPENDS ${CALBONE_WINEPREFIX}/.ready)
function(calbone_windows_test_binaries_need_wine)
  foreach(folder ${ARGN})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE" AND NOT target STREQUAL "calbonestrivadumpel")
        add_dependencies(${target} wine_prefix)
      endif()
    endforeach()
  endforeach()
endfunction()

# One Wine server for the whole test run, started before every test and
# stopped after the last (a fixture every Windows test requires).
add_test(NAME wine_server_start COMMAND ${CMAKE_BINARY_DIR}/wine-run --start-server)
add_test(NAME wine_server_stop COMMAND ${CMAKE_BINARY_DIR}/wine-run --stop-server)
set_tests_properties(wine_server_start PROPERTIES FIXTURES_SETUP wine)
set_tests_properties(wine_server_stop PROPERTIES FIXTURES_CLEANUP wine)
# Every test needs the server; a discovery on a busy machine may wait for Wine.
set(CALBONE_DISCOVERY_OPTIONS DISCOVERY_TIMEOUT 300 PROPERTIES FIXTURES_REQUIRED wine)
