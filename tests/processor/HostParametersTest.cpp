#include "ProcessorTestSupport.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <random>
#include <thread>

namespace
{
TEST (ProcessorFrame, HasTheProductsNamesAndTwentySixParametersAtTheEngineDefaults)
{
    FakeProduct p;
    auto& processor = *p.processor;

    EXPECT_EQ (processor.getName(), "Zarn Digital Solvarent Surround");
    EXPECT_EQ (processor.getShortName(), "Solvarent Surround");
    EXPECT_EQ (processor.getNumParameters(), 26);
    EXPECT_EQ (processor.getParameters().size(), 26);
    EXPECT_EQ (processor.getParameterName (12), "ERType");
    EXPECT_EQ (processor.getNumPrograms(), 0);
    EXPECT_EQ (processor.getCurrentPresetName(), "");

    for (int i = 0; i < 26; ++i)
    {
        EXPECT_EQ (processor.getParameterName (i), juce::String (FakeReverbEngine::row (i).name));
        EXPECT_EQ (processor.getInternalParameterId (i), i);
        EXPECT_EQ (p.engine->values[i], FakeReverbEngine::row (i).defaultValue);
    }
}

TEST (ProcessorFrame, ShowsTheUnitsAndStepsOfTheProductTable)
{
    FakeProduct p;
    const char* units[26] = { "dB", "dB", "sec", "%", "Hz", "Hz", "ms", "%", "%", "Hz", "%", "dB", "" };
    const float steps[26] = { 0.1f, 0.1f, 0.01f, 1, 1, 1, 1, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f,
                              1, 0.1f, 1, 0.1f, 0.1f, 1, 0.1f, 0.1f, 1, 0.1f, 1, 1, 1 };

    for (int i = 0; i < 26; ++i)
    {
        auto* d = p.processor->findPublicParameter (i);
        ASSERT_NE (d, nullptr);
        EXPECT_EQ (d->unit, juce::String (units[i] != nullptr ? units[i] : "")) << i;
        EXPECT_EQ (d->interval, steps[i]) << i;
        EXPECT_EQ (d->mappingMode, ParameterDescription::linearMapping);
        EXPECT_EQ (d->isSwitch(), i >= 23) << i;
    }
}

TEST (HostParameters, OutOfRangeIndicesAnswerEmptyAndChangeNothing)
{
    FakeProduct p;
    auto& processor = *p.processor;
    const int writes = p.engine->writes;

    for (int i : { -1, 26, 1000 })
    {
        EXPECT_EQ (processor.getParameter (i), -1.0f);
        EXPECT_EQ (processor.getParameterName (i), "");
        EXPECT_EQ (processor.getParameterText (i), "");
        EXPECT_EQ (processor.getParameterDefaultValue (i), 0.0f);
        processor.setParameter (i, 0.5f);
        processor.resetParameter (i, true);
    }

    EXPECT_EQ (p.engine->writes, writes);
    EXPECT_EQ (processor.findPublicParameterIndex (99), -1);
    EXPECT_EQ (processor.findPublicParameter (99), nullptr);
    processor.notifyInternalParameterChange (99);
}

TEST (HostParameters, SetParameterOnTheMessageThreadEffectuatesAndNotifiesListenersLastFirst)
{
    FakeProduct p;
    auto& processor = *p.processor;
    std::vector<std::pair<RecordingListener*, int>> log;
    RecordingListener first (log), second (log);
    processor.addListener (&first);
    processor.addListener (&second);
    processor.addListener (&first);  // a duplicate is ignored
    processor.addListener ((BasePlugInProcessor::Listener*) nullptr);

    processor.setParameter (0, 0.5f);

    EXPECT_FLOAT_EQ (p.engine->values[0], -15.0f);
    EXPECT_TRUE (p.engine->lastEffectuate);
    EXPECT_FALSE (processor.hasPendingParameterChanges());
    ASSERT_EQ (log.size(), 2u);
    EXPECT_EQ (log[0], std::make_pair (&second, 0));
    EXPECT_EQ (log[1], std::make_pair (&first, 0));

    RecordingListener never (log);
    processor.removeListener (&never);  // never added: nothing changes
    processor.removeListener (&second);
    log.clear();
    processor.setParameter (1, 0.0f);
    ASSERT_EQ (log.size(), 1u);
    EXPECT_EQ (log[0], std::make_pair (&first, 1));
}

TEST (HostParameters, AListenerThatRemovesItselfIsNotCalledAgainAndTheEarlierOnesStillAre)
{
    FakeProduct p;
    auto& processor = *p.processor;
    std::vector<std::pair<RecordingListener*, int>> log;
    RecordingListener a (log), b (log), leaving (log, &processor), d (log);

    for (auto* l : { &a, &b, &leaving, &d })
        processor.addListener (l);

    processor.setParameter (3, 0.25f);
    processor.setParameter (4, 0.25f);

    const std::vector<std::pair<RecordingListener*, int>> expected {
        { &d, 3 }, { &leaving, 3 }, { &b, 3 }, { &a, 3 }, { &d, 4 }, { &b, 4 }, { &a, 4 },
    };
    EXPECT_EQ (log, expected);
}

TEST (HostParameters, NonFiniteValuesFromTheHostNeverReachTheEngine)
{
    FakeProduct p;
    auto& processor = *p.processor;
    std::vector<std::pair<RecordingListener*, int>> log;
    RecordingListener listener (log);
    processor.addListener (&listener);
    const int writes = p.engine->writes;

    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity() })
    {
        processor.setParameter (2, bad);
        processor.getParameters()[2]->setValue (bad);
    }

    EXPECT_EQ (p.engine->writes, writes);
    EXPECT_EQ (p.engine->values[2], 2.0f);
    EXPECT_TRUE (log.empty());
}

