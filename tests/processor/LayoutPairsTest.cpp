// The dry routing between every pair of speaker layouts the processor builds:
// from each of the hosts' predefined VST3 speaker arrangements of 1 to 8
// channels (as the framework's wrapper turns them into channel sets), and
// from bare channel counts (discrete buses, Audio Unit, LV2), for every
// supported (inputs, outputs) pair.

#include "ProcessorTestSupport.h"

#include "reverb/Reverberation.h"

#include <cmath>

namespace
{
using juce::AudioChannelSet;
using zarn::audio::AudioFormat;
using zarn::audio::SpeakerPosition;

struct Layout
{
    const char* name;
    AudioChannelSet set;
};

/** The VST3 arrangements of 1 to 8 speakers (the SDK's predefined ones, each
    speaker as the framework maps it), and a bus of each channel count without
    speakers, which takes the engine's default layout. */
std::vector<Layout> layouts()
{
    using T = AudioChannelSet;
    const auto with = [] (std::initializer_list<T::ChannelType> types) { return T::channelSetWithChannels (types); };

    std::vector<Layout> result = {
        { "kMono", T::mono() },
        { "kStereo", T::stereo() },
        { "kStereoSurround", with ({ T::leftSurround, T::rightSurround }) },
        { "kStereoCenter", with ({ T::leftCentre, T::rightCentre }) },
        { "kStereoSide", with ({ T::leftSurroundSide, T::rightSurroundSide }) },
        { "kStereoCLfe", with ({ T::centre, T::LFE }) },
        { "kStereoTF", with ({ T::topFrontLeft, T::topFrontRight }) },
        { "kStereoTS", with ({ T::topSideLeft, T::topSideRight }) },
        { "kStereoTR", with ({ T::topRearLeft, T::topRearRight }) },
        { "kStereoBF", with ({ T::bottomFrontLeft, T::bottomFrontRight }) },
        { "k30Cine", T::createLCR() },
        { "k30Music", T::createLRS() },
        { "k31Cine", with ({ T::left, T::right, T::centre, T::LFE }) },
        { "k31Music", with ({ T::left, T::right, T::LFE, T::centreSurround }) },
        { "k40Cine", T::createLCRS() },
        { "k40Music", T::quadraphonic() },
        { "k41Cine", with ({ T::left, T::right, T::centre, T::LFE, T::centreSurround }) },
        { "k41Music", with ({ T::left, T::right, T::LFE, T::leftSurround, T::rightSurround }) },
        { "k50", T::create5point0() },
        { "kCineFront", with ({ T::left, T::right, T::centre, T::leftCentre, T::rightCentre }) },
        { "k51", T::create5point1() },
        { "k60Cine", T::create6point0() },
        { "k60Music", T::create6point0Music() },
        { "k61Cine", T::create6point1() },
        { "k61Music", T::create6point1Music() },
        { "k70Cine", T::create7point0SDDS() },
        { "k70Music", T::create7point0() },
        { "k71Cine", T::create7point1SDDS() },
        { "k71Music", T::create7point1() },
        { "k71CineFullRear", with ({ T::left, T::right, T::centre, T::LFE, T::leftSurround, T::rightSurround,
                                     T::leftSurroundRear, T::rightSurroundRear }) },
        { "k71Proximity", with ({ T::left, T::right, T::centre, T::LFE, T::leftSurround, T::rightSurround,
                                  T::proximityLeft, T::proximityRight }) },
        { "k71CineTopCenter", with ({ T::left, T::right, T::centre, T::LFE, T::leftSurround, T::rightSurround,
                                      T::centreSurround, T::topMiddle }) },
        { "k71CineCenterHigh", with ({ T::left, T::right, T::centre, T::LFE, T::leftSurround, T::rightSurround,
                                       T::centreSurround, T::topFrontCentre }) },
        { "k71CineFrontHigh", with ({ T::left, T::right, T::centre, T::LFE, T::leftSurround, T::rightSurround,
                                      T::topFrontLeft, T::topFrontRight }) },
        { "k71CineSideHigh", with ({ T::left, T::right, T::centre, T::LFE, T::leftSurround, T::rightSurround,
                                     T::topSideLeft, T::topSideRight }) },
        { "k80Cine", with ({ T::left, T::right, T::centre, T::leftSurround, T::rightSurround, T::leftCentre,
                             T::rightCentre, T::centreSurround }) },
        { "k80Music", with ({ T::left, T::right, T::centre, T::leftSurround, T::rightSurround, T::centreSurround,
                              T::leftSurroundSide, T::rightSurroundSide }) },
        { "k80Cube", with ({ T::left, T::right, T::leftSurround, T::rightSurround, T::topFrontLeft, T::topFrontRight,
                             T::topRearLeft, T::topRearRight }) },
    };

    static const char* const counts[] = { "1 channel", "2 channels", "3 channels", "4 channels",
                                          "5 channels", "6 channels", "7 channels", "8 channels" };
    for (int n = 1; n <= 8; ++n)
        result.push_back ({ counts[n - 1], AudioChannelSet::discreteChannels (n) });

    return result;
}

/** The engine formats the processor builds for a pair of buses. */
std::pair<AudioFormat, AudioFormat> preparedFormats (const AudioChannelSet& in, const AudioChannelSet& out)
{
    FakeProduct product;
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (in);
    buses.outputBuses.add (out);
    EXPECT_TRUE (product.processor->setBusesLayout (buses));
    product.processor->prepareToPlay (8000.0, 64);
    return { product.engine->inputFormat, product.engine->outputFormat };
}

/** The format the processor builds for a bus (the same on either side). */
AudioFormat preparedFormat (const AudioChannelSet& set)
{
    const auto [in, out] = preparedFormats (set, set);
    EXPECT_EQ (in.speakerPositions, out.speakerPositions);
    return in;
}

float squaredDistance (const SpeakerPosition& a, const SpeakerPosition& b)
{
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z);
}

