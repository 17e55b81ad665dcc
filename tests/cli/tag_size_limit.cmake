# A tag edit that meets the file-size limit (ulimit -f) fails with a message and leaves the
# file as it was, instead of the tool being killed in the middle of the save.
# Inputs: VODAZ, APEENC, FIXTUREGEN, BASH, WORK.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${FIXTUREGEN} song.wav --signal music --seconds 1 --rate 8000 --channels 1 --bits 16
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "fixturegen failed")
endif()
execute_process(COMMAND ${APEENC} song.wav song.ape --level 1000 --tag Title=Before WORKING_DIRECTORY ${WORK}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "apeenc failed")
endif()
file(SIZE ${WORK}/song.ape size)
file(MD5 ${WORK}/song.ape before)
# The limit (in 1024-byte blocks) leaves less room than the grown tag needs.
math(EXPR blocks "${size} / 1024 + 1")
string(REPEAT "x" 4000 comment)
execute_process(COMMAND ${BASH} -c "ulimit -f ${blocks} && exec \"$0\" tags song.ape --set \"Comment=$1\"" ${VODAZ}
                        ${comment}
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "expected exit code 1 (a failed save), got ${rc}:\n${err}")
endif()
if(NOT err MATCHES "saving the tag failed")
  message(FATAL_ERROR "no message about the failed save:\n${err}")
endif()
file(MD5 ${WORK}/song.ape after)
if(NOT before STREQUAL after)
  message(FATAL_ERROR "the file changed")
endif()
execute_process(COMMAND ${VODAZ} tags song.ape WORKING_DIRECTORY ${WORK} OUTPUT_VARIABLE tags)
if(NOT tags MATCHES "Title: Before")
  message(FATAL_ERROR "the tag is gone:\n${tags}")
endif()
