# The rotations are internal to the rasteriser, so this links its library.
target_link_libraries(${name} PRIVATE pelu_ftstrpnm)
target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
