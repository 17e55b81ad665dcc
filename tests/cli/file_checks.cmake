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
