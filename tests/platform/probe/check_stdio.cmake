# Runs stdio_probe with its standard streams sent to files and checks what it reports:
# files are no terminals, and binary mode writes newlines untranslated (text mode on Windows
# writes CR LF, which shows the check can tell the two apart).
#   cmake -DPROBE=<program> [-DEMULATOR=<a,b,...>] -DWINDOWS=<bool> -DWORK=<folder> -P check_stdio.cmake
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" emulator "${EMULATOR}")

function(run_probe mode out_var)
  set(out "${WORK}/stdio_probe_${mode}.out")
  set(err "${WORK}/stdio_probe_${mode}.err")
  execute_process(COMMAND ${emulator} ${PROBE} ${mode} OUTPUT_FILE ${out} ERROR_FILE ${err}
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    file(READ ${err} errors)
    message(FATAL_ERROR "stdio_probe ${mode} failed (${result}): ${errors}")
  endif()
  file(READ ${out} hex HEX)
  set(${out_var} "${hex}" PARENT_SCOPE)
endfunction()

set(failed OFF)
run_probe(terminal got)
# "out=0 err=0", then a newline (CR LF in Windows text mode).
if(NOT got MATCHES "^6f75743d30206572723d30(0d)?0a$")
  message(SEND_ERROR "files reported as terminals: ${got}")
  set(failed ON)
endif()

run_probe(binary got)
if(NOT got STREQUAL "610a620a")
  message(SEND_ERROR "binary mode wrote ${got}, not 610a620a")
  set(failed ON)
endif()

if(WINDOWS)
  set(text_expected "610d0a620d0a")
else()
  set(text_expected "610a620a")
endif()
run_probe(text got)
if(NOT got STREQUAL text_expected)
  message(SEND_ERROR "text mode wrote ${got}, not ${text_expected}")
  set(failed ON)
endif()
if(failed)
  message(FATAL_ERROR "standard streams misbehave")
endif()
