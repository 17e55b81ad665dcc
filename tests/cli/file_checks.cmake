# What vodaz says about damaged and unusual input: the stored MD5, a header the file cannot
# hold, newer versions, sizes beyond 32 bits, WAV header values that would wrap, pipes, and
# control characters on a terminal. PATCH is the helper that makes the damaged copies.
include(${CMAKE_CURRENT_LIST_DIR}/cli_helpers.cmake)
fresh_work()

# One second of stereo in 7 frames of 6300 blocks: descriptor (52 bytes), header block (52 to
# 75: total frames at 64), seek table (76 to 103), stored WAV header (104: sample rate at 128).
tool(0 ${FIXTUREGEN} source.wav --signal music --seconds 1 --rate 44100 --channels 2 --bits 16)
tool(0 ${APEENC} source.wav song.ape --level 2000 --frame-blocks 6300)
tool(0 ${VODAZ} info song.ape)
expect_match("${OUT}" "Total frames: +7\n" "the fixture's layout")

tool(0 ${VODAZ} verify song.ape)
expect_match("${OUT}" "song.ape: OK" "verify")
tool(0 ${VODAZ} verify --quick song.ape)
expect_match("${OUT}" "song.ape: OK" "verify --quick")
tool(0 ${VODAZ} verify --quick --json song.ape)
expect_match("${OUT}" "\"ok\": *true, *\"md5_checked\": *true" "verify --quick --json")

# A flipped bit in the stored WAV header's sample rate: the frames decode, to a wrong-rate WAV.
tool(0 ${PATCH} song.ape rate.ape 128=45)
foreach(quick "" "--quick")
  tool(1 ${VODAZ} verify ${quick} rate.ape)
  expect_match("${OUT}" "rate.ape: FAILED \\(MD5 check failed: the stored MD5 does not match" "verify ${quick} rate")
endforeach()
tool(1 ${VODAZ} decode rate.ape -o rate.wav)
expect_match("${ERR}" "rate.ape: MD5 check failed: the stored MD5 does not match" "decode rate")
expect_missing(rate.wav "decode of a file whose MD5 does not match")

# A total-frame count of 29,000 that the seek table cannot hold: the seven frames decode, and
# verify, decode and info say what the header claims.
tool(0 ${PATCH} song.ape frames.ape 64=48710000)
tool(1 ${VODAZ} verify frames.ape)
expect_match("${OUT}" "FAILED \\(the header claims 29000 frames, the file holds at most 7; MD5 check failed"
             "verify frames")
tool(1 ${VODAZ} decode frames.ape -o frames.wav --keep-partial)
expect_match("${ERR}" "the header claims 29000 frames, the file holds at most 7" "decode frames")
expect_same(source.wav frames.wav "decode of a file claiming 29,000 frames")
tool(0 ${VODAZ} info frames.ape)
expect_match("${OUT}" "Total frames: +7 \\(the header claims 29000" "info frames")

# An MD5 of zeros: nothing to check quickly; a full verify decodes every frame.
tool(0 ${PATCH} song.ape nomd5.ape 36=00000000000000000000000000000000)
tool(0 ${VODAZ} verify nomd5.ape)
expect_match("${OUT}" "nomd5.ape: OK" "verify without MD5")
tool(1 ${VODAZ} verify --quick nomd5.ape)
expect_match("${OUT}" "nomd5.ape: NOT CHECKED" "verify --quick without MD5")

# A truncated file fails the quick check too.
tool(0 ${PATCH} song.ape cut.ape --size 4000)
tool(1 ${VODAZ} verify --quick cut.ape)
expect_match("${OUT}" "cut.ape: FAILED \\(MD5 check failed: the file is shorter" "verify --quick cut")

# Version 3999 (outside the MD5): named 3.999.
tool(0 ${PATCH} song.ape v3999.ape 4=9F0F)
tool(0 ${VODAZ} info v3999.ape)
expect_match("${OUT}" "Version: +3.999 \\(3999\\)" "info 3999")
tool(1 ${VODAZ} verify v3999.ape)
expect_match("${OUT}" "v3999.ape: FAILED \\(.*newer than 3.99" "verify 3999")

# info shows the stored MD5; --check-md5 checks it, and a mismatch fails the file.
tool(0 ${VODAZ} info song.ape)
expect_match("${OUT}" "\nMD5: +[0-9a-f]+ \\(not checked; --check-md5 checks it\\)\n" "info's MD5")
string(REGEX MATCH "MD5: +([0-9a-f]+)" md5_line "${OUT}")
set(song_md5 "${CMAKE_MATCH_1}")
string(LENGTH "${song_md5}" md5_length)
if(NOT md5_length EQUAL 32)
  message(FATAL_ERROR "info's MD5 is '${song_md5}'")
