#pragma once

// Writes 32-bit float WAV files with the header readers expect for a format
// other than integer PCM: a WAVE_FORMAT_IEEE_FLOAT format chunk of 18 bytes
// (with its cbSize field, 0) and a fact chunk with the length in frames, as
// sox writes them. The framework's writer and libsndfile's WAV writer leave out
// the cbSize field, and sox and soxi warn about every such file; their
// WAVE_FORMAT_EXTENSIBLE form draws the same warning. A file holds at most
// the 4 GB a RIFF size counts. The file is written front to back in one pass
// (no seeking), so a pipe or a FIFO takes it as well as a file.
//
// Any thread; one call writes one file.

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

namespace zarn::host
{
class FloatWavWriter
{
public:
    /** Whether the buffer fits a WAV file: channel count, rate and size. False
        with an error otherwise. */
    static bool canWrite (const juce::AudioBuffer<float>& buffer, double sampleRate, juce::String& error);

    /** Writes the header and the buffer, interleaved, to the stream. False
        when the buffer does not fit (canWrite) or the stream fails. */
    static bool write (juce::OutputStream& out, const juce::AudioBuffer<float>& buffer, double sampleRate,
                       juce::String& error);

    /** write() for this buffer, as an OutputTarget stages it. The buffer must
        outlive the writer. */
    static std::function<bool (juce::OutputStream&, juce::String&)> writerFor (const juce::AudioBuffer<float>& buffer,
                                                                               double sampleRate);
};
} // namespace zarn::host
