# The label engine through its C interface.
target_link_libraries(${name} PRIVATE pelu-label)
