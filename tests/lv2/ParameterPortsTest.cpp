// The LV2 control ports of the host parameters: what the host writes reaches
// the processor, and what changes inside the plug-in reaches the host through
// the UI's port writes and touch calls.

#include "lv2/Lv2ParameterPorts.h"

#include "BasePlugInProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
constexpr int firstPort = 9;  // 2 audio in, 2 out, then the wrapper's five ports
constexpr int reverbTime = 2, preDelay = 6, bypassEr = 25;

/** What a host does with the UI's messages. */
struct HostRecorder
{
    struct Message
    {
        enum Kind { write, touchBegin, touchEnd } kind;
        uint32_t port;
        float value;
    };

    static void write (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
    {
        auto& self = *static_cast<HostRecorder*> (controller);
        EXPECT_EQ (size, sizeof (float));
        EXPECT_EQ (protocol, 0u);
        self.messages.push_back ({ Message::write, port, *static_cast<const float*> (buffer) });
    }

    static void touch (LV2UI_Feature_Handle handle, uint32_t port, bool grabbed)
    {
        static_cast<HostRecorder*> (handle)->messages.push_back (
            { grabbed ? Message::touchBegin : Message::touchEnd, port, 0.0f });
    }

    std::vector<Message> writesTo (uint32_t port) const
    {
        std::vector<Message> result;
        for (const auto& m : messages)
            if (m.port == port && m.kind == Message::write)
                result.push_back (m);
        return result;
    }

    std::vector<Message> messages;
    LV2UI_Touch touchFeature { this, &HostRecorder::touch };
};

/** The product with the factory presets, its control ports connected to host buffers
    that start at the ports' defaults, as a host sets them. */
struct PortsFixture : ::testing::Test
{
    PortsFixture()
    {
        processor.reset (dynamic_cast<BasePlugInProcessor*> (createPluginFilter()));
        processor->setPresetFolders (juce::File (ZARN_TEST_FACTORY_PRESETS), userFolder.getChildFile ("User"));
        processor->setCurrentProgram (program ("Default hall"));

        ports = std::make_unique<zarn::lv2::ParameterPorts> (*processor);

        for (auto* parameter : processor->getParameters())
            host.push_back (zarn::lv2::getPlainValue (*parameter));

        for (int i = 0; i < (int) host.size(); ++i)
            EXPECT_TRUE (ports->connect (firstPort + i, &host[(size_t) i]));
    }

    ~PortsFixture() override { userFolder.deleteRecursively(); }

    int program (const juce::String& name)
    {
        for (int i = 0; i < processor->getNumPrograms(); ++i)
            if (processor->getProgramName (i) == name)
                return i;
        ADD_FAILURE() << "no program " << name;
        return 0;
    }

    float value (int index) const { return zarn::lv2::getPlainValue (*processor->getParameters()[index]); }

    /** Sets a parameter's plain value as the editor does, telling the host. */
    void setFromEditor (int index, float plain)
    {
        auto* parameter = processor->getParameters()[index];
        parameter->setValueNotifyingHost (zarn::lv2::toNormalisedValue (*parameter, plain));
    }

    /** Reports to the host, then checks how many values it has now written to the
        parameter's port, the last one equal to `last`. */
    void reportAndExpectWrites (int index, size_t count, float last)
    {
        ports->reportToHost();
        const auto writes = recorder.writesTo ((uint32_t) (firstPort + index));
        ASSERT_EQ (writes.size(), count);
        EXPECT_NEAR (writes.back().value, last, 1e-4f);
    }

    void attach() { ports->attachUi (&HostRecorder::write, &recorder, &recorder.touchFeature); }

    /** What the host does with the UI's writes: the next run sees them in the ports. */
    void deliverWrites()
    {
        for (const auto& m : recorder.messages)
            if (m.kind == HostRecorder::Message::write)
                host[(size_t) (m.port - firstPort)] = m.value;
    }

