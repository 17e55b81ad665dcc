# GoogleTest and GoogleMock for the tests: the installed packages natively; built from the
# Debian `googletest` sources with the project's toolchain when cross-compiling (the
# installed libraries are for the build machine). Either way the targets are
# GTest::gtest, GTest::gtest_main, GTest::gmock and GTest::gmock_main.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest REQUIRED)
  return()
endif()
if(TARGET GTest::gmock_main)
  return()
endif()
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(FATAL_ERROR "The tests of a cross build run under an emulator (Wine for Windows): run "
                      "tools/install-deps.sh --windows, or configure with -DVODAZ_BUILD_TESTS=OFF")
endif()

set(VODAZ_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources to build when cross-compiling")
if(NOT EXISTS ${VODAZ_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources are missing in ${VODAZ_GTEST_SOURCE_DIR}: "
                      "run tools/install-deps.sh --windows (Debian package googletest)")
endif()
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${VODAZ_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/_deps/googletest EXCLUDE_FROM_ALL SYSTEM)
