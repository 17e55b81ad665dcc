# Tag edits that cannot be done fail with a message and leave the file byte for byte as it was:
# one on a tag with more items than the store holds (saving would drop the rest), and one that
# meets the file-size limit (ulimit -f: the tool is not killed in the middle of the save; only
# with a POSIX shell and no emulator).
include(${CMAKE_CURRENT_LIST_DIR}/cli_helpers.cmake)
fresh_work()

tool(0 ${FIXTUREGEN} song.wav --signal music --seconds 1 --rate 8000 --channels 1 --bits 16)

# 300 items: the store holds 256, so removing one must not delete the other 44.
set(items)
foreach(i RANGE 1 300)
  list(APPEND items --tag K${i}=v)
endforeach()
tool(0 ${APEENC} song.wav many.ape --level 1000 ${items})
file(COPY_FILE ${WORK}/many.ape ${WORK}/many-before.ape)
tool(1 ${VODAZ} tags many.ape --remove K1)
expect_match("${ERR}" "saving would delete them" "a 300-item tag")
expect_same(many.ape many-before.ape "a refused edit")

find_program(BASH bash)
if(EMULATOR OR NOT BASH)
  return()
endif()
tool(0 ${APEENC} song.wav song.ape --level 1000 --tag Title=Before)
file(COPY_FILE ${WORK}/song.ape ${WORK}/song-before.ape)
file(SIZE ${WORK}/song.ape size)
# The limit (in 1024-byte blocks) leaves less room than the grown tag needs.
math(EXPR blocks "${size} / 1024 + 1")
string(REPEAT "x" 4000 comment)
tool(1 ${BASH} -c "ulimit -f ${blocks} && exec \"$0\" tags song.ape --set \"Comment=$1\"" ${VODAZ} ${comment})
expect_match("${ERR}" "saving the tag failed" "a save beyond the file-size limit")
expect_same(song.ape song-before.ape "a save beyond the file-size limit")
tool(0 ${VODAZ} tags song.ape)
expect_match("${OUT}" "Title: Before" "the tag after a failed save")
