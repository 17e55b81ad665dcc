# Helpers for the end-to-end scripts of the tools. Inputs every script gets: VODAZ, APEENC,
# FIXTUREGEN (programs), EMULATOR (empty, or the program that runs them, as Wine for a cross
# build), WORK (a folder of its own). Command lines use names relative to WORK, so that they
# also work for a cross build under an emulator.

# tool(<exit code> <program> <args>...): runs in WORK; checks the exit code exactly and that a
# failure says something on stderr. Sets OUT and ERR in the caller. Options before the
# program: STDIN <file>, STDOUT <file> (stdout goes there instead of OUT).
function(tool expect_rc)
  cmake_parse_arguments(PARSE_ARGV 1 T "" "STDIN;STDOUT" "")
  set(redirect)
  if(T_STDIN)
    list(APPEND redirect INPUT_FILE ${WORK}/${T_STDIN})
  endif()
  if(T_STDOUT)
    list(APPEND redirect OUTPUT_FILE ${WORK}/${T_STDOUT})
  else()
    list(APPEND redirect OUTPUT_VARIABLE out)
  endif()
  execute_process(COMMAND ${EMULATOR} ${T_UNPARSED_ARGUMENTS} WORKING_DIRECTORY ${WORK}
                  RESULT_VARIABLE rc ERROR_VARIABLE err ${redirect})
  if(NOT rc STREQUAL "${expect_rc}")
    message(FATAL_ERROR "${T_UNPARSED_ARGUMENTS}\nexited ${rc}, expected ${expect_rc}\nstdout: ${out}\nstderr: ${err}")
  endif()
  if(NOT expect_rc EQUAL 0 AND err STREQUAL "")
    message(FATAL_ERROR "${T_UNPARSED_ARGUMENTS}\nfailed without a message on stderr")
  endif()
  set(OUT "${out}" PARENT_SCOPE)
  set(ERR "${err}" PARENT_SCOPE)
endfunction()

# How a summary or -v line gives its time: a speed only from a time the clock can measure.
set(TIMED "in ([0-9]+\\.[0-9] s \\(([0-9.]+x real time|[0-9.]+ MB/s)\\)|less than 0\\.1 s \\(too short to time\\))")

function(expect_match text regex what)
  if(NOT text MATCHES "${regex}")
    message(FATAL_ERROR "${what}: '${regex}' not found in:\n${text}")
  endif()
endfunction()

function(expect_no_match text regex what)
  if(text MATCHES "${regex}")
    message(FATAL_ERROR "${what}: '${regex}' found in:\n${text}")
  endif()
endfunction()

function(expect_same a b what)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/${a} ${WORK}/${b} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what}: ${a} and ${b} differ")
  endif()
endfunction()

function(expect_missing name what)
  if(EXISTS ${WORK}/${name})
    message(FATAL_ERROR "${what}: ${name} exists")
  endif()
endfunction()

# No temporary output of the tool left in WORK.
function(expect_no_leftovers what)
  file(GLOB leftovers ${WORK}/.*.part)
  if(leftovers)
    message(FATAL_ERROR "${what}: left behind: ${leftovers}")
  endif()
endfunction()

# HEX of `length` bytes of a file from `offset` (all of it without them).
function(file_hex name var)
  if(ARGC GREATER 2)
    file(READ ${WORK}/${name} hex OFFSET ${ARGV2} LIMIT ${ARGV3} HEX)
  else()
    file(READ ${WORK}/${name} hex HEX)
  endif()
  set(${var} "${hex}" PARENT_SCOPE)
endfunction()

function(fresh_work)
  file(REMOVE_RECURSE ${WORK})
  file(MAKE_DIRECTORY ${WORK})
endfunction()
