// Preset folders, the preset tree, programs, preset import and export, over the fake engine.

#include "StateTestSupport.h"

#include "PresetFile.h"

#include <random>
#include <thread>

namespace
{
    // Fixture giving each test an empty temporary folder, a processor over the fake engine, and
    // counters of bulk-change and host notifications. Tests write their preset files first and
    // only then call useFolders, which hands both folders to the processor.
    class PresetTest : public ::testing::Test
    {
    protected:
        // Both counters are registered before the test body runs, so every notification the test
        // causes is counted. The cast selects the addListener overload for
        // juce::AudioProcessorListener.
        void SetUp() override
        {
            product.processor->addListener (&listener);
            product.processor->addListener (static_cast<juce::AudioProcessorListener*> (&host));
        }

        // Unregisters both counters while they and the processor are still alive; the members are
        // destroyed only after TearDown returns.
        void TearDown() override
        {
            product.processor->removeListener (&listener);
            product.processor->removeListener (static_cast<juce::AudioProcessorListener*> (&host));
        }

        // Points the processor at the Factory and User subfolders. The tests expect the tree and
        // the program numbers to reflect the files present at this call, and to see later files
        // only after updatePresetTree.
        void useFolders() { product.processor->setPresetFolders (factory(), user()); }

        juce::File factory() const { return folders.file ("Factory"); }
        juce::File user() const { return folders.file ("User"); }

        /** (name, index) of every "Preset" child of a tree node, in tree order. */
        static std::vector<std::pair<juce::String, int>> presetsOf (const juce::ValueTree& node)
        {
            std::vector<std::pair<juce::String, int>> result;

            for (const auto& child : node)
                if (child.hasType ("Preset"))
                    result.push_back ({ child["Name"].toString(), (int) child["Index"] });

            return result;
        }

        // Names of the "PresetFolder" children of a tree node, in tree order. Presets and other
        // children are skipped.
        static std::vector<juce::String> foldersOf (const juce::ValueTree& node)
        {
            std::vector<juce::String> result;

            for (const auto& child : node)
                if (child.hasType ("PresetFolder"))
                    result.push_back (child["Name"].toString());

            return result;
        }

        // Declared before product, so it is destroyed after the processor and the folders exist
        // for the processor's whole life.
        TempFolder folders;
        FakeProduct product;
        BulkChangeCounter listener;
        HostMessageCounter host;
    };

    using Values = std::vector<std::pair<int, juce::String>>;
}

