#include "HostState.h"

#include "Lv2StateCheck.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <algorithm>
#include <cstring>

namespace zarn::host
{
namespace
{
// The framework's binary XML record ("VC2!", a 32-bit length, the text), in
// which its VST3 hosting keeps the component's and the controller's states.
constexpr juce::uint32 xmlRecordMark = 0x21324356;
constexpr int deepestRecord = 16;

bool startsWithRecordMark (const juce::MemoryBlock& state)
{
    return state.getSize() >= 4 && juce::ByteOrder::littleEndianInt (state.getData()) == xmlRecordMark;
}

/** What a file that is not the format's state looks like, for the message. */
juce::String lookOf (const juce::MemoryBlock& state)
{
    const auto start = juce::String::fromUTF8 (static_cast<const char*> (state.getData()),
                                               (int) std::min<size_t> (state.getSize(), 256)).trimStart();

    if (startsWithRecordMark (state))
        return " (it is a VST3 plug-in's state)";
    if (start.startsWith ("@prefix") || (start.startsWithChar ('<') && start.contains ("pset:Preset")))
        return " (it is an LV2 plug-in's state)";
    return {};
}

/** The deepest element nesting of an XML text, counted without parsing it: the
    framework's XML reader recurses once per level, and a record nested
    millions deep would overflow the stack. */
int nestingDepth (const char* text, size_t length)
{
    int depth = 0, deepest = 0;

    for (size_t i = 0; i + 1 < length; ++i)
    {
        if (text[i] == '<')
        {
            const char next = text[i + 1];
            depth += next == '/' ? -1 : (next == '?' || next == '!') ? 0 : 1;
            deepest = std::max (deepest, depth);
        }
        else if (text[i] == '/' && text[i + 1] == '>')
        {
            --depth;
        }
    }

    return deepest;
}

/** Whether a text in the framework's base-64 form ("<byte count>.<digits>")
    declares no more bytes than its digits hold. The framework's decoder sizes
    its block to the count first, whatever it says: a hostile count allocates
    gigabytes, or fails and ends the program. */
bool holdsItsByteCount (const juce::String& text)
{
    const auto count = text.upToFirstOccurrenceOf (".", false, false).trim();
    const auto digits = text.fromFirstOccurrenceOf (".", false, false).trim();

    return text.containsChar ('.') && count.isNotEmpty() && count.length() <= 10 && count.containsOnly ("0123456789")
           && count.getLargeIntValue() <= (juce::int64) digits.length() * 6 / 8 + 1;
}

/** A read-only stream over a block, as a VST3 host hands a state to setState. */
class StateStream final : public Steinberg::IBStream
{
public:
    explicit StateStream (const juce::MemoryBlock& b) : block (b) {}
    virtual ~StateStream() = default;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override
    {
        if (Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::IBStream_iid)
            || Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::FUnknown_iid))
        {
            addRef();
            *object = this;
            return Steinberg::kResultOk;
        }

        *object = nullptr;
        return Steinberg::kNoInterface;
    }

    // Lives on the caller's stack for the one call it serves.
    Steinberg::uint32 PLUGIN_API addRef() override { return ++references; }
    Steinberg::uint32 PLUGIN_API release() override { return --references; }

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override
    {
        const auto n = (Steinberg::int32) std::clamp<Steinberg::int64> ((Steinberg::int64) block.getSize() - position, 0,
                                                                        std::max<Steinberg::int32> (numBytes, 0));
        if (n > 0)
            std::memcpy (buffer, static_cast<const char*> (block.getData()) + position, (size_t) n);

        position += n;
        if (numBytesRead != nullptr)
            *numBytesRead = n;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API write (void*, Steinberg::int32, Steinberg::int32* numBytesWritten) override
    {
        if (numBytesWritten != nullptr)
            *numBytesWritten = 0;
        return Steinberg::kResultFalse;
    }

    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 offset, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        const Steinberg::int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (Steinberg::int64) block.getSize();

        if ((mode != kIBSeekSet && mode != kIBSeekCur && mode != kIBSeekEnd) || base + offset < 0)
            return Steinberg::kInvalidArgument;

        position = std::min<Steinberg::int64> (base + offset, (Steinberg::int64) block.getSize());
        if (result != nullptr)
            *result = position;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* result) override
    {
        if (result == nullptr)
            return Steinberg::kInvalidArgument;
        *result = position;
        return Steinberg::kResultOk;
    }

private:
    const juce::MemoryBlock& block;
    Steinberg::int64 position = 0;
    Steinberg::uint32 references = 1;
};