TEST (HostParameters, ChangesFromAnotherThreadLeaveTheRebuildToTheRebuildThread)
{
    FakeProduct p;
    auto& processor = *p.processor;
    const int effectuateCalls = p.engine->effectuateCalls;
    std::thread::id audioThreadId;

    std::thread audioThread ([&]
    {
        audioThreadId = std::this_thread::get_id();
        processor.setParameter (11, 0.25f);
        processor.resetParameter (12, false);
    });
    audioThread.join();

    EXPECT_EQ (p.engine->effectuatingWrites, 0);
    EXPECT_FLOAT_EQ (p.engine->values[11], -31.5f);  // the value itself arrives at once

    // No message loop runs here: the rebuild worker completes the change on its own thread.
    ASSERT_TRUE (eventually ([&] { return p.engine->effectuateCalls > effectuateCalls; }));
    EXPECT_FALSE (processor.hasPendingParameterChanges());
    EXPECT_NE (p.engine->lastEffectuateThread.load(), audioThreadId);
    EXPECT_NE (p.engine->lastEffectuateThread.load(), std::this_thread::get_id());

    const int afterRebuild = p.engine->effectuateCalls;
    processor.handlePendingParameterChanges();  // nothing pending: no further rebuild
    // That nothing happens can only be watched for a while: three of the worker's periods.
    std::this_thread::sleep_for (std::chrono::milliseconds (3 * RebuildWorker::periodMilliseconds));
    EXPECT_EQ (p.engine->effectuateCalls, afterRebuild);
}

TEST (HostParameters, DeletingAnInstanceWaitsForTheRebuildInFlightOnAnyThread)
{
    // The log outlives the engine: it records whether the engine was destroyed
    // while its rebuild was still running.
    struct Log
    {
        std::mutex lock;
        std::condition_variable changed;
        bool inRebuild = false, released = false, rebuildEnded = false, destroyedDuringRebuild = false,
             destroyed = false;
    };
    auto log = std::make_shared<Log>();

    auto* p = new FakeProduct();
    p->engine->onEffectuate = [log]
    {
        std::unique_lock<std::mutex> lock (log->lock);
        log->inRebuild = true;
        log->changed.notify_all();
        log->changed.wait (lock, [&] { return log->released; });
        log->inRebuild = false;
        log->rebuildEnded = true;
    };
    p->engine->onDestruction = [log]
    {
        const std::lock_guard<std::mutex> lock (log->lock);
        log->destroyedDuringRebuild = log->inRebuild;
        log->destroyed = true;
    };

    std::thread audioThread ([&] { p->processor->setParameter (12, 0.7f); });
    audioThread.join();

    {
        std::unique_lock<std::mutex> lock (log->lock);
        ASSERT_TRUE (log->changed.wait_for (lock, std::chrono::seconds (2), [&] { return log->inRebuild; }));
    }

    // The host deletes the instance on yet another thread while the rebuild runs.
    std::thread hostThread ([&] { delete p; });
    // Time for a deletion that did not wait to go ahead (a busy machine can
    // only make the check pass without proof, never fail it falsely).
    std::this_thread::sleep_for (std::chrono::milliseconds (50));

    {
        const std::lock_guard<std::mutex> lock (log->lock);
        EXPECT_FALSE (log->destroyed) << "the deletion must wait for the rebuild";
        log->released = true;
        log->changed.notify_all();
    }

    hostThread.join();
    EXPECT_TRUE (log->rebuildEnded);
    EXPECT_TRUE (log->destroyed);
    EXPECT_FALSE (log->destroyedDuringRebuild);
}

