// A saved session reopened through the VST3 as DAWs reopen it: the component
// and its edit controller side by side, every call on the host's own thread
// (on Linux never the plug-in's message thread), the program parameter, the
// saved parameter values and the state chunk in any order, before or after the
// instance is prepared. The host shows what the controller reports and writes
// back what the plug-in tells it, as Ardour does: a value that is stale anywhere
// reaches the processor that way. Afterwards the controller, the processor and
// the sound must all be the saved session's.
//
// Ardour 7.3 reopens a session in this order: it creates the instance, hands
// the controller the component's state, prepares and starts processing, sets
// the program parameter on the controller, queues the saved parameter values
// for the next process call, restores the chunk (component, then controller),
// hands the controller the component's state once more, reads every value and
// then processes, writing every value the plug-in tells it back to the
// controller.

#include "BundleTestSupport.h"
#include "Vst3TestHost.h"

#include "support/RealtimeHooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace zarn::test;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numPublicParameters = 26;
constexpr int cathedral = 6;  // the factory program chosen in the saved session

/** An impulse response, two channels. */
struct Sound
{
    std::vector<float> left, right;
};

/** What a DAW keeps of one instance in its session file. */
struct Session
{
    int program = -1;
    std::vector<double> values;  // the controller's values of the public parameters, by id
    std::vector<char> chunk;     // IComponent::getState
    Sound sound;                 // the impulse response rendered after saving
};

/** One instance as a DAW drives it: component and controller, and the
    parameter values the DAW shows. */
class DawInstance
{
public:
    static std::unique_ptr<DawInstance> create()
    {
        std::string error;
        auto instance = createVst3Instance (error);
        if (instance == nullptr || ! instance->createController (error))
        {
            ADD_FAILURE() << error;
            return nullptr;
        }

        auto daw = std::unique_ptr<DawInstance> (new DawInstance (std::move (instance)));
        daw->syncController();
        return daw->programId != 0 ? std::move (daw) : nullptr;
    }

    bool isPrepared() const { return prepared; }

    void prepare()
    {
        EXPECT_TRUE (instance->prepare (sampleRate, blockSize));
        prepared = true;
    }

    /** A program chosen as hosts choose one: on the controller, and for the processor with the next block. */
    void chooseProgram (int program)
    {
        setProgramOnController (program);
        instance->queueParameterChange (programId, programValue (program));
    }

    /** The program parameter set on the controller only: the plug-in changes its program at once. */
    void setProgramOnController (int program) { instance->setControllerValue (programId, programValue (program)); }

    double programValue (int program) const { return (double) program / (double) programSteps; }

    /** An edit through the DAW's own control: the controller shows it, the processor gets it with the next block. */
    void edit (std::uint32_t id, double value)
    {
        instance->setControllerValue (id, value);
        instance->queueParameterChange (id, value);
    }

    /** The saved values as Ardour restores them: queued for the next block only. */
    void queueValues (const std::vector<double>& values)
    {
        for (size_t id = 0; id < values.size(); ++id)
            instance->queueParameterChange ((std::uint32_t) id, values[id]);
    }

    /** The saved values as a host restores them that sets each one like an edit. */
    void editValues (const std::vector<double>& values)
    {
        for (size_t id = 0; id < values.size(); ++id)
            edit ((std::uint32_t) id, values[id]);
    }

    void restoreChunk (const std::vector<char>& chunk)
    {
        EXPECT_TRUE (instance->setState (chunk));
        instance->setControllerComponentState (chunk);
    }

    /** Hands the controller the component's current state, as hosts do after creating or restoring an instance. */
    void syncController()
    {
        std::vector<char> state;
        EXPECT_TRUE (instance->getState (state));
        instance->setControllerComponentState (state);
    }

    /** One block of silence; every value that the plug-in tells the host is
        shown and written back to the controller. */
    void processBlock()
    {
        StereoBuffers buffers (blockSize);
        EXPECT_TRUE (instance->process (buffers.inputs, buffers.outputs, blockSize));

        for (const auto& [id, value] : instance->takeOutputChanges())
            instance->setControllerValue (id, value);
    }

