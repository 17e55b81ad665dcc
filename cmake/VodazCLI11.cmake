# CLI11 (header-only) for the command-line programs, as the global target CLI11::CLI11 so that
# every folder with a program sees the same one.
if(TARGET CLI11::CLI11)
  return()
endif()
find_package(CLI11 CONFIG QUIET)
if(CLI11_FOUND)
  set_target_properties(CLI11::CLI11 PROPERTIES IMPORTED_GLOBAL TRUE)
  return()
endif()

find_path(CLI11_INCLUDE_DIR CLI/CLI.hpp)
if(NOT CLI11_INCLUDE_DIR AND CMAKE_CROSSCOMPILING)
  # Header-only, so the build machine's copy serves any target; but only its CLI folder may
  # be seen, never the rest of the build machine's headers.
  find_path(VODAZ_CLI11_HOST_INCLUDE_DIR CLI/CLI.hpp NO_CMAKE_FIND_ROOT_PATH)
  if(VODAZ_CLI11_HOST_INCLUDE_DIR)
    set(CLI11_INCLUDE_DIR ${CMAKE_BINARY_DIR}/_deps/cli11/include)
    file(COPY ${VODAZ_CLI11_HOST_INCLUDE_DIR}/CLI DESTINATION ${CLI11_INCLUDE_DIR})
  endif()
endif()
if(NOT CLI11_INCLUDE_DIR)
  message(FATAL_ERROR "CLI11 is missing: run tools/install-deps.sh (Debian package libcli11-dev)")
endif()
add_library(CLI11::CLI11 INTERFACE IMPORTED GLOBAL)
target_include_directories(CLI11::CLI11 INTERFACE ${CLI11_INCLUDE_DIR})
