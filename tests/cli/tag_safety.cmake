# Tag edits that cannot be done fail with a message and leave the file byte for byte as it was:
# one that meets the file-size limit (ulimit -f; the tool is not killed in the middle of the
# save), and one on a tag with more items than the store holds (saving would drop the rest).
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

# 300 items: the store holds 256, so removing one must not delete the other 44.
set(items)
foreach(i RANGE 1 300)
  list(APPEND items --tag K${i}=v)
endforeach()
execute_process(COMMAND ${APEENC} song.wav many.ape --level 1000 ${items} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "apeenc failed")
endif()
file(MD5 ${WORK}/many.ape before)
execute_process(COMMAND ${VODAZ} tags many.ape --remove K1 WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc
                ERROR_VARIABLE err OUTPUT_QUIET)
if(NOT rc EQUAL 1 OR NOT err MATCHES "saving would delete them")
  message(FATAL_ERROR "expected a refusal, got ${rc}:\n${err}")
endif()
file(MD5 ${WORK}/many.ape after)
if(NOT before STREQUAL after)
  message(FATAL_ERROR "the 300-item file changed")
endif()