TEST (HostParameters, AnInstanceDeletedWhileAnotherInstancesRebuildsRunIsNeverCalledHalfDestroyed)
{
    // A pass of the rebuild thread calls every instance, the idle ones too. An
    // instance deleted meanwhile must not be called once its destruction has
    // begun (the subclass's destructor runs before the base class leaves the
    // worker): ThreadSanitizer reports any call that is not ordered before it.
    std::mt19937 random (5);

    for (int round = 0; round < 20; ++round)
    {
        FakeProduct busy;
        auto idle = std::make_unique<FakeProduct>();

        std::thread automation ([&]
        {
            for (int i = 0; i < 8; ++i)
            {
                busy.processor->setParameter (12, i % 2 == 0 ? 0.2f : 0.7f);
                std::this_thread::sleep_for (std::chrono::milliseconds (7));  // automation's pace
            }
        });

        // A random moment for the deletion, within the rebuilds the automation starts.
        std::this_thread::sleep_for (std::chrono::milliseconds (random() % 60));
        idle.reset();
        automation.join();
    }
}

TEST (RebuildWorker, AStopThatComesAsAPassCollectsItsWakesStillEndsTheThread)
{
    // A pass collects every wake that came during its gathering wait; the
    // stop's own wake may be among them, and the thread must end all the same.
    struct Client : RebuildWorker::Client
    {
        void completePendingRebuilds() override {}
    } client;

    auto* worker = new RebuildWorker();
    worker->add (client);

    std::atomic<bool> collecting { false };
    worker->beforeCollectingWakes = [&]
    {
        collecting = true;
        std::this_thread::sleep_for (std::chrono::milliseconds (100)); // the stop's wake comes meanwhile
    };
    worker->wake();
    ASSERT_TRUE (eventually ([&] { return collecting.load(); }));

    worker->remove (client);
    auto stopped = std::make_shared<std::atomic<bool>> (false);
    std::thread stopper ([worker, stopped] { delete worker; *stopped = true; });

    if (! eventually ([&] { return stopped->load(); }))
    {
        stopper.detach(); // hung on the worker's thread: left behind
        FAIL() << "the worker did not stop";
    }

    stopper.join();
}

TEST (HostParameters, ANonRealtimeRenderEffectuatesOnAnyThread)
{
    FakeProduct p;
    p.processor->setNonRealtime (true);
    std::thread renderThread ([&] { p.processor->setParameter (2, 0.5f); });
    renderThread.join();

    EXPECT_TRUE (p.engine->lastEffectuate);
    EXPECT_FALSE (p.processor->hasPendingParameterChanges());
}

// An offline render must not depend on when the rebuild thread runs: each block
// first completes what is pending, and waits for a rebuild in flight.
TEST (HostParameters, AnOfflineBlockCompletesPendingRebuildsFirstAndWaitsForOneInFlight)
{
    FakeProduct p;
    p.prepare (2, 2);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;

    // Pending, whether or not the rebuild thread has taken it yet: done when the block returns.
    std::thread hostThread ([&] { p.processor->setParameter (12, 0.3f); });
    hostThread.join();
    p.processor->setNonRealtime (true);
    p.processor->processBlock (buffer, midi);
    EXPECT_FALSE (p.processor->hasPendingParameterChanges());
    EXPECT_GE (p.engine->effectuateCalls, 1);

    // In flight on the rebuild thread: the block waits for its end.
    struct Log
    {
        std::mutex lock;
        std::condition_variable changed;
        bool inRebuild = false, released = false;
        int blocksBeforeRebuildEnded = -1;
    };
    auto log = std::make_shared<Log>();
    FakeReverbEngine& engine = *p.engine;
    engine.onEffectuate = [log, &engine]   // holds the first rebuild, the rebuild thread's
    {
        std::unique_lock<std::mutex> lock (log->lock);
        if (log->released)
            return;
        log->inRebuild = true;
        log->changed.notify_all();
        log->changed.wait (lock, [&] { return log->released; });
        log->blocksBeforeRebuildEnded = engine.processCalls;
    };

    const int blocks = engine.processCalls;
    p.processor->setNonRealtime (false);
    std::thread automation ([&] { p.processor->setParameter (12, 0.7f); });
    automation.join();
    {
        std::unique_lock<std::mutex> lock (log->lock);
        ASSERT_TRUE (log->changed.wait_for (lock, std::chrono::seconds (10), [&] { return log->inRebuild; }));
    }

    p.processor->setNonRealtime (true);
    std::thread render ([&] { p.processor->processBlock (buffer, midi); });
    // Time for a block that did not wait to run (the check cannot fail falsely,
    // only pass without proof on a machine too busy to run the render thread).
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    {
        const std::lock_guard<std::mutex> lock (log->lock);
        log->released = true;
        log->changed.notify_all();
    }
    render.join();

    EXPECT_EQ (log->blocksBeforeRebuildEnded, blocks) << "the block ran during the rebuild";
    EXPECT_EQ (engine.processCalls, blocks + 1);
}

