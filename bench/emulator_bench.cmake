# The emulator benchmark drives the emulator's parts from bytes.
target_link_libraries(emulator_bench PRIVATE pelu_emulator_internals)
