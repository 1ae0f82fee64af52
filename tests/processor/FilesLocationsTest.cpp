// Where the settings file, the translation and the help file are found, and
// the shipped translation and manual.

#include "StateTestSupport.h"

#include "PlugInLocations.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <sys/stat.h>

namespace
{
    // The bundle name contains a space. The derived names below drop it, and the test expectations
    // depend on that.
    const juce::String bundle = "Solvarent Surround";
}

TEST (PlugInLocations, ResourcesSitInContentsResourcesOfEachPackage)
{
    // The resources folder is found from the executable's path. Inside a .vst3 bundle it is two
    // folders up, under Contents; for LV2 and the Standalone it is under the executable's own
    // folder.
    struct Case { const char* executable; const char* resources; };
    const Case cases[] = {
        { "/usr/lib/vst3/Solvarent Surround.vst3/Contents/x86_64-linux/Solvarent Surround.so",
          "/usr/lib/vst3/Solvarent Surround.vst3/Contents/Resources" },
        { "/home/u/.lv2/Solvarent Surround.lv2/Solvarent Surround.so",
          "/home/u/.lv2/Solvarent Surround.lv2/Contents/Resources" },
        { "/opt/zarn/Standalone/Solvarent Surround", "/opt/zarn/Standalone/Contents/Resources" },
    };

    // The executable path is printed with each failure, so the package layout that went wrong can
    // be seen.
    for (const auto& c : cases)
        EXPECT_EQ (PlugInLocations::getResourcesFolder (juce::File (c.executable)).getFullPathName(),
                   juce::String (c.resources)) << c.executable;
}

TEST (PlugInLocations, TheSettingsFileIsNamedAfterBundleAndMajorVersion)
{
    // The settings name is the bundle name without spaces plus the version up to its first dot:
    // "1.6.2" gives 1 and "12" gives 12.
    EXPECT_EQ (PlugInLocations::getSettingsName (bundle, "1.6.2"), "SolvarentSurround1");
    EXPECT_EQ (PlugInLocations::getSettingsName (bundle, "12"), "SolvarentSurround12");

    TempFolder temp;
    const auto config = temp.file ("config");
    const auto executable = temp.file ("Solvarent Surround.lv2/Solvarent Surround.so");
    // The executable only needs to exist as a file, so that its folder exists and can be tested
    // for writability.
    executable.create();

    // With no portable file beside the executable, the settings file lives in the vendor folder
    // under the given config folder.
    EXPECT_EQ (PlugInLocations::getSettingsFile (executable, config, "Zarn Digital", "SolvarentSurround1"),
               config.getChildFile ("Zarn Digital/SolvarentSurround1.prop"));

    // A portable installation: the file beside the executable wins while its folder is writable.
    const auto portable = executable.getSiblingFile ("SolvarentSurround1.prop");
    portable.create();
    // A settings file that already exists next to the executable is chosen over the one in the
    // config folder.
    EXPECT_EQ (PlugInLocations::getSettingsFile (executable, config, "Zarn Digital", "SolvarentSurround1"), portable);

    executable.getParentDirectory().setReadOnly (true);
    // access() reports what this user can actually do, which for root includes writing to a
    // read-only folder.
    const bool folderStillWritable = ::access (executable.getParentDirectory().getFullPathName().toRawUTF8(), W_OK) == 0;

    // Root may write anywhere: the read-only case can only be seen as a normal user.
    if (! folderStillWritable)
    {
        // Once the executable's folder cannot be written, the portable file is passed over in
        // favour of the config folder.
        EXPECT_EQ (PlugInLocations::getSettingsFile (executable, config, "Zarn Digital", "SolvarentSurround1"),
                   config.getChildFile ("Zarn Digital/SolvarentSurround1.prop"));
    }

    // Write permission is restored so TempFolder can delete the folder afterwards.
    executable.getParentDirectory().setReadOnly (false);
}

TEST (PlugInLocations, UserPresetsLiveInTheUsersConfigurationFolder)
{
    // User presets sit in the product folder inside the vendor folder under config, in a subfolder
    // named Presets.
    EXPECT_EQ (PlugInLocations::getUserPresetFolder (juce::File ("/home/u/.config"), "Zarn Digital", "Solvarent Surround")
                   .getFullPathName(),
               "/home/u/.config/Zarn Digital/Solvarent Surround/Presets");
}

