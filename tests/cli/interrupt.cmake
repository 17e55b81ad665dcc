# An interrupt, a termination request or a closed terminal during decode leaves nothing behind
# (no partial WAV under the output's name, no temporary file); with --keep-partial the part
# written is kept. The process ends as the signal would have ended it. POSIX signals: not run
# under Wine. VXPLAY, when given: the stand-in player the same way.
include(${CMAKE_CURRENT_LIST_DIR}/cli_helpers.cmake)
fresh_work()

# One thread and 90 s at level 5000 (about a second at the fastest known speed, a hundred times
# the few milliseconds between the temporary output appearing and the signal): the signal
# arrives while decoding on any machine, whatever its cores; a load slows both sides alike.
tool(0 ${FIXTUREGEN} src.wav --signal noise --seconds 90)
tool(0 ${APEENC} src.wav long.ape --level 5000)
file(SIZE ${WORK}/src.wav full_size)

# interrupted(<signal> <output> <options>...): starts decode, sends the signal once the
# temporary output exists, and checks the exit status is the signal's. Job control (set -m)
# keeps SIGINT from being ignored by a background job.
function(interrupted signal output)
  string(JOIN " " options ${ARGN})
  set(script "set -m
${RUN} ${output} ${options} 2>err.txt & pid=$!
n=0
until ls .${output}.*.part >/dev/null 2>&1; do
  n=$((n+1)); if [ $n -gt 4000 ]; then kill -9 $pid; echo 'no temporary output seen'; exit 3; fi
  sleep 0.005
done
kill -${signal} $pid
wait $pid
echo \"status $?\"")
  execute_process(COMMAND bash -c "${script}" WORKING_DIRECTORY ${WORK} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${signal}: ${out}")
  endif()
  set(STATUS "${out}" PARENT_SCOPE)
endfunction()

# interrupted_outputs(<what> <SIGNAL:status>...): each signal ends the run of ${RUN} with the
# signal's status and leaves neither the output nor a temporary file; an existing output is
# still the old one after an interrupted --force.
function(interrupted_outputs what)
  foreach(case ${ARGN})
    string(REPLACE ":" ";" case "${case}")
    list(GET case 0 signal)
    list(GET case 1 status)
    interrupted(${signal} out.wav)
    expect_match("${STATUS}" "status ${status}\n" "${what} ended by SIG${signal}")
    expect_missing(out.wav "${what} after SIG${signal}")
    expect_no_leftovers("${what} after SIG${signal}")
  endforeach()
  file(WRITE ${WORK}/old.wav "old")
  interrupted(INT old.wav --force)
  file(READ ${WORK}/old.wav kept)
  if(NOT kept STREQUAL "old")
    message(FATAL_ERROR "an interrupted ${what} --force changed the existing output")
  endif()
  expect_no_leftovers("${what} after an interrupted --force")
endfunction()

set(RUN "${VODAZ} decode -j 1 long.ape -o")
interrupted_outputs(decode INT:130 TERM:143 HUP:129)
file(READ ${WORK}/err.txt err)
expect_match("${err}" "interrupted" "the message after a signal")

interrupted(TERM kept.wav --keep-partial)
expect_match("${STATUS}" "status 143\n" "decode --keep-partial ended by SIGTERM")
file(SIZE ${WORK}/kept.wav kept_size)
if(NOT kept_size LESS full_size OR kept_size LESS 44)
  message(FATAL_ERROR "--keep-partial kept ${kept_size} of ${full_size} bytes")
endif()
expect_no_leftovers("after --keep-partial")

# The stand-in player writes by the same rule (small requests keep it playing long enough).
if(VXPLAY)
  set(RUN "${VXPLAY} -q --chunk 64 long.ape")
  interrupted_outputs(vxplay INT:130 TERM:143 HUP:129)
endif()
file(REMOVE_RECURSE ${WORK})
