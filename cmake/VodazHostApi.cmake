# The host interfaces (Plugins/Input/APE/include/vo_daz: the exported C functions, the reader
# and string interfaces): headers only, the lowest layer, so the codec, the toolkit, the
# stand-in host and the plug-in can all build on them in any order.
add_library(vodaz_host_api INTERFACE)
add_library(vodaz::host_api ALIAS vodaz_host_api)
target_include_directories(vodaz_host_api INTERFACE ${PROJECT_SOURCE_DIR}/Plugins/Input/APE/include)
