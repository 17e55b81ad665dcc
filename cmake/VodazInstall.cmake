# cmake --install: the programs, the plug-in, the libraries with the headers meant for their
# consumers, and the CMake package: find_package(vodaz CONFIG) gives vodaz::codec,
# vodaz::toolkit, vodaz::platform, vodaz::host, vodaz::host_api and vodaz::vo_daz.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VODAZ_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/vodaz)
set(VODAZ_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/vodaz)

# The headers a consumer includes (as "codec/CIO.h", "vo_daz/vo_daz.h", ...); the decoders'
# internals stay out. Each of them includes only headers of this list.
set(VODAZ_PUBLIC_HEADERS
    codec/APEBlockSource.h codec/APEReaderIO.h codec/APEStreamInfo.h codec/APETagStore.h codec/CIO.h
    codec/CodecErrors.h codec/Decompressor.h codec/DecompressorBase.h codec/HandleFileIO.h codec/LinkFile.h
    codec/MemoryIO.h codec/PictureType.h
    codec/WaveHeader.h
    toolkit/VXDllString.h toolkit/VXFormatArg.h toolkit/VXString.h toolkit/VXStringManager.h toolkit/VXTextSearch.h
    platform/platform.h platform/utf.h
    host/reader/FileReader.h host/reader/HostReader.h host/reader/ReaderProperties.h)
foreach(header IN LISTS VODAZ_PUBLIC_HEADERS)
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${VODAZ_INSTALL_INCLUDEDIR}/${folder} COMPONENT development)
endforeach()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/Plugins/Input/APE/include/vo_daz DESTINATION ${VODAZ_INSTALL_INCLUDEDIR}
        COMPONENT development FILES_MATCHING PATTERN "*.h")

set(vodaz_libraries vodaz_codec vodaz_toolkit vodaz_platform vodaz_host vodaz_host_api vo_daz)
set_target_properties(vodaz_codec PROPERTIES EXPORT_NAME codec)
set_target_properties(vodaz_toolkit PROPERTIES EXPORT_NAME toolkit)
set_target_properties(vodaz_platform PROPERTIES EXPORT_NAME platform)
set_target_properties(vodaz_host PROPERTIES EXPORT_NAME host)
set_target_properties(vodaz_host_api PROPERTIES EXPORT_NAME host_api)
foreach(target IN LISTS vodaz_libraries)
  # Inside the build the source tree is the include root; installed, the include folder is.
  get_target_property(type ${target} TYPE)
  get_target_property(dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
  if(NOT dirs)  # the plug-in has its include folder through vodaz::host_api
    set(dirs)
  endif()
  set(installed_dirs)
  foreach(dir IN LISTS dirs)
    list(APPEND installed_dirs "$<BUILD_INTERFACE:${dir}>")
  endforeach()
  list(APPEND installed_dirs "$<INSTALL_INTERFACE:${VODAZ_INSTALL_INCLUDEDIR}>")
  set_property(TARGET ${target} PROPERTY INTERFACE_INCLUDE_DIRECTORIES "${installed_dirs}")
  # The warning flags are the build's own, not a consumer's (a static library lists its
  # private link dependencies for linking).
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
    if(links)
      list(REMOVE_ITEM links "$<LINK_ONLY:vodaz_warnings>")
      set_property(TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES "${links}")
    endif()
  endif()
endforeach()

install(TARGETS ${vodaz_libraries} EXPORT vodazTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
foreach(program vodaz apeenc fixturegen)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  endif()
endforeach()

if(TARGET vodaz_docs)
  install(FILES ${VODAZ_DOC_DIR}/man/vodaz.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
  install(FILES ${VODAZ_DOC_DIR}/bash/vodaz DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          COMPONENT runtime)
  install(FILES ${VODAZ_DOC_DIR}/zsh/_vodaz DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/site-functions COMPONENT runtime)
endif()

install(EXPORT vodazTargets NAMESPACE vodaz:: DESTINATION ${VODAZ_INSTALL_CMAKEDIR} COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/vodazConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/vodazConfig.cmake INSTALL_DESTINATION ${VODAZ_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vodazConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vodazConfig.cmake ${PROJECT_BINARY_DIR}/vodazConfigVersion.cmake
        DESTINATION ${VODAZ_INSTALL_CMAKEDIR} COMPONENT development)