TEST (HostParameters, WithAnEditorOpenHostChangesDoNotEffectuateButAreCompletedLater)
{
    FakeProduct p;
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.processor->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    const int effectuateCalls = p.engine->effectuateCalls;
    p.processor->setParameter (0, 0.5f);
    EXPECT_FALSE (p.engine->lastEffectuate);
    EXPECT_EQ (p.engine->effectuatingWrites, 0);
    EXPECT_TRUE (eventually ([&] { return p.engine->effectuateCalls > effectuateCalls; }));
    EXPECT_FALSE (p.processor->hasPendingParameterChanges());

    p.processor->editorBeingDeleted (editor.get());
    editor.reset();
}

TEST (HostParameters, ResetParameterRestoresTheDefaultAndTellsTheHostOnlyWhenAsked)
{
    FakeProduct p;
    auto& processor = *p.processor;

    struct HostListener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { changes.push_back ({ index, value }); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        std::vector<std::pair<int, float>> changes;
    } host;

    std::vector<std::pair<RecordingListener*, int>> log;
    RecordingListener listener (log);
    processor.addListener (&listener);
    processor.addListener (&host);

    p.engine->values[1] = 6.0f;
    processor.resetParameter (1, false);
    EXPECT_EQ (p.engine->values[1], -15.0f);
    EXPECT_TRUE (host.changes.empty());

    p.engine->values[1] = 6.0f;
    processor.resetParameter (1, true);
    EXPECT_EQ (p.engine->values[1], -15.0f);
    ASSERT_EQ (host.changes.size(), 1u);
    EXPECT_EQ (host.changes[0].first, 1);
    EXPECT_FLOAT_EQ (host.changes[0].second, 0.5f);
    EXPECT_TRUE (log.empty());  // listeners are not told about resets

    p.engine->values[6] = 250.0f;
    processor.notifyInternalParameterChange (6);
    ASSERT_EQ (host.changes.size(), 2u);
    EXPECT_EQ (host.changes[1].first, 6);
    EXPECT_FLOAT_EQ (host.changes[1].second, 0.5f);

    processor.setParameter (2, 0.5f);  // the host made this change: it is not echoed
    EXPECT_EQ (host.changes.size(), 2u);
    processor.removeListener (&host);
}

TEST (HostParameters, TheHostSeesNamesUnitsDefaultsTextsAndSwitches)
{
    FakeProduct p;
    const auto& params = p.processor->getParameters();

    auto* reverbTime = params[2];
    EXPECT_EQ (reverbTime->getName (100), "ReverbTime");
    EXPECT_EQ (reverbTime->getName (6), "Reverb");
    EXPECT_EQ (reverbTime->getLabel(), "sec");
    EXPECT_FLOAT_EQ (reverbTime->getDefaultValue(), 1.9f / 31.9f);
    EXPECT_EQ (reverbTime->getCurrentValueAsText(), "2.00 sec");
    EXPECT_EQ (reverbTime->getText (1.0f, 100), "32.00 sec");  // the text of a value the host hovers over
    EXPECT_EQ (p.engine->values[2], 2.0f);                      // ... without changing anything
    EXPECT_NEAR (reverbTime->getValueForText ("5 sec"), 4.9f / 31.9f, 1e-6);
    EXPECT_EQ (reverbTime->getValueForText ("100"), 1.0f);  // clamped to the range
    EXPECT_FALSE (reverbTime->isDiscrete());
    EXPECT_FALSE (reverbTime->isBoolean());

    auto* bypass = params[25];
    EXPECT_TRUE (bypass->isBoolean());
    EXPECT_TRUE (bypass->isDiscrete());
    EXPECT_EQ (bypass->getNumSteps(), 2);
    EXPECT_EQ (bypass->getText (1.0f, 100), "On ");
    EXPECT_EQ (bypass->getValueForText ("On"), 1.0f);
    EXPECT_EQ (bypass->getText (0.5f, 100), "On ");  // half way is On, as hosts take a two-step parameter
    EXPECT_EQ (bypass->getText (0.49f, 100), "Off ");

    // The early-reflection model: hosts see one step per model, shown by its
    // name, and may give its name or its number; the stored value and the range
    // stay the model's number from 0 to 10.
    auto* erType = params[12];
    EXPECT_FALSE (erType->isBoolean());
    EXPECT_TRUE (erType->isDiscrete());
    EXPECT_EQ (erType->getNumSteps(), 11);
    EXPECT_EQ (erType->getCurrentValueAsText(), "Hall 1");
    EXPECT_EQ (erType->getText (0.3f, 100), "Hall 2");
    EXPECT_EQ (erType->getText (0.24f, 100), "Hall 1");  // rounded to a model as the engine rounds it
    EXPECT_FLOAT_EQ (erType->getValueForText ("hall 2"), 0.3f);
    EXPECT_FLOAT_EQ (erType->getValueForText ("3"), 0.3f);
    EXPECT_EQ (p.processor->getParameterText (12), "2.00 ");  // the processor's own text is the number
    erType->setValue (0.3f);
    EXPECT_NEAR (p.engine->values[12], 3.0f, 1e-5f);

    // Writes through the parameter object reach the engine like the legacy call.
    params[0]->setValue (0.0f);
    EXPECT_EQ (p.engine->values[0], -48.0f);
    EXPECT_EQ (params[0]->getValue(), 0.0f);
}

