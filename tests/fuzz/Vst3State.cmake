# Runs the VST3 state fuzz target under ctest, seeded with real states of the
# plug-in. Included by CMakeLists.txt.
include_guard (GLOBAL)

add_test (NAME fuzz.Vst3StateFraming
          COMMAND "${fuzz_runner}" "${fuzz_build_dir}/vst3_state_fuzzer" ${ZARN_FUZZ_SECONDS}
                  "${CMAKE_CURRENT_BINARY_DIR}/run/vst3-state" "${CMAKE_CURRENT_SOURCE_DIR}/corpus/vst3-state")
set_tests_properties (fuzz.Vst3StateFraming PROPERTIES TIMEOUT 300 LABELS fuzz)
