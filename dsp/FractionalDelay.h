#pragma once

// A multichannel delay by a time that need not be a whole number of samples
// and may be modulated sample by sample, read from a twice-oversampled line.

#include "FirFilter.h"
#include "ModulationGenerator.h"
#include "Signal.h"

#include <cstdint>
#include <vector>

namespace zarn::audio
{
/** Up-samples each block by 2 with a 15-tap windowed-sinc interpolation filter
    into a ring-buffer delay line and reads it back at the input rate: at
    positions driven by its own ModulationGenerator with linear interpolation
    between oversampled samples, or, without modulation, at the fixed delay.

    setFormat and setDelay may allocate; reset and process do not (blocks of
    any length are processed in pieces). No lock of its own: the owner
    serialises every call. */
class FractionalDelay
{
public:
    FractionalDelay();
    ~FractionalDelay();

    FractionalDelay (const FractionalDelay&) = delete;
    FractionalDelay& operator= (const FractionalDelay&) = delete;

    /** Sets channels and rate, rebuilds the interpolation filter and empties
        the line: setDelay or reset must follow before the next process. */
    void setFormat (int numChannels, float sampleRate);

    /** Base delay and modulation depth in seconds, modulation rate in Hz, the
        generator's phase and inter-channel correlation. The line keeps its
        audio: lengthening it appends silence at the newest end, shortening it
        drops the oldest samples. */
    void setDelay (float delay, ModulationGenerator::ModulationType type, float depth, float rate, float phase, float correlation);

    /** Sizes the line for every later setDelay whose base delay plus twice the
        depth stays within `maxSpan` seconds, so that such a setDelay never
        allocates: call after setFormat where delays change while audio runs.
        The line keeps its audio. */
    void reserve (float maxSpan);

    /** Sizes the output and the modulation for blocks of up to
        maxBlockLength samples, so that process never allocates for them
        (4096 until the first call). */
    void prepareBlockLength (int maxBlockLength);

    /** Refills the line with silence and clears the interpolation filter's
        history (nothing before setFormat). The modulation runs on. */
    void reset() noexcept;

    /** numChannels x the input's length. Returns member storage, overwritten by
        the next call. */
    Signal32 process (const Signal32& input);

    int getNumChannels() const noexcept { return numChannels; }
    float getSampleRate() const noexcept { return sampleRate; }
    float getMaxDelay() const noexcept { return maxDelay; }
    int getLineLength() const noexcept { return lineLength; }
    float getFractionWeight() const noexcept { return fractionWeight; }
    float getComplementWeight() const noexcept { return complementWeight; }

    /** The 15 taps of the 2x interpolation filter (Hann-windowed sinc). */
    static std::vector<float> createInterpolationFilter();

    /** The longest line, in oversampled samples, that setDelay accepts. */
    static constexpr int maxLineLength = 1 << 24;

private:
    void resizeRing (int neededLength);
    void appendZeros (int count) noexcept;
    void processPiece (const Signal32& input, const Signal32& modulation, int first, int count) noexcept;
    float sample (int channel, std::int64_t position) const noexcept
    {
        return ring[(std::size_t) channel * (std::size_t) ringSize + (std::size_t) (position & (ringSize - 1))];
    }

    int numChannels = 0;
    int blockCapacity = 4096; // the longest block the output is sized for
    float sampleRate = 0.0f;
    float maxDelay = 0.0f;
    int lineLength = 0;
    const int oversamplingFactor = 2;
    const int sincFilterLength = 15;
    FirFilter sincFilter;
    float fractionWeight = 0.0f;
    float complementWeight = 0.0f;
    int readIndex = 0; // the unmodulated read's first window index
    ModulationGenerator::ModulationType modulationType = ModulationGenerator::noModulation;
    ModulationGenerator modulationGenerator;

    // The delay line: a ring of oversampled samples per channel. Between
    // blocks it holds `held` samples, the newest just before `writePosition`.
    float* ring = nullptr;
    int ringSize = 0;
    int held = 0;
    std::int64_t writePosition = 0;
    std::int64_t blockStart = 0; // writePosition when the current block began

    Signal32 upsampled;
    Signal32 output;
};
} // namespace zarn::audio
