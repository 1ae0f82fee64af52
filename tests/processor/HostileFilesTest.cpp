// Preset and settings files made to take the host down: nesting deep enough to
// overflow the stack of the framework's recursive XML parser, constructs that
// would make the parser walk a text differently from the depth check, damaged
// settings files that pile up, and settings files too big to read quickly.

#include "StateTestSupport.h"

#include "PresetFile.h"

#include <cstdlib>
#include <functional>
#include <pthread.h>

namespace
{
    using Status = PresetFile::Status;

    juce::String repeated (const char* piece, int times) { return juce::String::repeatedString (piece, times); }

    /** `levels` elements nested inside the settings element of a preset. */
    juce::String nestedPreset (int levels, bool closed = true)
    {
        return "<?xml version=\"1.0\"?><Preset><ParameterSettings><Parameter id=\"2\" value=\"5\"/>"
             + repeated ("<a x=\"1\">", levels) + (closed ? repeated ("</a>", levels) + "</ParameterSettings></Preset>" : "");
    }

    /** Runs `work` on a thread with a small stack, as some hosts give their scanning and
        loading threads (512 kB: a few thousand levels of the framework's parser). */
    void runOnSmallStack (std::function<void()> work)
    {
        pthread_attr_t attributes;
        pthread_attr_init (&attributes);
        pthread_attr_setstacksize (&attributes, 512 * 1024);
        pthread_t thread;
        ASSERT_EQ (pthread_create (&thread, &attributes, [] (void* w) -> void*
                                   {
                                       (*static_cast<std::function<void()>*> (w))();
                                       return nullptr;
                                   }, &work), 0);
        pthread_join (thread, nullptr);
        pthread_attr_destroy (&attributes);
    }

    /** HOME pointed at a fresh folder while alive, so the processor's settings file lives there. */
    struct ScratchHome
    {
        ScratchHome()
        {
            const char* previous = std::getenv ("HOME");
            saved = previous != nullptr ? previous : "";
            ::setenv ("HOME", home.folder.getFullPathName().toRawUTF8(), 1);
            settings.getParentDirectory().createDirectory();
        }

        ~ScratchHome()
        {
            if (saved.isNotEmpty())
                ::setenv ("HOME", saved.toRawUTF8(), 1);
        }

        juce::File setAside (const juce::String& suffix) const
        {
            return settings.getSiblingFile ("SolvarentSurround1.prop.damaged" + suffix);
        }

        TempFolder home;
        juce::String saved;
        juce::File settings = home.file (".config/Zarn Digital/SolvarentSurround1.prop");
    };

    /** Writes the text as it stands (no line-end conversion). */
    void write (const juce::File& file, const juce::String& text)
    {
        ASSERT_TRUE (file.replaceWithText (text, false, false, "\n"));
    }

    juce::String settingsText (const juce::String& values)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n" + values + "</PROPERTIES>\n";
    }
}

TEST (HostileFiles, DeeplyNestedPresetsAreRefusedBeforeTheParserCanExhaustTheStack)
{
    struct Case { const char* what; juce::String text; Status status; };
    const Case cases[] = {
        { "3,000 levels", nestedPreset (3000), Status::tooDeeplyNested },
        { "45,000 levels", nestedPreset (45000), Status::tooDeeplyNested },
        { "60,000 unclosed tags", repeated ("<a>", 60000), Status::tooDeeplyNested },
        { "deepest allowed", nestedPreset (PresetFile::maxNestingDepth - 2), Status::ok },
        { "one level too deep", nestedPreset (PresetFile::maxNestingDepth - 1), Status::tooDeeplyNested },
        { "shallow but unclosed", nestedPreset (3, false), Status::notXml },
    };

    runOnSmallStack ([&]
    {
        for (const auto& c : cases)
        {
            std::vector<PresetFile::Entry> entries { { 5, 5.0f } };
            EXPECT_EQ (PresetFile::parse (c.text, entries), c.status) << c.what;

            if (c.status == Status::ok)
                EXPECT_EQ (entries.size(), 1u) << c.what;
            else
                EXPECT_EQ (entries[0].id, 5) << c.what;
        }
    });
}

