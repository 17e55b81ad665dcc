# The stand-in player's catalogue commands as a user runs them: every property and the summary,
# fields and a cover set through the plug-in, what vodaz then shows, refused edits, a
# write-protected file, and stripping. Inputs beside the usual ones: VXPLAY.
include(${CMAKE_CURRENT_LIST_DIR}/cli_helpers.cmake)
fresh_work()

# Pictures read from a tag go to a temporary folder of the test's own.
file(WRITE ${WORK}/settings.ini "[Properties]\nFile Location - Temp Location=${WORK}/temp\n")
set(ENV{VODAZ_HOST_SETTINGS} ${WORK}/settings.ini)

# --properties into OUT (the summary's lines are printed as text lines).
macro(properties expect_rc file)
  tool(${expect_rc} ${VXPLAY} --properties ${file})
endmacro()

tool(0 ${FIXTUREGEN} src.wav --signal music --seconds 2)
tool(0 ${APEENC} src.wav song.ape --tag Title=Song --tag Comment=old)
tool(0 ${APEENC} src.wav plain.ape)
tool(0 ${VODAZ} decode song.ape before.wav)

properties(0 song.ape)
foreach(line "Sample Rate: 44100" "Bit Depth: 16" "Channels: 2" "Compression: Normal \\(3.99\\)" "Duration: 2"
        "Support Tag Writing: 1" "Name: Song" "Comment: old" "Compression: [0-9.]+% \\([0-9.]+ MB / 0.3 MB\\)"
        "Monkey's Audio 3.99 \\(normal\\)" "Format: 44.1 kHz, 16 bit, 2 ch" "Length: 0:02"
        "Tag: APE Tag 2.00 \\([0-9]+ bytes\\)\n   Title: Song\n   Comment: old")
  expect_match("${OUT}" "(^|\n)${line}\n" "--properties")
endforeach()
expect_no_match("${OUT}" "Artist:" "--properties of a field the file does not have")

# Edits, a cover and a removal in one session; vodaz sees the same items afterwards.
execute_process(COMMAND sh -c "printf '\\211PNG\\r\\n\\032\\n-picture-bytes-' > front.png" WORKING_DIRECTORY ${WORK})
file(SIZE ${WORK}/front.png cover_size)
tool(0 ${VXPLAY} song.ape --set "Name=New Title" --set "Genre=Rock; Pop" --set "Track #=7" --set Comment=
     --set "Image File=front.png")
tool(0 ${VODAZ} tags song.ape)
foreach(line "Title: New Title" "Genre: Rock; Pop" "Track: 7"
        "Cover Art \\(front\\): <binary: \"front.png\", ${cover_size} bytes, PNG image>")
  expect_match("${OUT}" "${line}\n" "vodaz tags after an edit through the plug-in")
endforeach()
expect_no_match("${OUT}" "Comment" "vodaz tags after removing a field")
tool(0 ${VODAZ} tags song.ape --extract-cover out.png)
expect_same(out.png front.png "the cover set through the plug-in")
tool(0 ${VODAZ} decode song.ape after.wav)
expect_same(before.wav after.wav "the audio after the edits")

# The cover comes back out through the plug-in, into the temporary folder.
properties(0 song.ape)
expect_match("${OUT}" "\nImage File: ([^\n]+)\n" "--properties with a cover")
string(REGEX MATCH "\nImage File: ([^\n]+)\n" line "${OUT}")
set(picture "${CMAKE_MATCH_1}")
expect_match("${picture}" "temp[/\\\\]Zandrel[/\\\\]APE Image - [0-9]+\\.png$" "the temporary picture's name")
expect_match("${OUT}" "\n   Cover Art \\(front\\): <binary data: [0-9]+ bytes, front.png>\n" "summary of the cover")
# The player's module removes its picture when it unloads: catalogue runs leave nothing behind
# (each process's thread id names a new file, and 20 runs of a 6 MiB cover left 121 MB).
foreach(run 1 2 3)
  properties(0 song.ape)
endforeach()
file(GLOB pictures ${WORK}/temp/Zandrel/*)
if(pictures)
  message(FATAL_ERROR "temporary pictures left behind by the catalogue runs: ${pictures}")
endif()

# Refused and broken requests: the other edits still save, the reason is on stderr.
tool(3 ${VXPLAY} song.ape --set "Schlüssel=x" --set "Year=1999")
expect_match("${ERR}" "refused Schlüssel" "a key the tag cannot hold")
tool(0 ${VODAZ} tags song.ape --show Year)
if(NOT OUT STREQUAL "1999\n")
  message(FATAL_ERROR "the edit beside a refused one: Year is '${OUT}'")
endif()
tool(4 ${VXPLAY} song.ape --set NoEquals)
expect_match("${ERR}" "FIELD=VALUE" "--set without a value")
tool(1 ${VXPLAY} --properties missing.ape)
expect_match("${ERR}" "cannot open" "a missing file")
file(WRITE ${WORK}/junk.ape "not audio at all")
properties(1 junk.ape)

# A write-protected file is catalogued but not changed, also for root: the platform layer
# honours the missing write bits as Windows honours the read-only attribute.
file(COPY_FILE ${WORK}/song.ape ${WORK}/locked.ape)
file(CHMOD ${WORK}/locked.ape PERMISSIONS OWNER_READ GROUP_READ WORLD_READ)
properties(0 locked.ape)
expect_match("${OUT}" "Name: New Title" "--properties of a write-protected file")
tool(3 ${VXPLAY} locked.ape --set "Name=Other")
expect_same(locked.ape song.ape "a write-protected file after a refused save")

# A name beyond any ANSI code page reaches both programs (Windows hands argv over in one).
file(COPY_FILE ${WORK}/song.ape "${WORK}/Süß ♫.ape")
tool(0 ${VXPLAY} "Süß ♫.ape" --set "Name=♫ Noten")
tool(0 ${VODAZ} tags "Süß ♫.ape" --show Title)
if(NOT OUT STREQUAL "♫ Noten\n")
  message(FATAL_ERROR "a title set on a file with a wide name: '${OUT}'")
endif()

# Stripping leaves the file as the encoder wrote it without tags.
tool(0 ${VXPLAY} song.ape --strip)
expect_same(song.ape plain.ape "a stripped file")
properties(0 song.ape)
expect_match("${OUT}" "\nTag: None\n$" "--properties of a stripped file")
