# Where `cmake --install` puts libpelu, in the GNU layout:
#   <libdir>/libpelu.so.1.0.0, libpelu.so.1, libpelu.so
#   <libdir>/pelu/libttf_x64.so       the engine, private: only libpelu
#                                     loads it, through its RUNPATH $ORIGIN/pelu
#   <includedir>/pelu.h, pelu_tt.h   the header and its engine records
#   <libdir>/pkgconfig/pelu.pc
#   <libdir>/cmake/pelu/              find_package(pelu) with pelu::pelu
#   <mandir>/man3/libpelu.3
#   <docdir>/                         README, docs/, examples/
# Programs install themselves and their manual pages from their own folders.
include(CMakePackageConfigHelpers)

install(TARGETS pelu LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The engine goes where libpelu's run path looks for it ($ORIGIN/pelu:
# <libdir>/pelu), so the two cannot disagree.
get_target_property(pelu_run_path pelu INSTALL_RPATH)
string(REPLACE "$ORIGIN" "${CMAKE_INSTALL_LIBDIR}" pelu_engine_dir
  "${pelu_run_path}")
install(TARGETS ttf_x64 LIBRARY DESTINATION ${pelu_engine_dir})
install(FILES include/pelu.h include/pelu_tt.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The CMake package describes the installed library by hand: an exported
# target set would have to carry the engine and its build-tree include
# directories too, and a program needs neither.
set(pelu_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/pelu)
set(PELU_LIBRARY_FILE
  libpelu.so.${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})
set(PELU_SONAME libpelu.so.${PROJECT_VERSION_MAJOR})
configure_package_config_file(packaging/pelu-config.cmake.in
  ${PROJECT_BINARY_DIR}/packaging/pelu-config.cmake
  INSTALL_DESTINATION ${pelu_cmake_dir}
  PATH_VARS CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR)
# 1.x programs keep working with any later 1.y: the soname stays libpelu.so.1.
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/packaging/pelu-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/packaging/pelu-config.cmake
  ${PROJECT_BINARY_DIR}/packaging/pelu-config-version.cmake
  DESTINATION ${pelu_cmake_dir})

# pkg-config: the prefix is the one of the install step (cmake --install
# --prefix may differ from the configured one), so the file is completed
# then; the directories below it are known now.
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(pelu_pc_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(pelu_pc_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
set(PELU_INSTALL_PREFIX "@PELU_INSTALL_PREFIX@")
configure_file(packaging/pelu.pc.in ${PROJECT_BINARY_DIR}/packaging/pelu.pc.in
  @ONLY)
install(CODE "
  set(PELU_INSTALL_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${PROJECT_BINARY_DIR}/packaging/pelu.pc.in\"
    \"${PROJECT_BINARY_DIR}/packaging/pelu.pc\" @ONLY)")
install(FILES ${PROJECT_BINARY_DIR}/packaging/pelu.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The library's own manual page; each program installs its own.
install(FILES docs/man/libpelu.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)

install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
  PATTERN man EXCLUDE)
install(FILES emulator/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/emulator)
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
  PATTERN CMakeLists.txt EXCLUDE)
