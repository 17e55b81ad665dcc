# Whole-disc images with CUE sheets end to end: where the sheet comes from, the listing, the
# split tracks (whose PCM together is the image's, byte for byte, with one thread or several),
# names made safe, link files played and catalogued through the plug-in, the embedded sheet,
# and sheets that are refused. The sheets are ours (tests/cli/cue/). Inputs beside the usual
# ones: VXPLAY, PCM_CHECK.
include(${CMAKE_CURRENT_LIST_DIR}/cli_helpers.cmake)
fresh_work()
set(sheets ${CMAKE_CURRENT_LIST_DIR}/cue)

# pcm_check(WHOLE OFFSET PART...): the parts' PCM is WHOLE's from byte OFFSET to its end.
function(pcm_check whole offset)
  tool(0 ${PCM_CHECK} ${whole} ${offset} ${ARGN})
endfunction()

function(expect_size name bytes)
  file(SIZE ${WORK}/${name} size)
  if(NOT size EQUAL bytes)
    message(FATAL_ERROR "${name}: ${size} bytes, expected ${bytes}")
  endif()
endfunction()

# The names in a folder of WORK, sorted, as one list.
function(names_in folder var)
  file(GLOB found RELATIVE ${WORK}/${folder} ${WORK}/${folder}/*)
  list(SORT found)
  set(${var} "${found}" PARENT_SCOPE)
endfunction()

function(expect_names folder)
  names_in(${folder} found)
  set(expected ${ARGN})
  list(SORT expected)
  if(NOT found STREQUAL expected)
    message(FATAL_ERROR "${folder} holds\n  ${found}\nexpected\n  ${expected}")
  endif()
endfunction()

# Images: 150 s at 44.1 kHz (a hidden track, four tracks, pregaps), 60 s at 48 kHz, and three
# parts of 20 s for a one-FILE-per-track sheet.
# The source WAV files are named apart from the sheets' FILE names: on Windows, whose names
# ignore case, a range.wav would be the Range.wav a sheet names.
tool(0 ${FIXTUREGEN} source-range.wav --signal music --seconds 150 --rate 44100)
tool(0 ${APEENC} source-range.wav Range.ape --level 2000)
tool(0 ${FIXTUREGEN} source-nacht.wav --signal music --seconds 60 --rate 48000)
tool(0 ${APEENC} source-nacht.wav Nacht.ape --level 1000)
foreach(n 1 2 3)
  tool(0 ${FIXTUREGEN} source-part${n}.wav --signal music --seconds 2${n} --rate 44100)
  tool(0 ${APEENC} source-part${n}.wav part${n}.ape --level 1000)
  tool(0 ${VODAZ} decode part${n}.ape -o part${n}-whole.wav)
endforeach()
file(COPY ${sheets}/Range.cue ${sheets}/Nacht.ape.cue ${sheets}/sjis.cue ${sheets}/hostile.cue ${sheets}/parts.cue
     ${sheets}/badtime.cue DESTINATION ${WORK})
tool(0 ${VODAZ} decode Range.ape -o whole.wav)
tool(0 ${VODAZ} decode Nacht.ape -o nacht-whole.wav)

# ---- Listing: INDEX times, lengths, pregaps and texts, from the sheet beside the image ----
tool(0 ${VODAZ} cue Range.ape)
expect_match("${OUT}" "Sheet: +Range.cue \\(UTF-8\\)\n" "the sheet of Range.ape")
foreach(line
        " 00  00:00:00  0:00:00.000  0:00:20.000  00:00:00  \\(hidden track\\)"
        " 01  00:20:00  0:00:20.000  0:00:40.000  00:20:00  Slack Water / Harbour Lights Ensemble / GBXYZ0300001"
        " 02  01:00:00  0:01:00.000  0:00:35.160  00:01:35  Ropes & Rigging / Mara Quill / GBXYZ0300002"
        " 03  01:35:12  0:01:35.160  0:00:27.506  00:00:00  The Long Quay"
        " 04  02:02:50  0:02:02.666  0:00:27.333  00:02:50  Last Light")
  expect_match("${OUT}" "\n${line}\n" "vodaz cue Range.ape")
endforeach()
expect_match("${OUT}" "Catalog: +0612345678905\nGenre: +Chamber Pop\nDate: +2003\n" "the disc's texts")
if(NOT ERR STREQUAL "")
  message(FATAL_ERROR "vodaz cue Range.ape warned about a sound sheet:\n${ERR}")
endif()

# The sheet given itself names Range.wav: the APE image of that name stands in, and it says so.
tool(0 ${VODAZ} cue --json Range.cue)
foreach(part "\"sheet\":\"Range.cue\",\"embedded\":false,\"encoding\":\"UTF-8\""
        "\"catalog\":\"0612345678905\",\"genre\":\"Chamber Pop\",\"date\":\"2003\",\"discid\":\"5E008204\""
        "\"image\":\"Range.ape\",\"file\":\"Range.wav\",\"sample_rate\":44100,\"total_blocks\":6615000"
        "\"note\":\"the sheet names Range.wav, which is missing: using Range.ape\""
        "{\"number\":0,\"hidden\":true,\"start\":\"00:00:00\",\"start_ms\":0,\"start_block\":0,\"finish_block\":882000"
        "{\"number\":2,\"hidden\":false,\"start\":\"01:00:00\",\"start_ms\":60000,\"start_block\":2646000,\"finish_block\":4196556,\"length_ms\":35160,\"pregap\":\"00:01:35\",\"pregap_blocks\":64680,\"title\":\"Ropes & Rigging\",\"performer\":\"Mara Quill\",\"songwriter\":\"\",\"isrc\":\"GBXYZ0300002\",\"flags\":\\[\"DCP\"\\]"
        "\"warnings\":\\[\\]")
  expect_match("${OUT}" "${part}" "vodaz cue --json Range.cue")
endforeach()
expect_match("${ERR}" "warning: Range.cue, line 12: the sheet names Range.wav, which is missing: using Range.ape"
             "the stand-in image is said")

# ---- Splitting ----------------------------------------------------------------
set(tracks "00 - Hidden track.wav" "01 - Slack Water.wav" "02 - Ropes & Rigging.wav" "03 - The Long Quay.wav"
           "04 - Last Light.wav")
foreach(jobs 1 4)
  file(MAKE_DIRECTORY ${WORK}/j${jobs})
  tool(0 ${VODAZ} decode Range.ape --split --with-hidden-track -d j${jobs} -j ${jobs})
  expect_names(j${jobs} ${tracks})
endforeach()
set(j1_tracks)
foreach(track IN LISTS tracks)
  expect_same("j1/${track}" "j4/${track}" "-j 4 against -j 1")
  list(APPEND j1_tracks "j1/${track}")
endforeach()
# With the hidden track the tracks are the image, byte for byte; each is its range.
pcm_check(whole.wav 0 ${j1_tracks})
expect_size("j1/00 - Hidden track.wav" 3528044)
expect_size("j1/02 - Ropes & Rigging.wav" 6202268)
# Without it, from track 1's INDEX 01 on.
file(MAKE_DIRECTORY ${WORK}/plain)
tool(0 ${VODAZ} decode Range.ape --split -d plain)
list(REMOVE_AT tracks 0)
expect_names(plain ${tracks})
list(REMOVE_AT j1_tracks 0)
pcm_check(whole.wav 3528000 ${j1_tracks})
# Pregaps to their own tracks: track 1 starts at 0 (its INDEX 00), so no hidden track is left.
file(MAKE_DIRECTORY ${WORK}/pregap)
tool(0 ${VODAZ} decode Range.ape --split --with-hidden-track --pregap-to-track -d pregap -j 3)
expect_names(pregap ${tracks})
set(pregap_tracks)
foreach(track IN LISTS tracks)
  list(APPEND pregap_tracks "pregap/${track}")
endforeach()
pcm_check(whole.wav 0 ${pregap_tracks})
expect_size("pregap/02 - Ropes & Rigging.wav" 6460988)
expect_size("pregap/04 - Last Light.wav" 5292044)
# Chosen tracks only; the hidden track by its number.
file(MAKE_DIRECTORY ${WORK}/some)
tool(0 ${VODAZ} decode --track 4,0,2 Range.ape -d some)
expect_names(some "00 - Hidden track.wav" "02 - Ropes & Rigging.wav" "04 - Last Light.wav")
expect_same("some/04 - Last Light.wav" "j1/04 - Last Light.wav" "--track 4")
tool(1 ${VODAZ} decode Range.ape --track 9 -d some)
expect_match("${ERR}" "no track 9" "a track the sheet does not have")
tool(2 ${VODAZ} decode Range.ape --track 100 -d some)
tool(2 ${VODAZ} decode Range.ape --track 1,,2 -d some)
tool(2 ${VODAZ} decode Range.ape --split -o x.wav)
tool(1 ${VODAZ} decode Range.ape --split -d no-such-folder)
expect_match("${ERR}" "^vodaz: no-such-folder: no such folder\n$" "a missing output folder, said once")
tool(2 ${VODAZ} decode Range.ape --split --name-format "%q")
tool(2 ${VODAZ} decode Range.ape --split --cue-encoding klingon)
# Nothing is replaced without --force, nothing partial left; with it, the same files again.
file(READ "${WORK}/j1/01 - Slack Water.wav" before HEX LIMIT 64)
tool(1 ${VODAZ} decode Range.ape --split -d j1)
expect_match("${ERR}" "the file exists \\(use --force" "a second split without --force")
expect_no_leftovers("a refused split")
tool(0 ${VODAZ} decode Range.ape --split -d j1 -f -j 2)
expect_same("j1/01 - Slack Water.wav" "j4/01 - Slack Water.wav" "a forced split")
file(GLOB leftovers ${WORK}/j1/.*)
if(leftovers)
  message(FATAL_ERROR "left behind: ${leftovers}")
endif()

# 48 kHz (a CD frame is 640 blocks), a sheet in Windows-1251 with CR line ends named X.ape.cue.
file(MAKE_DIRECTORY ${WORK}/ru)
tool(0 ${VODAZ} decode Nacht.ape --split --cue-encoding 1251 -d ru)
expect_names(ru "01 - Первый снег.wav" "02 - Маяк.wav" "03 - Рассвет.wav")
expect_size("ru/01 - Первый снег.wav" 4802604)
pcm_check(nacht-whole.wav 0 "ru/01 - Первый снег.wav" "ru/02 - Маяк.wav" "ru/03 - Рассвет.wav")
tool(0 ${VODAZ} cue Nacht.ape --cue-encoding windows-1251)
expect_match("${OUT}" "Sheet: +Nacht.ape.cue \\(Windows-1251\\)\n" "the code page named")
expect_match("${OUT}" " 03  00:40:37  0:00:40.493  0:00:19.506  00:00:00  Рассвет / Вера Ланская\n" "48 kHz times")
# Without the option the same bytes read as Windows-1252: other letters, the same tracks.
tool(0 ${VODAZ} cue Nacht.ape)
expect_match("${OUT}" "Sheet: +Nacht.ape.cue \\(Windows-1252\\)\n.*Ïåðâûé ñíåã" "the default code page")
# Shift-JIS, naming Nacht.flac.
tool(0 ${VODAZ} cue sjis.cue --cue-encoding shift-jis)
expect_match("${OUT}" "Title: +青い港\n" "Shift-JIS disc title")
expect_match("${OUT}" " 02  00:30:00  0:00:30.000  0:00:30.000  00:00:00  灯台へ\n" "Shift-JIS track")
expect_match("${ERR}" "the sheet names Nacht.flac, which is missing: using Nacht.ape" "Nacht.flac for Nacht.ape")

# Titles that would steer the path or trouble Windows, a FILE name with folders: every name
# comes from the rule, inside the output folder.
file(MAKE_DIRECTORY ${WORK}/hostile)
tool(0 ${VODAZ} decode hostile.cue --split --name-format "%t" -d hostile -j 2)
string(REPEAT "é" 90 long)
set(hostile_names "_.._x.wav" "C__x.wav" "_etc_x.wav" "_CON.wav" "a_b_c____d.wav" "Same.wav" "same (2).wav"
                  "${long}.wav" "hidden.wav" "Tabhere.wav" "_NUL.txt.wav" "Track 12.wav")
expect_names(hostile ${hostile_names})
set(hostile_tracks)
foreach(name IN LISTS hostile_names)
  list(APPEND hostile_tracks "hostile/${name}")
endforeach()
pcm_check(whole.wav 0 ${hostile_tracks})
file(GLOB_RECURSE written RELATIVE ${WORK} ${WORK}/*.wav)
foreach(name IN LISTS written)
  if(NOT name MATCHES "^(j1|j4|plain|pregap|some|ru|hostile)/" AND NOT name MATCHES "^[^/]+$")
    message(FATAL_ERROR "a track went to ${name}")
  endif()
endforeach()

# One FILE per track: each track is its own image.
tool(0 ${VODAZ} cue parts.cue)
expect_match("${OUT}" "Image: +part1.ape .*Image: +part2.ape .*Image: +part3.ape " "three images")
file(MAKE_DIRECTORY ${WORK}/parts)
tool(0 ${VODAZ} decode parts.cue --split -d parts)
pcm_check(part1-whole.wav 0 "parts/01 - Start.wav")
pcm_check(part2-whole.wav 0 "parts/02 - Middle.wav")
pcm_check(part3-whole.wav 0 "parts/03 - End.wav")
# A FILE whose image is not there: said, and the other files' tracks are still listed.
file(READ ${WORK}/parts.cue sheet)
string(REPLACE "part3.wav" "part9.wav" sheet "${sheet}")
file(WRITE ${WORK}/parts9.cue "${sheet}")
tool(0 ${VODAZ} cue --json parts9.cue)
expect_match("${OUT}" "\"text\":\"parts9.cue, line 15: the sheet names part9.wav, which is missing, and no APE image beside the sheet is it\""
             "a missing image in the JSON warnings")
expect_match("${OUT}" "\"image\":\"part1.ape\".*\"image\":\"part2.ape\"" "the images found")
expect_match("${ERR}" "warning: parts9.cue, line 15: the sheet names part9.wav, which is missing" "a missing image")

# ---- Link files, played and catalogued through the plug-in ---------------------
tool(0 ${VODAZ} cue Range.ape --links)
expect_match("${OUT}" "wrote 01 - Slack Water.apl\nwrote 02 - Ropes & Rigging.apl\n" "--links")
foreach(track IN LISTS tracks)
  string(REPLACE ".wav" ".apl" link "${track}")
  tool(0 ${VXPLAY} -q ${link} "played ${track}")
  expect_same("played ${track}" "j1/${track}" "${link} through the plug-in")
endforeach()
tool(0 ${VXPLAY} --properties "02 - Ropes & Rigging.apl")
foreach(line "Name: Ropes & Rigging" "Artist: Mara Quill" "Album: Evening Tide" "Track #: 2/4" "Duration: 35\\.1[56][0-9]*"
        "Year: 2003" "Genre: Chamber Pop")
  expect_match("${OUT}" "(^|\n)${line}\n" "the catalogue of a link")
endforeach()
tool(0 ${VODAZ} tags "01 - Slack Water.apl")
foreach(line "Album Artist: Harbour Lights Ensemble" "ISRC: GBXYZ0300001" "Composer: R. Abernethy" "Disc: 1/2"
        "replaygain_track_gain: -6.42 dB" "replaygain_track_peak: 0.901245" "replaygain_album_gain: -7.10 dB")
  expect_match("${OUT}" "(^|\n)${line}\n" "the tag of a link")
endforeach()
# A seek stays inside the track: from 1 s into track 2 to the track's end.
tool(0 ${VXPLAY} -q --seek 1000 "02 - Ropes & Rigging.apl" seek.wav)
pcm_check("j1/02 - Ropes & Rigging.wav" 176400 seek.wav)
# Again: the same links are updated, none added, also when a title changed.
file(READ ${WORK}/Range.cue sheet)
string(REPLACE "The Long Quay" "The Longer Quay" sheet "${sheet}")
file(WRITE ${WORK}/Range.cue "${sheet}")
tool(0 ${VODAZ} cue Range.ape --links)
expect_match("${OUT}" "updated 03 - The Long Quay.apl\n" "a re-run after a title changed")
file(GLOB links RELATIVE ${WORK} ${WORK}/*.apl)
list(LENGTH links count)
if(NOT count EQUAL 4)
  message(FATAL_ERROR "after a re-run: ${links}")
endif()
tool(0 ${VODAZ} tags "03 - The Long Quay.apl" --show Title)
expect_match("${OUT}" "^The Longer Quay\n" "the updated title")
# A file of the user's under a track's name is kept without --force.
file(REMOVE "${WORK}/04 - Last Light.apl")
file(WRITE "${WORK}/04 - Last Light.apl" "my notes\n")
tool(1 ${VODAZ} cue Range.ape --links)
file(READ "${WORK}/04 - Last Light.apl" notes)
if(NOT notes STREQUAL "my notes\n")
  message(FATAL_ERROR "--links replaced a file of the user's")
endif()
tool(0 ${VODAZ} cue Range.ape --links -f)
tool(0 ${VXPLAY} -q "04 - Last Light.apl" forced.wav)
expect_same(forced.wav "j1/04 - Last Light.wav" "a forced link")
# Links in another folder name the image by its full path.
file(MAKE_DIRECTORY ${WORK}/links)
tool(0 ${VODAZ} cue Range.ape --links -d links --with-hidden-track)
tool(0 ${VXPLAY} -q "links/00 - Hidden track.apl" hidden.wav)
expect_same(hidden.wav "j1/00 - Hidden track.wav" "a link in another folder")

# ---- The sheet inside the image --------------------------------------------------
file(COPY_FILE ${WORK}/Range.ape ${WORK}/Emb.ape)
tool(0 ${VODAZ} tags Emb.ape --set-cuesheet Range.cue)
tool(0 ${VODAZ} tags Emb.ape --extract-cuesheet emb.cue)
file(READ ${WORK}/emb.cue stored)
expect_match("${stored}" "\r?\nFILE \"Emb.ape\" WAVE\r?\n  TRACK 01 AUDIO\r?\n" "the stored sheet names the image")
tool(0 ${VODAZ} cue Emb.ape)
expect_match("${OUT}" "Sheet: +the tag item Cuesheet of Emb.ape \\(UTF-8\\)" "the embedded sheet")
expect_match("${OUT}" " 03  01:35:12  0:01:35.160  0:00:27.506  00:00:00  The Longer Quay\n" "the embedded tracks")
tool(0 ${VODAZ} info Emb.ape)
expect_match("${OUT}" "CUE sheet: +4 tracks \\(the tag item Cuesheet of Emb.ape\\)\n" "info's track count")
tool(0 ${VODAZ} info --json Range.ape)
expect_match("${OUT}" "\"cue_tracks\":4" "info --json")
tool(0 ${VODAZ} decode Emb.ape -o emb.wav)
expect_same(emb.wav whole.wav "the audio under an embedded sheet")
# The key in any case; a sheet of several files is not stored.
file(COPY_FILE ${WORK}/part1.ape ${WORK}/Emb2.ape)
file(WRITE ${WORK}/items.txt "CUESHEET=FILE x.wav WAVE\\nTRACK 01 AUDIO\\nINDEX 01 00:00:00\\nTRACK 02 AUDIO\\nINDEX 01 00:10:00\\n\n")
tool(0 ${VODAZ} tags Emb2.ape --import items.txt)
tool(0 ${VODAZ} cue Emb2.ape)
expect_match("${OUT}" "\n 02  00:10:00  0:00:10.000  0:00:11.000  " "an upper-case CUESHEET item")
tool(1 ${VODAZ} tags Emb2.ape --set-cuesheet parts.cue)
expect_match("${ERR}" "names 3 files" "a sheet of several files")

# ---- Refused sheets: a message naming the line, never a crash ----------------------
tool(1 ${VODAZ} cue badtime.cue)
expect_match("${ERR}" "badtime.cue, line 5: index time `99:99:99` is not mm:ss:ff" "an impossible index time")
tool(0 ${FIXTUREGEN} tiny.wav --seconds 1)
tool(0 ${APEENC} tiny.wav binary.cue)
tool(1 ${VODAZ} cue binary.cue)
expect_match("${ERR}" "binary.cue, line [0-9]+: (a NUL byte|the control character)" "a binary file as a sheet")
string(REPEAT "REM padding padding padding padding padding padding padding\n" 20000 big)
file(WRITE ${WORK}/big.cue "${big}")
tool(1 ${VODAZ} cue big.cue)
expect_match("${ERR}" "big.cue: the sheet is larger than 1 MiB" "an oversized sheet")
tool(1 ${VODAZ} cue part2.ape)
expect_match("${ERR}" "part2.ape: no CUE sheet" "an image without a sheet")
tool(1 ${VODAZ} decode part2.ape --split)

# Tracks that cannot be placed are warned about and left out; the rest still tile the image.
file(WRITE ${WORK}/odd.cue "FILE \"Range.ape\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 MODE1/2352\n"
     "    INDEX 01 00:30:00\n  TRACK 03 AUDIO\n    INDEX 00 00:40:00\n  TRACK 04 AUDIO\n    INDEX 01 01:00:00\n"
     "  TRACK 05 AUDIO\n    INDEX 01 00:50:00\n  TRACK 06 AUDIO\n    INDEX 01 09:00:00\n  FROBNICATE\n")
tool(0 ${VODAZ} cue odd.cue)
foreach(line "line 4: track 2 is a data track \\(MODE1/2352\\): left out" "line 6: track 3 has no INDEX 01: left out"
        "line 11: track 5's INDEX 01 00:50:00 is not after track 4's start: the indexes go backwards"
        "line 13: track 6's INDEX 01 09:00:00 is at or past the image's end" "line 14: unknown keyword `FROBNICATE`")
  expect_match("${ERR}" "warning: odd.cue, ${line}" "a sheet with odd tracks")
endforeach()
expect_match("${OUT}" "\n 01  00:00:00  0:00:00.000  0:01:00.000  00:00:00  \n 04  01:00:00  0:01:00.000  0:01:30.000  " "what is left")
file(MAKE_DIRECTORY ${WORK}/odd)
tool(0 ${VODAZ} decode odd.cue --split -d odd)
pcm_check(whole.wav 0 "odd/01 - Track 1.wav" "odd/04 - Track 4.wav")
