# decode never destroys a file: an output that is the input (under any name) is refused before
# anything is written, an existing file is replaced only with --force, and an output that could
# not be completed leaves nothing behind (unless --keep-partial). tags writes only into
# Monkey's Audio files.
include(${CMAKE_CURRENT_LIST_DIR}/cli_helpers.cmake)
fresh_work()

tool(0 ${FIXTUREGEN} source.wav --signal music --seconds 2)
tool(0 ${APEENC} source.wav song.ape --level 2000 --frame-blocks 20000)
file(COPY_FILE ${WORK}/song.ape ${WORK}/pristine.ape)
file(WRITE ${WORK}/track.apl "[Monkey's Audio Image Link File]\r\nImage File=song.ape\r\nStart Block=1000\r\nFinish Block=5000\r\n")

# The input under other names: a hard link, a symbolic link, a path with a folder in it, the
# image a link file names. --force does not change that.
file(CREATE_LINK ${WORK}/song.ape ${WORK}/hard.wav)
file(CREATE_LINK ${WORK}/song.ape ${WORK}/soft.wav SYMBOLIC)
file(MAKE_DIRECTORY ${WORK}/sub)
set(same_names "song.ape -o song.ape" "song.ape -o ./song.ape" "song.ape -o sub/../song.ape" "song.ape hard.wav"
               "song.ape soft.wav" "song.ape -f -o song.ape" "song.ape -f hard.wav" "track.apl -f -o song.ape"
               "track.apl -o track.apl")
if(EMULATOR)
  # Windows finds one file under other spellings: another case, a trailing dot.
  list(APPEND same_names "song.ape -f -o SONG.APE" "song.ape -f -o song.ape." "track.apl -f -o Song.Ape")
endif()
foreach(case IN LISTS same_names)
  separate_arguments(args UNIX_COMMAND "${case}")
  tool(1 ${VODAZ} decode ${args})
  expect_match("${ERR}" "is the input file" "decode ${case}")
  expect_same(song.ape pristine.ape "the input after decode ${case}")
  expect_no_leftovers("decode ${case}")
endforeach()
# The standard output appended to the input. (Wine cannot tell what a standard stream it was
# handed is, so this runs on POSIX only.)
if(NOT EMULATOR)
  file(COPY_FILE ${WORK}/song.ape ${WORK}/appended.ape)
  execute_process(COMMAND sh -c "exec \"$@\" >> appended.ape" sh ${VODAZ} decode appended.ape -
                  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 1 OR NOT err MATCHES "the standard output is the input file appended.ape")
    message(FATAL_ERROR "decode to a standard output appended to the input: exit ${rc}: ${err}")
  endif()
  expect_same(appended.ape pristine.ape "the input after decode to a standard output appended to it")
endif()
# Two names of which the second is no WAV name are two inputs: the input is never the output.
tool(1 ${VODAZ} decode song.ape song.ape)
expect_same(song.ape pristine.ape "the input after decode song.ape song.ape")
expect_same(song.wav source.wav "decode song.ape song.ape")
file(REMOVE ${WORK}/song.wav)

# An existing file is kept without --force, replaced with it.
file(WRITE ${WORK}/keep.wav "precious")
tool(1 ${VODAZ} decode song.ape -o keep.wav)
expect_match("${ERR}" "keep.wav: the file exists \\(use --force" "existing output")
file(READ ${WORK}/keep.wav kept)
if(NOT kept STREQUAL "precious")
  message(FATAL_ERROR "an existing file was changed without --force")
endif()
tool(0 ${VODAZ} decode song.ape -o keep.wav --force)
expect_same(keep.wav source.wav "decode --force")
expect_no_leftovers("decode --force")

# A device takes the data directly: no --force, nothing to replace.
if(EMULATOR)
  set(null_device NUL)
else()
  set(null_device /dev/null)
endif()
tool(0 ${VODAZ} decode song.ape -o ${null_device})
expect_no_leftovers("decode to the null device")