    /** One block as the audio thread runs it: nothing written back. */
    void processBlockOnly (StereoBuffers& buffers) { instance->process (buffers.inputs, buffers.outputs, blockSize); }

    std::vector<std::pair<std::uint32_t, double>> takeToldValues() { return instance->takeOutputChanges(); }

    /** A mixer strip opens: it reads every value from the controller, and its
        controls hand them to the processor with the next block. */
    void readAndEchoValues()
    {
        for (std::uint32_t id = 0; id < numPublicParameters; ++id)
            instance->queueParameterChange (id, instance->getControllerValue (id));
    }

    std::vector<double> controllerValues()
    {
        std::vector<double> values;
        for (std::uint32_t id = 0; id < numPublicParameters; ++id)
            values.push_back (instance->getControllerValue (id));
        return values;
    }

    double controllerProgramValue() { return instance->getControllerValue (programId); }

    std::uint32_t getProgramId() const { return programId; }

    std::vector<char> chunk()
    {
        std::vector<char> state;
        EXPECT_TRUE (instance->getState (state));
        return state;
    }

    /** The processor's own values: its state handed to a second instance's
        controller, which reads them from that instance's processor. */
    std::vector<double> processorValues()
    {
        auto probe = create();
        if (probe == nullptr)
            return {};
        probe->restoreChunk (chunk());
        return probe->controllerValues();
    }

    /** Re-prepares for an offline render, as a host exports (a reset: no tail,
        no level glide), and renders an impulse for three seconds. An offline
        block first completes the plug-in's background rebuilds, so none
        completes inside the render. */
    Sound renderImpulse()
    {
        instance->release();
        EXPECT_TRUE (instance->prepare (sampleRate, blockSize, true));
        prepared = true;

        Sound sound;
        StereoBuffers buffers (blockSize);
        for (int block = 0; block < 3 * (int) sampleRate / blockSize; ++block)
        {
            buffers.inL[0] = buffers.inR[0] = block == 0 ? 1.0f : 0.0f;
            EXPECT_TRUE (instance->process (buffers.inputs, buffers.outputs, blockSize));
            instance->takeOutputChanges();
            sound.left.insert (sound.left.end(), buffers.outL.begin(), buffers.outL.end());
            sound.right.insert (sound.right.end(), buffers.outR.begin(), buffers.outR.end());
        }
        return sound;
    }

private:
    explicit DawInstance (std::unique_ptr<Vst3Instance> i) : instance (std::move (i))
    {
        for (const auto& p : instance->getControllerParameters())
            if (p.isProgramChange)
            {
                programId = p.id;
                programSteps = p.stepCount;
            }
    }

    std::unique_ptr<Vst3Instance> instance;
    std::uint32_t programId = 0;
    int programSteps = 1;
    bool prepared = false;
};

/** The largest difference over the first seconds of two responses. */
float earlyDifference (const Sound& a, const Sound& b, double seconds)
{
    const auto n = (size_t) (seconds * sampleRate);
    if (a.left.size() < n || b.left.size() < n)
        return INFINITY;

    float difference = 0.0f;
    for (size_t i = 0; i < n; ++i)
        difference = std::max ({ difference, std::abs (a.left[i] - b.left[i]), std::abs (a.right[i] - b.right[i]) });
    return difference;
}

/** Seconds to fall 60 dB: the Schroeder integral of both channels' energy from
    5 ms after the loudest sample (past the dry impulse), fitted from -5 to -25 dB. */
double decayTime (const Sound& sound)
{
    const size_t n = sound.left.size();
    std::vector<double> energy (n);
    for (size_t i = 0; i < n; ++i)
        energy[i] = (double) sound.left[i] * sound.left[i] + (double) sound.right[i] * sound.right[i];

    const size_t start = (size_t) (std::max_element (energy.begin(), energy.end()) - energy.begin())
                         + (size_t) (0.005 * sampleRate);
    std::vector<double> remaining (n + 1, 0.0);
    for (size_t i = n; i-- > start;)
        remaining[i] = remaining[i + 1] + energy[i];

    size_t at5 = start, at25 = start;
    while (at5 < n && remaining[at5] > remaining[start] * std::pow (10.0, -0.5))
        ++at5;
    while (at25 < n && remaining[at25] > remaining[start] * std::pow (10.0, -2.5))
        ++at25;
    return 3.0 * (double) (at25 - at5) / sampleRate;
}

