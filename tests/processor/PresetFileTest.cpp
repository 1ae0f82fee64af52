/*
 * Tests PresetFile's reading, checking and writing of XML preset files. parse turns a
 * Preset/ParameterSettings document into id/value entries and leaves the caller's entries as they
 * were on refusal. read first vets the path for a regular file of bounded size, check must give
 * the same answer as read, and write stores parameters as a document that read accepts. Each
 * refusal comes back as a Status with a describe text, and number texts must not depend on the
 * process locale. Files live in a ScratchFolder that is removed after each test.
 */
#include "processor/PresetFile.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <cstring>
#include <limits>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    using Status = PresetFile::Status;

    /** A fresh folder in the temporary directory, removed with everything in it. */
    struct ScratchFolder
    {
        // createTempFile yields an unused path in the temporary folder, and the constructor then
        // makes it a directory.
        juce::File folder = juce::File::createTempFile ("presets");

        ScratchFolder()   { folder.createDirectory(); }
        // Removes everything created inside, including the fifo and symlink made below.
        ~ScratchFolder()  { folder.deleteRecursively(); }

        // replaceWithText overwrites an existing file, which lets the check test rewrite p.xml in
        // place.
        juce::File write (const juce::String& name, const juce::String& text) const
        {
            auto f = folder.getChildFile (name);
            f.replaceWithText (text);
            return f;
        }
    };

    // Wraps parameter elements in the declaration and the Preset/ParameterSettings nesting that
    // parse requires.
    juce::String presetText (const juce::String& parameters)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset><ParameterSettings>" + parameters
             + "</ParameterSettings></Preset>\n";
    }

    // Uses EXPECT rather than ASSERT because gtest's ASSERT only works in functions returning
    // void. On failure, it returns whatever parse left in the vector.
    std::vector<PresetFile::Entry> parseOk (const juce::String& text)
    {
        std::vector<PresetFile::Entry> entries;
        EXPECT_EQ (PresetFile::parse (text, entries), Status::ok) << text;
        return entries;
    }
}

// Only id and value are read, and unit and name are ignored even when wrong. Any child element
// counts, not only Parameter, as the Other element shows.
TEST (PresetFile, ReadsParametersInDocumentOrderIgnoringUnitAndName)
{
    const auto entries = parseOk (presetText (
        "<Parameter id=\"2\" unit=\"sec\" value=\"3.5\" name=\"ReverbTime\"/>"
        "<Parameter id=\"0\" unit=\"whatever\" value=\"-15\" name=\"NotTheName\"/>"
        "<Other id=\"12\" value=\"5\"/>"));

    ASSERT_EQ (entries.size(), 3u);
    EXPECT_EQ (entries[0].id, 2);   EXPECT_EQ (entries[0].value, 3.5f);
    EXPECT_EQ (entries[1].id, 0);   EXPECT_EQ (entries[1].value, -15.0f);
    EXPECT_EQ (entries[2].id, 12);  EXPECT_EQ (entries[2].value, 5.0f);
}