TEST (PlugInLocations, TheLanguageIsTheDisplayLanguageUpToItsFirstDashAndOnlyLetters)
{
    struct Case { const char* display; const char* language; };
    // The language is the part before the first dash, and only if it is letters alone. Dots,
    // slashes, spaces or any non-ASCII character make it empty, and so does an empty display
    // language.
    const Case cases[] = {
        { "German-Germany", "German" }, { "de-DE", "de" }, { "zh-Hans-CN", "zh" }, { "en", "en" }, { "", "" },
        { "../../etc-x", "" }, { "Eng lish-UK", "" }, { "de/../x-DE", "" }, { "Fran\xc3\xa7" "ais-France", "" },
    };

    // Each display string is converted from UTF-8, so a multibyte character counts as one
    // character when the letters are checked.
    for (const auto& c : cases)
        EXPECT_EQ (PlugInLocations::getLanguage (juce::String::fromUTF8 (c.display)), juce::String (c.language)) << c.display;
}

TEST (PlugInLocations, ReadingTheDisplayLanguageLeavesTheProcessLocaleAlone)
{
    // The locale is forced to C and LANG to a UTF-8 locale, so any call that loads the locale from
    // the environment would be seen as a change.
    std::setlocale (LC_ALL, "C");
    const char* lang = std::getenv ("LANG");
    ::setenv ("LANG", "C.UTF-8", 1);

    // The returned language is ignored, because the test is only about what the call leaves
    // behind.
    PlugInLocations::getDisplayLanguage();
    // Passing nullptr to setlocale only queries the locale, so this check changes nothing itself.
    EXPECT_STREQ (std::setlocale (LC_ALL, nullptr), "C");

    // LANG is restored to its earlier value, or removed if it was unset, so later tests see the
    // environment they started with.
    if (lang != nullptr)
        ::setenv ("LANG", lang, 1);
    else
        ::unsetenv ("LANG");
}

TEST (PlugInLocations, TranslationAndHelpFilesAreFoundPerLanguageWithEnglishAsFallback)
{
    TempFolder temp;
    const auto resources = temp.file ("Contents/Resources");

    // The translation file name is built without looking at the disk. The resources folder here
    // has not even been created.
    EXPECT_EQ (PlugInLocations::getTranslationFile (resources, bundle, "German"),
               resources.getChildFile ("SolvarentSurround_German.loc"));

    // Manuals live in a folder named after the bundle (without spaces) and the language, as the
    // lower-case product name with spaces removed plus .html. English uses the folder suffix "en".
    const auto english = resources.getChildFile ("SolvarentSurround_en/solvarentsurround.html");
    const auto german = resources.getChildFile ("SolvarentSurround_German/solvarentsurround.html");
    english.create();

    // No German manual: the English one.
    EXPECT_EQ (PlugInLocations::getHelpFile (resources, bundle, "Solvarent Surround", "German"), english);

    german.create();
    EXPECT_EQ (PlugInLocations::getHelpFile (resources, bundle, "Solvarent Surround", "German"), german);

    // A language that is not plain letters never reaches the path.
    resources.getChildFile ("x/solvarentsurround.html").create();
    // A matching file exists under x/, yet "../x" is not plain letters, so the language is dropped
    // and the English manual is returned. An empty language falls back the same way.
    EXPECT_EQ (PlugInLocations::getHelpFile (resources, bundle, "Solvarent Surround", "../x"), english);
    EXPECT_EQ (PlugInLocations::getHelpFile (resources, bundle, "Solvarent Surround", ""), english);
}

TEST (PlugInLocations, OnlyExistingRegularHtmlFilesAreHandedToTheDesktop)
{
    TempFolder temp;
    const auto page = temp.file ("manual.html");
    page.replaceWithText ("<html></html>");
    temp.file ("folder.html").createDirectory();
    temp.file ("script.sh").replaceWithText ("#!/bin/sh\n");

    // Only an existing regular file ending in .html is accepted. A missing file, a folder named
    // .html, a script and a device all fail.
    EXPECT_TRUE (PlugInLocations::isOpenableHelpFile (page));
    EXPECT_FALSE (PlugInLocations::isOpenableHelpFile (temp.file ("missing.html")));
    EXPECT_FALSE (PlugInLocations::isOpenableHelpFile (temp.file ("folder.html")));
    EXPECT_FALSE (PlugInLocations::isOpenableHelpFile (temp.file ("script.sh")));
    EXPECT_FALSE (PlugInLocations::isOpenableHelpFile (juce::File ("/dev/null")));
}