endif()
tool(0 ${VODAZ} info --check-md5 song.ape)
expect_match("${OUT}" "\nMD5: +[0-9a-f]+ \\(matches the file\\)\n" "info --check-md5")
tool(1 ${VODAZ} info --check-md5 song.ape rate.ape nomd5.ape)
expect_match("${OUT}" "\nMD5: +[0-9a-f]+ \\(DOES NOT MATCH: the stored MD5 does not match the file's contents\\)\n" "info --check-md5 of a changed file")
expect_match("${OUT}" "\nMD5: +none stored \\(all zeros: the encoder wrote none\\)\n" "info of a file without MD5")
expect_match("${ERR}" "^vodaz: rate.ape: MD5 check failed: the stored MD5 does not match" "info --check-md5 of a changed file")
tool(1 ${VODAZ} info --json --check-md5 song.ape rate.ape nomd5.ape)
string(REGEX MATCHALL "[^\n]+" objects "${OUT}")
foreach(check "0;md5_matches;ON" "1;md5_matches;OFF" "2;md5;" "2;md5_matches;" "0;md5;${song_md5}")
  list(GET check 0 index)
  list(GET check 1 key)
  list(LENGTH check fields)
  set(expected "")
  if(fields GREATER 2)
    list(GET check 2 expected)
  endif()
  list(GET objects ${index} object)
  string(JSON value ERROR_VARIABLE missing GET "${object}" ${key})
  if(missing OR NOT value STREQUAL expected)  # null reads as ""
    message(FATAL_ERROR "info --json --check-md5: ${key} of file ${index} is '${value}' (${missing}), not '${expected}'")
  endif()
endforeach()
tool(0 ${VODAZ} info --json nomd5.ape song.ape)
string(JSON not_checked GET "${OUT}" md5_matches)
if(NOT not_checked STREQUAL "")
  message(FATAL_ERROR "info --json without --check-md5: md5_matches is '${not_checked}'")
endif()

# verify --quick decodes nothing: its summary gives the bytes it read, not times real time.
tool(1 ${VODAZ} verify --quick song.ape rate.ape)
expect_match("${ERR}" "^2 files, 1 failed, [0-9]+\\.[0-9] MB checked ${TIMED}\n$" "verify --quick's summary")
expect_no_match("${ERR}" "real time" "verify --quick's summary")

# Flags that say a WAV header is stored, whose stored header has 0 bytes: decode writes a
# 44-byte one, and info says so instead of "0 bytes (stored)".
tool(0 ${APEENC} source.wav made.ape --level 2000 --frame-blocks 6300 --no-wav-header)
tool(0 ${VODAZ} info --json made.ape)
string(JSON flags GET "${OUT}" format_flags)
math(EXPR low "(${flags} & 0xDF) & 0xFF" OUTPUT_FORMAT HEXADECIMAL)
math(EXPR high "(${flags} >> 8) & 0xFF" OUTPUT_FORMAT HEXADECIMAL)
string(REGEX REPLACE "^0x(.)$" "0\\1" low "${low}")
string(REGEX REPLACE "^0x(.)$" "0\\1" high "${high}")
string(REGEX REPLACE "^0x" "" low "${low}")
string(REGEX REPLACE "^0x" "" high "${high}")
# The MD5 covers the flags: none, so that decode takes the file.
tool(0 ${PATCH} made.ape stored0.ape 54=${low}${high} 36=00000000000000000000000000000000)
tool(0 ${VODAZ} info stored0.ape)
expect_match("${OUT}" "Format flags: +0x00[0-9a-f][0-9a-f] " "the patched flags")
expect_match("${OUT}" "WAV header: +stored with 0 bytes; decode makes a 44-byte header\n" "info of a 0-byte stored header")
tool(0 ${VODAZ} info --json stored0.ape)
string(JSON stored GET "${OUT}" wav_header_stored)
string(JSON header_bytes GET "${OUT}" wav_header_bytes)
if(NOT stored STREQUAL "OFF" OR NOT header_bytes EQUAL 44)
  message(FATAL_ERROR "info --json of a 0-byte stored header: ${OUT}")
endif()
tool(0 ${VODAZ} decode stored0.ape -o stored0.wav)
expect_same(stored0.wav source.wav "decode of a 0-byte stored header")

# Codes are for bug reports: only -v shows them after the words.
tool(1 ${VODAZ} decode v3999.ape -o v.wav)
expect_no_match("${ERR}" "error -?[0-9]" "decode of a newer version")
tool(1 ${VODAZ} -v decode v3999.ape -o v.wav)
expect_match("${ERR}" "newer than 3.99[^\n]*\\(error -?[0-9]+\\)" "decode -v of a newer version")

