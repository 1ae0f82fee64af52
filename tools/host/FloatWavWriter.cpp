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

bool FloatWavWriter::write (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
                            juce::String& error)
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
        error = "Cannot write " + file.getFullPathName() + ": its samples need more than the 4 GB a WAV file holds";
        return false;
    }

    // Written beside the target and moved over it once complete: a failed write
    // leaves an existing file as it was.
    juce::TemporaryFile temporary (file);

    {
        juce::FileOutputStream out (temporary.getFile());

        if (out.failedToOpen())
        {
            error = "Cannot write " + file.getFullPathName() + " (" + out.getStatus().getErrorMessage() + ")";
            return false;
        }

        writeHeader (out, channels, (juce::uint32) rate, (juce::uint32) buffer.getNumSamples());

        // Interleaved little-endian floats, a few thousand frames at a time.
        constexpr int framesPerPiece = 4096;
        std::vector<juce::uint32> piece ((size_t) (framesPerPiece * channels));
        bool written = true;

        for (int start = 0; written && start < buffer.getNumSamples(); start += framesPerPiece)
        {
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

            written = out.write (piece.data(), (size_t) (n * channels) * 4);
        }

        out.flush();

        if (! written || out.getStatus().failed())
        {
            error = "Writing " + file.getFullPathName() + " failed (" + out.getStatus().getErrorMessage() + ")";
            return false;
        }
    }

    if (! temporary.overwriteTargetFileWithTemporary())
    {
        error = "Cannot write " + file.getFullPathName();
        return false;
    }

    return true;
}
} // namespace zarn::host
