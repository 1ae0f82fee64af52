// The LV2 bundle's plug-ins, one per channel configuration: the same pairs in
// the same order as the processor's, URIs that find their pair and nothing
// else, and buses from which the engine takes its own layout for each count,
// the layout that the ports' names and designations describe. The bundle as a
// host sees it is checked in tests/packaging.

#include "lv2/Lv2ChannelConfigurations.h"

#include "BasePlugInProcessor.h"

#include <gtest/gtest.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

using zarn::lv2::ChannelConfiguration;

TEST (Lv2ChannelConfigurations, AreTheProcessorsPairsInItsOrderWithTheStereoPlugInUnderTheProductsUri)
{
    const auto& configurations = zarn::lv2::getChannelConfigurations();
    const auto& pairs = BasePlugInProcessor::getChannelConfigurations();
    ASSERT_EQ ((int) configurations.size(), pairs.size());

    for (int i = 0; i < pairs.size(); ++i)
        EXPECT_EQ (configurations[(size_t) i], (ChannelConfiguration { pairs[i].first, pairs[i].second })) << i;

    EXPECT_EQ (zarn::lv2::getPluginUri (configurations.front()), juce::String (JucePlugin_LV2URI));
    EXPECT_EQ (zarn::lv2::getPluginUri ({ 6, 8 }), juce::String (JucePlugin_LV2URI) + ":6in-8out");
}

TEST (Lv2ChannelConfigurations, AUriFindsItsPairAndAnyOtherTextNone)
{
    for (const auto& configuration : zarn::lv2::getChannelConfigurations())
    {
        const auto found = zarn::lv2::findChannelConfiguration (zarn::lv2::getPluginUri (configuration).toRawUTF8());
        ASSERT_TRUE (found.has_value());
        EXPECT_EQ (*found, configuration);
    }

    const juce::String product (JucePlugin_LV2URI);
    for (const auto& text : { juce::String(), product + ":UI", product + ":6in-5out", product + ":9in-9out",
                              product + ":6in-6outx", product.dropLastCharacters (1), product.toUpperCase() })
        EXPECT_FALSE (zarn::lv2::findChannelConfiguration (text.toRawUTF8()).has_value()) << text;

    EXPECT_FALSE (zarn::lv2::findChannelConfiguration (nullptr).has_value());
}

TEST (Lv2ChannelConfigurations, EachGivesTheEngineItsOwnLayoutForTheCounts)
{
    constexpr double rate = 48000.0;

    for (const auto& configuration : zarn::lv2::getChannelConfigurations())
    {
        SCOPED_TRACE (zarn::lv2::getPluginName (configuration));
        std::unique_ptr<BasePlugInProcessor> processor (dynamic_cast<BasePlugInProcessor*> (createPluginFilter()));
        ASSERT_NE (processor, nullptr);
        ASSERT_TRUE (zarn::lv2::applyChannelConfiguration (*processor, configuration));

        processor->setRateAndBufferSizeDetails (rate, 512);
        processor->prepareToPlay (rate, 512);

        auto* engine = processor->getProcessor();
        EXPECT_TRUE (engine->inputFormat == zarn::audio::AudioFormat (configuration.numInputs, rate));
        EXPECT_TRUE (engine->outputFormat == zarn::audio::AudioFormat (configuration.numOutputs, rate));

        // The ports say so: one speaker per channel, each with a port-groups term.
        for (int count : { configuration.numInputs, configuration.numOutputs })
        {
            const auto speakers = zarn::lv2::getSpeakers (count);
            ASSERT_EQ ((int) speakers.size(), count);
            for (const auto& speaker : speakers)
                EXPECT_TRUE (speaker.designation.startsWith ("pg:")) << speaker.name;
        }
    }
}

TEST (Lv2ChannelConfigurations, APairTheProcessorDoesNotTakeIsRefused)
{
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());

    for (const auto& refused : { ChannelConfiguration { 6, 2 }, ChannelConfiguration { 9, 9 }, ChannelConfiguration { 0, 2 } })
        EXPECT_FALSE (zarn::lv2::applyChannelConfiguration (*processor, refused))
            << refused.numInputs << ":" << refused.numOutputs;

    EXPECT_TRUE (zarn::lv2::applyChannelConfiguration (*processor, { 1, 2 }));
    EXPECT_EQ (processor->getTotalNumInputChannels(), 1);
    EXPECT_EQ (processor->getTotalNumOutputChannels(), 2);
}
