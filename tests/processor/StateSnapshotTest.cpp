// Host state, undo/redo and A/B of the processor, over the fake engine.

#include "StateTestSupport.h"

#include "SettingsRecord.h"

#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <limits>
#include <random>

namespace
{
    // Every processor of this test program keeps its settings file and user presets in a
    // scratch home folder (the framework's configuration folder is ~/.config), never in
    // the user's own.
    char scratchHome[] = "/tmp/state-home-XXXXXX";

    // Runs during static initialisation, before any test builds a processor, so HOME points at a
    // fresh folder. If mkdtemp fails, HOME is left unchanged. The error_code overload of
    // remove_all keeps a failed cleanup from throwing at exit. The true result exists only so the
    // lambda has a variable to initialise.
    const bool scratchHomeFolder = []
    {
        // mkdtemp overwrites the X characters in place, so scratchHome then holds the real path
        // that setenv and the exit handler both use.
        if (::mkdtemp (scratchHome) != nullptr)
        {
            ::setenv ("HOME", scratchHome, 1);
            std::atexit ([] { std::error_code ignored; std::filesystem::remove_all (scratchHome, ignored); });
        }

        return true;
    }();

    // The same little-endian writer as in the codec test, with this product's maker and plug-in
    // codes written as plain numbers for its defaults.
    struct LE
    {
        std::vector<uint8_t> bytes;

        LE& u32 (uint32_t v)
        {
            for (int s = 0; s < 32; s += 8)
                bytes.push_back ((uint8_t) (v >> s));
            return *this;
        }

        LE& f32 (float f)
        {
            uint32_t v;
            std::memcpy (&v, &f, 4);
            return u32 (v);
        }

        // Writes the name marker as two 32-bit words, low word first; writing only the first word
        // gives a cut marker.
        LE& marker() { return u32 (0x0943473Eu).u32 (0x8704AF4Au); }

        // Appends a zero by default. text ("", true) therefore writes one lone zero byte, and
        // withZero false writes a name that has no terminator.
        LE& text (const char* s, bool withZero = true)
        {
            bytes.insert (bytes.end(), s, s + std::strlen (s));
            if (withZero)
                bytes.push_back (0);
            return *this;
        }

        LE& header (int32_t count, uint32_t magic = 0x5A41524Eu, uint32_t code = 0x5A534F4Cu)
        {
            return u32 (magic).u32 (code).u32 (0x10602).u32 ((uint32_t) count);
        }
    };

    class StateTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Factory and user presets go to subfolders of a temporary folder, so no test reads or
            // writes real preset folders.
            product.processor->setPresetFolders (presets.file ("Factory"), presets.file ("User"));
            product.processor->addListener (&listener);
            // The cast selects the AudioProcessorListener base. host counts what the processor
            // reports to the host, while listener counts bulk changes.
            product.processor->addListener (static_cast<juce::AudioProcessorListener*> (&host));
        }

        void TearDown() override
        {
            // Members are destroyed before the fixture's base, so both counters are unregistered
            // here rather than being left registered on the processor when they go away.
            product.processor->removeListener (&listener);
            product.processor->removeListener (static_cast<juce::AudioProcessorListener*> (&host));
        }

        /** Sets parameter values through the engine, as the editor does. */
        void setValues (const std::map<int, float>& values)
        {
            // One engine write per entry, in id order, as an editor edit would be made, without
            // going through the processor.
            for (const auto& [id, value] : values)
                product.engine->setParameterValue (id, value, false);
        }

        juce::MemoryBlock state()
        {
            juce::MemoryBlock block;
            product.processor->getStateInformation (block);
            return block;
        }

        // Declared before product, so the preset folder is destroyed after the processor that uses
        // it.
        TempFolder presets;
        FakeProduct product;
        BulkChangeCounter listener;
        HostMessageCounter host;
    };
}

