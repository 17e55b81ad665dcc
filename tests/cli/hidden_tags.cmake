# Tags the reader does not show (stacked, in a file cut short, a missing header), through vodaz
# and the plug-in: shown, never buried. Driven by hidden_tags.sh (needs bash), natively and
# under the emulator. Inputs beside the usual ones: VXPLAY.
find_program(BASH bash)
if(NOT BASH)
  message(STATUS "hidden tags: no bash; skipped")
  return()
endif()
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${BASH} ${CMAKE_CURRENT_LIST_DIR}/hidden_tags.sh ${WORK} ${VODAZ} ${VXPLAY} ${APEENC}
                        ${FIXTUREGEN} ${EMULATOR}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "\n${out}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "a hidden tag was lost or buried (exit ${rc}):\n${out}\n${err}")
endif()
