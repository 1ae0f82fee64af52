#include "PresetFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <string>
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

namespace
{
    using Text = juce::String::CharPointerType;

    // The few pieces of XML that getNestingDepth accepts, each read exactly as far as
    // juce::XmlDocument reads it, so that both walks stay in step.

    bool isBlank (juce::juce_wchar c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    /** The parser's name characters, within ASCII. */
    bool isNameChar (juce::juce_wchar c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '_' || c == '-' || c == ':' || c == '.';
    }

    bool startsWith (Text p, const char* prefix) noexcept
    {
        for (; *prefix != 0; ++prefix, ++p)
            if (*p != (juce::juce_wchar) (unsigned char) *prefix)
                return false;

        return true;
    }

    /** Past the next `end` (searched from p on); false when there is none. */
    bool skipPast (Text& p, const char* end) noexcept
    {
        const auto index = p.indexOf (juce::CharPointer_ASCII (end));

        if (index < 0)
            return false;

        p += index + (int) std::strlen (end);
        return true;
    }

    bool skipName (Text& p) noexcept
    {
        if (! isNameChar (*p))
            return false;

        while (isNameChar (*p))
            ++p;

        return true;
    }

    void skipBlanks (Text& p) noexcept
    {
        while (isBlank (*p))
            ++p;
    }

    /** Past the reference at p ('&'): one of the five predefined entities (in any case,
        as the parser compares them) or a character number of at most 12 decimal or 8
        hexadecimal digits. */
    bool skipReference (Text& p) noexcept
    {
        ++p;

        for (const char* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            const auto length = (int) std::strlen (name);

            if (p.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (name), length) == 0)
            {
                p += length;
                return true;
            }
        }

        if (*p != '#')
            return false;

        ++p;
        const bool hex = *p == 'x' || *p == 'X';

        if (hex)
            ++p;

        int digits = 0;

        for (; *p != ';'; ++p, ++digits)
        {
            const bool isDigit = hex ? juce::CharacterFunctions::getHexDigitValue (*p) >= 0 : (*p >= '0' && *p <= '9');

            if (! isDigit || digits == (hex ? 8 : 12))
                return false;
        }

        ++p;
        return digits > 0;
    }

    /** Past the start tag at p ('<'): its name and its quoted attributes. */
    bool skipStartTag (Text& p, bool& closesItself) noexcept
    {
        ++p;

        if (! skipName (p))
            return false;

        for (;;)
        {
            skipBlanks (p);

            if (*p == '>')
            {
                ++p;
                closesItself = false;
                return true;
            }

            if (*p == '/' && p[1] == '>')
            {
                p += 2;
                closesItself = true;
                return true;
            }

            if (! skipName (p))
                return false;

            skipBlanks (p);

            if (*p != '=')
                return false;

            ++p;
            skipBlanks (p);
            const auto quote = *p;

            if (quote != '"' && quote != '\'')
                return false;

            for (++p; *p != quote;)
            {
                if (*p == 0)
                    return false;

                if (*p != '&')
                    ++p;
                else if (! skipReference (p))
                    return false;
            }

            ++p;
        }
    }
}

