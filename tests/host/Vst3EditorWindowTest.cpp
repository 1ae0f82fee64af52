// The plug-in's editor opened and closed in a VST3 host any number of times, in
// any order with the deletion of instances, on the host's UI thread (whose run
// loop then serves the plug-in) and on others: no framework callback may run on
// a freed object, and the framework may not report a fault ("JUCE Assertion
// failure", which development builds print) such as a running timer destroyed
// away from the message thread.
//
// Needs an X display: left out without one (HostTestMain.cpp); CTest runs it
// on a virtual one (host_window_tests).

#include "HostWindow.h"
#include "Vst3TestHost.h"

#include "support/ErrorOutputCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

using namespace zarn::test;

namespace
{
constexpr int blockSize = 512;

/** An instance as a host keeps it: maybe with its editor open. */
struct Slot
{
    std::unique_ptr<Vst3Instance> instance;
    std::unique_ptr<Vst3EditorWindow> editor;
};

using Slots = std::array<Slot, 3>;

std::unique_ptr<Vst3Instance> createPrepared()
{
    std::string error;
    auto* module = Vst3Module::load (ZARN_TEST_VST3_BUNDLE, error);
    EXPECT_NE (module, nullptr) << error;
    if (module == nullptr)
        return nullptr;

    auto instance = module->createInstance (error);
    EXPECT_NE (instance, nullptr) << error;
    if (instance != nullptr)
    {
        EXPECT_TRUE (instance->prepare (48000.0, blockSize));
    }
    return instance;
}

void runSomeBlocks (Vst3Instance& instance, std::mt19937& random)
{
    std::vector<float> inL (blockSize, 0.0f), inR (blockSize, 0.0f), outL (blockSize), outR (blockSize);
    inL[0] = inR[0] = 0.5f;
    const float* inputs[] = { inL.data(), inR.data() };
    float* outputs[] = { outL.data(), outR.data() };

    // A structural change now and then: a rebuild completes on the plug-in's own thread.
    if (random() % 2 == 0)
        instance.queueParameterChange (7, (double) (random() % 100) / 99.0);
    for (int i = 0; i < 1 + (int) (random() % 4); ++i)
        instance.process (inputs, outputs, blockSize);
}

void runEditors (int times)
{
    for (int i = 0; i < times; ++i)
        runEditorLoop (5);
}

/** Deletes an instance on a thread of its own while this thread keeps the host's
    run loop going, as a host deleting in the background does. */
void deleteOnAnotherThread (Slot& slot)
{
    std::atomic<bool> done { false };
    std::thread deleter ([&] {
        slot.instance.reset();
        done = true;
    });

    while (! done)
        runEditors (1);

    deleter.join();
}

TEST (Vst3EditorWindow, OpenedAndClosedInAnyOrderWithInstanceDeletionItNeverFaults)
{
    if (HostWindow::create (1, 1) == nullptr)
        GTEST_SKIP() << "no X display";

    ErrorOutputCapture errors;
    Slots slots;
    std::mt19937 random (20240612);

    const auto open = [&] (Slot& slot) {
        std::string error;
        slot.editor = slot.instance->openEditor (error);
        ASSERT_NE (slot.editor, nullptr) << error;
        EXPECT_GE (slot.editor->getWidth(), 800);
        EXPECT_GE (slot.editor->getHeight(), 560);
    };

    // The way a user meets it: open the editor, close it, close the project at once.
    for (int round = 0; round < 3; ++round)
    {
        auto& slot = slots[0];
        slot.instance = createPrepared();
        ASSERT_NE (slot.instance, nullptr);
        runSomeBlocks (*slot.instance, random);
        open (slot);
        runEditors (10);
        if (round == 1)
            slot.editor->resize (900, 640);  // a new size the editor stores when it closes
        slot.editor.reset();
        slot.instance.reset();
    }

    // Any order: editors of several instances open at once, closed, reopened;
    // instances deleted right after their editor closed, on this thread or
    // another while other editors stay open, or after a pause in which the
    // plug-in's own message thread runs.
    for (int step = 0; step < 120; ++step)
    {
        auto& slot = slots[random() % slots.size()];

        switch (random() % 6)
        {
            case 0:
                if (slot.instance == nullptr)
                {
                    slot.instance = createPrepared();
                    ASSERT_NE (slot.instance, nullptr);
                }
                runSomeBlocks (*slot.instance, random);
                break;

            case 1:
                if (slot.instance != nullptr && slot.editor == nullptr)
                    open (slot);
                runEditors (1 + (int) (random() % 8));
                break;

            case 2:
                if (slot.editor != nullptr && random() % 2 == 0)
                    slot.editor->resize (800 + (int) (random() % 200), 560 + (int) (random() % 200));
                runEditors (1 + (int) (random() % 8));
                break;

            case 3:
                slot.editor.reset();
                break;

            case 4:
                slot.editor.reset();  // a host closes the editor before it deletes the instance
                if (random() % 2 == 0)
                    slot.instance.reset();
                else if (slot.instance != nullptr)
                    deleteOnAnotherThread (slot);
                break;

            default:
                std::this_thread::sleep_for (std::chrono::milliseconds (random() % 150));
                break;
        }
    }

    for (auto& slot : slots)
    {
        slot.editor.reset();
        slot.instance.reset();
    }

    const auto output = errors.finish();
    EXPECT_EQ (output.find ("JUCE Assertion failure"), std::string::npos) << output;
}
} // namespace
