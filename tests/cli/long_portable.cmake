# A portable installation in a folder whose path is longer than the process block's 260-unit
# path field can hold: its Portable.dat still makes it the installation, and its own modules
# are loaded, not those of the installation the records name. POSIX only (a Windows program
# path that long needs the long-path prefix). Inputs beside the usual ones: VXPLAY.
include(${CMAKE_CURRENT_LIST_DIR}/cli_helpers.cmake)
fresh_work()

tool(0 ${FIXTUREGEN} src.wav --signal music --seconds 1)
tool(0 ${APEENC} src.wav song.ape --tag Title=Deep)
get_filename_component(portable ${VXPLAY} DIRECTORY)
get_filename_component(player_name ${VXPLAY} NAME)
file(GLOB plugin ${portable}/Plugins/Input/*)

# The records name another installation, which has no modules.
file(MAKE_DIRECTORY ${WORK}/registered)
file(WRITE ${WORK}/registry.txt "[Software\\Zandrel\\Brimvale\\Installations]\n@=Main\n"
                                "[Software\\Zandrel\\Brimvale\\Installations\\Main]\nPath=${WORK}/registered\n")

# 255 characters: the folder fits the field, the program's path does not; 300: neither fits.
foreach(wanted 255 300)
  set(deep ${WORK}/${wanted})
  string(LENGTH "${deep}" length)
  while(length LESS wanted)
    math(EXPR left "${wanted} - ${length} - 1")
    if(left GREATER 40)
      set(left 40)
    endif()
    string(REPEAT "d" ${left} part)
    string(APPEND deep "/${part}")
    string(LENGTH "${deep}" length)
  endwhile()
  file(MAKE_DIRECTORY ${deep}/Plugins/Input)
  file(COPY ${VXPLAY} ${portable}/VXTools.dll ${portable}/VXReader.dll ${portable}/Portable.dat DESTINATION ${deep})
  file(COPY ${plugin} DESTINATION ${deep}/Plugins/Input)
  file(REMOVE ${WORK}/host.log)
  tool(0 ${CMAKE_COMMAND} -E env VODAZ_REGISTRY=${WORK}/registry.txt VODAZ_DEBUG_OUTPUT=1 VODAZ_HOST_LOG=${WORK}/host.log
       ${deep}/${player_name} --properties song.ape)
  expect_match("${OUT}" "Name: Deep" "${wanted}: the file catalogued through the deep installation")
  expect_match("${ERR}" "install path \\(process: [0-9]+\\): ${deep}/?\r?\n" "${wanted}: the installation found")
  file(READ ${WORK}/host.log log)
  expect_match("${log}" "tools: 4 StartupComplete" "${wanted}: the deep installation's tools library started")
endforeach()
