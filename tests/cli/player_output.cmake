# The stand-in player writes its WAV file by the same rule as vodaz: never over a file it plays
# (the same file under another name, through a link or `..`, a link file's image), an existing
# file only with --force, complete or not at all; usage errors have their own exit code, and an
# argument starting with '/' is a path. Inputs beside the usual ones: VXPLAY.
include(${CMAKE_CURRENT_LIST_DIR}/cli_helpers.cmake)
fresh_work()

tool(0 ${FIXTUREGEN} src.wav --signal music --seconds 3)
tool(0 ${APEENC} src.wav in.ape --tag Title=Kept)
tool(0 ${VODAZ} decode in.ape decoded.wav)
file(MAKE_DIRECTORY ${WORK}/sub)
file(WRITE ${WORK}/track.apl "[Monkey's Audio Image Link File]\r\nImage File=in.ape\r\nStart Block=0\r\nFinish Block=44100\r\n")
file(SHA256 ${WORK}/in.ape in_sum)
file(SHA256 ${WORK}/track.apl link_sum)

# The input (or the link file's image) under every name that reaches it: refused, untouched.
set(same_file "in.ape in.ape" "in.ape ./in.ape" "in.ape sub/../in.ape" "track.apl in.ape" "track.apl track.apl")
file(CREATE_LINK ${WORK}/in.ape ${WORK}/hard.ape)
list(APPEND same_file "in.ape hard.ape" "hard.ape in.ape")
if(NOT EMULATOR)
  file(CREATE_LINK in.ape ${WORK}/soft.ape SYMBOLIC)
  list(APPEND same_file "in.ape soft.ape" "soft.ape in.ape")
else()
  # Windows finds one file under other spellings: another case, a trailing dot.
  list(APPEND same_file "in.ape IN.APE" "in.ape in.ape." "in.ape In.Ape")
endif()
foreach(pair IN LISTS same_file)
  separate_arguments(args UNIX_COMMAND "${pair}")
  foreach(force "" "-f")
    tool(2 ${VXPLAY} -q ${force} ${args})
    expect_match("${ERR}" "is the input file" "vxplay ${force} ${pair}")
    file(SHA256 ${WORK}/in.ape sum)
    file(SHA256 ${WORK}/track.apl link)
    if(NOT sum STREQUAL in_sum OR NOT link STREQUAL link_sum)
      message(FATAL_ERROR "vxplay ${force} ${pair} changed the file it played")
    endif()
  endforeach()
endforeach()
expect_no_leftovers("after the refused outputs")

# An existing file is kept unless forced; forced, it becomes what vodaz decodes.
file(WRITE ${WORK}/out.wav "old")
tool(2 ${VXPLAY} -q in.ape out.wav)
expect_match("${ERR}" "out.wav: the file exists \\(use --force to replace it\\)" "an existing output")
file(READ ${WORK}/out.wav kept)
if(NOT kept STREQUAL "old")
  message(FATAL_ERROR "an existing output was changed without --force")
endif()
tool(0 ${VXPLAY} -q --force in.ape out.wav)
expect_same(out.wav decoded.wav "a forced output")
tool(0 ${VXPLAY} -q in.ape new.wav)
expect_same(new.wav decoded.wav "a new output")
# The standard output takes the header first, with the length the source announces.
tool(0 ${VXPLAY} -q in.ape - STDOUT piped.wav)
expect_same(piped.wav decoded.wav "the standard output")
expect_no_leftovers("after the outputs written")

# An output that cannot be made: the system's reason, nothing left behind.
tool(2 ${VXPLAY} -q in.ape missing/out.wav)
expect_match("${ERR}" "missing/out.wav: .+" "an output in a missing folder")
tool(2 ${VXPLAY} -q in.ape sub)
expect_match("${ERR}" "sub: is a folder" "a folder as the output")
expect_no_leftovers("after the outputs refused")

# Usage errors: exit code 4 with the reason; --version; '/' starts a path, not an option.
foreach(args "--bogus in.ape" "--chunk 0 in.ape" "" "in.ape out.wav extra" "--properties in.ape out.wav")
  separate_arguments(list UNIX_COMMAND "${args}")
  tool(4 ${VXPLAY} ${list})
endforeach()
tool(4 ${VXPLAY} in.ape --set NoEquals)
expect_match("${ERR}" "FIELD=VALUE" "--set without a value")
# One value per --set: the file after it stays the file.
tool(0 ${VXPLAY} --set Title=Set in.ape)
tool(0 ${VODAZ} tags in.ape --show Title)
expect_match("${OUT}" "^Set\n" "--set before the file name")
tool(0 ${VXPLAY} --version)
expect_match("${OUT}" "^vxplay [0-9]+\\.[0-9]+" "--version")
tool(1 ${VXPLAY} -q /strip)
expect_match("${ERR}" "cannot play /strip" "a path starting with /")

# A file that cannot be read: the system's reason, for playing and for cataloguing.
tool(1 ${VXPLAY} -q missing.ape)
expect_match("${ERR}" "cannot play missing.ape \\(missing.ape: .+\\)" "a missing file")
tool(1 ${VXPLAY} --properties missing.ape)
expect_match("${ERR}" "cannot open missing.ape \\(missing.ape: .+\\)" "cataloguing a missing file")
file(REMOVE_RECURSE ${WORK})
