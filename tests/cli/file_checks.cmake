# What vodaz says about damaged and unusual input: the stored MD5, a header the file cannot
# hold, newer versions, sizes beyond 32 bits, WAV header values that would wrap, pipes, and
# control characters on a terminal. Inputs: VODAZ, APEENC, FIXTUREGEN, PATCH (programs),
# EMULATOR (empty, or the program that runs them, as Wine for a cross build), WORK.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

include(${CMAKE_CURRENT_LIST_DIR}/cli_helpers.cmake)

# One second of stereo in 7 frames of 6300 blocks: descriptor (52 bytes), header block (52 to
# 75: total frames at 64), seek table (76 to 103), stored WAV header (104: sample rate at 128).
run(ok out ${FIXTUREGEN} source.wav --signal music --seconds 1 --rate 44100 --channels 2 --bits 16)
run(ok out ${APEENC} source.wav song.ape --level 2000 --frame-blocks 6300)
run(ok info ${VODAZ} info song.ape)
expect_match("${info}" "Total frames: +7\n" "the fixture's layout")

run(ok out ${VODAZ} verify song.ape)
expect_match("${out}" "song.ape: OK" "verify")
run(ok out ${VODAZ} verify --quick song.ape)
expect_match("${out}" "song.ape: OK" "verify --quick")

# A flipped bit in the stored WAV header's sample rate: decodes, but to a wrong-rate WAV.
run(ok out ${PATCH} song.ape rate.ape 128=45)
foreach(quick "" "--quick")
  run(fail out ${VODAZ} verify ${quick} rate.ape)
  expect_match("${out}" "rate.ape: FAILED \\(MD5 check failed: the stored MD5 does not match" "verify ${quick} rate")
endforeach()

run(fail out ${VODAZ} decode rate.ape rate.wav)
expect_match("${out_err}" "rate.ape: MD5 check failed: the stored MD5 does not match" "decode rate")

# A total-frame count of 29,000 that the seek table cannot hold: the seven frames decode, and
# verify says what the header claims.
run(ok out ${PATCH} song.ape frames.ape 64=48710000)
run(fail out ${VODAZ} verify frames.ape)
expect_match("${out}" "FAILED \\(the header claims 29000 frames, the file holds at most 7; MD5 check failed"
             "verify frames")
run(fail out ${VODAZ} decode frames.ape frames.wav)
expect_match("${out_err}" "the header claims 29000 frames, the file holds at most 7" "decode frames")
expect_same(source.wav frames.wav "decode of a file claiming 29,000 frames")
run(ok info ${VODAZ} info frames.ape)
expect_match("${info}" "Total frames: +7 \\(the header claims 29000" "info frames")

# An MD5 of zeros: nothing to check quickly; a full verify decodes every frame.
run(ok out ${PATCH} song.ape nomd5.ape 36=00000000000000000000000000000000)
run(ok out ${VODAZ} verify nomd5.ape)
expect_match("${out}" "nomd5.ape: OK" "verify without MD5")
run(fail out ${VODAZ} verify --quick nomd5.ape)
expect_match("${out}" "nomd5.ape: NOT CHECKED" "verify --quick without MD5")

# A truncated file fails both checks.
run(ok out ${PATCH} song.ape cut.ape --size 4000)
run(fail out ${VODAZ} verify --quick cut.ape)
expect_match("${out}" "cut.ape: FAILED \\(MD5 check failed: the file is shorter" "verify --quick cut")

# Version 3999 (outside the MD5): named 3.999.
run(ok out ${PATCH} song.ape v3999.ape 4=9F0F)
run(ok info ${VODAZ} info v3999.ape)
expect_match("${info}" "Version: +3.999 \\(3999\\), newer than" "info 3999")
run(fail out ${VODAZ} verify v3999.ape)
expect_match("${out}" "version 3.999 is newer than 3.99," "verify 3999")

# 7 frames of 10,000,000 blocks of 8 channels of 32 bits: 2,240,000,000 bytes of WAV data,
# more than the format's signed 32-bit field holds.
run(ok out ${PATCH} song.ape big.ape 52=8813 56=80969800 60=80969800 68=2000 70=0800)
run(ok info ${VODAZ} info big.ape)
expect_match("${info}" "WAV data: +2240000000 bytes" "info of a large stream")
expect_match("${info}" "WAV total: +2240000044 bytes" "info of a large stream")
expect_no_match("${info}" ": +-[0-9]" "info of a large stream")

# WAV header values that would wrap its 32-bit fields are refused.
run(ok out ${VODAZ} header --data-bytes 4294967259)
run(fail out ${VODAZ} header --data-bytes 4294967259 --terminating-bytes 1)
expect_match("${out_err}" "RIFF size .* does not fit" "header RIFF size")
run(fail out ${VODAZ} header --rate 2147483647 --bits 32 --channels 8)
expect_match("${out_err}" "bytes per second .* do not fit" "header bytes per second")

if(NOT EMULATOR)
  # A FIFO is refused at once instead of waiting for a writer.
  find_program(MKFIFO mkfifo)
  if(MKFIFO)
    execute_process(COMMAND ${MKFIFO} pipe.ape WORKING_DIRECTORY ${WORK})
    foreach(command info verify tags link)
      run(fail out ${VODAZ} ${command} pipe.ape)
      expect_match("${out}${out_err}" "pipe.ape: (FAILED \\()?not a regular file" "${command} of a FIFO")
    endforeach()
  endif()
  # On a terminal, control characters in tag values and names are shown escaped.
  find_program(SCRIPT script)
  if(SCRIPT)
    string(ASCII 27 esc)
    run(ok out ${VODAZ} tags song.ape "--set=Comment=red${esc}[31malert")
    run(ok plain ${VODAZ} tags song.ape)
    expect_match("${plain}" "Comment: red${esc}\\[31malert" "tags into a pipe keep the value")
    run(ok shown ${SCRIPT} -qec "${VODAZ} tags song.ape" /dev/null)
    expect_match("${shown}" "Comment: red\\\\x1b\\[31malert" "tags on a terminal")
    expect_no_match("${shown}" "${esc}" "tags on a terminal")
  endif()
endif()
file(REMOVE_RECURSE ${WORK})
