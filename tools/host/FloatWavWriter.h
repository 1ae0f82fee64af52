#pragma once

// Writes 32-bit float WAV files with the header readers expect for a format
// other than integer PCM: a WAVE_FORMAT_IEEE_FLOAT format chunk of 18 bytes
// (with its cbSize field, 0) and a fact chunk with the length in frames, as
// sox writes them. The framework's writer and libsndfile's WAV writer leave out
// the cbSize field, and sox and soxi warn about every such file; their
// WAVE_FORMAT_EXTENSIBLE form draws the same warning. A file holds at most
// the 4 GB a RIFF size counts.
//
// Any thread; one call writes one file.

#include <juce_audio_basics/juce_audio_basics.h>

namespace zarn::host
{
class FloatWavWriter
{
public:
    /** Writes the buffer, interleaved, to the file (which must not be a
        folder): into a temporary file beside it first, which then replaces
        it, so a failed write leaves an existing file as it was. False with
        an error otherwise. */
    static bool write (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
                       juce::String& error);
};
} // namespace zarn::host