TEST_F (PresetTest, TheTreeListsSortedSubFoldersBeforeTheFolderOwnPresetsAndNumbersThemStably)
{
    writePresetFile (factory().getChildFile ("b preset.xml"), {});
    writePresetFile (factory().getChildFile ("Reset.xml"), {});
    writePresetFile (factory().getChildFile ("Default hall.xml"), {});
    writePresetFile (factory().getChildFile ("Halls/Large.xml"), {});
    writePresetFile (factory().getChildFile ("Halls/deep/Nested.xml"), {});   // only one level is scanned
    writePresetFile (factory().getChildFile ("a rooms/Small.xml"), {});
    writePresetFile (factory().getChildFile ("Halls/notes.txt"), {});
    writePresetFile (factory().getChildFile (".hidden.xml"), {});
    // An empty folder still appears in the tree, with no children.
    factory().getChildFile ("Empty").createDirectory();
    factory().getChildFile ("folder.xml").createDirectory();               // a folder, not a preset
    writePresetFile (user().getChildFile ("mine.xml"), {});

    useFolders();
    auto& p = *product.processor;

    // The tree's top level holds one node per folder, factory first and user second.
    ASSERT_EQ (p.presetTree.getNumChildren(), 2);
    const auto factoryNode = p.presetTree.getChild (0);
    const auto userNode = p.presetTree.getChild (1);
    EXPECT_EQ (factoryNode["Name"].toString(), "Factory presets");
    EXPECT_EQ (userNode["Name"].toString(), "User presets");

    // Case-insensitive name order; the folder's own files are numbered first.
    using Presets = std::vector<std::pair<juce::String, int>>;
    EXPECT_EQ (foldersOf (factoryNode), (std::vector<juce::String> { "a rooms", "Empty", "folder", "Halls" }));
    // Sorted without regard to case, the factory's own files take 0 to 2: "b preset", "Default
    // hall", "Reset". Numbering then continues through the subfolders in order, so "a rooms" gives
    // Small 3 and Halls gives Large 4, then the user folder gives mine 5. Nested, hidden and
    // non-XML files take no number.
    EXPECT_EQ (presetsOf (factoryNode), (Presets { { "b preset", 0 }, { "Default hall", 1 }, { "Reset", 2 } }));
    EXPECT_EQ (presetsOf (factoryNode.getChild (0)), (Presets { { "Small", 3 } }));
    EXPECT_EQ (factoryNode.getChild (1).getNumChildren(), 0);
    EXPECT_EQ (factoryNode.getChild (2).getNumChildren(), 0);
    EXPECT_EQ (presetsOf (factoryNode.getChild (3)), (Presets { { "Large", 4 } }));
    EXPECT_EQ (presetsOf (userNode), (Presets { { "mine", 5 } }));

    // Six programs, exactly the numbered presets.
    EXPECT_EQ (p.getNumPrograms(), 6);
    EXPECT_EQ (p.getProgramName (4), "Large");
    // An index past the end or below zero gives an empty name.
    EXPECT_EQ (p.getProgramName (6), "");
    EXPECT_EQ (p.getProgramName (-1), "");

    // The "Reset" program is current after set-up, and nothing was loaded.
    EXPECT_EQ (p.getCurrentProgram(), 2);
    EXPECT_EQ (p.getCurrentPresetName(), "Reset");
}

TEST_F (PresetTest, ARescanKeepsProgramNumbersAndTheHostCountAndAppendsNewFiles)
{
    writePresetFile (factory().getChildFile ("Reset.xml"), {});
    writePresetFile (user().getChildFile ("m.xml"), { { 2, "3" } });
    useFolders();
    auto& p = *product.processor;
    // Reset is 0 and m is 1.
    ASSERT_EQ (p.getNumPrograms(), 2);

    // A preset saved by the user sorts before the existing one but takes a new number.
    writePresetFile (user().getChildFile ("a.xml"), { { 2, "7" } });
    // a.xml sorts first in the user folder, yet the existing numbers stay: m keeps 1 and a takes
    // 2, the next free number.
    p.updatePresetTree();

    // The count reported to the host stays 2, so program 2 lies beyond getNumPrograms and is
    // reached only through the tree.
    EXPECT_EQ (p.getNumPrograms(), 2);
    EXPECT_EQ (p.getProgramName (1), "m");
    EXPECT_EQ (presetsOf (p.presetTree.getChild (1)),
               (std::vector<std::pair<juce::String, int>> { { "a", 2 }, { "m", 1 } }));

    p.setCurrentProgram (2);   // the editor's menu reaches it through the tree
    // Loading it sets parameter 2 to the file's 7.
    EXPECT_EQ (product.engine->values[2], 7.0f);
    EXPECT_EQ (p.getCurrentPresetName(), "a");
}