TEST_F (StateTest, TheRecordAtTheDefaultsIsTheDocumentedBytes)
{
    // With an empty name, the name block is the marker followed by a single zero.
    product.processor->setCurrentPresetName ({});

    LE expected;
    // 26 pairs: every parameter of the fake engine, written in id order at its default value.
    expected.header (26);

    for (int i = 0; i < 26; ++i)
        expected.u32 ((uint32_t) i).f32 (FakeReverbEngine::row (i).defaultValue);

    expected.marker().text ("");

    const auto block = state();
    // 16 header bytes + 26 × 8 pair bytes (208) + 8 marker bytes + 1 zero = 233.
    ASSERT_EQ (block.getSize(), 233u);
    EXPECT_EQ (std::memcmp (block.getData(), expected.bytes.data(), 233), 0);
    // Maker code, plug-in code and version 1.6.2, byte for byte.
    EXPECT_EQ (std::memcmp (block.getData(), "NRAZLOSZ\x02\x06\x01\x00", 12), 0);
    // The final byte is the terminator of the empty name.
    EXPECT_EQ (static_cast<const uint8_t*> (block.getData())[232], 0);
    EXPECT_EQ (product.processor->getVersionCode(), 0x10602);
}

TEST_F (StateTest, StateSavedByOneInstanceRestoresEveryValueAndTheNameInAnother)
{
    std::mt19937 random (7);

    for (int i = 0; i < 26; ++i)
    {
        const auto& row = FakeReverbEngine::row (i);
        // Each value is drawn inside its row's range, so a restore has no reason to clamp it and
        // exact equality can be expected.
        product.engine->setParameterValue (i, std::uniform_real_distribution<float> (row.min, row.max) (random), false);
    }

    // A non-ASCII name checks that UTF-8 survives the save and the restore.
    product.processor->setCurrentPresetName (juce::String::fromUTF8 ("Kathedrale \xc3\xbc"));
    const auto saved = state();

    FakeProduct other;
    other.processor->setStateInformation (saved.getData(), (int) saved.getSize());

    EXPECT_EQ (engineValues (*other.engine), engineValues (*product.engine));
    EXPECT_EQ (other.processor->getCurrentPresetName(), product.processor->getCurrentPresetName());

    juce::MemoryBlock again;
    other.processor->getStateInformation (again);
    // Saving from the restored instance gives identical bytes, so nothing is lost or reordered
    // between the two instances.
    EXPECT_EQ (again, saved);
}

TEST_F (StateTest, RestoringStateEffectuatesOnceNotifiesListenersAndDoesNotEchoToTheHost)
{
    setValues ({ { 2, 5.0f } });
    const auto saved = state();
    setValues ({ { 2, 1.0f } });

    // Baselines taken after the edits, so only the restore's own calls are counted.
    const int effectuations = product.engine->effectuateCalls;
    const int effectuatingWrites = product.engine->effectuatingWrites;

    product.processor->setStateInformation (saved.getData(), (int) saved.getSize());

    EXPECT_EQ (product.engine->values[2], 5.0f);
    // A restore effectuates once for the whole record, not once per value.
    EXPECT_EQ (product.engine->effectuateCalls, effectuations + 1);
    // Values are written without effectuating each write.
    EXPECT_EQ (product.engine->effectuatingWrites, effectuatingWrites);
    EXPECT_EQ (listener.bulk, 1);
    // A restore is not reported back to the host as parameter changes.
    EXPECT_EQ (host.count, 0);
}