/** The same sound: the same early response (the late tail's modulation is
    seeded afresh by every instance) and the same decay. */
void expectSameSound (const Sound& actual, const Sound& expected)
{
    EXPECT_LT (earlyDifference (actual, expected, 0.15), 1e-4f) << "the early response differs";
    EXPECT_NEAR (decayTime (actual), decayTime (expected), 0.02 * decayTime (expected)) << "the decay differs";
}

/** Names the parameters whose values differ, with both values. */
void expectSameValues (const std::vector<double>& actual, const std::vector<double>& expected, const char* what)
{
    ASSERT_EQ (actual.size(), expected.size()) << what;
    std::string differing;
    for (size_t id = 0; id < expected.size(); ++id)
        if (std::abs (actual[id] - expected[id]) > 1e-6)
            differing += " " + publicParameterNames()[id] + " " + std::to_string (actual[id]) + " (saved "
                         + std::to_string (expected[id]) + ")";
    EXPECT_TRUE (differing.empty()) << what << ":" << differing;
}

/** The session a user saves: "Cathedral" chosen while the instance runs, then
    "ReverbTime" set to 4.5 s and "ERType" to 3. */
const Session& savedSession()
{
    static const Session session = []
    {
        Session s;
        auto daw = DawInstance::create();
        if (daw == nullptr)
            return s;

        daw->prepare();
        daw->processBlock();
        daw->chooseProgram (cathedral);
        daw->processBlock();
        daw->edit (2, (4.5 - 0.1) / 31.9);  // ReverbTime: 0.1 to 32 s
        daw->edit (12, 0.3);                // ERType: 0 to 10
        daw->processBlock();
        daw->readAndEchoValues();
        daw->processBlock();

        s.program = cathedral;
        s.values = daw->controllerValues();
        s.chunk = daw->chunk();
        s.sound = daw->renderImpulse();
        return s;
    }();
    return session;
}

//==============================================================================
/** One way of reopening: the host's steps, in order, one letter each.
      S  setupProcessing, activate, start processing
      p  the saved program on the controller, and queued for the processor
      v  the saved values queued for the next block (Ardour)
      V  the saved values set like edits: controller, and queued
      c  the chunk: component, then controller
      k  the component's state handed to the controller again
      r  every value read from the controller and written back (a mixer strip)
      b  one block, every told value written back to the controller
      w  a wait of a quarter second */
struct ReopenOrder
{
    const char* name;
    const char* steps;
};

class Vst3SessionRestore : public ::testing::TestWithParam<ReopenOrder>
{
};

void runStep (DawInstance& daw, char step, const Session& session)
{
    switch (step)
    {
        case 'S': daw.prepare(); break;
        case 'p': daw.chooseProgram (session.program); break;
        case 'v': daw.queueValues (session.values); break;
        case 'V': daw.editValues (session.values); break;
        case 'c': daw.restoreChunk (session.chunk); break;
        case 'k': daw.syncController(); break;
        case 'r': daw.readAndEchoValues(); break;
        case 'b': daw.processBlock(); break;
        // The host waits on purpose: past the plug-in's 200 ms guard against a
        // program change that follows a state restore.
        case 'w': std::this_thread::sleep_for (std::chrono::milliseconds (250)); break;
        default: FAIL() << "unknown step " << step;
    }
}
} // namespace

