# A whole text-out call through the shared library, beside FreeType 2 alone.
target_link_libraries(${name} PRIVATE pelu Freetype::Freetype)
target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}
  ${PROJECT_SOURCE_DIR}/include)
