# The library's transport and builders, and the emulated USB printer of the
# tests, which the benchmark builds for itself when the tests are off.
if(NOT TARGET pelu_fake_usb_printer)
  pkg_check_modules(UMOCKDEV REQUIRED IMPORTED_TARGET umockdev-1.0)
  find_package(Threads REQUIRED)
  set(fake_usb_dir ${PROJECT_SOURCE_DIR}/tests/usb)
  add_library(pelu_fake_usb_printer STATIC
    ${fake_usb_dir}/fake_printer.cpp ${fake_usb_dir}/captured_stream.cpp)
  target_include_directories(pelu_fake_usb_printer PUBLIC ${fake_usb_dir})
  target_link_libraries(pelu_fake_usb_printer PUBLIC PkgConfig::UMOCKDEV
    Threads::Threads -Wl,--no-as-needed umockdev-preload -Wl,--as-needed)
endif()
target_link_libraries(${name} PRIVATE pelu_core pelu_usbbulk pelu_fake_usb_printer)
target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