TEST_P (Vst3SessionRestore, TheReopenedInstanceReportsAndSoundsAsSaved)
{
    const Session& session = savedSession();
    ASSERT_FALSE (session.chunk.empty());
    ASSERT_NEAR (session.values[2], (4.5 - 0.1) / 31.9, 1e-6) << "the saved session holds the edit";

    auto daw = DawInstance::create();
    ASSERT_NE (daw, nullptr);

    for (const char* step = GetParam().steps; *step != 0; ++step)
        runStep (*daw, *step, session);

    // The host then plays, and a mixer strip shows the values.
    if (! daw->isPrepared())
        daw->prepare();
    for (char step : { 'b', 'b', 'r', 'b', 'b' })
        runStep (*daw, step, session);

    expectSameValues (daw->controllerValues(), session.values, "controller");
    EXPECT_NEAR (daw->controllerProgramValue(), daw->programValue (session.program), 1e-9);
    expectSameValues (daw->processorValues(), session.values, "processor");
    EXPECT_TRUE (daw->chunk() == session.chunk) << "the processor's state is not the saved one";
    expectSameSound (daw->renderImpulse(), session.sound);
}

INSTANTIATE_TEST_SUITE_P (Orders, Vst3SessionRestore, ::testing::Values (
    ReopenOrder { "Ardour7", "Spvckrb" },
    ReopenOrder { "ProgramValuesChunkPrepared", "Spvcb" },
    ReopenOrder { "ProgramChunkValuesPrepared", "Spcvb" },
    ReopenOrder { "ValuesProgramChunkPrepared", "Svpcb" },
    ReopenOrder { "ValuesChunkProgramPrepared", "Svcpb" },
    ReopenOrder { "ChunkProgramValuesPrepared", "Scpvb" },
    ReopenOrder { "ChunkValuesProgramPrepared", "Scvpb" },
    ReopenOrder { "ProgramValuesChunkThenPrepare", "pvckS" },
    ReopenOrder { "ProgramChunkValuesThenPrepare", "pcvS" },
    ReopenOrder { "ValuesProgramChunkThenPrepare", "vpcS" },
    ReopenOrder { "ValuesChunkProgramThenPrepare", "vcpS" },
    ReopenOrder { "ChunkProgramValuesThenPrepare", "cpvS" },
    ReopenOrder { "ChunkValuesProgramThenPrepare", "cvpS" },
    ReopenOrder { "ProgramBlockChunkBlock", "Spbcb" },
    ReopenOrder { "ProgramPrepareChunk", "pSc" },
    ReopenOrder { "ChunkThenProgramLater", "Scbwpb" },
    ReopenOrder { "EditsProgramChunk", "SVpcb" },
    ReopenOrder { "ProgramEditsChunk", "SpVcrb" },
    ReopenOrder { "ChunkProgramEdits", "ScpVb" }),
    [] (const ::testing::TestParamInfo<ReopenOrder>& info) { return std::string (info.param.name); });

//==============================================================================
// A program chosen through the controller while the instance runs: the
// controller reports the program's values at once, and a host that reads and
// writes them back keeps the program.
TEST (Vst3ProgramChange, TheControllerReportsAProgramsValuesAndTheHostsEchoKeepsThem)
{
    auto daw = DawInstance::create();
    ASSERT_NE (daw, nullptr);
    daw->prepare();
    daw->processBlock();

    daw->chooseProgram (cathedral);
    const auto programValues = daw->processorValues();
    ASSERT_EQ (programValues.size(), (size_t) numPublicParameters);
    EXPECT_NEAR (programValues[2], (6.5 - 0.1) / 31.9, 1e-6) << "Cathedral's reverb time";
    expectSameValues (daw->controllerValues(), programValues, "controller before any block");

    for (char step : { 'b', 'r', 'b', 'b' })
        runStep (*daw, step, Session {});

    expectSameValues (daw->controllerValues(), programValues, "controller");
    expectSameValues (daw->processorValues(), programValues, "processor");
}

