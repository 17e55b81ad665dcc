# Writes one of the tool's generated documents: VODAZ --generate WHAT > OUT (run by the build).
execute_process(COMMAND ${VODAZ} --generate ${WHAT} OUTPUT_FILE ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE ${OUT})
  message(FATAL_ERROR "vodaz --generate ${WHAT} failed (${rc})")
endif()
