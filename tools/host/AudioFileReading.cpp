// Input files for the offline host: WAV and AIFF through the framework's
// readers, taken as they are. The framework's readers trust the length a
// header claims and read silence where the file ends early, and say only that
// they cannot open an encoding they do not take; the header is read here as
// well, to find where the samples start and what encoding they are in.

#include "PluginHost.h"

#include "processor/PreparationLimits.h"

namespace zarn::host
{
namespace
{
/** What a WAV or AIFF header says about its samples. */
struct AudioFileHeader
{
    juce::String container;      // "WAV" or "AIFF", empty for neither
    juce::String encoding;       // for an encoding the framework does not read: its name
    // The value -1 means no data or SSND chunk was found; readAudioFile then measures the samples
    // from byte 0.
    juce::int64 dataStart = -1;  // the byte where the first sample frame starts
};

juce::String fourCharacters (juce::uint32 code)
{
    // The four bytes are packed most significant first, in the order they appear in the file, and
    // trimmed of spaces, so a code compares as plain text.
    char text[5] = { (char) (code >> 24), (char) (code >> 16), (char) (code >> 8), (char) code, 0 };
    return juce::String (text).trim();
}

juce::String describeWavFormat (int tag, int bits)
{
    // The result is only a display name: readHeader decides what is refused. Tags 1 and 3 reach it
    // only at bit depths the reader refuses, such as 24-bit float.
    switch (tag)
    {
        case 1: return juce::String (bits) + "-bit integer PCM";
        case 2: return "Microsoft ADPCM";
        case 3: return juce::String (bits) + "-bit float";
        case 6: return "A-law";
        case 7: return juce::String (juce::CharPointer_UTF8 ("\xc2\xb5-law"));
        case 0x11: return "IMA ADPCM";
        case 0x31: return "GSM 6.10";
        case 0x50: return "MPEG audio";
        case 0x55: return "MP3";
        default: return "format 0x" + juce::String::toHexString (tag).paddedLeft ('0', 4);
    }
}

juce::String describeAiffCompression (juce::uint32 code, const juce::String& name)
{
    // Types match case-insensitively, except ima4, which must match exactly.
    const auto type = fourCharacters (code);

    if (type.equalsIgnoreCase ("fl64")) return "64-bit float";
    if (type.equalsIgnoreCase ("ulaw")) return juce::String (juce::CharPointer_UTF8 ("\xc2\xb5-law"));
    if (type.equalsIgnoreCase ("alaw")) return "A-law";
    if (type == "ima4") return "IMA ADPCM";
    // Any other type is shown with the file's own compression name in brackets when it has one.
    return "compression \"" + type + "\"" + (name.isNotEmpty() ? " (" + name + ")" : juce::String());
}

/** Walks the chunks of a RIFF/RF64 WAVE or a FORM AIFF/AIFC file. */
AudioFileHeader readHeader (juce::InputStream& in)
{
    AudioFileHeader header;
    // The first 12 bytes hold the container id, a 4-byte size that goes unused, and the form type
    // at offset 8.
    char head[12] = {};

    if (in.read (head, 12) != 12)
        return header;

    const auto tag = juce::String (juce::CharPointer_ASCII (head), 4);
    const auto kind = juce::String (juce::CharPointer_ASCII (head + 8), 4);
    const bool wav = (tag == "RIFF" || tag == "RF64") && kind == "WAVE";
    const bool aiff = tag == "FORM" && (kind == "AIFF" || kind == "AIFC");

    if (! wav && ! aiff)
        return header;

    header.container = wav ? "WAV" : "AIFF";

    // The walk stops after 1000 chunks, so a file of many small chunks cannot keep it reading
    // indefinitely.
    for (int chunks = 0; chunks < 1000 && ! in.isExhausted(); ++chunks)
    {
        char id[4];
        if (in.read (id, 4) != 4)
            break;

        const auto chunk = juce::String (juce::CharPointer_ASCII (id), 4);
        // WAV sizes are little-endian and AIFF sizes big-endian; the cast to unsigned keeps sizes
        // above 2 GB from turning negative.
        const auto length = (juce::uint32) (wav ? in.readInt() : in.readIntBigEndian());
        // Both formats pad an odd-sized chunk with one byte, so after a 17-byte chunk the next one
        // starts 18 bytes on.
        const auto next = in.getPosition() + length + (length & 1);

        if (wav && chunk == "fmt " && length >= 16)
        {
            int format = (juce::uint16) in.readShort();
            // This skips channels, sample rate, byte rate and block align (2 + 4 + 4 + 2 bytes) to
            // reach the bits per sample.
            in.skipNextBytes (12);
            const int bits = (juce::uint16) in.readShort();

            if (format == 0xfffe && length >= 26)
            {
                // This skips the extension size, valid bits and channel mask (2 + 2 + 4 bytes).
                in.skipNextBytes (8);
                format = (juce::uint16) in.readShort();  // the sub-format GUID starts with the format's tag
            }

            // Only integer PCM of 8 to 32 bits and 32-bit float pass; anything else gets a name,
            // which refuses the file.
            if (! ((format == 1 && bits >= 8 && bits <= 32) || (format == 3 && bits == 32)))
                header.encoding = describeWavFormat (format, bits);
        }
        else if (aiff && chunk == "COMM" && kind == "AIFC" && length >= 22)
        {
            // This skips channels, frame count, sample size and the 10-byte rate (2 + 4 + 2 + 10
            // bytes) to reach the compression type.
            in.skipNextBytes (18);
            const auto compression = (juce::uint32) in.readIntBigEndian();
            juce::String name;

            if (length >= 23)
            {
                char text[256] = {};
                // The name is a count byte and then text, limited both to 255 characters and to
                // what the chunk holds past its first 23 bytes; the zeroed buffer keeps it
                // terminated.
                const int size = (juce::uint8) in.readByte();
                in.read (text, juce::jmin (size, (int) length - 23, 255));
                name = juce::String::fromUTF8 (text);
            }

            const auto type = fourCharacters (compression);
            // Only NONE, twos, sowt and fl32 go on to the framework's reader.
            if (type != "NONE" && type != "twos" && type != "sowt" && ! type.equalsIgnoreCase ("fl32"))
                header.encoding = describeAiffCompression (compression, name);
        }
        else if (wav && chunk == "data")
        {
            // WAV samples start right after the data chunk's size field.
            header.dataStart = in.getPosition();
            break;
        }
        else if (aiff && chunk == "SSND" && length >= 8)
        {
            const auto offset = (juce::uint32) in.readIntBigEndian();
            // SSND holds an offset and a block size before its samples, so they start 4 bytes past
            // the offset field plus the offset itself.
            header.dataStart = in.getPosition() + 4 + offset;
            break;
        }

        // A failed seek ends the walk with whatever the header has gathered so far.
        if (! in.setPosition (next))
            break;
    }

    return header;
}
} // namespace

bool readAudioFile (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate, juce::String& error,
                    juce::String* note)
{
    const auto cannotRead = [&] (const juce::String& why)
    {
        error = "Cannot read audio file " + file.getFullPathName() + ": " + why;
        return false;
    };

    if (file.isDirectory())
        return cannotRead ("it is a folder");
    if (! file.existsAsFile())
        return cannotRead ("no such file");

    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (stream->failedToOpen())
        return cannotRead (stream->getStatus().getErrorMessage());

    const auto header = readHeader (*stream);
    // readHeader has moved the stream, and the framework's reader must parse the file from byte 0.
    stream->setPosition (0);

    if (header.encoding.isNotEmpty())
        return cannotRead ("it is a " + header.container + " file in " + header.encoding + ", which plugin_host does not "
                           "read (it reads 8- to 32-bit integer PCM and 32-bit float): convert it first");

    juce::AudioFormatManager formatManager;
    formatManager.registerBasicFormats();
    // The reader takes ownership of the stream; null means no registered format recognised it.
    std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (std::move (stream)));