int PresetFile::getNestingDepth (const juce::String& text)
{
    auto p = text.getCharPointer();
    int open = 0, deepest = 0;

    for (;;)
    {
        const auto c = *p;

        if (c == 0)
            return -1;   // no document element, or one left open

        if (c == '<')
        {
            if (startsWith (p, "<!--"))
            {
                p += 4;

                if (! skipPast (p, "-->"))
                    return -1;
            }
            else if (startsWith (p, "<?"))
            {
                p += 2;

                if (! skipPast (p, "?>"))
                    return -1;
            }
            else if (open > 0 && startsWith (p, "<![CDATA["))
            {
                p += 9;

                if (! skipPast (p, "]]>"))
                    return -1;
            }
            else if (p[1] == '/')
            {
                p += 2;

                if (open == 0 || ! skipName (p))
                    return -1;

                skipBlanks (p);

                if (*p != '>')
                    return -1;

                ++p;

                if (--open == 0)
                    return deepest;   // the parser reads no further than the document element
            }
            else
            {
                bool closesItself = false;

                if (! skipStartTag (p, closesItself))
                    return -1;

                deepest = std::max (deepest, open + 1);

                if (deepest > maxNestingDepth)
                    return deepest;

                if (closesItself && open == 0)
                    return deepest;

                if (! closesItself)
                    ++open;
            }
        }
        else if (c == '&')
        {
            if (open == 0 || ! skipReference (p))
                return -1;
        }
        else
        {
            if (open == 0 && ! isBlank (c))
                return -1;   // text outside the document element

            ++p;
        }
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

namespace
{
    /** Why a path that is no regular file cannot be read: nothing there, or something else. */
    PresetFile::Status whyNotRegular (const juce::File& file)
    {
        struct stat info {};
        const bool missing = file != juce::File() && ::stat (file.getFullPathName().toRawUTF8(), &info) != 0
                             && (errno == ENOENT || errno == ENOTDIR);
        return missing ? PresetFile::Status::missing : PresetFile::Status::notARegularFile;
    }
}

PresetFile::Status PresetFile::readText (const juce::File& file, juce::String& text)
{
    if (! isRegularFile (file))
        return whyNotRegular (file);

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

namespace
{
    /** What check found for one path, and the file it read. */
    struct CheckedFile
    {
        dev_t device;
        ino_t inode;
        off_t size;
        long long modifiedNs;
        PresetFile::Status status;

        bool isSameFile (const CheckedFile& o) const noexcept
        {
            return device == o.device && inode == o.inode && size == o.size && modifiedNs == o.modifiedNs;
        }
    };

    // The answers of check by path: a few dozen bytes per preset file. Made on
    // first use and freed by forgetCheckedFiles, never by a static destructor:
    // the lock is constant-initialised and trivially destructible, so a host
    // thread that still builds an instance while the process runs its exit
    // handlers finds both intact (see forgetCheckedFiles).
    std::mutex checkedFilesLock;
    std::map<std::string, CheckedFile>* checkedFiles = nullptr;
}

PresetFile::Status PresetFile::check (const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();
    struct stat info {};

    if (file == juce::File() || ::stat (path.c_str(), &info) != 0 || ! S_ISREG (info.st_mode))
        return whyNotRegular (file);

    CheckedFile found { info.st_dev, info.st_ino, info.st_size,
                        (long long) info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec, Status::ok };

    {
        const std::lock_guard<std::mutex> guard (checkedFilesLock);

        if (checkedFiles != nullptr)
        {
            const auto known = checkedFiles->find (path);

            if (known != checkedFiles->end() && known->second.isSameFile (found))
                return known->second.status;
        }
    }

    std::vector<Entry> entries;
    found.status = read (file, entries);

    const std::lock_guard<std::mutex> guard (checkedFilesLock);

    if (checkedFiles == nullptr)
        checkedFiles = new std::map<std::string, CheckedFile>();

    (*checkedFiles)[path] = found;
    return found.status;
}

void PresetFile::forgetCheckedFiles() noexcept
{
    const std::lock_guard<std::mutex> guard (checkedFilesLock);
    delete checkedFiles;
    checkedFiles = nullptr;
}

const char* PresetFile::describe (Status status) noexcept
{
    switch (status)
    {
        case Status::ok:                   return "";
        case Status::missing:              return "does not exist";
        case Status::notARegularFile:      return "not a file";
        case Status::tooLarge:             return "too large for a preset";
        case Status::unreadable:           return "cannot be read";
        case Status::notXml:               return "not XML text";
        case Status::hasDocumentType:      return "declares a document type";
        case Status::tooDeeplyNested:      return "nested too deeply";
        case Status::noParameterSettings:  return "holds no parameter settings";
    }

    return "not a preset";
}

bool PresetFile::isSafeXmlFile (const juce::File& file, juce::int64 maxSize)
{
    juce::String text;
    return file.getSize() <= maxSize && readText (file, text) == Status::ok && checkText (text) == Status::ok;
}

PresetFile::Status PresetFile::checkText (const juce::String& text)
{
    if (hasDocumentTypeDeclaration (text))
        return Status::hasDocumentType;

    // The framework's parser can loop forever on a processing instruction followed by
    // text inside an element; a preset never holds one beyond its XML declaration.
    if (hasProcessingInstructionInContent (text))
        return Status::notXml;

    // The parser recurses once per level of nesting.
    const auto depth = getNestingDepth (text);

    if (depth < 0)
        return Status::notXml;

    return depth > maxNestingDepth ? Status::tooDeeplyNested : Status::ok;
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
    if (const auto status = checkText (text); status != Status::ok)
        return status;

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