// A file that cannot be read as a preset is no program: listed, choosing it
// would change nothing. The tree says which files and why, for the window.
TEST_F (PresetTest, UnreadablePresetFilesTakeNoProgramNumberAndTheTreeSaysWhy)
{
    // Forty nested elements, a depth the reader is expected to refuse as "nested too deeply".
    juce::String deep;
    for (int i = 0; i < 40; ++i)
        deep << "<a>";
    for (int i = 0; i < 40; ++i)
        deep << "</a>";

    // Binary content, which the reader reports as not XML text.
    const char binary[] = { 0, 1, 2, (char) 0xff, (char) 0xfe, 0, 'x' };

    writePresetFile (factory().getChildFile ("A.xml"), { { 2, "4" } });
    user().getChildFile ("b empty.xml").create();
    user().getChildFile ("c binary.xml").replaceWithData (binary, sizeof (binary));
    user().getChildFile ("d deep.xml").replaceWithText (deep);
    // A document type declaration is refused even when the content after it is valid.
    user().getChildFile ("e doctype.xml").replaceWithText ("<!DOCTYPE Preset><Preset><ParameterSettings/></Preset>");
    writePresetFile (user().getChildFile ("f good.xml"), { { 2, "5" } });
    // A Preset root without ParameterSettings counts as unreadable.
    user().getChildFile ("g other.xml").replaceWithText ("<Preset><Other/></Preset>");
    user().getChildFile ("Sub").createDirectory();
    // Files in subfolders are checked the same way and reported under that subfolder's node.
    user().getChildFile ("Sub/h text.xml").replaceWithText ("not xml");

    useFolders();
    auto& p = *product.processor;

    using Presets = std::vector<std::pair<juce::String, int>>;
    const auto userNode = p.presetTree.getChild (1);
    EXPECT_EQ (presetsOf (p.presetTree.getChild (0)), (Presets { { "A", 0 } }));
    // Only A and "f good" take numbers, 0 and 1; none of the five bad user files does.
    EXPECT_EQ (presetsOf (userNode), (Presets { { "f good", 1 } }));
    EXPECT_EQ (p.getNumPrograms(), 2);
    EXPECT_EQ (p.getProgramName (1), "f good");

    // Collects the (name, reason) pairs of the "UnreadablePreset" children, the entries the window
    // shows for files that failed.
    auto unreadableOf = [] (const juce::ValueTree& node)
    {
        std::vector<std::pair<juce::String, juce::String>> result;
        for (const auto& child : node)
            if (child.hasType ("UnreadablePreset"))
                result.push_back ({ child["Name"].toString(), child["Reason"].toString() });
        return result;
    };

    using Unreadable = std::vector<std::pair<juce::String, juce::String>>;
    // Listed in the same sorted name order as the presets.
    EXPECT_EQ (unreadableOf (userNode), (Unreadable { { "b empty", "not XML text" },
                                                      { "c binary", "not XML text" },
                                                      { "d deep", "nested too deeply" },
                                                      { "e doctype", "declares a document type" },
                                                      { "g other", "holds no parameter settings" } }));
    EXPECT_EQ (unreadableOf (userNode.getChild (0)), (Unreadable { { "h text", "not XML text" } }));

    // Mended later: found by the next rescan as a new file, after the numbers
    // the host has seen.
    writePresetFile (user().getChildFile ("b empty.xml"), { { 2, "6" } });
    p.updatePresetTree();
    // The mended file takes number 2, after the 0 and 1 already given out, even though its name
    // sorts before "f good".
    EXPECT_EQ (presetsOf (p.presetTree.getChild (1)), (Presets { { "b empty", 2 }, { "f good", 1 } }));
    // The host's count stays 2.
    EXPECT_EQ (p.getNumPrograms(), 2);
    p.setCurrentProgram (2);
    EXPECT_EQ (product.engine->values[2], 6.0f);

    // Broken after it got its number: it keeps the number and leaves the tree,
    // and choosing it changes nothing.
    user().getChildFile ("f good.xml").replaceWithText ("<Preset><ParameterSettings><Parameter id=\"2\"");
    // Truncated XML, so the file now fails to read.
    p.updatePresetTree();
    EXPECT_EQ (presetsOf (p.presetTree.getChild (1)), (Presets { { "b empty", 2 } }));
    // The unreadable list now holds c, d, e, g and "f good", five entries; "b empty" has left it.
    EXPECT_EQ (unreadableOf (p.presetTree.getChild (1)).size(), 5u);
    // The program keeps its name although its file no longer reads.
    EXPECT_EQ (p.getProgramName (1), "f good");

    const auto before = engineValues (*product.engine);
    // Choosing the broken program leaves every engine value as it was, and the current preset name
    // stays "b empty".
    p.setCurrentProgram (1);
    EXPECT_EQ (engineValues (*product.engine), before);
    EXPECT_EQ (p.getCurrentPresetName(), "b empty");
}

