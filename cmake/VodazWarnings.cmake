# Warnings for the project's own targets; third-party code keeps its own flags.
add_library(vodaz_warnings INTERFACE)
target_compile_options(vodaz_warnings INTERFACE
  $<$<COMPILE_LANG_AND_ID:CXX,GNU,Clang>:-Wall -Wextra -Wno-missing-field-initializers>
  $<$<COMPILE_LANG_AND_ID:C,GNU,Clang>:-Wall -Wextra>)
if(VODAZ_WERROR)
  target_compile_options(vodaz_warnings INTERFACE -Werror)
endif()

# vodaz_glob_sources(OUT DIR): every .cpp and .c file directly in DIR (not in its subfolders),
# so adding a source file needs no CMake edit.
function(vodaz_glob_sources out dir)
  file(GLOB srcs CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()
