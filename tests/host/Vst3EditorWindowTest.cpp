// The plug-in's editor opened and closed in a VST3 host any number of times, in
// any order with the deletion of instances, on the host's UI thread (whose run
// loop then serves the plug-in) and on others (support/WindowChurn.h): no
// framework callback may run on a freed object, and the framework may not report
// a fault ("JUCE Assertion failure", which development builds print) such as a
// running timer destroyed away from the message thread.
//
// Needs an X display: left out without one (HostTestMain.cpp); CTest runs it
// on a virtual one (host_window_tests).

#include "HostWindow.h"
#include "Vst3TestHost.h"

#include "support/ErrorOutputCapture.h"
#include "support/WindowChurn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using namespace zarn::test;

namespace
{
constexpr int blockSize = 512;

TEST (Vst3EditorWindow, OpenedAndClosedInAnyOrderWithInstanceDeletionItNeverFaults)
{
    if (HostWindow::create (1, 1) == nullptr)
        GTEST_SKIP() << "no X display";

    WindowChurnHost<Vst3Instance, Vst3EditorWindow> host;

    host.createInstance = [] () -> std::unique_ptr<Vst3Instance> {
        std::string error;
        auto* module = Vst3Module::load (ZARN_TEST_VST3_BUNDLE, error);
        auto instance = module != nullptr ? module->createInstance (error) : nullptr;
        EXPECT_NE (instance, nullptr) << error;
        if (instance == nullptr || ! instance->prepare (48000.0, blockSize))
            return nullptr;
        return instance;
    };

    host.runSomeBlocks = [] (Vst3Instance& instance, std::mt19937& random) {
        std::vector<float> inL (blockSize, 0.0f), inR (blockSize, 0.0f), outL (blockSize), outR (blockSize);
        inL[0] = inR[0] = 0.5f;
        const float* inputs[] = { inL.data(), inR.data() };
        float* outputs[] = { outL.data(), outR.data() };

        // A structural change now and then (room size): a rebuild completes on the plug-in's own thread.
        if (random() % 2 == 0)
            instance.queueParameterChange (7, (double) (random() % 100) / 99.0);
        for (int i = 0; i < 1 + (int) (random() % 4); ++i)
            instance.process (inputs, outputs, blockSize);
    };

    host.openWindow = [] (Vst3Instance& instance) {
        std::string error;
        auto editor = instance.openEditor (error);
        EXPECT_NE (editor, nullptr) << error;
        if (editor != nullptr)
        {
            EXPECT_GE (editor->getWidth(), 800);
            EXPECT_GE (editor->getHeight(), 560);
        }
        return editor;
    };

    host.resizeWindow = [] (Vst3EditorWindow& editor, int width, int height) { editor.resize (width, height); };
    host.runWindows = [] (const std::vector<Vst3EditorWindow*>&) { runEditorLoop (5); };

    ErrorOutputCapture errors;
    runWindowChurn (host, 20240612);

    const auto output = errors.finish();
    EXPECT_EQ (output.find ("JUCE Assertion failure"), std::string::npos) << output;
}

// With the window open the host's UI thread serves the plug-in as its message
// thread: a program change the plug-in ignores (right after a state restore) is
// told back to the host at once, as an edit of the program parameter to the
// program that plays, and the controller shows that program.
TEST (Vst3EditorWindow, AProgramChangeThePlugInIgnoresIsToldBackAsAnEditWhileTheWindowIsOpen)
{
    if (HostWindow::create (1, 1) == nullptr)
        GTEST_SKIP() << "no X display";

    std::string error;
    auto* module = Vst3Module::load (ZARN_TEST_VST3_BUNDLE, error);
    auto instance = module != nullptr ? module->createInstance (error) : nullptr;
    ASSERT_NE (instance, nullptr) << error;
    ASSERT_TRUE (instance->prepare (48000.0, blockSize));
    auto editor = instance->openEditor (error);
    ASSERT_NE (editor, nullptr) << error;
    runEditorLoop (5);

    std::uint32_t programId = 0;
    int programSteps = 0;
    for (const auto& p : instance->getControllerParameters())
        if (p.isProgramChange)
        {
            programId = p.id;
            programSteps = p.stepCount;
        }
    ASSERT_GT (programSteps, 6);
    const auto programValue = [programSteps] (int program) { return (double) program / programSteps; };

    instance->setControllerValue (programId, programValue (6));
    std::vector<char> state;
    ASSERT_TRUE (instance->getState (state));
    instance->takeEdits();

    ASSERT_TRUE (instance->setState (state));
    instance->setControllerComponentState (state);
    instance->setControllerValue (programId, programValue (0));

    EXPECT_NEAR (instance->getControllerValue (programId), programValue (6), 1e-9);
    const auto edits = instance->takeEdits();
    const auto told = std::find_if (edits.begin(), edits.end(), [programId] (const Vst3Instance::Edit& e)
                                    { return e.kind == Vst3Instance::Edit::perform && e.id == programId; });
    ASSERT_NE (told, edits.end()) << "the host was not told the program that plays";
    EXPECT_NEAR (told->value, programValue (6), 1e-9);

    std::vector<char> after;
    ASSERT_TRUE (instance->getState (after));
    EXPECT_TRUE (after == state) << "the ignored program changed the plug-in";

    editor.reset();
}
} // namespace