/** The VST3 hosting's record, read as the framework reads it, and its
    component's state offered to the component. */
bool vst3Accepts (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state, juce::String& why)
{
    if (! startsWithRecordMark (state) || state.getSize() <= 8)
    {
        why = "it is not a VST3 host state" + lookOf (state);
        return false;
    }

    const auto* bytes = static_cast<const char*> (state.getData());
    const auto length = std::min<size_t> (juce::ByteOrder::littleEndianInt (bytes + 4), state.getSize() - 8);

    if (nestingDepth (bytes + 8, length) > deepestRecord)
    {
        why = "its record is nested too deeply to be a host state";
        return false;
    }

    const auto record = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());

    if (record == nullptr || ! record->hasTagName ("VST3PluginState"))
    {
        why = record == nullptr ? "its record is damaged (not readable XML)" : "its record is not a VST3 plug-in's";
        return false;
    }

    // Both parts the hosting decodes when it sets the state.
    for (const auto* part : { "IComponent", "IEditController" })
    {
        if (const auto* text = record->getChildByName (part); text != nullptr && ! holdsItsByteCount (text->getAllSubText()))
        {
            why = "its record's " + juce::String (part) + " part is damaged";
            return false;
        }
    }

    const auto* componentText = record->getChildByName ("IComponent");
    juce::MemoryBlock componentState;

    if (componentText == nullptr || ! componentState.fromBase64Encoding (componentText->getAllSubText()))
    {
        why = "its record holds no plug-in state";
        return false;
    }

    struct ComponentFinder final : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } finder;

    plugin.getExtensions (finder);

    if (finder.component == nullptr)
    {
        why = "the plug-in's component cannot be reached";
        return false;
    }

    StateStream stream (componentState);
    const auto result = finder.component->setState (&stream);

    if (result != Steinberg::kResultOk)
    {
        why = "the plug-in refuses it (setState answers "
              + juce::String (result == Steinberg::kResultFalse ? "kResultFalse" : "error " + juce::String (result)) + ")";
        return false;
    }

    return true;
}
} // namespace

bool HostState::read (const juce::File& file, juce::MemoryBlock& state, juce::String& error)
{
    const auto name = file.getFullPathName();

    if (file.isDirectory())
        error = name + " is a folder";
    else if (! file.exists())
        error = name + " does not exist";
    else
    {
        juce::FileInputStream stream (file);

        if (stream.failedToOpen())
        {
            error = name + " cannot be opened (" + stream.getStatus().getErrorMessage() + ")";
            return false;
        }

        // Read in pieces up to one byte past the bound: a device or pipe has no length to trust.
        juce::MemoryBlock contents;
        char piece[65536];

        for (int n; contents.getSize() <= (size_t) maxBytes && (n = stream.read (piece, (int) sizeof (piece))) > 0;)
            contents.append (piece, (size_t) n);

        if (contents.getSize() > (size_t) maxBytes)
            error = name + " is larger than " + juce::String (maxBytes / (1024 * 1024)) + " MB: not a host state";
        else if (contents.isEmpty())
            error = name + " is empty: not a host state";
        else
        {
            state = std::move (contents);
            return true;
        }
    }

    state.reset();
    return false;
}

bool HostState::isAccepted (juce::AudioPluginInstance& plugin, const juce::File& lv2Bundle, const juce::MemoryBlock& state,
                            double sampleRate, int blockSize, juce::String& why)
{
    const auto format = plugin.getPluginDescription().pluginFormatName;

    if (format == "VST3")
        return vst3Accepts (plugin, state, why);

    if (format == "LV2")
    {
        if (startsWithRecordMark (state))
        {
            why = "it is not an LV2 state" + lookOf (state);
            return false;
        }

        return Lv2StateCheck::accepts (lv2Bundle, plugin.getPluginDescription().fileOrIdentifier, state, sampleRate,
                                       blockSize, why);
    }

    return true;
}
} // namespace zarn::host