# Outputs that cannot be completed: a truncated file, a damaged frame. Nothing is left, or with
# --keep-partial the output under its name.
execute_process(COMMAND sh -c "head -c 120000 song.ape > short.ape && cp song.ape damaged.ape &&
                               printf '\\377\\377\\377\\377\\377\\377\\377\\377' | dd of=damaged.ape bs=1 seek=100000 conv=notrunc 2>/dev/null"
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "making the broken inputs failed")
endif()
foreach(broken short damaged)
  tool(1 ${VODAZ} decode ${broken}.ape)
  expect_match("${ERR}" "failed their check" "decode ${broken}.ape")
  expect_missing(${broken}.wav "decode ${broken}.ape")
  expect_no_leftovers("decode ${broken}.ape")
  tool(1 ${VODAZ} decode ${broken}.ape --keep-partial)
  expect_match("${ERR}" "partial output is kept in ${broken}.wav" "decode --keep-partial ${broken}.ape")
  if(NOT EXISTS ${WORK}/${broken}.wav)
    message(FATAL_ERROR "--keep-partial kept nothing of ${broken}.ape")
  endif()
  expect_no_leftovers("decode --keep-partial ${broken}.ape")
endforeach()
# An output folder that does not exist: the OS's reason, nothing written.
tool(1 ${VODAZ} decode song.ape -o missing/out.wav)
expect_match("${ERR}" "missing/out.wav: cannot create a file in its folder: .*(No such file|cannot find|not found)" "missing folder")

# tags refuses to write into files that are not Monkey's Audio files; the file is unchanged.
file(WRITE ${WORK}/notes.txt "just text\n")
file(COPY_FILE ${WORK}/notes.txt ${WORK}/notes.orig)
file(COPY_FILE ${WORK}/source.wav ${WORK}/plain.wav)
foreach(file notes.txt plain.wav)
  foreach(edit "--set;Title=X" "--strip" "--set-cover;notes.orig")
    tool(1 ${VODAZ} tags ${file} ${edit})
    expect_match("${ERR}" "${file}: not an APE, MAC or APL file" "tags ${file} ${edit}")
  endforeach()
endforeach()
expect_same(notes.txt notes.orig "a text file after tags --set")
expect_same(plain.wav source.wav "a WAV file after tags --set")
# Two inputs that map to one output: the second is refused, also with -f; -f twice lets it
# replace the first's. Inputs of one name in two folders, and x.ape beside x.mac.
file(MAKE_DIRECTORY ${WORK}/d1 ${WORK}/d2 ${WORK}/same)
file(COPY_FILE ${WORK}/song.ape ${WORK}/d1/x.ape)
file(COPY_FILE ${WORK}/song.ape ${WORK}/d2/x.ape)
file(COPY_FILE ${WORK}/song.ape ${WORK}/d1/x.mac)
foreach(case "-d;same;d1/x.ape;d2/x.ape" "-d;same/;d1/x.ape;./same/../d2/x.ape" "-d;same;-f;d1/x.ape;d2/x.ape"
             "d1/x.ape;d1/x.mac;-f" "-d;same;d1/x.ape;d2/x.ape;-j;1")
  file(REMOVE ${WORK}/same/x.wav ${WORK}/d1/x.wav)
  tool(1 ${VODAZ} decode ${case})
  expect_match("${ERR}" "x.(ape|mac): its output [^\n]*x.wav is the output of d1/x.ape too; refusing to replace it"
               "decode ${case}")
  expect_match("${ERR}" "2 files, 1 failed" "decode ${case}")
endforeach()
tool(0 ${VODAZ} decode -d same d1/x.ape d2/x.ape -f -f)
tool(0 ${VODAZ} decode -d same d1/x.ape d2/x.ape --force --force)
tool(0 ${VODAZ} decode d1/x.ape d2/x.ape -f)  # beside each input: two outputs
expect_same(d1/x.wav d2/x.wav "decode beside each input")

# A link file carries its own tag.
tool(0 ${VODAZ} tags track.apl --set Title=Track)
expect_match("${OUT}" "Title: Track" "tags --set on a link file")
# The fixture tools replace their outputs (they regenerate fixtures), but never their input.
tool(0 ${FIXTUREGEN} gen.wav --seconds 0.5)
file(SHA256 ${WORK}/gen.wav gen_sum)
foreach(out gen.wav ./gen.wav)
  tool(1 ${APEENC} gen.wav ${out})
  expect_match("${ERR}" "is the input file" "apeenc onto its input as ${out}")
  file(SHA256 ${WORK}/gen.wav sum)
  if(NOT sum STREQUAL gen_sum)
    message(FATAL_ERROR "apeenc changed its input written as ${out}")
  endif()
endforeach()
tool(0 ${APEENC} gen.wav gen.ape)
tool(0 ${APEENC} gen.wav gen.ape --level 1000)
expect_no_leftovers("after the fixture tools")
file(REMOVE_RECURSE ${WORK})