// Values told from the host's thread while the audio thread runs reach the
// host through the process call without an allocation, a release or a file
// opened there.
TEST (Vst3ProgramChange, ProgramChangesOnTheHostThreadTellTheHostWithoutAllocatingInTheProcessCall)
{
    using namespace zarn::audio::test;

    auto daw = DawInstance::create();
    ASSERT_NE (daw, nullptr);
    daw->prepare();
    daw->processBlock();

    std::atomic<bool> running { true };
    std::atomic<long> blocks { 0 };
    resetRealtimeCounts();

    // The audio thread: a block every two milliseconds, and the host's program
    // changes every 15 (the pace is the scene, not a wait for a result).
    std::thread audio ([&]
    {
        StereoBuffers buffers (blockSize);
        while (running)
        {
            {
                ScopedAudioCallback callback;
                daw->processBlockOnly (buffers);
            }
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    for (int i = 0; i < 20; ++i)
    {
        daw->setProgramOnController (i % 2 == 0 ? cathedral : 0);
        std::this_thread::sleep_for (std::chrono::milliseconds (15));
    }

    running = false;
    audio.join();

    const RealtimeCounts counts = getRealtimeCounts();
    EXPECT_GT (blocks.load(), 20);
    EXPECT_FALSE (daw->takeToldValues().empty()) << "the process calls told the host the programs' values";
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.releases, 0);
    EXPECT_EQ (counts.fileOpens, 0);
}

// A program change that the plug-in ignores (right after a state restore, as
// hosts send stale program numbers) is not shown as taken: the controller shows
// the program that plays and tells the host so with the next process call
// (the host's thread is not the plug-in's message thread). Past the guard a
// change is taken as before.
TEST (Vst3ProgramChange, AProgramChangeThePlugInIgnoresIsNotShownAsTaken)
{
    auto daw = DawInstance::create();
    ASSERT_NE (daw, nullptr);
    daw->prepare();
    daw->chooseProgram (cathedral);
    daw->processBlock();
    const auto chunk = daw->chunk();
    const auto values = daw->controllerValues();

    daw->restoreChunk (chunk);
    daw->setProgramOnController (0);
    EXPECT_NEAR (daw->controllerProgramValue(), daw->programValue (cathedral), 1e-9);

    StereoBuffers buffers (blockSize);
    daw->processBlockOnly (buffers);
    const auto told = daw->takeToldValues();
    const auto program = std::find_if (told.begin(), told.end(), [&] (const auto& v) { return v.first == daw->getProgramId(); });
    ASSERT_NE (program, told.end()) << "the host was not told the program that plays";
    EXPECT_NEAR (program->second, daw->programValue (cathedral), 1e-6) << "told as a float";

    EXPECT_TRUE (daw->chunk() == chunk) << "the ignored program changed the plug-in";
    expectSameValues (daw->controllerValues(), values, "controller");

    std::this_thread::sleep_for (std::chrono::milliseconds (250));
    daw->setProgramOnController (0);
    EXPECT_NEAR (daw->controllerProgramValue(), daw->programValue (0), 1e-9);
    EXPECT_FALSE (daw->chunk() == chunk);
}

// The host reads the controller's values on one thread while the plug-in tells
// it new ones on another (a program the host chooses on its own thread): each
// read is a value the parameter had, and afterwards the controller holds the
// processor's values. Under ThreadSanitizer, no race.
TEST (Vst3ProgramChange, TheControllerIsReadOnOneThreadWhileProgramsChangeOnAnother)
{
    auto daw = DawInstance::create();
    ASSERT_NE (daw, nullptr);
    daw->prepare();
    daw->processBlock();

    std::atomic<bool> running { true };
    std::atomic<long> reads { 0 };
    std::thread reader ([&]
    {
        while (running)
        {
            for (double value : daw->controllerValues())
                EXPECT_TRUE (value >= 0.0 && value <= 1.0) << value;
            daw->controllerProgramValue();
            ++reads;
        }
    });

    // Each change waits for the reader to go round once more (at most a few seconds).
    const auto readOnceMore = [&reads]
    {
        const auto start = reads.load();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
        while (reads.load() == start && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return reads.load() > start;
    };

    for (int i = 0; i < 20; ++i)
    {
        EXPECT_TRUE (readOnceMore()) << "the reader stopped";
        daw->setProgramOnController (i % 2 == 0 ? cathedral : 0);
    }

    running = false;
    reader.join();
    EXPECT_NEAR (daw->controllerProgramValue(), daw->programValue (0), 1e-9);
    expectSameValues (daw->controllerValues(), daw->processorValues(), "controller");
}
