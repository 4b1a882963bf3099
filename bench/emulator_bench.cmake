# The emulator benchmark drives the emulator library from bytes.
target_link_libraries(emulator_bench PRIVATE pelu_emulator)