TEST_F (PresetTest, ResetIsFoundWithoutRegardToCaseAndTheLastOneWins)
{
    writePresetFile (factory().getChildFile ("Reset.xml"), {});
    writePresetFile (user().getChildFile ("a.xml"), {});
    writePresetFile (user().getChildFile ("reset.xml"), {});
    useFolders();

    // Reset is 0 in the factory folder, and a is 1 and reset is 2 in the user folder. The later
    // match in numbering order wins, so program 2 is current, under its file's own spelling
    // "reset".
    EXPECT_EQ (product.processor->getCurrentProgram(), 2);
    EXPECT_EQ (product.processor->getCurrentPresetName(), "reset");
}

TEST_F (PresetTest, WithoutPresetFilesThereAreNoProgramsAndProgramCallsDoNothing)
{
    useFolders();
    auto& p = *product.processor;
    const auto before = engineValues (*product.engine);

    EXPECT_EQ (p.getNumPrograms(), 0);
    // With no programs, index 0 is out of range, and so is -1; neither call loads anything or
    // sends a notification.
    p.setCurrentProgram (0);
    p.setCurrentProgram (-1);
    p.changeProgramName (0, "x");

    EXPECT_EQ (engineValues (*product.engine), before);
    EXPECT_EQ (listener.bulk, 0);
    EXPECT_TRUE (user().isDirectory());   // created for the user's own presets
}