TEST (HostileFiles, NestingIsMeasuredAsTheParserWalksTheText)
{
    const auto deep = repeated ("<b>", 5000);

    struct Case { const char* what; juce::String text; int depth; };
    const Case cases[] = {
        { "a lone root", "<Preset/>", 1 },
        { "a preset", "<?xml version=\"1.0\"?>\n<!-- made by hand -->\n<Preset><ParameterSettings><Parameter id=\"1\" value=\"2\"/>"
                      "</ParameterSettings></Preset>", 3 },
        { "tags inside a comment", "<r><!--" + deep + "--></r>", 1 },
        { "tags inside CDATA", "<r><![CDATA[" + deep + "]]></r>", 1 },
        { "markup inside attribute values", "<r a=\"<b>/>\" b='\"<c>' c=\"&lt;&#60;&#x3C;&AMP;\"><s/></r>", 2 },
        { "references in text", "<r>&amp;&lt;&#12;&#x1F600;<s/></r>", 2 },
        { "whatever follows the document element", "<r/>" + deep, 1 },
        // The parser would read each of these differently from the tags that follow them
        // (or skip a close tag): the text is not plain XML and is never parsed.
        { "unknown entity whose name holds tags", "<r>&" + deep + ";</r>", -1 },
        { "unknown entity in an attribute", "<r a=\"&x\">" + repeated ("</r>", 10) + ";\">" + deep, -1 },
        { "character number without end", "<r>&#12" + deep, -1 },
        { "character number too long", "<r>&#0000000000060;</r>", -1 },
        { "attribute without value", "<r a>" + deep, -1 },
        { "unquoted attribute", "<r a=1>" + deep, -1 },
        { "unterminated attribute", "<r a=\"" + deep, -1 },
        { "stray quote in a tag", "<r \"" + deep, -1 },
        { "blank after the tag opener", "< r>" + deep, -1 },
        { "comment inside a tag", "<r <!-- > -->>" + deep, -1 },
        { "name outside ASCII", juce::String::fromUTF8 ("<r\xc3\xa9>") + deep, -1 },
        { "declaration inside content", "<r><!X>" + deep, -1 },
        { "unterminated comment", "<r><!--" + deep, -1 },
        { "close tag without end", "<r></r" + deep, -1 },
        { "close tag before any element", "</r><r/>", -1 },
        { "text before the document element", "x<r/>", -1 },
        { "nothing", "", -1 },
        { "left open", "<r><s>", -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PresetFile::getNestingDepth (c.text), c.depth) << c.what;

    EXPECT_EQ (PresetFile::getNestingDepth (deep), PresetFile::maxNestingDepth + 1)
        << "counting stops beyond the bound";
}

TEST (HostileFiles, ADeeplyNestedUserPresetFailsToLoadOnProgramSelectAndChangesNothing)
{
    TempFolder folder;
    const auto file = folder.file ("Deep.xml");
    write (file, nestedPreset (45000));

    FakeProduct product;
    const auto before = engineValues (*product.engine);
    EXPECT_FALSE (product.processor->importFromPresetFile (file));
    EXPECT_EQ (engineValues (*product.engine), before);
}

TEST (HostileFiles, ADeeplyNestedSettingsFileIsSetAsideInsteadOfParsed)
{
    ScratchHome scratch;

    const juce::String hostile[] = {
        settingsText (repeated ("<VALUE name=\"ThemeId\" val=\"1\">", 50000)),   // 50,000 levels
        settingsText (repeated ("<a>", 60000)),                                   // 60,000 unclosed tags
    };

    for (const auto& text : hostile)
    {
        write (scratch.settings, text);

        {
            FakeProduct product;
            EXPECT_EQ (product.processor->propertiesFile->getFile(), scratch.settings);
            EXPECT_EQ (product.processor->propertiesFile->getIntValue ("ThemeId", 7), 7);
        }

        EXPECT_TRUE (scratch.setAside ("").loadFileAsString() == text);   // not printed: 350 kB
        scratch.setAside ("").deleteFile();
    }
}

TEST (HostileFiles, EveryDamagedSettingsFileIsKeptBesideTheOthers)
{
    ScratchHome scratch;
    const juce::String damaged[] = { "<PROPERTIES>first", "<PROPERTIES>second", "<PROPERTIES>third" };

    for (const auto& text : damaged)
    {
        write (scratch.settings, text);
        FakeProduct product;
        EXPECT_EQ (product.processor->propertiesFile->getIntValue ("ThemeId", 7), 7);
    }

    EXPECT_EQ (scratch.setAside ("").loadFileAsString(), damaged[0]);
    EXPECT_EQ (scratch.setAside ("-2").loadFileAsString(), damaged[1]);
    EXPECT_EQ (scratch.setAside ("-3").loadFileAsString(), damaged[2]);

    // Once a hundred copies are there, a damaged file stays where it is and is not used.
    for (int copy = 4; copy <= 100; ++copy)
        write (scratch.setAside ("-" + juce::String (copy)), "old");

    write (scratch.settings, "<PROPERTIES>fourth");
    {
        FakeProduct product;
        EXPECT_EQ (product.processor->propertiesFile->getFile(), juce::File());
    }
    EXPECT_EQ (scratch.settings.loadFileAsString(), "<PROPERTIES>fourth");
    EXPECT_EQ (scratch.setAside ("").loadFileAsString(), damaged[0]);
}

TEST (HostileFiles, AnOversizedSettingsFileIsSetAsideUnreadSoItCannotStallAHostsScan)
{
    ScratchHome scratch;

    // 1 MB of 30,000 keys: the framework's reader takes seconds per instance on it.
    juce::MemoryOutputStream values;

    for (int i = 0; i < 30000; ++i)
        values << "<VALUE name=\"key" << (10000 + i) << "\" val=\"1\"/>\n";

    const auto text = settingsText (values.toString() + "<VALUE name=\"ThemeId\" val=\"1\"/>\n");
    ASSERT_GT (text.getNumBytesAsUTF8(), 900000u);
    ASSERT_LE ((juce::int64) text.getNumBytesAsUTF8(), PresetFile::maxFileSize);
    write (scratch.settings, text);

    {
        FakeProduct product;
        EXPECT_EQ (product.processor->propertiesFile->getFile(), scratch.settings);
        EXPECT_EQ (product.processor->propertiesFile->getIntValue ("ThemeId", 7), 7);
    }

    EXPECT_EQ (scratch.setAside ("").getSize(), (juce::int64) text.getNumBytesAsUTF8());

    // A settings file of the editor's size is read as it stands.
    write (scratch.settings, settingsText ("<VALUE name=\"ThemeId\" val=\"1\"/>\n<VALUE name=\"LastWindowWidth\" val=\"900\"/>\n"));
    FakeProduct product;
    EXPECT_EQ (product.processor->propertiesFile->getIntValue ("ThemeId", 7), 1);
    EXPECT_EQ (product.processor->propertiesFile->getIntValue ("LastWindowWidth"), 900);
}