TEST_F (StateTest, BadRecordsAnswerFalseAndChangeNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();

    struct Case { const char* what; std::vector<uint8_t> bytes; };

    auto fifteen = LE().header (0).bytes;
    fifteen.pop_back();

    // The processor also rejects ids the engine does not know, including -1 written as unsigned,
    // and it rejects the whole record even when another pair in it is valid.
    const Case cases[] = {
        { "empty", {} },
        { "15 bytes", fifteen },
        { "wrong magic", LE().header (0, 0x5A41524Du).bytes },
        { "another plug-in's code", LE().header (0, 0x5A41524Eu, 0x5A534F4Du).bytes },
        { "N larger than the bytes", LE().header (26).u32 (2).f32 (7.0f).u32 (3).f32 (150.0f).bytes },
        { "N negative", LE().header (-3).u32 (2).f32 (7.0f).bytes },
        { "unknown id in the first pair", LE().header (2).u32 (99).f32 (1.0f).u32 (2).f32 (7.0f).marker().text ("X").bytes },
        { "unknown id in a later pair", LE().header (2).u32 (2).f32 (7.0f).u32 (99).f32 (1.0f).marker().text ("X").bytes },
        { "negative id", LE().header (1).u32 ((uint32_t) -1).f32 (1.0f).bytes },
        { "NaN value", LE().header (2).u32 (2).f32 (7.0f).u32 (3).f32 (nan).marker().text ("X").bytes },
        { "infinite value", LE().header (1).u32 (2).f32 (std::numeric_limits<float>::infinity()).bytes },
    };

    product.processor->setCurrentPresetName ("Before");
    setValues ({ { 2, 3.0f }, { 3, 120.0f } });
    const auto before = engineValues (*product.engine);
    // Counting writes as well as values shows that no pair was applied and then undone.
    const int writes = product.engine->writes;
    const int effectuations = product.engine->effectuateCalls;

    for (const auto& c : cases)
    {
        juce::MemoryInputStream stream (c.bytes.data(), c.bytes.size(), false);
        // Called directly because setStateInformation returns nothing; its effect is checked
        // afterwards.
        EXPECT_FALSE (product.processor->setParameterSettings (stream)) << c.what;

        product.processor->setStateInformation (c.bytes.data(), (int) c.bytes.size());

        EXPECT_EQ (engineValues (*product.engine), before) << c.what;
        EXPECT_EQ (product.engine->writes, writes) << c.what;
        // A rejected record effectuates nothing.
        EXPECT_EQ (product.engine->effectuateCalls, effectuations) << c.what;
        EXPECT_EQ (product.processor->getCurrentPresetName(), "Before") << c.what;
        EXPECT_EQ (listener.bulk, 0) << c.what;
        EXPECT_EQ (host.count, 0) << c.what;
    }

    // A null pointer with zero or negative size must change nothing.
    product.processor->setStateInformation (nullptr, 0);
    product.processor->setStateInformation (nullptr, -5);
    EXPECT_EQ (engineValues (*product.engine), before);
}

// The framework's restore calls answer nothing; a wrapper asks afterwards.
TEST_F (StateTest, EachRestoreReportsWhetherItWasApplied)
{
    setValues ({ { 2, 5.0f } });
    const auto saved = state();
    const auto good = std::vector<uint8_t> (static_cast<const uint8_t*> (saved.getData()),
                                            static_cast<const uint8_t*> (saved.getData()) + saved.getSize());
    // One pair and no name block, as an older version wrote.
    const auto olderVersion = LE().header (1).u32 (2).f32 (7.0f).bytes;

    struct Case { const char* what; std::vector<uint8_t> bytes; bool applied; };
    // Good and bad inputs alternate, so each answer reflects the latest restore rather than any
    // earlier one.
    const Case cases[] = {
        { "a saved state", good, true },
        { "an unknown id", LE().header (1).u32 (99).f32 (1.0f).bytes, false },
        { "an older version's record", olderVersion, true },
        { "15 bytes", std::vector<uint8_t> (good.begin(), good.begin() + 15), false },
        { "a saved state again", good, true },
        { "nothing", {}, false },
    };

    // No restore has happened yet, so the answer is false.
    EXPECT_FALSE (product.processor->wasLastStateApplied()) << "before any restore";

    for (const auto& c : cases)
    {
        // The wrapper's result must match what the processor reports afterwards.
        EXPECT_EQ (zarn::restoreProcessorState (*product.processor, c.bytes.data(), (int) c.bytes.size()), c.applied) << c.what;
        EXPECT_EQ (product.processor->wasLastStateApplied(), c.applied) << c.what;
    }

    // The current-program restore path sets the same flag.
    product.processor->setCurrentProgramStateInformation (good.data(), (int) good.size());
    EXPECT_TRUE (product.processor->wasLastStateApplied());
    product.processor->setStateInformation (nullptr, -5);
    // A negative size counts as a failed restore and clears the flag.
    EXPECT_FALSE (product.processor->wasLastStateApplied());
}

