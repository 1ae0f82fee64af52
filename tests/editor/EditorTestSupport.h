#pragma once

// Shared pieces of the product editor tests: the product processor over the real
// reverb engine (which records how the editor writes it), a settings file and
// preset folders in a temporary folder, the editor created the way a host does,
// and a host-side listener that records values and gestures.

#include "GuiTestSupport.h"

#include "PlugInLocations.h"

#include "SolvarentSurroundAudioProcessor.h"
#include "SolvarentSurroundAudioProcessorEditor.h"
#include "reverb/Reverberation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace juce
{
// The framework's own step of its message loop (modal loops are off in plug-in builds).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace editortest
{
/** Runs the message loop for a while: asynchronous slider notifications, timers.
    Whatever is already posted is delivered first, however busy the machine is. */
inline void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }

    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

/** Runs the message loop until a condition holds (a window shown by the X server,
    a timer's tick), for at most the given time; answers the condition. */
template <typename Condition>
bool pumpUntil (Condition&& condition, int timeoutMilliseconds = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

    for (;;)
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }

        if (condition())
            return true;

        if (juce::Time::getMillisecondCounter() >= end)
            return false;

        juce::Thread::sleep (1);
    }
}

/** The languages of the translation files the product ships (resources/translations). */
inline juce::StringArray shippedTranslations()
{
    return PlugInLocations::getTranslationLanguages (juce::File (ZARN_TRANSLATIONS), "Solvarent Surround");
}

/** English (empty) first, then every shipped translation. */
inline juce::StringArray everyLanguage()
{
    auto languages = shippedTranslations();
    languages.insert (0, {});
    return languages;
}

/** The texts of windows made while it lives are in one language, read as the plug-in
    reads its translation; English again afterwards. */
class ScopedLanguage
{
public:
    explicit ScopedLanguage (const juce::String& language)
    {
        if (language.isNotEmpty())
        {
            auto translation = PlugInLocations::loadTranslation (juce::File (ZARN_TRANSLATIONS), "Solvarent Surround", language);
            EXPECT_NE (translation, nullptr) << language;
            juce::LocalisedStrings::setCurrentMappings (translation.release());
        }
    }

    ~ScopedLanguage() { juce::LocalisedStrings::setCurrentMappings (nullptr); }
};

/** The reverb engine, recording every parameter write and rebuild request. */
class RecordingReverberation : public zarn::audio::Reverberation
{
public:
    struct Write
    {
        int index;
        float value;
        bool effectuate;
    };

    void setParameterValue (int index, float value, bool effectuate) override
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            writes.push_back ({ index, value, effectuate });
        }
        Reverberation::setParameterValue (index, value, effectuate);
    }

    void effectuateParameterChanges() override
    {
        ++effectuateCalls;
        Reverberation::effectuateParameterChanges();
    }

    std::vector<Write> takeWrites()
    {
        std::lock_guard<std::mutex> lock (mutex);
        return std::exchange (writes, {});
    }

    std::atomic<int> effectuateCalls { 0 };

private:
    std::mutex mutex;
    std::vector<Write> writes;
};

/** The value box that a slider shows under itself. */
inline juce::Label* valueBoxOf (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;

    return nullptr;
}

/** The window's nine parameter sliders (faders and knobs). */
inline std::vector<ParameterSlider*> parameterSliders (SolvarentSurroundAudioProcessorEditor& editor)
{
    return { editor.dryLevelSlider.get(),       editor.reverbLevelSlider.get(),     editor.earlyReflectionsLevelSlider.get(),
             editor.reverbTimeSlider.get(),     editor.roomSizeSlider.get(),        editor.preDelaySlider.get(),
             editor.modulationRateSlider.get(), editor.modulationDepthSlider.get(), editor.stereoSpreadSlider.get() };
}

/** The product processor with its snapshot stores and ignore list visible. */
class TestProcessor : public SolvarentSurroundAudioProcessor
{
public:
    explicit TestProcessor (RecordingReverberation* engine) : SolvarentSurroundAudioProcessor (engine) {}

    using BasePlugInProcessor::presetParametersToIgnore;
    using BasePlugInProcessor::redoStates;
    using BasePlugInProcessor::undoStates;
};

/** What the host hears: values and gesture brackets, in order. */
struct HostRecorder : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        events.push_back ("value " + std::to_string (index));
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.push_back ("begin " + std::to_string (index));
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.push_back ("end " + std::to_string (index));
    }

    std::vector<std::string> events;
};

/** A product processor with its own settings file and empty preset folders, and
    its editor opened as a host opens it. */
class EditorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = new RecordingReverberation();
        processor = std::make_unique<TestProcessor> (engine);
        processor->setPresetFolders (folder.getChildFile ("Factory"), folder.getChildFile ("User"));
        useSettingsFile (folder.getChildFile ("Settings.prop"));
        processor->addListener (&host);
    }

    void TearDown() override
    {
        closeEditor();
        processor->removeListener (&host);
        processor.reset();
        folder.deleteRecursively();
    }

    /** Points the processor at a settings file of the test's own. */
    void useSettingsFile (const juce::File& file)
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        options.millisecondsBeforeSaving = -1;
        processor->propertiesFile = std::make_unique<juce::PropertiesFile> (file, options);
    }

    SolvarentSurroundAudioProcessorEditor& openEditor()
    {
        closeEditor();
        editorObject.reset (processor->createEditorIfNeeded());
        auto* product = dynamic_cast<SolvarentSurroundAudioProcessorEditor*> (editorObject.get());
        EXPECT_NE (product, nullptr);
        engine->takeWrites();
        host.events.clear();
        return *product;
    }

    /** As a wrapper closes the window: it tells the processor first. */
    void closeEditor()
    {
        if (editorObject != nullptr)
            processor->editorBeingDeleted (editorObject.get());

        editorObject.reset();
    }

    int snapshots() const { return processor->undoStates.size(); }

    float value (int index) const { return engine->getParameterValue (index); }

    const juce::File folder { juce::File::createTempFile ("editortest") };
    RecordingReverberation* engine = nullptr;  // owned by the processor
    std::unique_ptr<TestProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editorObject;
    HostRecorder host;
};
} // namespace editortest