// Each case sits between ids 7 and 8, so a refused element must be skipped on its own without
// ending the list. Ids must be unsigned decimal digits within int range, with surrounding blanks
// allowed. Values must be finite floats in classic notation, so 1e39 is refused: it is finite as a
// double but beyond float's maximum of about 3.4e38.
TEST (PresetFile, SkipsElementsWhoseIdOrValueIsMissingOrMalformed)
{
    struct Case { const char* attributes; bool kept; };
    const Case cases[] = {
        { "id=\"1\" value=\"0.5\"", true },
        { "id=\" 1 \" value=\" 0.5 \"", true },
        { "id=\"1\" value=\"1e2\"", true },
        { "value=\"0.5\"", false },                 // no id
        { "id=\"1\"", false },                      // no value
        { "id=\"\" value=\"0.5\"", false },
        { "id=\"-1\" value=\"0.5\"", false },
        { "id=\"+1\" value=\"0.5\"", false },
        { "id=\"1x\" value=\"0.5\"", false },
        { "id=\"1.0\" value=\"0.5\"", false },
        { "id=\"0x10\" value=\"0.5\"", false },
        { "id=\"99999999999\" value=\"0.5\"", false },
        { "id=\"1\" value=\"\"", false },
        { "id=\"1\" value=\"abc\"", false },
        { "id=\"1\" value=\"0.5dB\"", false },
        { "id=\"1\" value=\"0,5\"", false },         // a locale's decimal comma is not a number here
        { "id=\"1\" value=\"nan\"", false },
        { "id=\"1\" value=\"NaN\"", false },
        { "id=\"1\" value=\"inf\"", false },
        { "id=\"1\" value=\"-infinity\"", false },
        { "id=\"1\" value=\"1e39\"", false },       // beyond float
        { "id=\"1\" value=\"1e400\"", false },      // beyond double
    };

    for (const auto& c : cases)
    {
        const auto entries = parseOk (presetText ("<Parameter id=\"7\" value=\"1\"/><Parameter "
                                                  + juce::String (c.attributes) + "/><Parameter id=\"8\" value=\"2\"/>"));
        ASSERT_EQ (entries.size(), c.kept ? 3u : 2u) << c.attributes;
        EXPECT_EQ (entries.front().id, 7) << c.attributes;
        EXPECT_EQ (entries.back().id, 8) << c.attributes;
    }
}

// Entries start with the sentinel {5, 5.0}, so a refusal that cleared or appended would show. Any
// DOCTYPE, internal subset or external DTD alike, comes back as hasDocumentType.
TEST (PresetFile, RefusesDocumentsThatAreNotPresetsAndLeavesTheEntriesAlone)
{
    struct Case { const char* what; juce::String text; Status status; };
    const Case cases[] = {
        { "empty", "", Status::notXml },
        { "not XML", "hello", Status::notXml },
        { "unclosed", "<Preset><ParameterSettings>", Status::notXml },
        { "no settings", "<Preset><Other/></Preset>", Status::noParameterSettings },
        // The framework's parser would loop forever on this one.
        { "processing instruction before text", "<?xml version=\"1.0\"?><Preset><ParameterSettings>x<?pi a?>y</ParameterSettings></Preset>", Status::notXml },
        { "unterminated declaration", "<?xml version=\"1.0\"<Preset/>", Status::notXml },
        { "external entity",
          "<?xml version=\"1.0\"?><!DOCTYPE Preset [<!ENTITY z SYSTEM \"/dev/zero\">]>"
          "<Preset><ParameterSettings><Parameter id=\"1\" value=\"&z;\"/></ParameterSettings></Preset>",
          Status::hasDocumentType },
        { "external DTD", "<!DOCTYPE Preset SYSTEM \"/dev/zero\"><Preset><ParameterSettings/></Preset>", Status::hasDocumentType },
        { "entity expansion",
          "<!doctype p [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
          "<Preset><ParameterSettings><Parameter id=\"1\" value=\"&b;\"/></ParameterSettings></Preset>",
          Status::hasDocumentType },
    };

    for (const auto& c : cases)
    {
        std::vector<PresetFile::Entry> entries { { 5, 5.0f } };
        EXPECT_EQ (PresetFile::parse (c.text, entries), c.status) << c.what;
        ASSERT_EQ (entries.size(), 1u) << c.what;
        EXPECT_EQ (entries[0].id, 5) << c.what;
    }
}

