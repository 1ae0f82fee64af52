# The VST3 state framing check with the framework's value-tree reader behind it
# (juce_events and juce_data_structures compiled here with the same sanitizers).
# Included by CMakeLists.txt after fuzz_juce_core.
include_guard (GLOBAL)

add_library (fuzz_juce_data OBJECT
    "${JUCE_MODULES_DIR}/juce_events/juce_events.cpp"
    "${JUCE_MODULES_DIR}/juce_data_structures/juce_data_structures.cpp")
target_link_libraries (fuzz_juce_data PUBLIC fuzz_juce_core)
target_compile_definitions (fuzz_juce_data PUBLIC
    JUCE_MODULE_AVAILABLE_juce_events=1 JUCE_MODULE_AVAILABLE_juce_data_structures=1)
target_compile_options (fuzz_juce_data PRIVATE -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -w)

add_executable (vst3_state_fuzzer
    "${ZARN_SOURCE_DIR}/tests/fuzz/Vst3StateFuzz.cpp"
    "${ZARN_SOURCE_DIR}/processor/Vst3StateFraming.cpp"
    $<TARGET_OBJECTS:fuzz_juce_core>
    $<TARGET_OBJECTS:fuzz_juce_data>)
target_include_directories (vst3_state_fuzzer PRIVATE "${ZARN_SOURCE_DIR}" "${JUCE_MODULES_DIR}")
target_compile_definitions (vst3_state_fuzzer PRIVATE
    $<TARGET_PROPERTY:fuzz_juce_core,INTERFACE_COMPILE_DEFINITIONS>
    $<TARGET_PROPERTY:fuzz_juce_data,INTERFACE_COMPILE_DEFINITIONS>)
target_compile_options (vst3_state_fuzzer PRIVATE ${fuzz_flags})
target_link_options (vst3_state_fuzzer PRIVATE ${link_flags})
target_link_libraries (vst3_state_fuzzer PRIVATE Threads::Threads ${CMAKE_DL_LIBS} z)
