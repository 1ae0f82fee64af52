// Renders the plug-in window to PNG files without a display:
//
//   editor_screenshot [--language <name>] <output folder> [width height] [sample rate]
//
// writes editor-dark.png and editor-steel.png (the window in each theme, at the
// given size, default 800 x 560), editor-dark-wide.png and editor-steel-wide.png
// at 1200 x 760, and about.png (the about box's panel), in English or in one of
// the languages the product ships a translation for (German: the source tree's
// resources/translations/SolvarentSurround_German.loc).
// The processor runs on the real engine with the source tree's factory presets,
// "Default hall" selected; the window's settings go to a temporary file, never
// to the user's.

#include "AboutDialog.h"
#include "PlugInLocations.h"
#include "SolvarentSurroundAudioProcessor.h"
#include "SolvarentSurroundAudioProcessorEditor.h"
#include "reverb/Reverberation.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace
{
bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream stream (file);

    if (! stream.openedOk())
        return false;

    juce::PNGImageFormat png;
    return png.writeImageToStream (image, stream);
}

bool render (SolvarentSurroundAudioProcessor& processor, int themeId, int width, int height, const juce::File& file)
{
    processor.propertiesFile->setValue ("ThemeId", themeId);
    processor.propertiesFile->setValue ("LastWindowWidth", width);
    processor.propertiesFile->setValue ("LastWindowHeight", height);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());

    if (auto* product = dynamic_cast<SolvarentSurroundAudioProcessorEditor*> (editor.get()))
        product->timerCallback();  // follows the host sample rate as the running timer would

    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    processor.editorBeingDeleted (editor.get());
    editor.reset();

    const bool written = writePng (image, file);
    std::printf ("%s %s (%d x %d)\n", written ? "wrote" : "could not write", file.getFullPathName().toRawUTF8(),
                 image.getWidth(), image.getHeight());
    return written;
}

bool renderAboutBox (const juce::String& plugInName, const juce::File& file)
{
    AboutDialog dialog;
    dialog.setPlugInName (plugInName);
    const auto image = dialog.createComponentSnapshot (dialog.getLocalBounds(), true, 1.0f);

    const bool written = writePng (image, file);
    std::printf ("%s %s (%d x %d)\n", written ? "wrote" : "could not write", file.getFullPathName().toRawUTF8(),
                 image.getWidth(), image.getHeight());
    return written;
}

constexpr const char* usage =
    "usage: editor_screenshot [--language <name>] <output folder> [width height] [sample rate]\n"
    "Renders the plug-in window without a display into <output folder>: editor-dark.png and\n"
    "editor-steel.png at width x height (default 800 x 560), editor-dark-wide.png and\n"
    "editor-steel-wide.png at 1200 x 760, and about.png; the processor runs at the sample\n"
    "rate (default 48000) with the factory preset \"Default hall\". The texts are English,\n"
    "or in the language named (its translation file, such as German for\n"
    "SolvarentSurround_German.loc, from the source tree's resources/translations).\n";

/** The shipped languages: the names of the translation files. */
juce::StringArray shippedLanguages()
{
    return PlugInLocations::getTranslationLanguages (juce::File (ZARN_TRANSLATIONS), "Solvarent Surround");
}

bool isPositiveNumber (const char* text, bool allowFraction)
{
    const juce::String s (text);
    return s.isNotEmpty()
           && s.containsOnly (allowFraction ? "0123456789." : "0123456789")
           && s.getDoubleValue() > 0.0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc >= 2 && (std::strcmp (argv[1], "--help") == 0 || std::strcmp (argv[1], "-h") == 0))
    {
        std::fputs (usage, stdout);
        return 0;
    }

    // "--language <name>" first; the positional arguments follow as without it.
    juce::String language;

    if (argc >= 2 && std::strcmp (argv[1], "--language") == 0)
    {
        language = argc >= 3 ? juce::String (argv[2]) : juce::String();

        if (language.isEmpty() || ! shippedLanguages().contains (language))
        {
            std::fprintf (stderr, "unknown language \"%s\": the translations are %s\n", language.toRawUTF8(),
                          shippedLanguages().joinIntoString (", ").toRawUTF8());
            std::fputs (usage, stderr);
            return 2;
        }

        argv += 2;
        argc -= 2;
    }

    // Anything else that starts with a dash is an option we do not have, not a folder
    // name; the size comes in pairs and every number must be positive.
    const bool badArguments = argc < 2 || argc == 3 || argc > 5 || argv[1][0] == '-'
                              || (argc >= 4 && ! (isPositiveNumber (argv[2], false) && isPositiveNumber (argv[3], false)))
                              || (argc == 5 && ! isPositiveNumber (argv[4], true));

    if (badArguments)
    {
        std::fputs (usage, stderr);
        return 2;
    }

    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const int width = argc >= 4 ? std::atoi (argv[2]) : 800;
    const int height = argc >= 4 ? std::atoi (argv[3]) : 560;
    const double sampleRate = argc >= 5 ? std::atof (argv[4]) : 48000.0;
    folder.createDirectory();

    juce::ScopedJuceInitialiser_GUI framework;

    // As a plug-in in that language reads its translation; the framework owns it from here on.
    if (language.isNotEmpty())
        juce::LocalisedStrings::setCurrentMappings (
            PlugInLocations::loadTranslation (juce::File (ZARN_TRANSLATIONS), "Solvarent Surround", language).release());

    bool ok = true;
    {
        SolvarentSurroundAudioProcessor processor (new zarn::audio::Reverberation());
        processor.setRateAndBufferSizeDetails (sampleRate, 512);
        processor.prepareToPlay (sampleRate, 512);

        const juce::TemporaryFile userPresets;
        processor.setPresetFolders (juce::File (ZARN_FACTORY_PRESETS), userPresets.getFile());

        for (int i = 0; i < processor.getNumPrograms(); ++i)
            if (processor.getProgramName (i) == "Default hall")
                processor.setCurrentProgram (i);

        const juce::TemporaryFile settings ("prop");
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        options.millisecondsBeforeSaving = -1;
        processor.propertiesFile = std::make_unique<juce::PropertiesFile> (settings.getFile(), options);

        ok &= render (processor, BasePluginEditor::darkTheme, width, height, folder.getChildFile ("editor-dark.png"));
        ok &= render (processor, BasePluginEditor::steelTheme, width, height, folder.getChildFile ("editor-steel.png"));
        ok &= render (processor, BasePluginEditor::steelTheme, 1200, 760, folder.getChildFile ("editor-steel-wide.png"));
        ok &= render (processor, BasePluginEditor::darkTheme, 1200, 760, folder.getChildFile ("editor-dark-wide.png"));
        ok &= renderAboutBox (processor.getShortName(), folder.getChildFile ("about.png"));
    }

    return ok ? 0 : 1;
}
