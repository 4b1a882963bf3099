# Qprint and the TCP socket of the main module.
target_link_libraries(${name} PRIVATE pelu_core)
target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
