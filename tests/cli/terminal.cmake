# On a terminal: progress (percent, speed, time left) for decode and verify, cleared at the end,
# none with -q or off a terminal; binary data is not written to a terminal unless forced.
# Needs a pseudo-terminal (script(1)): not run under Wine.
include(${CMAKE_CURRENT_LIST_DIR}/cli_helpers.cmake)
fresh_work()

find_program(SCRIPT script)
if(NOT SCRIPT)
  message(FATAL_ERROR "script(1) is missing (Debian package bsdutils)")
endif()

tool(0 ${FIXTUREGEN} src.wav --signal noise --seconds 8)
tool(0 ${APEENC} src.wav long.ape --level 5000 --tag Title=Long)
tool(0 ${FIXTUREGEN} tiny.wav --signal noise --seconds 0.01 --channels 1 --bits 8)
tool(0 ${APEENC} tiny.wav tiny.ape)
execute_process(COMMAND sh -c "printf '\\377\\330\\377\\340cover' > cover.jpg" WORKING_DIRECTORY ${WORK})
tool(0 ${VODAZ} tags long.ape --set-cover cover.jpg)

# on_terminal(<exit code> <command line>): runs it with a terminal for every standard stream;
# TERMINAL holds what appeared there.
function(on_terminal expect_rc command)
  execute_process(COMMAND ${SCRIPT} -qec "${command}" /dev/null WORKING_DIRECTORY ${WORK}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL expect_rc)
    message(FATAL_ERROR "${command}: exited ${rc}, expected ${expect_rc}:\n${out}")
  endif()
  set(TERMINAL "${out}" PARENT_SCOPE)
endfunction()

# Speed and time left wait for an estimate worth showing (a quarter of a second by default);
# the tests set that wait, since a fast machine decodes the whole file before any default.
foreach(command "decode long.ape -f -o out.wav" "verify long.ape")
  on_terminal(0 "VODAZ_PROGRESS_ESTIMATE_MS=0 ${VODAZ} ${command}")
  expect_match("${TERMINAL}" "ing long.ape: [0-9]+%, [0-9.]+x real time, [0-9]+ s left" "progress of ${command}")
  # Cleared: the last progress line is overwritten with blanks before anything else appears.
  expect_match("${TERMINAL}" "\r +\r" "progress of ${command} cleared")
  # Before the estimate, the percentage alone (the 100 % line, at the latest).
  on_terminal(0 "VODAZ_PROGRESS_ESTIMATE_MS=999999999 ${VODAZ} ${command}")
  expect_match("${TERMINAL}" "ing long.ape: 100%\r +\r" "progress of ${command} without an estimate")
  expect_no_match("${TERMINAL}" "real time" "progress of ${command} without an estimate")
  on_terminal(0 "${VODAZ} -q ${command}")
  expect_no_match("${TERMINAL}" "%" "progress of -q ${command}")
endforeach()
expect_same(out.wav src.wav "decode on a terminal")
# A name cannot retitle the terminal or move the cursor, neither in the progress line nor in a
# result, a message or a tag value.
set(name "N=$(printf 'esc\\033]0;title\\007\\033[2J'); cp long.ape \"$N.ape\" && ")
on_terminal(0 "${name}${VODAZ} verify \"$N.ape\" && ${VODAZ} tags \"$N.ape\" --no-split --set \"Comment=$N\"")
expect_match("${TERMINAL}" "verifying esc\\\\x1b]0;title\\\\x07\\\\x1b\\[2J.ape: [0-9]+%" "an escaped name in progress")
expect_match("${TERMINAL}" "[\r\n]esc\\\\x1b]0;title\\\\x07\\\\x1b\\[2J.ape: OK" "an escaped name in a result")
expect_match("${TERMINAL}" "Comment: esc\\\\x1b]0;title\\\\x07\\\\x1b\\[2J" "an escaped tag value")
string(ASCII 27 escape)
expect_no_match("${TERMINAL}" "${escape}]0;" "the raw title sequence")
on_terminal(1 "${name}${VODAZ} decode \"$N.ape\" -o \"$N.ape\"")
expect_match("${TERMINAL}" "esc\\\\x1b]0;title\\\\x07" "an escaped name in a message")
expect_no_match("${TERMINAL}" "${escape}]0;" "the raw title sequence in a message")
tool(0 ${VODAZ} verify long.ape)
expect_no_match("${ERR}" "%" "progress off a terminal")

on_terminal(1 "${VODAZ} decode long.ape -")
expect_match("${TERMINAL}" "refusing to write binary data to a terminal" "decode to a terminal")
on_terminal(1 "${VODAZ} tags long.ape --extract-cover -")
expect_match("${TERMINAL}" "refusing to write binary data to a terminal" "a cover to a terminal")
on_terminal(0 "${VODAZ} tags long.ape --export -")
expect_match("${TERMINAL}" "Title=Long" "a text export to a terminal")
on_terminal(0 "${VODAZ} decode tiny.ape - --force")
expect_match("${TERMINAL}" "RIFF" "decode to a terminal with --force")
file(REMOVE_RECURSE ${WORK})