    juce::File userFolder = juce::File::createTempFile ("lv2-ports");
    std::unique_ptr<BasePlugInProcessor> processor;
    std::unique_ptr<zarn::lv2::ParameterPorts> ports;
    std::vector<float> host;
    HostRecorder recorder;
};

TEST_F (PortsFixture, ThereIsOnePortPerHostParameterAfterTheWrappersPorts)
{
    EXPECT_EQ (ports->getNumPorts(), 26);
    EXPECT_EQ (ports->getFirstPortIndex(), firstPort);

    float unused = 0.0f;
    for (int index : { 0, 4, 8, firstPort - 1, firstPort + 26, 1000 })
        EXPECT_FALSE (ports->connect (index, &unused)) << index;

    const auto layout = zarn::lv2::PortLayout::forProcessor (*processor);
    EXPECT_EQ (layout.numAudioInputs + layout.numAudioOutputs, 4);
    EXPECT_EQ (layout.firstParameter(), firstPort);
}

TEST_F (PortsFixture, AValueTheHostWritesReachesTheParameterAndAnUnchangedPortChangesNothing)
{
    const float startTime = value (reverbTime);

    // The plug-in changes the value itself (its editor); the host's port still holds
    // the old value, which must not be applied again.
    processor->getParameters()[preDelay]->setValueNotifyingHost (0.5f);
    const float ownPreDelay = value (preDelay);
    ports->readHostValues();
    EXPECT_FLOAT_EQ (value (preDelay), ownPreDelay);
    EXPECT_FLOAT_EQ (value (reverbTime), startTime);

    struct Case { int index; float written; float expected; };
    const Case cases[] = {
        { reverbTime, 5.0f, 5.0f },
        { reverbTime, 100.0f, 32.0f },   // clamped to the range
        { reverbTime, -3.0f, 0.1f },
        { bypassEr, 1.0f, 1.0f },
        { preDelay, 250.0f, 250.0f },
    };

    for (const auto& c : cases)
    {
        host[(size_t) c.index] = c.written;
        ports->readHostValues();
        EXPECT_NEAR (value (c.index), c.expected, 1e-4f) << c.index << " <- " << c.written;
    }
}

TEST_F (PortsFixture, AValueThatIsNotFiniteIsIgnored)
{
    const float before = value (reverbTime);

    for (float bad : { NAN, INFINITY, -INFINITY })
    {
        host[reverbTime] = bad;
        ports->readHostValues();
        EXPECT_FLOAT_EQ (value (reverbTime), before);
    }
}

TEST_F (PortsFixture, AProgramChangedInsideThePlugInIsReportedOnceWithOnlyTheValuesThatDiffer)
{
    attach();
    ports->reportToHost();
    EXPECT_TRUE (recorder.messages.empty()) << "host and plug-in start in step";

    processor->setCurrentProgram (program ("Cathedral"));
    ports->reportToHost();

    std::vector<uint32_t> written;
    for (const auto& m : recorder.messages)
    {
        ASSERT_EQ (m.kind, HostRecorder::Message::write);
        EXPECT_FLOAT_EQ (m.value, value ((int) m.port - firstPort));
        EXPECT_NE (m.value, host[m.port - firstPort]);
        written.push_back (m.port);
    }

    EXPECT_NE (std::find (written.begin(), written.end(), (uint32_t) (firstPort + reverbTime)), written.end());
    EXPECT_EQ (std::find (written.begin(), written.end(), (uint32_t) (firstPort + bypassEr)), written.end());

    // Waiting for the host's echo: nothing is sent twice.
    const auto count = recorder.messages.size();
    ports->reportToHost();
    EXPECT_EQ (recorder.messages.size(), count);

    // The echo arrives: in step again, nothing applied, nothing sent.
    deliverWrites();
    ports->readHostValues();
    ports->reportToHost();
    EXPECT_EQ (recorder.messages.size(), count);
    EXPECT_FLOAT_EQ (value (reverbTime), 6.5f);
}

TEST_F (PortsFixture, TheHostsLateEchoOfAReportedValueDoesNotPullTheParameterBack)
{
    attach();

    setFromEditor (reverbTime, 3.0f);
    reportAndExpectWrites (reverbTime, 1, 3.0f);

    // The user drags on before the host has delivered the first value.
    setFromEditor (reverbTime, 4.0f);
    deliverWrites();
    ports->readHostValues();
    EXPECT_NEAR (value (reverbTime), 4.0f, 1e-4f);

    reportAndExpectWrites (reverbTime, 2, 4.0f);
}

TEST_F (PortsFixture, AValueTheHostSetAfterAReportIsAppliedAndTheOldReportedValueIsSentAgainWhenTheUserReturnsToIt)
{
    attach();

    setFromEditor (reverbTime, 3.0f);
    ports->reportToHost();
    deliverWrites();
    ports->readHostValues();

    host[reverbTime] = 7.0f;  // automation
    ports->readHostValues();
    EXPECT_NEAR (value (reverbTime), 7.0f, 1e-4f);

    setFromEditor (reverbTime, 3.0f);
    reportAndExpectWrites (reverbTime, 2, 3.0f);
}

TEST_F (PortsFixture, AnEditorGestureBecomesTouchBeginTheValueAndTouchEnd)
{
    attach();

    auto* delay = processor->getParameters()[preDelay];
    delay->beginChangeGesture();
    setFromEditor (preDelay, 120.0f);
    delay->endChangeGesture();
    ports->reportToHost();

    ASSERT_EQ (recorder.messages.size(), 3u);
    const uint32_t port = firstPort + preDelay;
    EXPECT_EQ (recorder.messages[0].kind, HostRecorder::Message::touchBegin);
    EXPECT_EQ (recorder.messages[1].kind, HostRecorder::Message::write);
    EXPECT_NEAR (recorder.messages[1].value, 120.0f, 1e-3f);
    EXPECT_EQ (recorder.messages[2].kind, HostRecorder::Message::touchEnd);
    for (const auto& m : recorder.messages)
        EXPECT_EQ (m.port, port);
}

TEST_F (PortsFixture, TheHostIsTouchedWhileAGestureRunsAcrossReportsAndReleasedOnlyWhenNoneRuns)
{
    attach();
    const uint32_t port = firstPort + preDelay;
    auto* delay = processor->getParameters()[preDelay];
    using Kind = HostRecorder::Message::Kind;

    const auto kindsSinceLastReport = [&]
    {
        std::vector<Kind> kinds;
        for (const auto& m : recorder.messages)
        {
            EXPECT_EQ (m.port, port);
            kinds.push_back (m.kind);
        }
        recorder.messages.clear();
        return kinds;
    };

    // A drag that spans reports: touched at its start, released at its end.
    delay->beginChangeGesture();
    setFromEditor (preDelay, 100.0f);
    ports->reportToHost();
    EXPECT_EQ (kindsSinceLastReport(), (std::vector<Kind> { Kind::touchBegin, Kind::write }));

    // It ends and the next drag begins before the UI's next idle call: the host
    // hears the release and a new touch, and stays touched.
    delay->endChangeGesture();
    delay->beginChangeGesture();
    setFromEditor (preDelay, 110.0f);
    ports->reportToHost();
    EXPECT_EQ (kindsSinceLastReport(), (std::vector<Kind> { Kind::touchEnd, Kind::touchBegin, Kind::write }));

    setFromEditor (preDelay, 120.0f);
    ports->reportToHost();
    EXPECT_EQ (kindsSinceLastReport(), (std::vector<Kind> { Kind::write }));

    delay->endChangeGesture();
    ports->reportToHost();
    EXPECT_EQ (kindsSinceLastReport(), (std::vector<Kind> { Kind::touchEnd }));

    ports->reportToHost();
    EXPECT_TRUE (kindsSinceLastReport().empty());
}

TEST_F (PortsFixture, WithoutAUiNothingIsReportedAndAStateRestoreIsReportedOnceOneAttaches)
{
    processor->setCurrentProgram (program ("Cathedral"));
    juce::MemoryBlock cathedral;
    processor->getStateInformation (cathedral);
    processor->setCurrentProgram (program ("Default hall"));

    ports->reportToHost();  // no UI: nothing to call
    attach();
    ports->detachUi (&host);  // another UI's controller: still attached
    processor->setStateInformation (cathedral.getData(), (int) cathedral.getSize());
    reportAndExpectWrites (reverbTime, 1, 6.5f);

    ports->detachUi (&recorder);
    processor->getParameters()[reverbTime]->setValueNotifyingHost (0.9f);
    const auto count = recorder.messages.size();
    ports->reportToHost();
    EXPECT_EQ (recorder.messages.size(), count);
}

TEST (Lv2PlainValues, ConvertBetweenThePortsPlainValuesAndTheParametersNormalisedOnes)
{
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    const auto& parameters = processor->getParameters();

    struct Case { int index; float min, max; };
    const Case cases[] = { { 0, -48.0f, 18.0f }, { reverbTime, 0.1f, 32.0f }, { 21, 200.0f, 25000.0f }, { bypassEr, 0.0f, 1.0f } };

    for (const auto& c : cases)
    {
        const auto& p = *parameters[c.index];
        EXPECT_FLOAT_EQ (zarn::lv2::getPlainRange (p).getStart(), c.min);
        EXPECT_FLOAT_EQ (zarn::lv2::getPlainRange (p).getEnd(), c.max);
        EXPECT_FLOAT_EQ (zarn::lv2::toNormalisedValue (p, c.min), 0.0f);
        EXPECT_FLOAT_EQ (zarn::lv2::toNormalisedValue (p, c.max), 1.0f);
        EXPECT_FLOAT_EQ (zarn::lv2::toNormalisedValue (p, c.max * 10.0f + 10.0f), 1.0f);
        EXPECT_NEAR (zarn::lv2::toNormalisedValue (p, 0.5f * (c.min + c.max)), 0.5f, 1e-6f);
    }
}
} // namespace

TEST (Lv2PlainValues, ReadBackAsTheShortDecimalsThatWereSetNotTheirRoundedNormalisedForm)
{
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    auto& parameters = processor->getParameters();

    struct Case { int index; float plain; };
    const Case cases[] = { { 7, 30.0f }, { 7, 55.0f }, { 7, 99.9f }, { reverbTime, 2.2f }, { 1, -14.0f },
                           { 9, 0.8f }, { 5, 12000.0f }, { 21, 16000.0f }, { preDelay, 120.0f }, { 10, 25.5f } };

    for (const auto& c : cases)
    {
        auto* p = parameters[c.index];
        p->setValueNotifyingHost (zarn::lv2::toNormalisedValue (*p, c.plain));
        EXPECT_EQ (zarn::lv2::getPlainValue (*p), c.plain) << p->getName (100);
    }

    // A value with more digits than the rounding hides keeps them.
    auto* time = parameters[reverbTime];
    time->setValueNotifyingHost (zarn::lv2::toNormalisedValue (*time, 2.2345f));
    EXPECT_NEAR (zarn::lv2::getPlainValue (*time), 2.2345f, 1.0e-5f);
    EXPECT_NE (zarn::lv2::getPlainValue (*time), 2.23f);
}
