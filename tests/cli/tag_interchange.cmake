# tags with several files and repeated options, exact multiple values through --export and
# --import (one line a value, as other taggers write them), keys that need escapes, an import
# file in the ANSI code page, and what is said about each file.
include(${CMAKE_CURRENT_LIST_DIR}/cli_helpers.cmake)
fresh_work()

tool(0 ${FIXTUREGEN} src.wav --signal music --seconds 1 --rate 8000 --channels 1)
foreach(name e1 e2 x)
  tool(0 ${APEENC} src.wav ${name}.ape --level 1000 --tag Title=T --tag Album=Al)
endforeach()

# json_values(<file> <key> <var>): the values of the item (its key ignoring case), joined by "|".
function(json_values file key var)
  tool(0 ${VODAZ} tags ${file} --json)
  string(JSON count LENGTH "${OUT}" items)
  set(found "<none>")
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      string(JSON k GET "${OUT}" items ${i} key)
      string(TOLOWER "${k}" k)
      string(TOLOWER "${key}" wanted)
      if(k STREQUAL wanted)
        string(JSON n LENGTH "${OUT}" items ${i} values)
        set(found "")
        math(EXPR n_last "${n} - 1")
        foreach(v RANGE ${n_last})
          string(JSON value GET "${OUT}" items ${i} values ${v})
          if(v GREATER 0)
            string(APPEND found "|")
          endif()
          string(APPEND found "${value}")
        endforeach()
      endif()
    endforeach()
  endif()
  set(${var} "${found}" PARENT_SCOPE)
endfunction()

function(expect_values file key expected what)
  json_values(${file} "${key}" got)
  if(NOT got STREQUAL expected)
    message(FATAL_ERROR "${what}: ${file} ${key} is '${got}', not '${expected}'")
  endif()
endfunction()

# Options take one value each and may repeat; files stay files wherever they stand.
tool(0 ${VODAZ} tags --remove Title e1.ape e2.ape)
expect_values(e1.ape Title "<none>" "--remove before two files")
expect_values(e2.ape Title "<none>" "--remove before two files")
expect_values(e2.ape Album "Al" "--remove of one key")
tool(0 ${VODAZ} tags --set A=1 e1.ape --set B=2 e2.ape)
foreach(file e1 e2)
  expect_values(${file}.ape A "1" "--set between files")
  expect_values(${file}.ape B "2" "--set between files")
endforeach()
tool(0 ${VODAZ} tags e1.ape --show A --show B e2.ape)
if(NOT OUT STREQUAL "e1.ape: 1\ne1.ape: 2\ne2.ape: 1\ne2.ape: 2\n")
  message(FATAL_ERROR "--show between files: '${OUT}'")
endif()
# Misuses are usage errors, found before any file is touched.
file(COPY_FILE ${WORK}/e1.ape ${WORK}/e1-before.ape)
foreach(case "--set;Title;e1.ape" "--set;=v;e1.ape" "--set" "e1.ape;--remove" "e1.ape;--set;K\tey=v"
             "e1.ape;--set;A=2;--set;broken")
  tool(2 ${VODAZ} tags ${case})
endforeach()
expect_same(e1.ape e1-before.ape "a refused command line")

# An absent key is removed silently and the rest of the edit goes on in every file.
tool(0 ${VODAZ} tags e1.ape e2.ape --remove Nope --set Title=V)
expect_values(e1.ape Title "V" "--remove of an absent key")
expect_values(e2.ape Title "V" "--remove of an absent key")

# Repeated keys in an import are several values of one item.
file(WRITE ${WORK}/dup.txt "ARTIST=A\nARTIST=B\nartist=C\n")
tool(0 ${VODAZ} tags x.ape --import dup.txt)
expect_values(x.ape Artist "A|B|C" "import of a repeated key")
tool(0 ${VODAZ} tags x.ape --export dup-out.txt)
file(READ ${WORK}/dup-out.txt exported)
expect_match("${exported}" "(^|\n)ARTIST=A\nARTIST=B\nARTIST=C\n" "export of several values")

# One value holding "; " stays one value through export and import, and --no-split keeps
# import's separators.
tool(0 ${VODAZ} tags x.ape --no-split --set "Odd=x; y")
expect_values(x.ape Odd "x; y" "--no-split --set")
tool(0 ${VODAZ} tags x.ape --export round.txt)
tool(0 ${VODAZ} tags x.ape --strip --import round.txt)
expect_values(x.ape Odd "x; y" "export and import of a value with \"; \"")
tool(0 ${VODAZ} tags x.ape --export round2.txt)
expect_same(round.txt round2.txt "export, import, export")
file(WRITE ${WORK}/genre.txt "GENRE=Rock; Pop\n")
tool(0 ${VODAZ} tags x.ape --import genre.txt)
expect_values(x.ape Genre "Rock|Pop" "import splits at \";\"")
tool(0 ${VODAZ} tags x.ape --import genre.txt --no-split)
expect_values(x.ape Genre "Rock; Pop" "import with --no-split")