    if (reader == nullptr)
        return cannotRead (header.container.isNotEmpty()
                               ? "its " + header.container + " header cannot be read"
                               : juce::String ("it is not a WAV or AIFF file, the formats plugin_host reads (FLAC and "
                                               "Ogg Vorbis are not built in: convert such a file to WAV first)"));

    const int channels = (int) reader->numChannels;
    // This is the header's claim, which can exceed what the file holds.
    const juce::int64 claimed = reader->lengthInSamples;

    if (claimed <= 0 || channels <= 0)
        return cannotRead ("it holds no samples: nothing to render");

    if (! PreparationLimits::isSupportedSampleRate (reader->sampleRate))
        return cannotRead ("its sample rate, " + juce::String (reader->sampleRate) + " Hz, is outside the "
                           + juce::String (PreparationLimits::minSampleRate / 1000.0) + " to "
                           + juce::String (PreparationLimits::maxSampleRate / 1000.0)
                           + " kHz the plug-ins serve: resample it first");

    // The frames the file holds after the start of its samples: never more
    // than the header claims, and never allocated from the claim alone.
    const auto bytesPerFrame = (juce::int64) channels * (juce::int64) ((reader->bitsPerSample + 7) / 8);
    // The count is measured from the file size after dataStart, or from byte 0 if none was found.
    // For example, a 600,044-byte stereo 24-bit WAV with samples at byte 44 has 6-byte frames and
    // holds 100,000. With no frame size, the claim stands.
    const auto present = bytesPerFrame <= 0 ? claimed
                         : (file.getSize() - juce::jmax ((juce::int64) 0, header.dataStart)) / bytesPerFrame;
    // A dataStart past the end gives a negative count, which is clamped to 0 and refused below.
    const auto length = juce::jlimit ((juce::int64) 0, claimed, present);

    if (length <= 0)
        return cannotRead ("it holds no samples: nothing to render");
    // The product is formed in 64 bits and checked before anything is allocated.
    if (length * channels > mostSamples)
        return cannotRead ("it is too long (" + juce::String (length) + " samples in " + juce::String (channels)
                           + " channels): plugin_host renders in memory, at most " + juce::String (mostSamples)
                           + " samples over all channels");

    // A short file is still read; the caller learns of it only through note, and only when one is
    // passed.
    if (length < claimed && note != nullptr)
        *note = file.getFullPathName() + ": premature end of file: its header says " + juce::String (claimed)
                + " sample frames, the file holds " + juce::String (length) + "; reading those";

    buffer.setSize (channels, (int) length);
    if (! reader->read (&buffer, 0, (int) length, 0, true, true))
        return cannotRead ("its audio data cannot be read");

    // sampleRate is written only after every check and the read have succeeded.
    sampleRate = reader->sampleRate;
    return true;
}
} // namespace zarn::host