bool carriesTail (const SpeakerPosition& p)
{
    return p.kind == SpeakerPosition::positionedSpeaker || p.kind == SpeakerPosition::monoSpeaker;
}
} // namespace

TEST (LayoutPairs, NoDryChannelGoesToOneOfSeveralEquallyNearOutputsAlone)
{
    // For every input channel but a single one into 2 to 4 outputs and a mono
    // speaker (both go whole to both fronts): outputs of its own class
    // (speakers for a speaker, LFE outputs for an LFE) that lie equally far
    // from it carry it at equal gains; and a channel with no output at its
    // own position keeps its power (the squares of its gains add up to 1).
    const auto all = layouts();
    std::vector<AudioFormat> formats;
    for (const auto& layout : all)
        formats.push_back (preparedFormat (layout.set));

    const auto& supported = BasePlugInProcessor::getChannelConfigurations();
    zarn::audio::Reverberation engine;
    int pairs = 0;

    for (std::size_t ia = 0; ia < all.size(); ++ia)
        for (std::size_t ib = 0; ib < all.size(); ++ib)
        {
            const auto& in = formats[ia];
            const auto& out = formats[ib];

            if (! supported.contains ({ in.numChannels, out.numChannels }) || in.speakerPositions == out.speakerPositions)
                continue;

            SCOPED_TRACE (std::string (all[ia].name) + " into " + all[ib].name);
            ++pairs;
            ASSERT_TRUE (engine.setFormat (in, out));
            const int ins = in.numChannels, outs = out.numChannels;
            zarn::audio::Signal32 impulses (ins, ins, 0.0f);
            for (int i = 0; i < ins; ++i)
                impulses.getChannelData (i)[i] = 1.0f;

            const auto dry = engine.convertChannelFormat (impulses);
            ASSERT_EQ (dry.getNumChannels(), outs);

            for (int i = 0; i < ins; ++i)
            {
                const auto& p = in.speakerPositions[(std::size_t) i];
                const auto gain = [&] (int o) { return dry.getChannelData (o)[i]; };
                const auto sameClass = [&p] (const SpeakerPosition& o) {
                    return p.kind == SpeakerPosition::lfeSpeaker ? o.kind == SpeakerPosition::lfeSpeaker : carriesTail (o);
                };

                // A single channel into 2 to 4 outputs and a mono speaker go whole to both fronts.
                const bool wholeToFronts = (ins == 1 && outs >= 2 && outs <= 4) || p.kind == SpeakerPosition::monoSpeaker;

                if (p.kind == SpeakerPosition::unassignedSpeaker || wholeToFronts)
                    continue;

                for (int o1 = 0; o1 < outs; ++o1)
                    for (int o2 = o1 + 1; o2 < outs; ++o2)
                    {
                        const auto& q1 = out.speakerPositions[(std::size_t) o1];
                        const auto& q2 = out.speakerPositions[(std::size_t) o2];

                        if (sameClass (q1) && sameClass (q2) && squaredDistance (p, q1) == squaredDistance (p, q2))
                        {
                            EXPECT_EQ (gain (o1), gain (o2)) << "input " << i << ", outputs " << o1 << " and " << o2;
                        }
                    }

                const bool ownOutput = std::find (out.speakerPositions.begin(), out.speakerPositions.end(), p) != out.speakerPositions.end();

                if (! ownOutput)
                {
                    float power = 0.0f;
                    for (int o = 0; o < outs; ++o)
                        power += gain (o) * gain (o);
                    EXPECT_NEAR (power, 1.0f, 1.0e-5f) << "input " << i;
                }
            }
        }

    EXPECT_GT (pairs, 800);
}

TEST (LayoutPairs, TheCentreOfAThreeChannelInputReachesBothFrontsOfQuad)
{
    // A host's L R C input into a quad output, through the processor's own
    // arrangement strings: the centre at equal power in both fronts.
    const auto [in, out] = preparedFormats (AudioChannelSet::createLCR(), AudioChannelSet::quadraphonic());
    zarn::audio::Reverberation engine;
    ASSERT_TRUE (engine.setFormat (in, out));
    zarn::audio::Signal32 centre (3, 1, 0.0f);
    centre.getChannelData (2)[0] = 1.0f;
    const auto dry = engine.convertChannelFormat (centre);

    EXPECT_FLOAT_EQ (dry.getChannelData (0)[0], std::sqrt (0.5f));
    EXPECT_FLOAT_EQ (dry.getChannelData (1)[0], std::sqrt (0.5f));
    EXPECT_EQ (dry.getChannelData (2)[0], 0.0f);
    EXPECT_EQ (dry.getChannelData (3)[0], 0.0f);
}