TEST (ProcessorFiles, TheSettingsFileIsCreatedInTheUsersConfigurationFolder)
{
    // HOME is pointed at a temporary folder, so the processor's config folder becomes its .config.
    TempFolder home;
    const auto config = home.file (".config");
    const char* previous = std::getenv ("HOME");
    // The old HOME is restored at the end only if it was set and non-empty.
    const juce::String saved = previous != nullptr ? previous : "";
    ::setenv ("HOME", home.folder.getFullPathName().toRawUTF8(), 1);

    {
        FakeProduct product;
        // The settings file and the user preset folder are both set up while the processor is
        // being built, before any other call.
        ASSERT_NE (product.processor->propertiesFile, nullptr);
        // The change is only set here; whether it reaches the disk is checked after the processor
        // is gone.
        product.processor->propertiesFile->setValue ("ThemeId", 1);
        EXPECT_EQ (product.processor->propertiesFile->getFile(),
                   config.getChildFile ("Zarn Digital/SolvarentSurround1.prop"));
        EXPECT_TRUE (product.processor->userPresetFolder.isDirectory());
        EXPECT_EQ (product.processor->userPresetFolder, config.getChildFile ("Zarn Digital/Solvarent Surround/Presets"));
    }

    // Deleting the processor wrote the pending change.
    juce::PropertiesFile::Options options;
    // A fresh PropertiesFile reads the file from disk, so the value found shows the processor
    // saved it when destroyed.
    juce::PropertiesFile reread (config.getChildFile ("Zarn Digital/SolvarentSurround1.prop"), options);
    EXPECT_EQ (reread.getIntValue ("ThemeId"), 1);

    if (saved.isNotEmpty())
        ::setenv ("HOME", saved.toRawUTF8(), 1);
}

TEST (ProcessorFiles, ADamagedOrHostileSettingsFileIsSetAsideInsteadOfParsed)
{
    TempFolder home;
    const auto settings = home.file (".config/Zarn Digital/SolvarentSurround1.prop");
    const char* previous = std::getenv ("HOME");
    const juce::String saved = previous != nullptr ? previous : "";
    ::setenv ("HOME", home.folder.getFullPathName().toRawUTF8(), 1);

    const char* hostile[] = {
        // The framework's parser would read /dev/zero for ever.
        "<?xml version=\"1.0\"?><!DOCTYPE PROPERTIES [<!ENTITY z SYSTEM \"/dev/zero\">]>"
        "<PROPERTIES><VALUE name=\"ThemeId\" val=\"&z;\"/></PROPERTIES>",
        // ... and loop for ever on this one.
        "<?xml version=\"1.0\"?><PROPERTIES>x<?pi ?>y</PROPERTIES>",
    };

    for (const char* text : hostile)
    {
        // The folder is created again on each pass, so writing the settings file cannot fail for
        // lack of a parent.
        settings.getParentDirectory().createDirectory();
        settings.replaceWithText (text);

        {
            FakeProduct product;
            // The processor keeps the usual settings path even though it did not parse the
            // contents.
            EXPECT_EQ (product.processor->propertiesFile->getFile(), settings);
            // A default of 7 comes back, so nothing in the file was read as ThemeId.
            EXPECT_EQ (product.processor->propertiesFile->getIntValue ("ThemeId", 7), 7);
        }

        // The unparsed file is renamed with a .damaged suffix and keeps its bytes unchanged.
        EXPECT_EQ (settings.getSiblingFile ("SolvarentSurround1.prop.damaged").loadFileAsString(), juce::String (text));
        // Removing the set-aside copy lets the next text be checked against a fresh .damaged file.
        settings.getSiblingFile ("SolvarentSurround1.prop.damaged").deleteFile();
    }

    // A well-formed file is read as it is.
    {
        juce::PropertiesFile good (settings, {});
        // The value is written when good goes out of scope at the closing brace, before the
        // processor below reads the file.
        good.setValue ("ThemeId", 1);
    }
    {
        FakeProduct product;
        EXPECT_EQ (product.processor->propertiesFile->getIntValue ("ThemeId"), 1);
    }

    // A pipe in its place would block the host: it is not opened, and the settings live in memory.
    settings.deleteFile();
    // mkfifo creates a named pipe at the settings path. Opening it for reading would block until
    // some writer appeared.
    ASSERT_EQ (::mkfifo (settings.getFullPathName().toRawUTF8(), 0600), 0);
    {
        FakeProduct product;
        // An empty File means the settings are kept in memory only, with no file backing them.
        EXPECT_EQ (product.processor->propertiesFile->getFile(), juce::File());
    }

    if (saved.isNotEmpty())
        ::setenv ("HOME", saved.toRawUTF8(), 1);
}

