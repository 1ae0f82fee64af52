#pragma once

// Pieces shared by the state, preset and file tests of the processor.

#include "ProcessorTestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <map>

/** A fresh folder in the temporary directory, removed with its contents. */
struct TempFolder
{
    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }

    juce::File file (const juce::String& relativePath) const { return folder.getChildFile (relativePath); }

    juce::File folder = juce::File::createTempFile ("state-test");
};

/** Every parameter value of the fake engine. */
inline std::array<float, FakeReverbEngine::numParameters> engineValues (const FakeReverbEngine& engine)
{
    std::array<float, FakeReverbEngine::numParameters> v {};

    for (int i = 0; i < FakeReverbEngine::numParameters; ++i)
        v[(size_t) i] = engine.values[i];

    return v;
}

/** Writes a preset file naming the given (id, value) pairs, in this order. */
inline juce::File writePresetFile (const juce::File& file, const std::vector<std::pair<int, juce::String>>& values)
{
    juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset>\n  <ParameterSettings>\n";

    for (const auto& [id, value] : values)
        text << "    <Parameter id=\"" << id << "\" unit=\"\" value=\"" << value << "\" name=\"p\"/>\n";

    text << "  </ParameterSettings>\n</Preset>\n";
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text);
    return file;
}

/** Counts what the processor tells the host about parameter values. */
struct HostMessageCounter : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        ++count;
        indices.insert (index);
        lastValues[index] = value;
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    int count = 0;
    std::set<int> indices;
    std::map<int, float> lastValues;
};

/** Counts -1 notifications to processor listeners. */
struct BulkChangeCounter : BasePlugInProcessor::Listener
{
    void parameterChanged (int publicIndex) override
    {
        if (publicIndex == -1)
            ++bulk;
        else
            ++single;
    }

    int bulk = 0;
    int single = 0;
};

/** The repository's folder, found upwards from the test program (for the shipped resources). */
inline juce::File findSourceFolder()
{
    auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();

    for (int i = 0; i < 8 && folder != folder.getParentDirectory(); ++i, folder = folder.getParentDirectory())
        if (folder.getChildFile ("resources/presets/Reset.xml").existsAsFile())
            return folder;

    return {};
}