// Damage after whole, valid pairs costs at most the preset name, never the values.
TEST_F (StateTest, ARecordWithWholePairsRestoresItsValuesWhateverFollowsThem)
{
    struct Case { const char* what; std::vector<uint8_t> bytes; juce::String name; };

    const Case cases[] = {
        { "cut marker", LE().header (2).u32 (2).f32 (7.0f).u32 (3).f32 (150.0f).u32 (0x0943473Eu).bytes, "Before" },
        { "one stray byte", LE().header (2).u32 (2).f32 (7.0f).u32 (3).f32 (150.0f).text ("", true).bytes, "Before" },
        { "name without its zero", LE().header (2).u32 (2).f32 (7.0f).u32 (3).f32 (150.0f).marker().text ("Hall", false).bytes, "Hall" },
        { "name that is not UTF-8", LE().header (2).u32 (2).f32 (7.0f).u32 (3).f32 (150.0f).marker().text ("Hall \xFF").bytes,
          juce::String::fromUTF8 ("Hall \xEF\xBF\xBD") },
        { "stray bytes after the name", LE().header (2).u32 (2).f32 (7.0f).u32 (3).f32 (150.0f).marker().text ("Hall").text ("junk", false).bytes, "Hall" },
    };

    for (const auto& c : cases)
    {
        // Reset on each pass, because the previous case changed both values and the name.
        product.processor->setCurrentPresetName ("Before");
        setValues ({ { 2, 3.0f }, { 3, 120.0f } });
        const int bulk = listener.bulk;

        product.processor->setStateInformation (c.bytes.data(), (int) c.bytes.size());

        EXPECT_EQ (product.engine->values[2], 7.0f) << c.what;
        EXPECT_EQ (product.engine->values[3], 150.0f) << c.what;
        EXPECT_EQ (product.processor->getCurrentPresetName(), c.name) << c.what;
        EXPECT_EQ (listener.bulk, bulk + 1) << c.what;
    }
}

TEST_F (StateTest, RecordsOfOlderVersionsWithFewerParametersStillLoad)
{
    product.processor->setCurrentPresetName ("Kept");
    setValues ({ { 7, 80.0f } });

    // Three pairs and nothing after them, as an older version wrote.
    const auto bytes = LE().header (3).u32 (0).f32 (-6.0f).u32 (1).f32 (-20.0f).u32 (2).f32 (4.5f).bytes;
    juce::MemoryInputStream stream (bytes.data(), bytes.size(), false);

    EXPECT_TRUE (product.processor->setParameterSettings (stream));
    EXPECT_EQ (product.engine->values[0], -6.0f);
    EXPECT_EQ (product.engine->values[1], -20.0f);
    EXPECT_EQ (product.engine->values[2], 4.5f);
    // Parameter 7 is not in the record, so it keeps the value set above.
    EXPECT_EQ (product.engine->values[7], 80.0f);
    // With no name block, the current name is kept.
    EXPECT_EQ (product.processor->getCurrentPresetName(), "Kept");
    EXPECT_EQ (listener.bulk, 1);
}

TEST_F (StateTest, AHeaderWithoutPairsEffectuatesAndNotifiesButChangesNoValue)
{
    product.processor->setCurrentPresetName ("Kept");
    const auto before = engineValues (*product.engine);
    const int effectuations = product.engine->effectuateCalls;

    // Header only, with a count of zero.
    const auto bytes = LE().header (0).bytes;
    juce::MemoryInputStream stream (bytes.data(), bytes.size(), false);

    EXPECT_TRUE (product.processor->setParameterSettings (stream));
    EXPECT_EQ (engineValues (*product.engine), before);
    // Effectuated once even though no value changed.
    EXPECT_EQ (product.engine->effectuateCalls, effectuations + 1);
    EXPECT_EQ (listener.bulk, 1);
    EXPECT_EQ (product.processor->getCurrentPresetName(), "Kept");
}