TEST (ProcessorFiles, TheHelpPathFallsBackToTheEnglishManual)
{
    FakeProduct product;
    // No manual exists for this language, so the English manual's path must come back.
    const auto path = product.processor->getHelpFilePath ("Klingon");
    EXPECT_TRUE (path.endsWith ("/Contents/Resources/SolvarentSurround_en/solvarentsurround.html")) << path;
}

TEST (ShippedFiles, TheGermanTranslationParsesAndTranslatesTheEditorTexts)
{
    const auto source = findSourceFolder();
    ASSERT_NE (source, juce::File());
    const auto file = source.getChildFile ("resources/translations/SolvarentSurround_German.loc");
    ASSERT_TRUE (file.existsAsFile());

    // The second argument is false, so keys are matched with case taken into account.
    juce::LocalisedStrings strings (file.loadFileAsString(), false);
    EXPECT_EQ (strings.getLanguageName(), "German");
    EXPECT_EQ (strings.translate ("Factory presets"), juce::String::fromUTF8 ("Werksvoreinstellungen"));
    EXPECT_EQ (strings.translate ("Reverb\ntime (s)"), juce::String::fromUTF8 ("Nachhall-\nzeit (s)"));
    EXPECT_EQ (strings.translate ("The size of the room"), juce::String::fromUTF8 ("Die Gr\xc3\xb6\xc3\x9f" "e des Raums"));
    EXPECT_EQ (strings.translate ("Stereo plate"), juce::String::fromUTF8 ("Hallplatte stereo"));
    // A text missing from the file is returned untranslated.
    EXPECT_EQ (strings.translate ("not in the file"), "not in the file");
}

TEST (PlugInLocations, TheTranslationIsLoadedForTheDisplayLanguageOnly)
{
    TempFolder temp;
    const auto resources = temp.file ("Contents/Resources");
    resources.createDirectory();
    resources.getChildFile ("SolvarentSurround_German.loc")
        .replaceWithText (juce::String::fromUTF8 ("language: German\n\"Undo\" = \"R\xc3\xbc" "ckg\xc3\xa4ngig\"\n"));
    // The file name with an empty language and an unrelated x.loc both exist. This shows that an
    // empty language or "../x" finds nothing even when such names are present.
    resources.getChildFile ("SolvarentSurround_.loc").replaceWithText ("\"Undo\" = \"wrong\"\n");
    resources.getChildFile ("x.loc").replaceWithText ("\"Undo\" = \"wrong\"\n");
    // A folder named like Dutch's translation file shows that only a regular file is loaded.
    resources.getChildFile ("SolvarentSurround_Dutch.loc").createDirectory();

    // "German-Germany" is cut to "German" before the file name is built.
    const auto german = PlugInLocations::loadTranslation (resources, bundle, "German-Germany");
    ASSERT_NE (german, nullptr);
    EXPECT_EQ (german->translate ("Undo"), juce::CharPointer_UTF8 ("R\xc3\xbc" "ckg\xc3\xa4ngig"));
    EXPECT_EQ (german->translate ("undo"), "undo");   // keys compared with regard to case

    // An empty display language, as in the C locale, loads nothing, even though a file whose
    // language part is empty exists.
    EXPECT_EQ (PlugInLocations::loadTranslation (resources, bundle, ""), nullptr);          // the C locale
    EXPECT_EQ (PlugInLocations::loadTranslation (resources, bundle, "French-France"), nullptr);
    EXPECT_EQ (PlugInLocations::loadTranslation (resources, bundle, "Dutch-Netherlands"), nullptr);
    EXPECT_EQ (PlugInLocations::loadTranslation (resources, bundle, "../x"), nullptr);
}