# 7 frames of 10,000,000 blocks of 8 channels of 32 bits: 2,240,000,000 bytes of WAV data,
# more than the format's signed 32-bit field holds.
tool(0 ${PATCH} song.ape big.ape 52=8813 56=80969800 60=80969800 68=2000 70=0800)
tool(0 ${VODAZ} info big.ape)
expect_match("${OUT}" "WAV data: +2240000000 bytes" "info of a large stream")
expect_match("${OUT}" "WAV total: +2240000044 bytes" "info of a large stream")
expect_no_match("${OUT}" ": +-[0-9]" "info of a large stream")

# WAV header values that would wrap its 32-bit fields are refused.
tool(0 ${VODAZ} header --data-bytes 4294967259)
tool(1 ${VODAZ} header --data-bytes 4294967259 --terminating-bytes 1)
expect_match("${ERR}" "RIFF size .* does not fit" "header RIFF size")
tool(1 ${VODAZ} header --rate 2147483647 --bits 32 --channels 8)
expect_match("${ERR}" "bytes per second .* do not fit" "header bytes per second")

# A link file names only a regular file on this machine, as the plug-in decides: an image on
# another server (by any spelling), a device or a folder is refused before anything is opened.
# Under Wine the share is served from the prefix's dosdevices/unc folder, so there the image is
# reachable by its own name and the refusal is the rule's.
set(far_images "//vodazhost/music/song.ape" "sub")
file(MAKE_DIRECTORY ${WORK}/sub)
if(EMULATOR)
  list(APPEND far_images "\\\\vodazhost\\music\\song.ape" "\\\\?\\UNC\\vodazhost\\music\\song.ape"
       "\\\\.\\UNC\\vodazhost\\music\\song.ape" "\\??\\UNC\\vodazhost\\music\\song.ape" "COM1" "aux.ape" "\\\\.\\COM1")
  if(DEFINED ENV{WINEPREFIX} AND IS_DIRECTORY "$ENV{WINEPREFIX}/dosdevices")
    set(share "$ENV{WINEPREFIX}/dosdevices/unc/vodazhost/music")
    file(MAKE_DIRECTORY ${share})
    file(COPY_FILE ${WORK}/song.ape ${share}/song.ape)
    tool(0 ${VODAZ} info "\\\\vodazhost\\music\\song.ape")
    expect_match("${OUT}" "Total frames: +7\n" "the share's image read by its own name")
  endif()
else()
  list(APPEND far_images "/dev/null")
endif()
foreach(image IN LISTS far_images)
  file(WRITE ${WORK}/far.apl "[Monkey's Audio Image Link File]\r\nImage File=${image}\r\nStart Block=0\r\nFinish Block=-1\r\n")
  foreach(command info verify decode)
    tool(1 ${VODAZ} ${command} far.apl)
    expect_match("${OUT}${ERR}" "far.apl: (FAILED \\()?the image [^\n]* it links to: (a file on another machine|a device|an address|a folder|not a regular file)"
                 "${command} of a link to ${image}")
  endforeach()
  expect_missing(far.wav "decode of a link to ${image}")
endforeach()
if(share)
  file(REMOVE_RECURSE "$ENV{WINEPREFIX}/dosdevices/unc/vodazhost")
endif()

if(NOT EMULATOR)
  # A FIFO is refused at once instead of waiting for a writer.
  find_program(MKFIFO mkfifo)
  if(MKFIFO)
    execute_process(COMMAND ${MKFIFO} pipe.ape WORKING_DIRECTORY ${WORK})
    foreach(command info verify tags link decode)
      execute_process(COMMAND ${VODAZ} ${command} pipe.ape WORKING_DIRECTORY ${WORK} TIMEOUT 60
                      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
      if(NOT rc EQUAL 1)
        message(FATAL_ERROR "${command} of a FIFO: exited ${rc}, expected 1")
      endif()
      expect_match("${out}${err}" "pipe.ape: (FAILED \\()?not a regular file" "${command} of a FIFO")
    endforeach()
  endif()
  # On a terminal, control characters in tag values are shown escaped.
  find_program(SCRIPT script)
  if(SCRIPT)
    string(ASCII 27 esc)
    tool(0 ${VODAZ} tags song.ape "--set=Comment=red${esc}[31malert")
    tool(0 ${VODAZ} tags song.ape)
    expect_match("${OUT}" "Comment: red${esc}\\[31malert" "tags into a pipe keep the value")
    execute_process(COMMAND ${SCRIPT} -qec "${VODAZ} tags song.ape" /dev/null WORKING_DIRECTORY ${WORK}
                    OUTPUT_VARIABLE shown)
    expect_match("${shown}" "Comment: red\\\\x1b\\[31malert" "tags on a terminal")
    expect_no_match("${shown}" "${esc}" "tags on a terminal")
  endif()
endif()
file(REMOVE_RECURSE ${WORK})
