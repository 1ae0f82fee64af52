#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/**
    Reader and writer of the XML preset files:

        <Preset>
          <ParameterSettings>
            <Parameter id="2" unit="sec" value="2.5" name="ReverbTime"/>
            ...

    Preset files come from the user, so reading is defensive: only regular
    files of a bounded size are opened; documents with a DOCTYPE (and with it
    entity declarations, external or internal) are refused, so nothing outside
    the file is ever read and no entity can expand; a document must be plain XML
    nested at most maxNestingDepth deep before the framework's parser, which
    recurses once per level, may see it; "id" must be a plain decimal
    integer and "value" a finite number in the classic notation. An element that
    fails these checks is skipped, the rest of the file still loads.

    Numbers are read and written independently of the process locale.
    All functions are static and may run on any thread (check shares its
    answers across the process, under a lock); the processor calls them on the
    message thread.
*/
class PresetFile
{
public:
    /** A preset is about 3 kB; anything beyond this is not one of ours. */
    static constexpr juce::int64 maxFileSize = 1 << 20;

    /** Deepest element nesting a file may have. Ours have three levels; the
        framework's parser takes a few hundred bytes of stack per level, so some
        thousands of levels overflow a host thread's stack. */
    static constexpr int maxNestingDepth = 32;

    /** One parameter value read from a file, in document order. */
    struct Entry
    {
        int id = 0;
        float value = 0.0f;
    };

    /** One parameter as written to a file. */
    struct Parameter
    {
        int id = 0;
        juce::String unit;
        float value = 0.0f;
        juce::String name;
    };

    enum class Status
    {
        ok,
        missing,              // no such file
        notARegularFile,      // a folder, a device, a pipe ...
        tooLarge,             // more than maxFileSize bytes
        unreadable,           // could not be opened or read
        notXml,               // does not parse
        hasDocumentType,      // carries a DOCTYPE or entity declaration
        tooDeeplyNested,      // elements nested deeper than maxNestingDepth
        noParameterSettings   // parses, but has no "ParameterSettings" element
    };

    /** Reads a preset file into `entries` (replaced). On any status but ok,
        `entries` is left unchanged. */
    static Status read (const juce::File& file, std::vector<Entry>& entries);

    /** What read would answer for the file now. The answer is kept for the
        process per file and reused while the file stays the same one (device,
        inode, size and modification time), so that scanning the preset folders
        again reads only the files that changed. Any thread. */
    static Status check (const juce::File& file);

    /** Frees the answers that check keeps; the next check of a file reads it
        again. Any thread. The plug-in's library calls it as it is unloaded,
        through DspCore::releaseIfUnused, so that it is skipped while an
        instance is alive or being built (a host thread may still build one
        while the process exits). */
    static void forgetCheckedFiles() noexcept;

    /** A short English text saying why a file is not a preset, for the user: "not
        XML text", "nested too deeply" ...; empty for ok. */
    static const char* describe (Status status) noexcept;

    /** Parses the bytes of a preset file (UTF-8, or UTF-16 with a byte-order mark). */
    static Status parse (const void* data, size_t size, std::vector<Entry>& entries);

    /** Parses the text of a preset file. */
    static Status parse (const juce::String& text, std::vector<Entry>& entries);

    /** Reads a bounded regular file as text (UTF-8, or UTF-16 with a byte-order mark). */
    static Status readText (const juce::File& file, juce::String& text);

    /** Bytes as text: UTF-8 (checked) or UTF-16 with a byte-order mark. */
    static Status decode (const void* data, size_t size, juce::String& text);

    /** Whether the framework's XML parser may be given this file: a regular file of at
        most maxSize bytes of valid text without DOCTYPE, entities or processing
        instructions in its content (such a file could make the parser read other files,
        or never return), plain XML within maxNestingDepth (see getNestingDepth). */
    static bool isSafeXmlFile (const juce::File& file, juce::int64 maxSize = maxFileSize);

    /** How deep the elements of the text's document element nest (a lone root counts 1),
        measured the way the framework's parser will walk the text, without recursion;
        counting stops at the first level beyond maxNestingDepth. -1 when the text is not
        plain XML: anything but tags with quoted attributes, character data, comments,
        CDATA sections, processing instructions, the five predefined entities and
        character numbers, or an element left open. Then the parser's walk could differ
        from this one, so such a text is never parsed. */
    static int getNestingDepth (const juce::String& text);

    /** The document for a list of parameters. */
    static std::unique_ptr<juce::XmlElement> createDocument (const std::vector<Parameter>& parameters);

    /** Writes a preset file: into a temporary file beside the target, which
        then replaces the target, so a failed write leaves an existing file as
        it was. Answers false on any failure. */
    static bool write (const juce::File& file, const std::vector<Parameter>& parameters);

    /** The value text: the float widened to double in general notation with
        up to 20 significant digits, so that every float reads back exactly
        (0.1f gives "0.10000000149011611938", whole numbers have no point). */
    static juce::String formatValue (float value);

    /** Strict parse of a non-negative decimal integer (surrounding blanks allowed). */
    static bool parseId (const juce::String& text, int& id);

    /** Strict parse of a finite number that fits a float (surrounding blanks allowed). */
    static bool parseValue (const juce::String& text, float& value);

    /** True for an existing regular file (following symbolic links). */
    static bool isRegularFile (const juce::File& file);

    /** True when the text holds a processing instruction other than a leading XML declaration. */
    static bool hasProcessingInstructionInContent (const juce::String& text);

    /** True when the text declares a document type or entities. */
    static bool hasDocumentTypeDeclaration (const juce::String& text);

    /** What the framework's parser may safely be given: no document type, no
        processing instruction beyond the declaration, plain XML nested at most
        maxNestingDepth levels. Status::ok or the reason for refusing. */
    static Status checkText (const juce::String& text);
};
