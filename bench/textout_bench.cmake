# The text-out calls and the rotation of the rasteriser, and FreeType 2 for
# the reference written directly on it.
target_link_libraries(${name} PRIVATE pelu_ftstrpnm Freetype::Freetype)
target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
