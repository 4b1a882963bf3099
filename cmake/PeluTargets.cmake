# What every target of the tree shares: its warnings, and the internal
# headers the libraries' own modules and tests see.

# -Wall -Wextra on a target, and -Werror where PELU_WERROR asks for it. Set
# per target, so that a program built against the installed library, or a
# project that adds this tree as a subdirectory, keeps its own flags.
function(pelu_target_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra
    $<$<BOOL:${PELU_WERROR}>:-Werror>)
  # GCC 12 warns falsely about std::string concatenation at -O3 (PR 105329),
  # which would stop Release builds.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()

# pelu_target_warnings on every target that compiles code in DIRECTORY and
# the folders below it: a file or program added anywhere gets the warnings
# without a line of its own.
function(pelu_warnings_below directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      pelu_target_warnings(${target})
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    pelu_warnings_below(${subdirectory})
  endforeach()
endfunction()

# libpelu's modules include each other's headers; so do their tests, the
# fuzzers and the benchmarks. Only they link this: the libraries themselves
# expose include/ alone.
add_library(pelu_internals INTERFACE)
target_include_directories(pelu_internals INTERFACE
  ${PROJECT_SOURCE_DIR}/include
  ${PROJECT_SOURCE_DIR}/error
  ${PROJECT_SOURCE_DIR}/route
  ${PROJECT_SOURCE_DIR}/pelu
  ${PROJECT_SOURCE_DIR}/usbbulk
  ${PROJECT_SOURCE_DIR}/ttf
  ${PROJECT_SOURCE_DIR}/ftstrpnm)
