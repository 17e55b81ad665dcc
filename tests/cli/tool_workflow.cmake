# The tools end to end, as a user runs them: make a WAV, encode it, inspect, verify, decode
# (to a file and to stdout), edit and strip its tags. Inputs: VODAZ, APEENC, FIXTUREGEN
# (programs), EMULATOR (empty, or the program that runs them, as Wine for a cross build), WORK.
include(${CMAKE_CURRENT_LIST_DIR}/cli_helpers.cmake)  # expect_match, expect_same
fresh_work()

# run(<expected: ok|fail> <output variable> <program> <args>...): runs in WORK and checks the exit.
function(run expect out_var)
  execute_process(COMMAND ${EMULATOR} ${ARGN} WORKING_DIRECTORY ${WORK}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expect STREQUAL "ok" AND NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN}\nfailed (${rc}): ${err}")
  elseif(expect STREQUAL "fail" AND rc EQUAL 0)
    message(FATAL_ERROR "${ARGN}\nsucceeded, a failure was expected: ${out}")
  elseif(expect STREQUAL "fail" AND err STREQUAL "")
    message(FATAL_ERROR "${ARGN}\nfailed without a message on stderr")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

# Relative names: the same command lines then work for a cross build under an emulator.
run(ok out ${FIXTUREGEN} source.wav --signal music --seconds 2 --rate 44100 --channels 2 --bits 16)
run(ok out ${APEENC} source.wav song.ape --level 4000 --frame-blocks 20000 --tag Title=Before --tag Artist=Nobody)

run(ok info ${VODAZ} info song.ape)
expect_match("${info}" "Compression level: +4000" "info")
expect_match("${info}" "Total blocks: +88200" "info")
expect_match("${info}" "Total frames: +5" "info")

run(ok verify ${VODAZ} verify song.ape)
expect_match("${verify}" "song.ape: OK" "verify")

run(ok out ${VODAZ} decode song.ape decoded.wav)
expect_same(source.wav decoded.wav "decode to a file")
execute_process(COMMAND ${EMULATOR} ${VODAZ} decode song.ape - WORKING_DIRECTORY ${WORK}
                OUTPUT_FILE ${WORK}/stdout.wav RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "decode to stdout failed: ${err}")
endif()
expect_same(source.wav stdout.wav "decode to stdout")

run(ok tags ${VODAZ} tags song.ape)
expect_match("${tags}" "Title: Before" "tags")
run(ok out ${VODAZ} tags song.ape --set Genre=Rock --set "Comment=Fine music" --remove Title)
run(ok tags ${VODAZ} tags song.ape)
expect_match("${tags}" "Genre: Rock" "edited tags")
expect_match("${tags}" "Comment: Fine music" "edited tags")
expect_match("${tags}" "Artist: Nobody" "edited tags")
if(tags MATCHES "Title")
  message(FATAL_ERROR "removed item still listed:\n${tags}")
endif()
run(ok out ${VODAZ} decode song.ape edited.wav)
expect_same(source.wav edited.wav "audio after a tag edit")
run(ok out ${VODAZ} tags song.ape --strip)
run(ok tags ${VODAZ} tags song.ape)
if(tags MATCHES "Artist|Genre")
  message(FATAL_ERROR "items left after --strip:\n${tags}")
endif()
run(ok verify ${VODAZ} verify song.ape)

# Failures: a message on stderr and a non-zero exit.
run(fail out ${VODAZ} verify song.ape source.wav)
run(fail out ${VODAZ} info missing.ape)
run(fail out ${VODAZ} decode missing.ape out.wav)
run(fail out ${VODAZ} tags missing.ape)
run(fail out ${VODAZ} tags song.ape --show NoSuchItem)
# Removing an item that is not there leaves the file without it, as asked: no failure.
run(ok out ${VODAZ} tags song.ape --remove NoSuchItem)
run(fail out ${APEENC} missing.wav x.ape)
file(REMOVE_RECURSE ${WORK})