# Keys with "=" or a leading "#", empty values between others, backslashes, line breaks: every
# item comes back byte for byte (the tags of x.ape and its copy after the round trip).
file(WRITE ${WORK}/odd.txt "A\\=B=C\n\\#hash=v\nEmpties=a\nEmpties=\nEmpties=b\nPath=C:\\\\dir\\\\n\nLines=one\\ntwo\n")
tool(0 ${VODAZ} tags x.ape --import odd.txt)
expect_values(x.ape "A=B" "C" "an escaped = in a key")
expect_values(x.ape "#hash" "v" "an escaped # in a key")
expect_values(x.ape "Path" "C:\\dir\\n" "escaped backslashes")
tool(0 ${VODAZ} tags x.ape --export all.txt)
file(COPY_FILE ${WORK}/e2.ape ${WORK}/y.ape)
tool(0 ${VODAZ} tags y.ape --strip --import all.txt)
tool(0 ${VODAZ} tags x.ape --json)
string(REGEX REPLACE "\"file\":\"x.ape\"" "" x_json "${OUT}")
tool(0 ${VODAZ} tags y.ape --json)
string(REGEX REPLACE "\"file\":\"y.ape\"" "" y_json "${OUT}")
if(NOT x_json STREQUAL y_json)
  message(FATAL_ERROR "the items differ after export and import:\n${x_json}\n${y_json}")
endif()

# A file another tagger exported: one value a line, field names in capitals, no escapes.
file(WRITE ${WORK}/other.txt "TITLE=Other\nARTIST=Ann\nARTIST=Bob\nCOMMENT=C:\\Music\\Album\nDATE=1999\n")
tool(0 ${VODAZ} tags y.ape --strip --import other.txt)
expect_values(y.ape Title "Other" "another tagger's file")
expect_values(y.ape Artist "Ann|Bob" "another tagger's file")
expect_values(y.ape Comment "C:\\Music\\Album" "another tagger's file")

# An import file in the ANSI code page is read as such, and the tool says so.
execute_process(COMMAND sh -c "printf 'Artist=Caf\\351 \\200\\n' > ansi.txt" WORKING_DIRECTORY ${WORK})
tool(0 ${VODAZ} tags y.ape --import ansi.txt)
expect_match("${ERR}" "ansi.txt: not UTF-8; read in the ANSI code page \\(1252\\)" "an ANSI import")
expect_values(y.ape Artist "Café €" "an ANSI import")

# A broken import changes no file and names its line.
file(COPY_FILE ${WORK}/y.ape ${WORK}/y-before.ape)
file(WRITE ${WORK}/broken.txt "Genre=Jazz\nno equals sign\n")
tool(1 ${VODAZ} tags y.ape x.ape --import broken.txt)
expect_match("${ERR}" "broken.txt: line 2: not a KEY=VALUE line" "a broken import")
expect_same(y.ape y-before.ape "a broken import")

# Every message names its file; one blank line sets listings apart, none around a failure.
tool(1 ${VODAZ} tags e1.ape missing.ape e2.ape)
expect_match("${OUT}" "^File: e1.ape\n[^\n]+(\n[^\n]+)*\n\nFile: e2.ape\n" "listings of several files")
expect_no_match("${OUT}" "\n\n\n" "listings around a failure")
expect_match("${ERR}" "^vodaz: missing.ape: cannot open" "a failure among listings")
tool(0 ${VODAZ} -q tags e1.ape e2.ape --set Q=1)
if(NOT OUT STREQUAL "")
  message(FATAL_ERROR "quiet edits printed '${OUT}'")
endif()
file(WRITE ${WORK}/readonly.txt "")
execute_process(COMMAND ${EMULATOR} ${VODAZ} tags ${WORK}/src.wav --set A=1 WORKING_DIRECTORY ${WORK}
                RESULT_VARIABLE rc ERROR_VARIABLE err)
expect_match("${err}" "src.wav: not an APE, MAC or APL file" "a refused file is named")

# Items that could not be loaded are not shown, and the listing says so.
set(items)
foreach(i RANGE 1 260)
  list(APPEND items --tag K${i}=v)
endforeach()
tool(0 ${APEENC} src.wav many.ape --level 1000 ${items})
tool(0 ${VODAZ} tags many.ape)
expect_match("${ERR}" "many.ape: the tag holds items that could not be read; they are not shown" "unread items")
tool(0 ${VODAZ} tags many.ape --json)
string(JSON unread GET "${OUT}" unread_items)
if(NOT unread STREQUAL "ON")
  message(FATAL_ERROR "tags --json of unread items: ${OUT}")
endif()
file(REMOVE_RECURSE ${WORK})
