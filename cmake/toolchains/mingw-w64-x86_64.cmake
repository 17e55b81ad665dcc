# 64-bit Windows with Debian's mingw-w64 GCC (posix thread model, for std::thread and
# friends). Everything links statically, so vo_daz.dll and the test programs need only the
# DLLs every Windows system has. Programs built here run on Linux through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VODAZ_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VODAZ_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VODAZ_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VODAZ_MINGW_TRIPLET}-windres)
set(CMAKE_OBJDUMP ${VODAZ_MINGW_TRIPLET}-objdump CACHE FILEPATH "objdump for PE files")

# Headers and libraries come from the mingw-w64 tree only; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${VODAZ_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Test programs (and test discovery) run under Wine. WINEDEBUG and WINEPREFIX come from the
# environment (the `windows` presets set WINEDEBUG; see the README).
find_program(VODAZ_WINE NAMES wine wine64)
if(VODAZ_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VODAZ_WINE})
endif()