TEST_F (StateTest, UndoAndRedoWalkThroughTheSnapshots)
{
    auto& p = *product.processor;

    p.undo();   // nothing to undo: nothing happens, the redo list stays empty
    EXPECT_EQ (listener.bulk, 0);
    p.redo();
    EXPECT_EQ (listener.bulk, 0);

    setValues ({ { 2, 1.0f } });
    // Snapshots the settings with value 1 before the next edit.
    p.addUndoState();
    setValues ({ { 2, 2.0f } });
    p.addUndoState();
    setValues ({ { 2, 3.0f } });

    // Returns to the latest snapshot (2) and keeps the current 3 so it can be redone.
    p.undo();
    EXPECT_EQ (product.engine->values[2], 2.0f);
    p.undo();
    EXPECT_EQ (product.engine->values[2], 1.0f);
    // No snapshot is left, so nothing changes.
    p.undo();   // list exhausted
    EXPECT_EQ (product.engine->values[2], 1.0f);

    p.redo();
    EXPECT_EQ (product.engine->values[2], 2.0f);
    p.redo();
    EXPECT_EQ (product.engine->values[2], 3.0f);
    // The redo list is exhausted.
    p.redo();
    EXPECT_EQ (product.engine->values[2], 3.0f);

    // A new edit after an undo drops what could have been redone.
    p.undo();
    EXPECT_EQ (product.engine->values[2], 2.0f);
    // A new snapshot after an undo empties the redo list, so the redo below leaves 9 in place.
    p.addUndoState();
    setValues ({ { 2, 9.0f } });
    p.redo();
    EXPECT_EQ (product.engine->values[2], 9.0f);
    // Back to the snapshot taken at value 2.
    p.undo();
    EXPECT_EQ (product.engine->values[2], 2.0f);
}

TEST_F (StateTest, UndoRestoresThePresetNameAndTellsTheHostEveryValue)
{
    auto& p = *product.processor;
    p.setCurrentPresetName ("First");
    p.addUndoState();
    p.setCurrentPresetName ("Second");
    setValues ({ { 5, 5000.0f } });

    p.undo();

    EXPECT_EQ (p.getCurrentPresetName(), "First");
    // Parameter 5 returns to the value it held when the snapshot was taken.
    EXPECT_EQ (product.engine->values[5], 12000.0f);
    EXPECT_EQ (listener.bulk, 1);
    // The host is told about all 26 parameters, not only the one that changed.
    EXPECT_EQ ((int) host.indices.size(), 26);
    // The last value sent to the host is the processor's own value as reported by getParameter.
    EXPECT_FLOAT_EQ (host.lastValues[5], p.getParameter (5));

    // Clears the counters so that the redo's messages are counted alone.
    host = {};
    p.redo();
    EXPECT_EQ (p.getCurrentPresetName(), "Second");
    EXPECT_EQ (product.engine->values[5], 5000.0f);
    EXPECT_EQ ((int) host.indices.size(), 26);
}

TEST_F (StateTest, SwitchingBetweenAAndBExchangesTheTwoSettings)
{
    auto& p = *product.processor;

    // Before any copy, switching changes nothing but makes the current settings the alternate.
    setValues ({ { 2, 4.0f } });
    // With no alternate yet, switching stores the current settings as the alternate and sends no
    // notification.
    p.switchToAlternateSettings();
    EXPECT_EQ (product.engine->values[2], 4.0f);
    EXPECT_EQ (listener.bulk, 0);

    setValues ({ { 2, 6.0f } });
    p.switchToAlternateSettings();   // loads 4, keeps 6
    EXPECT_EQ (product.engine->values[2], 4.0f);
    p.switchToAlternateSettings();
    EXPECT_EQ (product.engine->values[2], 6.0f);

    // Stores the current 6 as the alternate without switching.
    p.copyToAlternate();
    setValues ({ { 2, 8.0f } });
    host = {};
    p.switchToAlternateSettings();
    EXPECT_EQ (product.engine->values[2], 6.0f);
    // Switching reports all 26 parameters to the host.
    EXPECT_EQ ((int) host.indices.size(), 26);
    p.switchToAlternateSettings();
    EXPECT_EQ (product.engine->values[2], 8.0f);
}
