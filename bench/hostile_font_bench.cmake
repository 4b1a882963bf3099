# Text-out through the library as an application calls it.
target_link_libraries(${name} PRIVATE pelu)
target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
target_compile_definitions(${name} PRIVATE PELU_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
