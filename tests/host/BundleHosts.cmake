# What the host tests need beyond the framework's hosting: lilv for the LV2
# test host (Lv2TestHost.cpp), Xlib for the host's editor windows
# (HostWindow.cpp), XTEST for the user's pointer on them (support/FakePointer.h),
# the counting hooks of the real-time checks and the plug-in's VST3 block
# portions.
# Included by tools/host/CMakeLists.txt once host_tests exists.
include_guard (GLOBAL)

pkg_check_modules (LILV REQUIRED IMPORTED_TARGET lilv-0)
find_package (X11 REQUIRED)
if (NOT X11_XTest_FOUND)
    message (FATAL_ERROR "The XTEST library (libxtst-dev) is needed by the host tests")
endif()
target_link_libraries (host_tests PRIVATE PkgConfig::LILV X11::X11 X11::Xtst ${CMAKE_DL_LIBS})

target_sources (host_tests PRIVATE "${PROJECT_SOURCE_DIR}/tests/support/RealtimeHooks.cpp"
                                   "${PROJECT_SOURCE_DIR}/tests/support/FakePointer.cpp")
# The hooks bind to versioned C-library symbols, which link-time optimisation drops.
set_property (SOURCE "${PROJECT_SOURCE_DIR}/tests/support/RealtimeHooks.cpp" APPEND PROPERTY COMPILE_OPTIONS -fno-lto)
target_include_directories (host_tests PRIVATE "${PROJECT_SOURCE_DIR}/tests")

# The guarded VST3 wrapper's block portions, tested on their own beside the
# bundles (Vst3BlockPortionsTest.cpp).
target_sources (host_tests PRIVATE "${PROJECT_SOURCE_DIR}/processor/vst3/Vst3BlockPortions.cpp")
target_include_directories (host_tests PRIVATE "${PROJECT_SOURCE_DIR}/processor")

# The built bundles saved and reopened in an Ardour 7 session (tools/ardour),
# when Ardour is installed.
find_program (ZARN_ARDOUR_LUA ardour7-lua)
if (ZARN_ARDOUR_LUA)
    add_test (NAME ardour.SessionRoundTrip
              COMMAND "${PROJECT_SOURCE_DIR}/tools/ardour/ardour_session_test.sh" "${CMAKE_BINARY_DIR}")
    set_tests_properties (ardour.SessionRoundTrip PROPERTIES TIMEOUT 400 LABELS ardour)
endif()
