#include "PresetFile.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <sys/stat.h>

namespace
{
    const juce::Identifier parameterSettingsTag ("ParameterSettings");
    const juce::Identifier idAttribute ("id");
    const juce::Identifier unitAttribute ("unit");
    const juce::Identifier valueAttribute ("value");
    const juce::Identifier nameAttribute ("name");

    /** The text as plain ASCII without surrounding blanks, or empty when it holds
        anything outside ASCII (no number we accept does). */
    std::string trimmedAscii (const juce::String& text)
    {
        const auto trimmed = text.trim();
        std::string result;
        result.reserve ((size_t) trimmed.length());

        for (auto c : trimmed)
        {
            if (c <= 0 || c >= 0x80)
                return {};

            result.push_back ((char) c);
        }

        return result;
    }
}

bool PresetFile::isRegularFile (const juce::File& file)
{
    if (file == juce::File())
        return false;

    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

bool PresetFile::hasDocumentTypeDeclaration (const juce::String& text)
{
    return text.containsIgnoreCase ("<!DOCTYPE") || text.containsIgnoreCase ("<!ENTITY");
}

PresetFile::Status PresetFile::readText (const juce::File& file, juce::String& text)
{
    if (! isRegularFile (file))
        return Status::notARegularFile;

    if (file.getSize() > maxFileSize)
        return Status::tooLarge;

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return Status::unreadable;

    // Bounded even if the file grows between the size check and the read.
    juce::MemoryBlock bytes;
    in.readIntoMemoryBlock (bytes, (ssize_t) maxFileSize + 1);

    if ((juce::int64) bytes.getSize() > maxFileSize)
        return Status::tooLarge;

    if (in.getStatus().failed())
        return Status::unreadable;

    return decode (bytes.getData(), bytes.getSize(), text);
}

PresetFile::Status PresetFile::read (const juce::File& file, std::vector<Entry>& entries)
{
    juce::String text;
    const auto status = readText (file, text);
    return status == Status::ok ? parse (text, entries) : status;
}

bool PresetFile::isSafeXmlFile (const juce::File& file)
{
    juce::String text;
    return readText (file, text) == Status::ok && ! hasDocumentTypeDeclaration (text)
        && ! hasProcessingInstructionInContent (text);
}

PresetFile::Status PresetFile::decode (const void* data, size_t size, juce::String& text)
{
    if (size > (size_t) maxFileSize)
        return Status::tooLarge;

    if (data == nullptr || size == 0)
        return Status::notXml;

    const auto* bytes = static_cast<const char*> (data);
    const auto* u = static_cast<const juce::uint8*> (data);
    const bool isUtf16 = size >= 2 && ((u[0] == 0xFF && u[1] == 0xFE) || (u[0] == 0xFE && u[1] == 0xFF));

    if (! isUtf16)
    {
        // A UTF-8 byte-order mark is allowed; everything else must be valid UTF-8.
        auto offset = size >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF ? 3 : 0;

        if (! juce::CharPointer_UTF8::isValidString (bytes + offset, (int) (size - (size_t) offset)))
            return Status::notXml;
    }

    text = juce::String::createStringFromData (data, (int) size);
    return Status::ok;
}

PresetFile::Status PresetFile::parse (const void* data, size_t size, std::vector<Entry>& entries)
{
    juce::String text;
    const auto status = decode (data, size, text);
    return status == Status::ok ? parse (text, entries) : status;
}

bool PresetFile::hasProcessingInstructionInContent (const juce::String& text)
{
    // Only the XML declaration, at the very start, may be a processing instruction.
    const auto start = text.trimStart();
    auto rest = start;

    if (start.startsWith ("<?"))
    {
        const auto end = start.indexOf (2, "?>");

        if (end < 0)
            return true;

        rest = start.substring (end + 2);
    }

    return rest.contains ("<?");
}

PresetFile::Status PresetFile::parse (const juce::String& text, std::vector<Entry>& entries)
{
    if (hasDocumentTypeDeclaration (text))
        return Status::hasDocumentType;

    // The framework's parser can loop forever on a processing instruction followed by
    // text inside an element; a preset never holds one beyond its XML declaration.
    if (hasProcessingInstructionInContent (text))
        return Status::notXml;

    // Parsed from text, the document has no input source: nothing outside it can be opened.
    juce::XmlDocument document (text);
    const auto root = document.getDocumentElement();

    if (root == nullptr)
        return Status::notXml;

    const auto* settings = root->getChildByName (parameterSettingsTag);

    if (settings == nullptr)
        return Status::noParameterSettings;

    std::vector<Entry> parsed;

    for (const auto* element : settings->getChildIterator())
    {
        Entry entry;

        if (! element->hasAttribute (idAttribute) || ! parseId (element->getStringAttribute (idAttribute), entry.id))
            continue;

        if (! element->hasAttribute (valueAttribute) || ! parseValue (element->getStringAttribute (valueAttribute), entry.value))
            continue;

        parsed.push_back (entry);
    }

    entries = std::move (parsed);
    return Status::ok;
}

std::unique_ptr<juce::XmlElement> PresetFile::createDocument (const std::vector<Parameter>& parameters)
{
    auto root = std::make_unique<juce::XmlElement> ("Preset");
    auto* settings = root->createNewChildElement (parameterSettingsTag);

    for (const auto& parameter : parameters)
    {
        auto* element = settings->createNewChildElement ("Parameter");
        element->setAttribute (idAttribute, juce::String (parameter.id));
        element->setAttribute (unitAttribute, parameter.unit);
        element->setAttribute (valueAttribute, formatValue (parameter.value));
        element->setAttribute (nameAttribute, parameter.name);
    }

    return root;
}

bool PresetFile::write (const juce::File& file, const std::vector<Parameter>& parameters)
{
    if (file == juce::File() || file.isDirectory())
        return false;

    juce::XmlElement::TextFormat format;   // XML declaration with UTF-8, no DTD, wrapped at 60 characters
    return createDocument (parameters)->writeTo (file, format);   // temporary file, then replace
}

juce::String PresetFile::formatValue (float value)
{
    char buffer[64];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), (double) value,
                                       std::chars_format::general, 20);
    jassert (result.ec == std::errc());
    return juce::String (buffer, (size_t) (result.ptr - buffer));
}

bool PresetFile::parseId (const juce::String& text, int& id)
{
    const auto s = trimmedAscii (text);

    if (s.empty() || s.size() > 9)
        return false;

    for (auto c : s)
        if (c < '0' || c > '9')
            return false;

    int parsed = 0;
    const auto result = std::from_chars (s.data(), s.data() + s.size(), parsed);

    if (result.ec != std::errc() || result.ptr != s.data() + s.size())
        return false;

    id = parsed;
    return true;
}

bool PresetFile::parseValue (const juce::String& text, float& value)
{
    const auto s = trimmedAscii (text);

    if (s.empty())
        return false;

    // from_chars reads the classic notation whatever the locale; it refuses a leading '+'.
    double parsed = 0.0;
    const auto result = std::from_chars (s.data(), s.data() + s.size(), parsed, std::chars_format::general);

    if (result.ec != std::errc() || result.ptr != s.data() + s.size() || ! std::isfinite (parsed))
        return false;

    if (std::abs (parsed) > (double) std::numeric_limits<float>::max())
        return false;

    value = (float) parsed;
    return true;
}
