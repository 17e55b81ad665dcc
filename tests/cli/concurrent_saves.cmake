# Two processes saving one file's tag at once (vodaz and the plug-in through vxplay), the first
# held at a point of its save by the test hook: no save loses the other's tag, and none drops
# the other's edit without saying so. Driven by concurrent_saves.sh (needs bash and mkfifo),
# natively and under the emulator. Inputs beside the usual ones: VXPLAY.
find_program(BASH bash)
find_program(MKFIFO mkfifo)
if(NOT BASH OR NOT MKFIFO)
  message(STATUS "concurrent saves: no bash or mkfifo; skipped")
  return()
endif()
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${BASH} ${CMAKE_CURRENT_LIST_DIR}/concurrent_saves.sh ${WORK} ${VODAZ} ${VXPLAY} ${APEENC}
                        ${FIXTUREGEN} ${EMULATOR}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "\n${out}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "a save lost another save's tag or edit (exit ${rc}):\n${out}\n${err}")
endif()
