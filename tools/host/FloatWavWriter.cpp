#include "FloatWavWriter.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace zarn::host
{
namespace
{
constexpr juce::uint16 ieeeFloatFormat = 3;
constexpr juce::uint32 fmtChunkBytes = 18;
constexpr juce::uint64 largestRiff = 0xffffffffu;

void writeTag (juce::OutputStream& out, const char* tag)
{
    out.write (tag, 4);
}

/** The sizes of the header's chunks around the data: RIFF's "WAVE", fmt, fact and data's head. */
constexpr juce::uint64 headerBytes = 4 + (8 + fmtChunkBytes) + (8 + 4) + 8;

/** The header: RIFF, fmt, fact and the data chunk's head. */
void writeHeader (juce::OutputStream& out, int channels, juce::uint32 rate, juce::uint32 frames)
{
    const auto dataBytes = frames * (juce::uint32) channels * 4;

    writeTag (out, "RIFF");
    out.writeInt ((int) (headerBytes + dataBytes));
    writeTag (out, "WAVE");

    writeTag (out, "fmt ");
    out.writeInt ((int) fmtChunkBytes);
    out.writeShort ((short) ieeeFloatFormat);
    out.writeShort ((short) channels);
    out.writeInt ((int) rate);
    out.writeInt ((int) (rate * (juce::uint32) channels * 4));  // bytes per second
    out.writeShort ((short) (channels * 4));                       // bytes per frame
    out.writeShort (32);                                           // bits per sample
    out.writeShort (0);                                            // cbSize: no format extension

    writeTag (out, "fact");
    out.writeInt (4);
    out.writeInt ((int) frames);

    writeTag (out, "data");
    out.writeInt ((int) dataBytes);
}
} // namespace

bool FloatWavWriter::canWrite (const juce::AudioBuffer<float>& buffer, double sampleRate, juce::String& error)
{
    const int channels = buffer.getNumChannels();
    const auto rate = std::round (sampleRate);

    if (channels < 1 || channels > 65535 || ! (rate >= 1.0 && rate <= 4.0e6))
    {
        error = "Cannot write a WAV file with " + juce::String (channels) + " channels at " + juce::String (sampleRate) + " Hz";
        return false;
    }

    if (headerBytes + (juce::uint64) buffer.getNumSamples() * (juce::uint64) channels * 4 > largestRiff)
    {
        error = "Cannot write a WAV file of " + juce::String (buffer.getNumSamples()) + " frames in "
                + juce::String (channels) + " channels: its samples need more than the 4 GB a WAV file holds";
        return false;
    }

    return true;
}

bool FloatWavWriter::write (juce::OutputStream& out, const juce::AudioBuffer<float>& buffer, double sampleRate,
                            juce::String& error)
{
    if (! canWrite (buffer, sampleRate, error))
        return false;

    // Written in large pieces, the header with the first samples: a reader of a
    // pipe that tells the format from its first read and then rewinds its own
    // buffer (sox does) needs the header and a few hundred bytes after it in one read.
    const int channels = buffer.getNumChannels();
    juce::MemoryOutputStream pending;
    writeHeader (pending, channels, (juce::uint32) std::round (sampleRate), (juce::uint32) buffer.getNumSamples());

    constexpr int framesPerPiece = 4096;
    constexpr size_t bytesPerWrite = 1 << 16;
    std::vector<juce::uint32> piece ((size_t) (framesPerPiece * channels));

    const auto writePending = [&]
    {
        if (! out.write (pending.getData(), pending.getDataSize()))
        {
            error = "Writing the WAV file failed";
            return false;
        }

        pending.reset();
        return true;
    };

    for (int start = 0; start < buffer.getNumSamples(); start += framesPerPiece)
    {
        // Interleaved little-endian floats.
        const int n = juce::jmin (framesPerPiece, buffer.getNumSamples() - start);

        for (int c = 0; c < channels; ++c)
        {
            const float* samples = buffer.getReadPointer (c, start);

            for (int i = 0; i < n; ++i)
            {
                juce::uint32 bits;
                std::memcpy (&bits, samples + i, 4);
                piece[(size_t) (i * channels + c)] = juce::ByteOrder::swapIfBigEndian (bits);
            }
        }

        pending.write (piece.data(), (size_t) (n * channels) * 4);

        if (pending.getDataSize() >= bytesPerWrite && ! writePending())
            return false;
    }

    return writePending();
}

std::function<bool (juce::OutputStream&, juce::String&)> FloatWavWriter::writerFor (const juce::AudioBuffer<float>& buffer,
                                                                                    double sampleRate)
{
    return [&buffer, sampleRate] (juce::OutputStream& out, juce::String& error)
    { return write (out, buffer, sampleRate, error); };
}
} // namespace zarn::host