// read must answer hasDocumentType without resolving the entity, since reading /dev/zero through
// it would never end.
TEST (PresetFile, AFileNamingDevZeroAsExternalEntityIsRefusedQuickly)
{
    ScratchFolder scratch;
    const auto file = scratch.write ("evil.xml",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE Preset [<!ENTITY zero SYSTEM \"/dev/zero\">]>\n"
        "<Preset><ParameterSettings><Parameter id=\"1\" value=\"&zero;\"/></ParameterSettings></Preset>\n");

    std::vector<PresetFile::Entry> entries;
    EXPECT_EQ (PresetFile::read (file, entries), Status::hasDocumentType);
    EXPECT_TRUE (entries.empty());
}

// The path is vetted before opening. /dev/zero, a folder and the default empty File are not
// regular files, and a missing file or missing parent folder gives missing.
TEST (PresetFile, OpensOnlyRegularFilesOfBoundedSize)
{
    ScratchFolder scratch;
    std::vector<PresetFile::Entry> entries;

    EXPECT_EQ (PresetFile::read (juce::File ("/dev/zero"), entries), Status::notARegularFile);
    EXPECT_EQ (PresetFile::read (scratch.folder, entries), Status::notARegularFile);
    EXPECT_EQ (PresetFile::read (scratch.folder.getChildFile ("missing.xml"), entries), Status::missing);
    EXPECT_EQ (PresetFile::read (scratch.folder.getChildFile ("missing/p.xml"), entries), Status::missing);
    EXPECT_EQ (PresetFile::read (juce::File(), entries), Status::notARegularFile);

    const auto fifo = scratch.folder.getChildFile ("pipe.xml");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (PresetFile::read (fifo, entries), Status::notARegularFile);   // would block if opened

    auto big = presetText ("<Parameter id=\"1\" value=\"1\"/>");
    // The padding comment is 16 characters long, so maxFileSize / 16 copies add about maxFileSize
    // bytes, and the preset text around them pushes the total past the limit.
    big = big + juce::String::repeatedString ("<!-- padding -->", (int) (PresetFile::maxFileSize / 16));
    EXPECT_EQ (PresetFile::read (scratch.write ("big.xml", big), entries), Status::tooLarge);

    const auto good = scratch.write ("good.xml", presetText ("<Parameter id=\"1\" value=\"1\"/>"));
    const auto link = scratch.folder.getChildFile ("link.xml");
    // A symlink to a regular file is followed and accepted.
    ASSERT_EQ (::symlink (good.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    EXPECT_EQ (PresetFile::read (link, entries), Status::ok);
    EXPECT_EQ (entries.size(), 1u);
}

// check must match read's status across four rewrites: empty gives notXml, <Preset/> gives
// noParameterSettings, a DOCTYPE gives hasDocumentType, and a proper preset gives ok.
TEST (PresetFile, CheckAnswersWhatReadAnswersAndFollowsAChangedFile)
{
    ScratchFolder scratch;
    const auto file = scratch.write ("p.xml", presetText ("<Parameter id=\"1\" value=\"1\"/>"));

    // Called twice on an unchanged file, so a repeated answer must equal the first.
    EXPECT_EQ (PresetFile::check (file), Status::ok);
    EXPECT_EQ (PresetFile::check (file), Status::ok);

    // Each rewrite changes the size: the file is read again.
    const juce::String texts[] = { "", "<Preset/>", "<!DOCTYPE Preset><Preset><ParameterSettings/></Preset>",
                                   presetText ("<Parameter id=\"1\" value=\"2.5\"/>") };
    for (const auto& text : texts)
    {
        scratch.write ("p.xml", text);
        std::vector<PresetFile::Entry> entries;
        EXPECT_EQ (PresetFile::check (file), PresetFile::read (file, entries)) << text;
    }

    EXPECT_EQ (PresetFile::check (scratch.folder), Status::notARegularFile);
    EXPECT_EQ (PresetFile::check (scratch.folder.getChildFile ("missing.xml")), Status::missing);
    EXPECT_EQ (PresetFile::check (juce::File ("/dev/zero")), Status::notARegularFile);

    // Every refusal has a reason to show.
    for (auto status : { Status::missing, Status::notARegularFile, Status::tooLarge, Status::unreadable, Status::notXml,
                         Status::hasDocumentType, Status::tooDeeplyNested, Status::noParameterSettings })
        EXPECT_GT (std::strlen (PresetFile::describe (status)), 0u);
    // ok has nothing to show, so its text is empty.
    EXPECT_STREQ (PresetFile::describe (Status::ok), "");
}

TEST (PresetFile, RefusesBytesThatAreNotUtf8)
{
    // A single 0xFF byte in an attribute makes the whole document notXml. The pointer-and-length
    // overload passes the bytes as they are.
    const std::string text = "<Preset><ParameterSettings><Parameter id=\"1\" value=\"1\" name=\"\xFF\"/></ParameterSettings></Preset>";
    std::vector<PresetFile::Entry> entries;
    EXPECT_EQ (PresetFile::parse (text.data(), text.size(), entries), Status::notXml);

    // A leading UTF-8 byte order mark is accepted.
    const std::string withBom = "\xEF\xBB\xBF<Preset><ParameterSettings><Parameter id=\"1\" value=\"1\"/></ParameterSettings></Preset>";
    EXPECT_EQ (PresetFile::parse (withBom.data(), withBom.size(), entries), Status::ok);
    EXPECT_EQ (entries.size(), 1u);
}

TEST (PresetFile, ValueTextsCarryEveryFloatExactlyInTheClassicNotation)
{
    // Whole values are written without a fraction. 0.1f, whose exact value is
    // 0.100000001490116119384765625, comes out with twenty decimals instead of the short 0.1.
    EXPECT_EQ (PresetFile::formatValue (0.0f), "0");
    EXPECT_EQ (PresetFile::formatValue (-15.0f), "-15");
    EXPECT_EQ (PresetFile::formatValue (12000.0f), "12000");
    EXPECT_EQ (PresetFile::formatValue (0.1f), "0.10000000149011611938");
    EXPECT_EQ (PresetFile::formatValue (2.5f), "2.5");

    // A fixed seed keeps the 20000 values the same on every run.
    std::mt19937 random (99);

    for (int i = 0; i < 20000; ++i)
    {
        // Random bit patterns cover subnormals, negative zero and the full exponent range. NaN and
        // infinity are skipped because parseValue refuses them.
        uint32_t bits = (uint32_t) random();
        float value;
        std::memcpy (&value, &bits, 4);

        if (! std::isfinite (value))
            continue;

        float parsed = 0.0f;
        ASSERT_TRUE (PresetFile::parseValue (PresetFile::formatValue (value), parsed)) << value;
        // memcmp compares bits, so a -0 read back as 0 fails here, where == would pass.
        ASSERT_EQ (std::memcmp (&parsed, &value, 4), 0) << PresetFile::formatValue (value);
    }
}

TEST (PresetFile, NumbersDoNotDependOnTheProcessLocale)
{
    // A host may run with a German C locale (printf writes "2,5") and a C++ global locale
    // whose decimal point is a comma; preset files must read and write the same.
    struct CommaDecimalPoint : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };

    // The name is copied, because a later setlocale call may overwrite the returned string.
    const char* previous = std::setlocale (LC_NUMERIC, nullptr);
    const std::string saved = previous != nullptr ? previous : "C";

    // Tries common names until one is installed. If none is, the C numeric locale stays as it was,
    // and only the C++ global locale has the comma.
    for (const char* name : { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8" })
        if (std::setlocale (LC_NUMERIC, name) != nullptr)
            break;

    // std::locale::global returns the previous global locale, which is restored at the end. The
    // new locale owns the facet.
    const auto savedGlobal = std::locale::global (std::locale (std::locale::classic(), new CommaDecimalPoint));

    EXPECT_EQ (PresetFile::formatValue (2.5f), "2.5");
    EXPECT_EQ (PresetFile::formatValue (12000.0f), "12000");
    float value = 0.0f;
    EXPECT_TRUE (PresetFile::parseValue ("2.5", value));
    EXPECT_EQ (value, 2.5f);
    // "2,5" must be refused even though this locale's decimal point is a comma.
    EXPECT_FALSE (PresetFile::parseValue ("2,5", value));

    // A Parameter is {id, unit, value, name}, the same order as the attributes written.
    const auto text = PresetFile::createDocument ({ { 2, "sec", 2.5f, "ReverbTime" } })->toString();
    EXPECT_TRUE (text.contains ("value=\"2.5\"")) << text;
    std::vector<PresetFile::Entry> entries;
    ASSERT_EQ (PresetFile::parse (text, entries), Status::ok);
    ASSERT_EQ (entries.size(), 1u);
    EXPECT_EQ (entries[0].value, 2.5f);

    std::locale::global (savedGlobal);
    std::setlocale (LC_NUMERIC, saved.c_str());
}

// Checks the written text and attribute order with the framework's own parser, independent of
// PresetFile::parse. It then reads the file back and expects 0.1f bit-equal.
TEST (PresetFile, WritesTheDocumentedFormatAndReadsItBack)
{
    ScratchFolder scratch;
    const auto file = scratch.folder.getChildFile ("Test.xml");

    const std::vector<PresetFile::Parameter> parameters = {
        { 0, "dB", -15.0f, "DryLevel" }, { 2, "sec", 0.1f, "ReverbTime" }, { 12, "", 2.0f, "ERType" },
    };

    ASSERT_TRUE (PresetFile::write (file, parameters));

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_TRUE (text.contains ("<Parameter id=\"0\" unit=\"dB\" value=\"-15\" name=\"DryLevel\"/>"));
    EXPECT_TRUE (text.contains ("value=\"0.10000000149011611938\""));

    const auto root = juce::parseXML (text);
    ASSERT_NE (root, nullptr);
    EXPECT_TRUE (root->hasTagName ("Preset"));
    const auto* settings = root->getChildByName ("ParameterSettings");
    ASSERT_NE (settings, nullptr);
    ASSERT_EQ (settings->getNumChildElements(), 3);
    const auto* third = settings->getChildElement (2);
    EXPECT_EQ (third->getAttributeName (0), "id");
    EXPECT_EQ (third->getAttributeName (1), "unit");
    EXPECT_EQ (third->getAttributeName (2), "value");
    EXPECT_EQ (third->getAttributeName (3), "name");

    std::vector<PresetFile::Entry> entries;
    ASSERT_EQ (PresetFile::read (file, entries), Status::ok);
    ASSERT_EQ (entries.size(), 3u);
    EXPECT_EQ (entries[1].id, 2);
    EXPECT_EQ (entries[1].value, 0.1f);
}

TEST (PresetFile, AFailedWriteLeavesAnExistingFileUntouched)
{
    // /proc/self/comm is an existing file that its owner may overwrite in place, in a folder where
    // nobody (root included) can create a file: writing through a temporary file must fail and
    // leave it as it was, while an in-place write would have succeeded and renamed this process.
    const juce::File comm ("/proc/self/comm");
    const auto before = comm.loadFileAsString();
    ASSERT_FALSE (before.isEmpty());

    // The refused write must leave the process name as it was.
    EXPECT_FALSE (PresetFile::write (comm, { { 0, "dB", 1.0f, "DryLevel" } }));
    EXPECT_EQ (comm.loadFileAsString(), before);

    ScratchFolder scratch;
    // A folder target fails and the folder stays. A missing parent folder is not created, so that
    // write fails too.
    EXPECT_FALSE (PresetFile::write (scratch.folder, { { 0, "dB", 1.0f, "DryLevel" } }));   // a folder is no target
    EXPECT_TRUE (scratch.folder.isDirectory());
    EXPECT_FALSE (PresetFile::write (scratch.folder.getChildFile ("missing/x.xml"), { { 0, "dB", 1.0f, "DryLevel" } }));
}