TEST (ShippedFiles, TheManualDocumentsEveryControl)
{
    const auto source = findSourceFolder();
    ASSERT_NE (source, juce::File());
    const auto manual = source.getChildFile ("resources/help/SolvarentSurround_en/solvarentsurround.html");
    ASSERT_TRUE (PlugInLocations::isOpenableHelpFile (manual));

    const auto text = manual.loadFileAsString();

    // Only the presence of each label anywhere in the text is checked, not where it appears.
    for (const char* control : { "Dry level", "Reverb level", "ER level", "Reverb time", "Room size", "Pre-delay",
                                 "Stereo spread", "Modulation rate", "Modulation depth", "Low boost", "Crossover frequency",
                                 "Cut-off frequency", "Early reflections mode", "High pass", "Low shelf", "High shelf",
                                 "Low pass", "Dry switch", "Reverb switch", "ER switch", "Lock levels", "Undo", "Redo",
                                 "Room 1", "Room 2", "Hall 1", "Hall 2", "Chamber", "Mono plate", "Stereo plate", "Outdoor",
                                 "Digital 1 (short)", "Digital 2 (long)", "Tiles", "Help...", "Themes" })
        EXPECT_TRUE (text.contains (control)) << control;
}

namespace
{
    // The manual's tables: for each, its header cells and its rows' cells, as text without tags.
    struct ManualTable
    {
        juce::StringArray header;
        std::vector<juce::StringArray> rows;
    };

    // Everything from a '<' up to the next '>' is dropped. For example, "<td>-12 <b>dB</b>"
    // becomes "-12 dB" before the replacement and trim.
    juce::String withoutTags (const juce::String& html)
    {
        juce::String text;
        bool inTag = false;

        for (auto c : html)
        {
            if (c == '<' || c == '>')
                inTag = c == '<';
            else if (! inTag)
                text += c;
        }

        return text.replace (juce::CharPointer_UTF8 ("\xe2\x88\x92"), "-").trim();   // the minus sign
    }

    // Only a bare "<table>" or "<tr>" is recognised, not one with attributes. Tables are taken in
    // document order, and the last header row of a table wins.
    std::vector<ManualTable> readTables (const juce::String& html)
    {
        std::vector<ManualTable> tables;

        for (auto rest = html; rest.contains ("<table>"); rest = rest.fromFirstOccurrenceOf ("</table>", false, false))
        {
            ManualTable table;
            auto rows = rest.fromFirstOccurrenceOf ("<table>", false, false).upToFirstOccurrenceOf ("</table>", false, false);

            for (; rows.contains ("<tr>"); rows = rows.fromFirstOccurrenceOf ("</tr>", false, false))
            {
                const auto row = rows.fromFirstOccurrenceOf ("<tr>", false, false).upToFirstOccurrenceOf ("</tr>", false, false);
                juce::StringArray cells;
                // Each <th is turned into <td, and a \x01 marker is put before every <td, so
                // splitting on the marker gives one piece per cell. The empty piece before the
                // first cell is removed below.
                cells.addTokens (row.replace ("<th", "<td").replace ("<td", "\x01<td"), "\x01", "");
                cells.removeEmptyStrings();
                for (auto& cell : cells)
                    cell = withoutTags (cell);

                if (row.contains ("<th"))
                    table.header = cells;
                else
                    table.rows.push_back (cells);
            }

            tables.push_back (table);
        }

        return tables;
    }

    // Runs of digits and dots become numbers, and a minus counts only at the start of a run. For
    // example, "20-200 Hz" gives 20 and 200, while "-12" gives -12.
    std::vector<double> numbersIn (const juce::String& text)
    {
        std::vector<double> numbers;
        juce::String number;

        // The appended space ends the last run, so a number at the very end of the text is not
        // lost.
        for (auto c : text + " ")
        {
            if (juce::CharacterFunctions::isDigit (c) || c == '.' || (c == '-' && number.isEmpty()))
                number += c;
            else if (number.isNotEmpty())
            {
                // A lone minus, as in "- 3", is not taken as a number.
                if (number != "-")
                    numbers.push_back (number.getDoubleValue());
                number.clear();
            }
        }

        return numbers;
    }

    std::map<juce::String, double> presetValues (const juce::File& file)
    {
        std::map<juce::String, double> values;

        // A missing or unparsable file, or one without ParameterSettings, gives an empty map,
        // which the size checks in the test then catch.
        if (const auto xml = juce::XmlDocument::parse (file))
            if (const auto* settings = xml->getChildByName ("ParameterSettings"))
                for (const auto* parameter : settings->getChildWithTagNameIterator ("Parameter"))
                    values[parameter->getStringAttribute ("name")] = parameter->getDoubleAttribute ("value");

        return values;
    }
}