TEST_F (PresetTest, AProgramChangeWithin200MsOfAStateRestoreIsIgnored)
{
    writePresetFile (factory().getChildFile ("A.xml"), { { 2, "5" } });
    writePresetFile (factory().getChildFile ("B.xml"), { { 2, "6" } });
    useFolders();
    auto& p = *product.processor;

    juce::uint32 now = 100000;
    // A test clock replaces the millisecond counter, so the window can be crossed without waiting.
    p.setMillisecondCounter ([&now] { return now; });

    juce::MemoryBlock state;
    p.getStateInformation (state);
    p.setStateInformation (state.getData(), (int) state.getSize());

    // 150 ms after the restore the change is dropped: parameter 2 stays at 2 and program 0 stays
    // current.
    now += 150;
    p.setCurrentProgram (1);
    EXPECT_EQ (product.engine->values[2], 2.0f);
    EXPECT_EQ (p.getCurrentProgram(), 0);

    now += 100;   // 250 ms after the restore
    p.setCurrentProgram (1);
    EXPECT_EQ (product.engine->values[2], 6.0f);
    EXPECT_EQ (p.getCurrentProgram(), 1);

    // The unsigned difference survives the counter wrapping around. The restored
    // state was saved on program 0, which becomes current again.
    now = 0xFFFFFFF0u;
    p.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (p.getCurrentProgram(), 0);
    now = 0x00000010u;   // 32 ms later
    p.setCurrentProgram (1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    // 0x100 minus 0xFFFFFFF0 wraps to 0x110, which is 272 ms and past the window, so program 1
    // loads.
    now = 0x00000100u;
    p.setCurrentProgram (1);
    EXPECT_EQ (p.getCurrentProgram(), 1);
}

// "Next preset" steps from the program whose settings are in place, whichever
// way they arrived: a host restoring a session, undo, redo or A/B.
TEST_F (PresetTest, TheCurrentProgramFollowsTheRestoredPreset)
{
    writePresetFile (factory().getChildFile ("A.xml"), { { 2, "5" } });
    writePresetFile (factory().getChildFile ("B.xml"), { { 2, "6" } });
    writePresetFile (factory().getChildFile ("C.xml"), { { 2, "7" } });
    useFolders();
    auto& p = *product.processor;
    juce::uint32 now = 100000;
    p.setMillisecondCounter ([&now] { return now; });

    p.setCurrentProgram (1);
    product.engine->values[2] = 5.5f;   // an edit after choosing the program
    juce::MemoryBlock savedOnB;
    p.getStateInformation (savedOnB);

    p.setCurrentProgram (2);
    ASSERT_EQ (p.getCurrentProgram(), 2);
    // Restoring the state saved on B makes B current again and brings back the edited 5.5, not the
    // 6 in B's file.
    p.setStateInformation (savedOnB.getData(), (int) savedOnB.getSize());
    EXPECT_EQ (p.getCurrentProgram(), 1);
    EXPECT_EQ (p.getCurrentPresetName(), "B");
    EXPECT_EQ (product.engine->values[2], 5.5f);

    // Snapshots carry their preset too.
    now += 1000;
    p.addUndoState();   // on B
    p.setCurrentProgram (0);
    // Undo returns to the snapshot taken on B, so B becomes current; redo then returns to program
    // 0.
    p.undo();
    EXPECT_EQ (p.getCurrentProgram(), 1);
    p.redo();
    EXPECT_EQ (p.getCurrentProgram(), 0);

    // A state whose preset is no program (an exported file) leaves the number alone.
    ASSERT_TRUE (p.exportToPresetFile (folders.file ("Mine.xml")));
    juce::MemoryBlock savedOnMine;
    p.getStateInformation (savedOnMine);
    // Keeps the next program change clear of the window again.
    now += 1000;
    p.setCurrentProgram (2);
    // The restored state names "Mine", which matches no program, so the name changes while program
    // 2 stays current.
    p.setStateInformation (savedOnMine.getData(), (int) savedOnMine.getSize());
    EXPECT_EQ (p.getCurrentPresetName(), "Mine");
    EXPECT_EQ (p.getCurrentProgram(), 2);
}

TEST_F (PresetTest, AProgramChangeLoadsThePresetNotifiesTwiceAndTellsTheHostEveryValue)
{
    writePresetFile (factory().getChildFile ("Hall.xml"), { { 2, "4.5" }, { 12, "3" } });
    useFolders();
    auto& p = *product.processor;
    // Counted from here, so only the rebuilds the program change causes are compared.
    const int effectuations = product.engine->effectuateCalls;

    p.setCurrentProgram (0);

    EXPECT_EQ (product.engine->values[2], 4.5f);
    EXPECT_EQ (product.engine->values[12], 3.0f);
    // Exactly one rebuild for the whole preset, and no parameter write arrives while it runs.
    EXPECT_EQ (product.engine->effectuateCalls, effectuations + 1);
    EXPECT_EQ (product.engine->effectuatingWrites, 0);
    EXPECT_EQ (listener.bulk, 2);
    // One host message for each of the 26 parameters, not just for the two the file sets.
    EXPECT_EQ ((int) host.indices.size(), 26);
    EXPECT_EQ (p.getCurrentPresetName(), "Hall");
}

TEST_F (PresetTest, AProgramChosenOnAHostThreadLeavesItsRebuildToTheRebuildWorker)
{
    // A VST3 host sets the program parameter on its own thread, which waited
    // for the rebuild (tens of milliseconds, far more at high sample rates).
    writePresetFile (factory().getChildFile ("Hall.xml"), { { 2, "4.5" }, { 12, "3" } });
    useFolders();
    auto& p = *product.processor;
    const int effectuations = product.engine->effectuateCalls;
    // Recorded inside the thread, so the rebuild's thread can be compared with it.
    std::thread::id hostThreadId;

    std::thread hostThread ([&]
    {
        hostThreadId = std::this_thread::get_id();
        p.setCurrentProgram (0);
    });
    hostThread.join();

    // The values arrive at once, and the host hears of them.
    EXPECT_EQ (product.engine->values[2], 4.5f);
    EXPECT_EQ (product.engine->values[12], 3.0f);
    EXPECT_EQ ((int) host.indices.size(), 26);
    EXPECT_EQ (p.getCurrentPresetName(), "Hall");

    // The rebuild runs later, on a thread other than the host's, and leaves nothing pending.
    ASSERT_TRUE (eventually ([&] { return product.engine->effectuateCalls > effectuations; }));
    EXPECT_NE (product.engine->lastEffectuateThread.load(), hostThreadId);
    EXPECT_FALSE (p.hasPendingParameterChanges());

    // An offline render's thread completes them itself, before its blocks.
    p.setNonRealtime (true);
    const int beforeOffline = product.engine->effectuateCalls;
    std::thread renderThread ([&] { p.setCurrentProgram (0); });
    renderThread.join();
    // In non-realtime mode the rebuild is finished by the time setCurrentProgram returns on the
    // render thread, so exactly one more rebuild is counted right after the join.
    EXPECT_EQ (product.engine->effectuateCalls, beforeOffline + 1);
    EXPECT_FALSE (p.hasPendingParameterChanges());
    p.setNonRealtime (false);
}

TEST_F (PresetTest, ImportStartsFromTheDefaultsAndKeepsIgnoredParameters)
{
    auto& p = *product.processor;

    // Every parameter starts at its maximum, so any value the import leaves alone differs visibly
    // from the defaults.
    for (int i = 0; i < 26; ++i)
        product.engine->setParameterValue (i, FakeReverbEngine::row (i).max, false);

    // Parameters 0, 1 and 23 are to be left as they are when a preset loads.
    p.setPresetParametersToIgnore ({ 0, 1, 23 });
    const auto file = writePresetFile (folders.file ("Only time.xml"),
                                       { { 2, "7.5" }, { 0, "-30" }, { 99, "1" }, { 3, "150" } });

    // In the file, id 99 matches no parameter and id 0 is ignored; only 2 and 3 are loaded.
    ASSERT_TRUE (p.importFromPresetFile (file));

    EXPECT_EQ (product.engine->values[2], 7.5f);
    EXPECT_EQ (product.engine->values[3], 150.0f);   // read after the unknown id
    EXPECT_EQ (product.engine->values[0], 18.0f);    // ignored: kept
    EXPECT_EQ (product.engine->values[1], 18.0f);
    EXPECT_EQ (product.engine->values[23], 1.0f);

    // Parameters the file does not name go back to their defaults rather than keeping the maxima.
    for (int i : { 4, 5, 6, 7, 12, 22, 24, 25 })
        EXPECT_EQ (product.engine->values[i], FakeReverbEngine::row (i).defaultValue) << i;

    EXPECT_EQ (p.getCurrentPresetName(), "Only time");
    // One bulk notification for an import, against two for a program change.
    EXPECT_EQ (listener.bulk, 1);
    EXPECT_EQ ((int) host.indices.size(), 26);   // the defaults too: the host's view stays current
}

TEST_F (PresetTest, ElementsWithoutAValueOrWithNonFiniteValuesAreSkipped)
{
    const auto file = folders.file ("Odd.xml");
    file.replaceWithText ("<Preset><ParameterSettings>"
                          "<Parameter id=\"2\"/>"
                          "<Parameter id=\"3\" value=\"nan\"/>"
                          "<Parameter id=\"4\" value=\"inf\"/>"
                          "<Parameter id=\"5\" value=\"3000\"/>"
                          "</ParameterSettings></Preset>");

    // Set away from the default, so that resetting parameter 2 can be seen.
    product.engine->setParameterValue (2, 9.0f, false);
    ASSERT_TRUE (product.processor->importFromPresetFile (file));

    EXPECT_EQ (product.engine->values[2], 2.0f);   // reset to the default, not to 0
    // nan and inf are skipped, which leaves parameters 3 and 4 at their defaults of 100 and 250;
    // 3000 is finite and is taken.
    EXPECT_EQ (product.engine->values[3], 100.0f);
    EXPECT_EQ (product.engine->values[4], 250.0f);
    EXPECT_EQ (product.engine->values[5], 3000.0f);
}

TEST_F (PresetTest, AFileThatIsNotAPresetChangesNothing)
{
    product.processor->setCurrentPresetName ("Before");
    product.engine->setParameterValue (2, 9.0f, false);
    const auto before = engineValues (*product.engine);
    const int writes = product.engine->writes;

    auto textFile = [this] (const char* name, const char* text)
    {
        const auto f = folders.file (name);
        f.replaceWithText (text);
        return f;
    };

    // Each input must be refused without side effects: a missing file, plain text, a Preset with
    // no settings, a document type whose entity names an endless device, that device itself, and a
    // folder.
    const juce::File files[] = {
        folders.file ("missing.xml"),
        textFile ("text.xml", "not xml"),
        textFile ("other.xml", "<Preset><Other/></Preset>"),
        textFile ("entity.xml", "<!DOCTYPE Preset [<!ENTITY z SYSTEM \"/dev/zero\">]>"
                                "<Preset><ParameterSettings><Parameter id=\"2\" value=\"&z;\"/></ParameterSettings></Preset>"),
        juce::File ("/dev/zero"),
        folders.folder,
    };

    for (const auto& f : files)
    {
        EXPECT_FALSE (product.processor->importFromPresetFile (f)) << f.getFullPathName();
        EXPECT_EQ (engineValues (*product.engine), before);
        EXPECT_EQ (product.engine->writes, writes);
        EXPECT_EQ (product.processor->getCurrentPresetName(), "Before");
        EXPECT_EQ (listener.bulk, 0);
        EXPECT_EQ (host.count, 0);
    }
}

TEST_F (PresetTest, ExportThenImportGivesBitIdenticalValues)
{
    // A fixed seed, so every run draws the same 20 sets of values.
    std::mt19937 random (42);

    for (int trial = 0; trial < 20; ++trial)
    {
        std::array<float, 26> values {};

        for (int i = 0; i < 26; ++i)
        {
            const auto& row = FakeReverbEngine::row (i);
            // Each value is drawn within its own parameter's range.
            values[(size_t) i] = std::uniform_real_distribution<float> (row.min, row.max) (random);
            product.engine->setParameterValue (i, values[(size_t) i], false);
        }

        const auto file = folders.file ("Export " + juce::String (trial) + ".xml");
        ASSERT_TRUE (product.processor->exportToPresetFile (file));
        // Exporting renames the current preset to the file name without its extension.
        EXPECT_EQ (product.processor->getCurrentPresetName(), "Export " + juce::String (trial));

        // Back to the defaults, so that equality afterwards proves the import restored every
        // value.
        for (int i = 0; i < 26; ++i)
            product.engine->setParameterValue (i, FakeReverbEngine::row (i).defaultValue, false);

        ASSERT_TRUE (product.processor->importFromPresetFile (file));
        // Exact float equality: the text written must read back to the same bits.
        EXPECT_EQ (engineValues (*product.engine), values);
    }
}

TEST_F (PresetTest, ExportWritesEveryParameterWithItsNameAndUnit)
{
    const auto file = folders.file ("All.xml");
    ASSERT_TRUE (product.processor->exportToPresetFile (file));

    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    const auto* settings = xml->getChildByName ("ParameterSettings");
    ASSERT_NE (settings, nullptr);
    // One element per parameter, 26 in all.
    ASSERT_EQ (settings->getNumChildElements(), 26);
    EXPECT_EQ (settings->getChildElement (2)->getStringAttribute ("name"), "ReverbTime");
    EXPECT_EQ (settings->getChildElement (2)->getStringAttribute ("unit"), "sec");
    // Whole values are written without a decimal point, the 2 as "2" and the -15 as "-15".
    EXPECT_EQ (settings->getChildElement (2)->getStringAttribute ("value"), "2");
    EXPECT_EQ (settings->getChildElement (1)->getStringAttribute ("value"), "-15");
}

TEST_F (PresetTest, AFailedExportLeavesTheNameAndAnyExistingFileAlone)
{
    product.processor->setCurrentPresetName ("Before");

    // A folder, a path whose parent folders do not exist, and a target beside which no temporary
    // file can be made: each export fails.
    EXPECT_FALSE (product.processor->exportToPresetFile (folders.folder));
    EXPECT_FALSE (product.processor->exportToPresetFile (folders.file ("no/such/folder/x.xml")));
    EXPECT_FALSE (product.processor->exportToPresetFile (juce::File ("/proc/self/comm")));   // no temporary file possible

    EXPECT_EQ (product.processor->getCurrentPresetName(), "Before");
    // The folder given as a target was not replaced by a file.
    EXPECT_TRUE (folders.folder.isDirectory());
}

TEST_F (PresetTest, ChangingAProgramNameLastsUntilTheNextScan)
{
    writePresetFile (factory().getChildFile ("One.xml"), {});
    useFolders();
    auto& p = *product.processor;

    p.changeProgramName (0, "Renamed");
    EXPECT_EQ (p.getProgramName (0), "Renamed");
    // A rescan takes the names from the files again, so the rename is gone.
    p.updatePresetTree();
    EXPECT_EQ (p.getProgramName (0), "One");
}

TEST (FactoryBank, EveryFactoryPresetNamesEveryParameterWithinItsRange)
{
    // Looks for the source tree above the test program; this test needs the shipped presets.
    const auto source = findSourceFolder();
    ASSERT_NE (source, juce::File()) << "resources/presets not found above the test program";

    const auto presets = source.getChildFile ("resources/presets").findChildFiles (juce::File::findFiles, true, "*.xml");
    // The search is recursive, and at least 30 presets are expected.
    EXPECT_GE (presets.size(), 30);

    for (const auto& file : presets)
    {
        std::vector<PresetFile::Entry> entries;
        ASSERT_EQ (PresetFile::read (file, entries), PresetFile::Status::ok) << file.getFullPathName();
        // Every shipped preset sets all 26 parameters, with ids 0 to 25 in order, each within the
        // fake engine's range for it.
        ASSERT_EQ (entries.size(), 26u) << file.getFullPathName();

        for (int i = 0; i < 26; ++i)
        {
            const auto& row = FakeReverbEngine::row (i);
            EXPECT_EQ (entries[(size_t) i].id, i) << file.getFullPathName();
            EXPECT_GE (entries[(size_t) i].value, row.min) << file.getFullPathName() << " " << row.name;
            EXPECT_LE (entries[(size_t) i].value, row.max) << file.getFullPathName() << " " << row.name;
        }
    }

    // Reset.xml must equal the defaults exactly.
    std::vector<PresetFile::Entry> reset;
    ASSERT_EQ (PresetFile::read (source.getChildFile ("resources/presets/Reset.xml"), reset), PresetFile::Status::ok);

    for (int i = 0; i < 26; ++i)
        EXPECT_EQ (reset[(size_t) i].value, FakeReverbEngine::row (i).defaultValue) << FakeReverbEngine::row (i).name;

    // The file that the next test loads must ship.
    EXPECT_TRUE (source.getChildFile ("resources/presets/Default hall.xml").existsAsFile());
}

TEST (FactoryBank, TheProductStartsOnDefaultHallLoadedFromTheFactoryFolder)
{
    const auto source = findSourceFolder();
    ASSERT_NE (source, juce::File());
    TempFolder user;

    FakeProduct product;
    // Points the processor at the shipped bank and at an empty user folder.
    product.processor->setPresetFolders (source.getChildFile ("resources/presets"), user.folder);

    int defaultHall = -1;

    // Searched by name because its number depends on the bank's sort order; if several programs
    // match, the last one wins.
    for (int i = 0; i < product.processor->getNumPrograms(); ++i)
        if (product.processor->getProgramName (i) == "Default hall")
            defaultHall = i;

    ASSERT_GE (defaultHall, 0);
    // After set-up the current preset is Reset, as it is with the test folders.
    EXPECT_EQ (product.processor->getCurrentPresetName(), "Reset");

    product.processor->setCurrentProgram (defaultHall);
    EXPECT_EQ (product.processor->getCurrentPresetName(), "Default hall");
    // Loading it moves parameter 2 off its default.
    EXPECT_NE (product.engine->values[2], FakeReverbEngine::row (2).defaultValue);
}
