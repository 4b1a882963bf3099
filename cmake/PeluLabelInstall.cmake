# Where `cmake --install` puts the label engine, in the GNU layout:
#   <libdir>/libpelu-label.so.1.0.0, libpelu-label.so.1, libpelu-label.so
#   <includedir>/pelu_label.h
#   <libdir>/pkgconfig/pelu-label.pc
#   <libdir>/cmake/pelu-label/        find_package(pelu-label), pelu::label
#   <mandir>/man3/libpelu-label.3
include(CMakePackageConfigHelpers)

install(TARGETS pelu-label LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/label/include/pelu_label.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/man/libpelu-label.3
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)

# The CMake package describes the installed library by hand, as libpelu's
# does.
set(pelu_label_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/pelu-label)
set(PELU_LABEL_LIBRARY_FILE
  libpelu-label.so.${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})
set(PELU_LABEL_SONAME libpelu-label.so.${PROJECT_VERSION_MAJOR})
configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/packaging/pelu-label-config.cmake.in
  ${PROJECT_BINARY_DIR}/packaging/pelu-label-config.cmake
  INSTALL_DESTINATION ${pelu_label_cmake_dir}
  PATH_VARS CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/packaging/pelu-label-config-version.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/packaging/pelu-label-config.cmake
  ${PROJECT_BINARY_DIR}/packaging/pelu-label-config-version.cmake
  DESTINATION ${pelu_label_cmake_dir})

# pkg-config, completed with the prefix of the install step as pelu.pc is.
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(pelu_label_pc_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(pelu_label_pc_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
set(PELU_INSTALL_PREFIX "@PELU_INSTALL_PREFIX@")
configure_file(${PROJECT_SOURCE_DIR}/packaging/pelu-label.pc.in
  ${PROJECT_BINARY_DIR}/packaging/pelu-label.pc.in @ONLY)
install(CODE "
  set(PELU_INSTALL_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${PROJECT_BINARY_DIR}/packaging/pelu-label.pc.in\"
    \"${PROJECT_BINARY_DIR}/packaging/pelu-label.pc\" @ONLY)")
install(FILES ${PROJECT_BINARY_DIR}/packaging/pelu-label.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