TEST (HostParameters, ListenersMayComeAndGoWhileAnotherThreadNotifies)
{
    FakeProduct p;
    auto& processor = *p.processor;

    struct CountingListener : BasePlugInProcessor::Listener
    {
        void parameterChanged (int) override { ++calls; }
        std::atomic<int> calls { 0 };
    };

    std::atomic<bool> stop { false };
    std::thread automation ([&] {
        while (! stop)
            processor.setParameter (7, 0.5f);
    });

    for (int i = 0; i < 2000; ++i)
    {
        auto listener = std::make_unique<CountingListener>();
        processor.addListener (listener.get());
        processor.removeListener (listener.get());
        const int callsAfterRemoval = listener->calls;
        std::this_thread::yield();
        EXPECT_EQ (listener->calls, callsAfterRemoval);  // never called once removed
    }

    stop = true;
    automation.join();
}

TEST (ProcessorFrame, TheTailCoversPreDelayAndTheLongestDecay)
{
    FakeProduct p;
    auto& values = p.engine->values;

    struct Case { float reverbTime, lowBoost, preDelayMs; double expected; };
    const Case cases[] = {
        { 2.0f, 100.0f, 0.0f, 2.0 },
        { 2.0f, 50.0f, 0.0f, 2.0 },     // a low cut shortens nothing that matters
        { 2.0f, 200.0f, 100.0f, 4.1 },  // a low boost lengthens the bass decay
        { 32.0f, 150.0f, 500.0f, 48.5 },
    };

    for (const auto& c : cases)
    {
        values[2] = c.reverbTime;
        values[3] = c.lowBoost;
        values[6] = c.preDelayMs;
        EXPECT_NEAR (p.processor->getTailLengthSeconds(), c.expected, 1e-5);
    }
}

TEST (ProcessorFrame, OffersThirtySixChannelConfigurationsEqualPairsFirst)
{
    const auto& configurations = BasePlugInProcessor::getChannelConfigurations();
    ASSERT_EQ (configurations.size(), 36);

    const std::pair<int, int> first[] = { { 2, 2 }, { 1, 1 }, { 6, 6 }, { 8, 8 }, { 4, 4 }, { 3, 3 }, { 5, 5 }, { 7, 7 } };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (configurations[i], first[i]);

    EXPECT_EQ (configurations[8], std::make_pair (1, 2));
    EXPECT_EQ (configurations[9], std::make_pair (1, 3));
    EXPECT_EQ (configurations[10], std::make_pair (2, 3));
    EXPECT_EQ (configurations[35], std::make_pair (7, 8));

    FakeProduct p;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (3));
    layout.outputBuses.add (juce::AudioChannelSet::create5point1());
    EXPECT_TRUE (p.processor->checkBusesLayoutSupported (layout));
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::create7point1();
    EXPECT_FALSE (p.processor->checkBusesLayoutSupported (layout));  // more inputs than outputs
}
} // namespace

namespace
{
TEST (ProcessorFrame, EachEditorRequestGivesANewEditor)
{
    FakeProduct p;
    ASSERT_TRUE (p.processor->hasEditor());
    std::unique_ptr<juce::AudioProcessorEditor> first (p.processor->createEditor());
    std::unique_ptr<juce::AudioProcessorEditor> second (p.processor->createEditor());

    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_NE (first.get(), second.get());
}
} // namespace
