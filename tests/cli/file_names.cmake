# File names that are not UTF-8 (Latin-1, Shift-JIS: ordinary POSIX names) open, decode, verify
# and tag, and messages and JSON show their bytes escaped. The names are made and passed by sh,
# since CMake's strings are UTF-8: POSIX only, not under an emulator.
include(${CMAKE_CURRENT_LIST_DIR}/cli_helpers.cmake)
fresh_work()
if(EMULATOR)
  return()
endif()

tool(0 ${FIXTUREGEN} src.wav --signal music --seconds 1 --rate 8000 --channels 1)
tool(0 ${APEENC} src.wav song.ape --level 1000 --tag Title=T)

# sh_tool(<exit code> <script>): runs the script with sh in WORK ($V is vodaz, $L the Latin-1
# name caf\351.ape, $J a Shift-JIS one).
function(sh_tool expect_rc script)
  execute_process(COMMAND sh -c "L=$(printf 'caf\\351'); J=$(printf '\\203e\\203X\\203g'); ${script}" sh
                  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc STREQUAL "${expect_rc}")
    message(FATAL_ERROR "${script}\nexited ${rc}, expected ${expect_rc}\nstdout: ${out}\nstderr: ${err}")
  endif()
  set(OUT "${out}" PARENT_SCOPE)
  set(ERR "${err}" PARENT_SCOPE)
endfunction()

set(V "\"${VODAZ}\"")
foreach(name "$L" "$J")
  sh_tool(0 "cp song.ape \"${name}.ape\" && ${V} info \"${name}.ape\" >/dev/null")
  sh_tool(0 "${V} verify \"${name}.ape\"")
  sh_tool(0 "${V} decode \"${name}.ape\" && cmp src.wav \"${name}.wav\"")
  sh_tool(0 "${V} -q tags \"${name}.ape\" --set Artist=A && ${V} tags \"${name}.ape\" --show Artist")
  if(NOT OUT STREQUAL "A\n")
    message(FATAL_ERROR "tags of ${name}: '${OUT}'")
  endif()
  sh_tool(0 "${V} decode \"${name}.ape\" -o - | cmp src.wav -")
endforeach()
# In JSON a byte that is not UTF-8 is the lone surrogate that carries it; in a message \xHH.
sh_tool(0 "${V} info --json \"$L.ape\"")
expect_match("${OUT}" "\"file\":\"caf\\\\udce9.ape\"" "info --json of a Latin-1 name")
string(JSON name GET "${OUT}" file)
sh_tool(0 "${V} verify --json \"$J.ape\" && ${V} tags --json \"$J.ape\"")
expect_match("${OUT}" "\"file\":\"\\\\udc83e\\\\udc83X\\\\udc83g.ape\"" "verify --json of a Shift-JIS name")
foreach(command info decode tags)
  sh_tool(1 "${V} ${command} \"$L-missing.ape\"")
  expect_match("${ERR}" "caf\\\\xe9-missing.ape: cannot open: No such file or directory"
               "${command} of a missing Latin-1 name")
endforeach()
# verify's result lines are its listing: in a pipe they keep the bytes too.
sh_tool(0 "${V} verify \"$L-missing.ape\" | grep -c \"^$L-missing.ape: FAILED (cannot open: No such file or directory)\$\" ; true")
if(NOT OUT STREQUAL "1\n")
  message(FATAL_ERROR "verify of a missing Latin-1 name: ${OUT}")
endif()
# In a pipe a listing keeps the name's bytes (for scripts that read it back).
sh_tool(0 "${V} tags \"$L.ape\" \"$J.ape\" | grep -c \"^File: $L.ape\$\"")
if(NOT OUT STREQUAL "1\n")
  message(FATAL_ERROR "the listing in a pipe changed the name: ${OUT}")
endif()
file(REMOVE_RECURSE ${WORK})