// The manual gives each control two values: the one a new instance starts with
// (the "Default hall" program) and the one the "Reset" program sets. It once
// gave the Reset values alone, as "Default", though a new instance starts elsewhere.
TEST (ShippedFiles, TheManualGivesEachControlsValueInANewInstanceAndAfterReset)
{
    const auto source = findSourceFolder();
    ASSERT_NE (source, juce::File());
    const auto tables = readTables (source.getChildFile ("resources/help/SolvarentSurround_en/solvarentsurround.html")
                                        .loadFileAsString());
    const auto newInstance = presetValues (source.getChildFile ("resources/presets/Default hall.xml"));
    const auto reset = presetValues (source.getChildFile ("resources/presets/Reset.xml"));
    // Both programs must name all 26 parameters, so each lookup with at() below can find its
    // parameter.
    ASSERT_EQ (newInstance.size(), 26u);
    ASSERT_EQ (reset.size(), 26u);

    // When a control has several parameters, its cell must show their numbers in the same order as
    // the list.
    struct Control { const char* label; std::vector<const char*> parameters; };
    const Control controls[] = {
        { "Dry level (dB)", { "DryLevel" } },
        { "Reverb level (dB)", { "ReverbLevel" } },
        { "ER level (dB)", { "ERLevel" } },
        { "Reverb time (s)", { "ReverbTime" } },
        { "Room size (%)", { "RoomSize" } },
        { "Pre-delay (ms)", { "PreDelay" } },
        { "Stereo spread (%)", { "StereoSpread" } },
        { "Modulation rate (Hz)", { "ModulationRate" } },
        { "Modulation depth (%)", { "ModulationDepth" } },
        { "Low boost (%)", { "LowBoost" } },
        { "Crossover frequency (Hz)", { "CrossOverFreq" } },
        { "Cut-off frequency (Hz)", { "CutOffFreq" } },
        { "High pass", { "PostHPCutOff", "PostHPSlope" } },
        { "Low shelf", { "PostLSCutOff", "PostLSGain", "PostLSSlope" } },
        { "High shelf", { "PostHSCutOff", "PostHSGain", "PostHSSlope" } },
        { "Low pass", { "PostLPCutOff", "PostLPSlope" } },
    };

    for (const auto& control : controls)
    {
        SCOPED_TRACE (control.label);
        int found = 0;

        for (const auto& table : tables)
        {
            for (const auto& row : table.rows)
            {
                // StringArray::contains compares whole cells, so the label must be a cell's entire
                // text, not just part of one.
                if (! row.contains (control.label))
                    continue;

                ++found;
                // Columns are found by their header text in each table, so tables may order their
                // columns differently.
                const int newColumn = table.header.indexOf ("New instance");
                const int resetColumn = table.header.indexOf ("Reset");
                ASSERT_GE (newColumn, 0);
                ASSERT_GE (resetColumn, 0);

                // The same row is checked against the new-instance program and the Reset program,
                // each in its own column.
                for (const auto& [column, values] : { std::make_pair (newColumn, &newInstance), std::make_pair (resetColumn, &reset) })
                {
                    const auto shown = numbersIn (row[column]);
                    // The number count must match, so a unit or value missing from a cell is
                    // caught before the values are compared.
                    ASSERT_EQ (shown.size(), control.parameters.size()) << row[column];

                    // The tolerance is one ten-thousandth of the shown value plus 1e-6. For
                    // example, 20000 allows about ±2, and 0 allows 1e-6.
                    for (size_t i = 0; i < shown.size(); ++i)
                        EXPECT_NEAR (shown[i], values->at (control.parameters[i]), 1.0e-4 * std::abs (shown[i]) + 1.0e-6)
                            << table.header[column] << ": " << control.parameters[i];
                }
            }
        }

        // Each label must fill exactly one row across all tables. A control that is missing, or
        // documented twice, fails.
        EXPECT_EQ (found, 1);
    }
}

