# The Windows build under Wine: unquoted wildcards reach the tool expanded (cmd leaves them to
# the program), a quoted one or one that matches nothing stays as it is; on a console (Wine
# makes one of a pseudo-terminal) UTF-8 text shows as such instead of in the console's code page.
include(${CMAKE_CURRENT_LIST_DIR}/cli_helpers.cmake)
fresh_work()

tool(0 ${FIXTUREGEN} src.wav --signal music --seconds 1 --rate 8000 --channels 1)
file(MAKE_DIRECTORY ${WORK}/sub)
foreach(case "b.ape;B" "a.ape;A" "c d.ape;C" "sub/e.ape;E" "notes.txt;N")
  list(GET case 0 name)
  list(GET case 1 title)
  tool(0 ${APEENC} src.wav ${name} --level 1000 --tag Title=${title})
endforeach()

# (execute_process passes "*.ape" to Wine as it is, which puts it unquoted on the command line.)
tool(0 ${VODAZ} tags *.ape --show Title)
if(NOT OUT STREQUAL "a.ape: A\nb.ape: B\nc d.ape: C\n")
  message(FATAL_ERROR "tags *.ape: '${OUT}'")
endif()
tool(0 ${VODAZ} tags sub/*.ape ?.ape --show Title)
if(NOT OUT STREQUAL "sub/e.ape: E\na.ape: A\nb.ape: B\n")
  message(FATAL_ERROR "tags sub/*.ape ?.ape: '${OUT}'")
endif()
# A blank makes Wine quote the argument: quoted, it is a name.
tool(1 ${VODAZ} info "x *.ape")
expect_match("${ERR}" "x \\*.ape: cannot open" "a quoted wildcard")
tool(1 ${VODAZ} info "*.none")
expect_match("${ERR}" "\\*.none: cannot open" "a wildcard that matches nothing")

find_program(SCRIPT script)
if(SCRIPT)
  tool(0 ${VODAZ} -q tags a.ape "--set=Artist=Café €")
  list(JOIN EMULATOR " " emulator)
  execute_process(COMMAND ${SCRIPT} -qec "${emulator} '${VODAZ}' tags a.ape --show Artist" /dev/null
                  WORKING_DIRECTORY ${WORK} OUTPUT_VARIABLE shown RESULT_VARIABLE rc)
  # The console draws with escape sequences between the characters.
  string(ASCII 27 escape)
  string(REGEX REPLACE "${escape}\\[[?0-9;]*[A-Za-z]" "" shown "${shown}")
  expect_match("${shown}" "Café €" "a UTF-8 value on the console")
  expect_no_match("${shown}" "CafÃ" "a UTF-8 value on the console")
else()
  message(STATUS "script(1) missing: the console is not checked")
endif()
file(REMOVE_RECURSE ${WORK})