// The framework takes the user's configuration folder from ~/.config/user-dirs.dirs,
// not from XDG_CONFIG_HOME: the settings file and the user presets stay in
// ~/.config, where existing users have them, whatever the variable says.
TEST (ProcessorFiles, TheUsersFilesStayInHomeConfigWhateverXdgConfigHomeSays)
{
    TempFolder home, elsewhere;
    // The saved pair records whether the variable was set at all, so an unset variable is removed
    // again rather than set to empty.
    const auto saveVariable = [] (const char* name)
    {
        const char* value = std::getenv (name);
        return std::make_pair (value != nullptr, juce::String (value != nullptr ? value : ""));
    };
    const auto restoreVariable = [] (const char* name, const std::pair<bool, juce::String>& saved)
    {
        if (saved.first)
            ::setenv (name, saved.second.toRawUTF8(), 1);
        else
            ::unsetenv (name);
    };
    const auto savedHome = saveVariable ("HOME");
    const auto savedConfig = saveVariable ("XDG_CONFIG_HOME");
    ::setenv ("HOME", home.folder.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", elsewhere.folder.getFullPathName().toRawUTF8(), 1);

    {
        FakeProduct product;
        ASSERT_NE (product.processor->propertiesFile, nullptr);
        product.processor->propertiesFile->setValue ("ThemeId", 1);
        // Both paths sit under HOME/.config even though XDG_CONFIG_HOME points elsewhere.
        EXPECT_EQ (product.processor->propertiesFile->getFile(), home.file (".config/Zarn Digital/SolvarentSurround1.prop"));
        EXPECT_EQ (product.processor->userPresetFolder, home.file (".config/Zarn Digital/Solvarent Surround/Presets"));
    }

    EXPECT_TRUE (home.file (".config/Zarn Digital/SolvarentSurround1.prop").existsAsFile());
    // Nothing at all may be created in the folder that XDG_CONFIG_HOME names.
    EXPECT_EQ (elsewhere.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    restoreVariable ("HOME", savedHome);
    restoreVariable ("XDG_CONFIG_HOME", savedConfig);
}

TEST (ShippedFiles, EveryTranslationCoversTheFrameworkTextsOfTheStandaloneWindowAndItsDialogs)
{
    // What the Standalone shows of the framework's own, each passed through the
    // translation (its window, audio settings and file dialogs).
    const char* const texts[] = {
        // The window: its button, menu, feedback bar and state files.
        "Options", "Audio/MIDI Settings...", "Save current state...", "Load a saved state...", "Reset to default state",
        "Audio input is muted to avoid feedback loop", "Settings...", "Save current state", "Load a saved state",
        "Error whilst saving", "Couldn't write to the specified file!", "Error whilst loading",
        "Couldn't read from the specified file!", "OK",
        // The audio settings.
        "Audio/MIDI Settings", "Feedback Loop:", "Mute audio input", "Audio device type:", "Output:", "Input:", "Device:",
        "Test", "Plays a test tone", "Control Panel", "Opens the device's own control panel", "Reset Device",
        "Resets the audio interface - sometimes needed after changing a device's properties in its custom control panel",
        "Sample rate:", "Audio buffer size:", "samples", "Active output channels:", "Active input channels:",
        "(no audio output channels found)", "(no audio input channels found)", "none",
        "Error when trying to open audio device!", "Active MIDI inputs:", "No MIDI inputs available", "MIDI Output:",
        // The file dialogs (also the window's preset files).
        "Open", "Save", "Cancel", "file:", "New Folder", "Create Folder", "Please enter the name for the folder",
        "Couldn't create the folder!", "Go up to parent directory", "Home folder", "Desktop", "Documents", "Music",
        "Pictures", "File already exists", "There's already a file called: FLNM", "Are you sure you want to overwrite it?",
        "Overwrite",
    };

    const auto source = findSourceFolder();
    ASSERT_NE (source, juce::File());
    // Only .loc files directly in the translations folder are checked; subfolders are not
    // searched.
    const auto files = source.getChildFile ("resources/translations").findChildFiles (juce::File::findFiles, false, "*.loc");
    ASSERT_FALSE (files.isEmpty());

    for (const auto& file : files)
    {
        const juce::LocalisedStrings strings (file.loadFileAsString(), false);

        // Only that each text has a key is checked, case included, since keys are matched by case.
        // What it translates to is not checked.
        for (const char* text : texts)
            EXPECT_TRUE (strings.getMappings().containsKey (text)) << file.getFileName() << ": \"" << text << "\"";
    }
}
