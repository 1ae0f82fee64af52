// The late tail: a 16-line feedback delay network per internal channel.
//
// Every line is a ring buffer read at its oldest sample and written in the same
// slot, so it delays by exactly its length. Per sample and channel the 16 line
// outputs pass a gain, a high shelf (the part above the crossover decays in the
// reverberation time, the part below it in the boosted time) and a one-pole
// damping low pass, are mixed by a Sylvester-ordered Hadamard matrix of order
// 16 (its 1/4 normalisation is inside the line gains), and go back into the
// lines with a channel permutation and part of the input. The output is mixed
// line 15.
//
// The network runs on frames of at most the shortest line length, which gives
// the same result as running sample by sample: a frame reads only samples that
// earlier frames wrote. Inside a frame the 16 lines of a sample sit side by side
// in a small work buffer so that filters and mixing run on vectors of lines.

#include "Reverberation.h"

#include "dsp/MathEx.h"
#include "dsp/SimdKernels.h"
#include "dsp/Vector.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>

#if defined(__GNUC__) && ! defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi" // the vector helpers are inlined: no ABI crosses a call
#endif

namespace zarn::audio
{
namespace
{
constexpr double pi = 3.141592653589793;

typedef float v8 __attribute__ ((vector_size (32)));
typedef int v8i __attribute__ ((vector_size (32)));

#if defined(__clang__)
#define ZARN_SHUFFLE(v, a, b, c, d, e, f, g, h) __builtin_shufflevector (v, v, a, b, c, d, e, f, g, h)
#else
#define ZARN_SHUFFLE(v, a, b, c, d, e, f, g, h) __builtin_shuffle (v, v8i { a, b, c, d, e, f, g, h })
#endif

#if defined(__clang__)
#define ZARN_SHUFFLE2(v, w, a, b, c, d, e, f, g, h) __builtin_shufflevector (v, w, a, b, c, d, e, f, g, h)
#else
#define ZARN_SHUFFLE2(v, w, a, b, c, d, e, f, g, h) __builtin_shuffle (v, w, v8i { a, b, c, d, e, f, g, h })
#endif

// The helpers that take or return a vector by value are always inlined: the
// AVX2 clone of processTailFrame passes such vectors in YMM registers, a call
// to an out-of-line default-target helper in memory, so a helper left out of
// line (as in an unoptimised build) would read its argument from the wrong place.
#define ZARN_VECTOR_HELPER inline __attribute__ ((always_inline))

ZARN_VECTOR_HELPER v8 load8 (const float* p) noexcept
{
    v8 v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

ZARN_VECTOR_HELPER void store8 (float* p, v8 v) noexcept
{
    std::memcpy (p, &v, sizeof (v));
}

/** The unnormalised fast Walsh-Hadamard transform of 16 values held in two
    vectors (lines 0-7 and 8-15), stages h = 1, 2, 4, 8. */
inline void hadamard16 (v8& a, v8& b) noexcept
{
    const v8 s1 = { 1, -1, 1, -1, 1, -1, 1, -1 };
    const v8 s2 = { 1, 1, -1, -1, 1, 1, -1, -1 };
    const v8 s4 = { 1, 1, 1, 1, -1, -1, -1, -1 };

    // Each stage pairs every value with its partner h places away: the
    // partner (one shuffle) plus the value itself, negated in the upper one of
    // each pair, gives (x + y, x - y) exactly (the negation is exact).
    a = ZARN_SHUFFLE (a, 1, 0, 3, 2, 5, 4, 7, 6) + a * s1;
    b = ZARN_SHUFFLE (b, 1, 0, 3, 2, 5, 4, 7, 6) + b * s1;
    a = ZARN_SHUFFLE (a, 2, 3, 0, 1, 6, 7, 4, 5) + a * s2;
    b = ZARN_SHUFFLE (b, 2, 3, 0, 1, 6, 7, 4, 5) + b * s2;
    a = ZARN_SHUFFLE (a, 4, 5, 6, 7, 0, 1, 2, 3) + a * s4;
    b = ZARN_SHUFFLE (b, 4, 5, 6, 7, 0, 1, 2, 3) + b * s4;
    const v8 sum = a + b;
    b = a - b;
    a = sum;
}

/** Transposes an 8 x 8 block of floats: dst row j, element i = src row i,
    element j. Rows are given by pointers. */
ZARN_VECTOR_HELPER void transpose8x8 (const float* const* src, float* const* dst) noexcept
{
    v8 r[8];
    for (int i = 0; i < 8; ++i)
        r[i] = load8 (src[i]);

    v8 t[8];
    for (int i = 0; i < 8; i += 2)
    {
        t[i] = ZARN_SHUFFLE2 (r[i], r[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        t[i + 1] = ZARN_SHUFFLE2 (r[i], r[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }

    v8 u[8];
    for (int i = 0; i < 8; i += 4)
    {
        u[i] = ZARN_SHUFFLE2 (t[i], t[i + 2], 0, 1, 8, 9, 4, 5, 12, 13);
        u[i + 1] = ZARN_SHUFFLE2 (t[i], t[i + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        u[i + 2] = ZARN_SHUFFLE2 (t[i + 1], t[i + 3], 0, 1, 8, 9, 4, 5, 12, 13);
        u[i + 3] = ZARN_SHUFFLE2 (t[i + 1], t[i + 3], 2, 3, 10, 11, 6, 7, 14, 15);
    }

    for (int i = 0; i < 4; ++i)
    {
        store8 (dst[i], ZARN_SHUFFLE2 (u[i], u[i + 4], 0, 1, 2, 3, 8, 9, 10, 11));
        store8 (dst[i + 4], ZARN_SHUFFLE2 (u[i], u[i + 4], 4, 5, 6, 7, 12, 13, 14, 15));
    }
}

/** From 16 lines of n samples (one pointer per line) to n rows of 16 lines,
    by 8 x 8 blocks and a scalar rest. */
ZARN_VECTOR_HELPER void linesToSamples (const float* const* lines, float* samples, int n) noexcept
{
    const int blocked = n & ~7;
    for (int i0 = 0; i0 < blocked; i0 += 8)
        for (int k0 = 0; k0 < 16; k0 += 8)
        {
            const float* src[8];
            float* dst[8];
            for (int j = 0; j < 8; ++j)
            {
                src[j] = lines[k0 + j] + i0;
                dst[j] = samples + (i0 + j) * 16 + k0;
            }
            transpose8x8 (src, dst);
        }

    for (int k = 0; k < 16; ++k)
        for (int i = blocked; i < n; ++i)
            samples[i * 16 + k] = lines[k][i];
}

/** The way back: n rows of 16 lines into 16 lines of n samples. */
ZARN_VECTOR_HELPER void samplesToLines (const float* samples, float* const* lines, int n) noexcept
{
    const int blocked = n & ~7;
    for (int i0 = 0; i0 < blocked; i0 += 8)
        for (int k0 = 0; k0 < 16; k0 += 8)
        {
            const float* src[8];
            float* dst[8];
            for (int j = 0; j < 8; ++j)
            {
                src[j] = samples + (i0 + j) * 16 + k0;
                dst[j] = lines[k0 + j] + i0;
            }
            transpose8x8 (src, dst);
        }

    for (int k = 0; k < 16; ++k)
        for (int i = blocked; i < n; ++i)
            lines[k][i] = samples[i * 16 + k];
}

/** High shelf with shelf slope 1 and linear gain `gain`; a0 unnormalised. */
void designHighShelf (double frequency, double gain, double fs, double b[3], double a[3]) noexcept
{
    const double w0 = frequency * 2.0 * pi / fs;
    const double A = std::sqrt (gain);
    const double alpha = std::sin (w0) * std::sqrt (2.0) * 0.5;
    const double c = std::cos (w0);
    const double k = (std::sqrt (A) + std::sqrt (A)) * alpha;

    b[0] = A * ((A + 1.0) + (A - 1.0) * c + k);
    b[1] = -2.0 * A * ((A - 1.0) + (A + 1.0) * c);
    b[2] = A * ((A + 1.0) + (A - 1.0) * c - k);
    a[0] = (A + 1.0) - (A - 1.0) * c + k;
    a[1] = 2.0 * ((A - 1.0) - (A + 1.0) * c);
    a[2] = (A + 1.0) - (A - 1.0) * c - k;
}

/** The line filters' design for the current parameters, shared by the network
    and the decay evaluation. */
struct LineDesign
{
    float roomScale;      // S
    float loopTime;       // t = S * baseDelay
    float lineGain;       // 0.25 * gain for the boosted time (single precision)
    double lowGain;       // 0.25 * the same gain in double precision (never flushed)
    double log10LowGain;  // log10 of the gain without the 0.25
    double shelfGain;     // high-frequency gain over low-frequency gain
    double shelfFrequency;
    double damping;       // p of y = (1 - p) x + p y[-1]
};

LineDesign designLine (float baseDelay, float baseDelay0, float reverbTime, float lowBoost, float crossOver,
                       float cutOff, float roomSize, double fs) noexcept
{
    LineDesign d {};
    d.roomScale = roomSize / 100.0f * 4.0f + 1.0f;
    d.loopTime = d.roomScale * baseDelay;

    const float boostedTime = lowBoost / 100.0f * reverbTime;
    d.lineGain = 0.25f * MathEx::reverbTimeToGain (boostedTime, d.loopTime);
    d.log10LowGain = -3.0 * (double) (d.loopTime / boostedTime);
    d.lowGain = 0.25 * std::pow (10.0, d.log10LowGain);

    // 1000^(-t / RT) / 1000^(-t / (LB RT)), formed in the exponent so that it
    // stays finite where the line gain itself underflows.
    d.shelfGain = std::pow (10.0, 3.0 * ((double) (d.loopTime / boostedTime) - (double) (d.loopTime / reverbTime)));

    const float nyquist = (float) fs * 0.5f;
    d.shelfFrequency = (double) std::min (0.9f * nyquist, crossOver);

    const double s = std::sin ((double) std::min (nyquist, cutOff) * pi / fs);
    const double q = std::pow ((double) baseDelay / (double) baseDelay0, std::sqrt (s));
    d.damping = 1.0 - std::pow (s, q);
    return d;
}
} // namespace

void Reverberation::allocateDelayLines()
{
    const double fs = sampleRate.load();
    // The longest line: RoomSize 100 (scale 5), the longest base delay, and the
    // channel spread, which stays below the step to the next line (< 5 %).
    const int capacity = (int) std::ceil (5.0 * (double) baseDelays[numLines - 1] * fs * 1.05) + 16;
    const int buffers = internalChannels * numLines;

    if (lineStorage == nullptr || capacity != lineCapacity || buffers * capacity > lineStorageSize)
    {
        // The new block first: when it cannot be had, the old one stays with its sizes.
        float* storage = vec::allocate<float> (buffers * capacity);
        vec::free (lineStorage);
        lineStorage = storage;
        lineStorageSize = buffers * capacity;
        lineCapacity = capacity;
    }

    vec::zero (lineStorage, lineStorageSize);
}

void Reverberation::updateRoomSize()
{
    {
        std::lock_guard<std::recursive_mutex> tail (tailLock);

        const int C = std::max (1, internalChannels);
        const double fs = sampleRate.load();
        const float S = param (RoomSize) / 100.0f * 4.0f + 1.0f;
        const float ratio = std::pow (baseDelays[1] / baseDelays[0], 1.0f / (float) C);

        for (int k = 0; k < numLines; ++k)
        {
            for (int c = 0; c < C; ++c)
            {
                const int e = C == 2 ? c : c / 2 + 2 * (c % 2);
                float spread = 1.0f;
                for (int i = 0; i < e; ++i)
                    spread *= ratio;

                int length = (int) ((double) spread * ((double) (S * baseDelays[k]) * fs));
                length = std::clamp (length, 1, lineCapacity);

                lineLengths[c][k] = length;
                linePositions[c][k] = 0;
                vec::zero (lineBuffer (c, k), length);
            }
        }

        int shortest = lineCapacity;
        for (int c = 0; c < C; ++c)
            for (int k = 0; k < numLines; ++k)
                shortest = std::min (shortest, lineLengths[c][k]);
        shortestLine = shortest;

        // The restarted lines start from silence, filters included.
        resetTail();
    }

    updateGains();
}

void Reverberation::updateGains()
{
    std::lock_guard<std::recursive_mutex> tail (tailLock);

    const double fs = sampleRate.load();
    const float lowBoost = param (LowBoost);
    shelfActive = std::fabs (lowBoost - 100.0f) > 1.0f;

    for (int k = 0; k < numLines; ++k)
    {
        const LineDesign d = designLine (baseDelays[k], baseDelays[0], param (ReverbTime), lowBoost,
                                         param (CrossOverFreq), param (CutOffFreq), param (RoomSize), fs);
        lineGains[k] = d.lineGain;

        double b[3], a[3];
        designHighShelf (d.shelfFrequency, d.shelfGain, fs, b, a);

        // The line gain is folded into the shelf's numerator, in double
        // precision, so that neither factor over- or underflows on its own.
        coefB0[k] = (float) (d.lowGain * b[0] / a[0]);
        coefB1[k] = (float) (d.lowGain * b[1] / a[0]);
        coefB2[k] = (float) (d.lowGain * b[2] / a[0]);
        coefA1[k] = (float) (a[1] / a[0]);
        coefA2[k] = (float) (a[2] / a[0]);
        coefGain[k] = (float) d.lowGain;
        coefDampFeedback[k] = (float) d.damping;
        coefDampIn[k] = (float) (1.0 - d.damping);
    }
}

void Reverberation::resetTail() noexcept
{
    std::memset (shelfState1, 0, sizeof (shelfState1));
    std::memset (shelfState2, 0, sizeof (shelfState2));
    std::memset (dampState, 0, sizeof (dampState));
}

Signal32 Reverberation::processTail (const Signal32& input)
{
    const int C = internalChannels;
    const int n = input.getNumSamples();
    tailOutput.ensureDimensions (C, n);

    const float* in[maxInternalChannels] {};
    float* out[maxInternalChannels] {};
    const int frameMax = std::max (1, std::min (shortestLine, frameCapacity));

    for (int done = 0; done < n;)
    {
        const int frame = std::min (frameMax, n - done);

        for (int c = 0; c < C; ++c)
        {
            in[c] = input.getChannelData (std::min (c, input.getNumChannels() - 1)) + done;
            out[c] = tailOutput.getChannelData (c) + done;
        }

        processTailFrame (in, out, frame);
        done += frame;
    }

    return tailOutput;
}

ZARN_TARGET_CLONES ("avx2", "default")
void Reverberation::processTailFrame (const float* const* in, float* const* out, int n) noexcept
{
    const int C = internalChannels;
    constexpr int stride = numLines;

    // 1. The oldest n samples of every line, side by side per sample,
    //    transposed in 8 x 8 blocks straight out of the rings; a line that
    //    wraps inside the frame is first copied out in one piece.
    alignas (32) float wrapped[numLines * frameCapacity];

    for (int c = 0; c < C; ++c)
    {
        const float* rows[numLines];

        for (int k = 0; k < numLines; ++k)
        {
            const float* line = lineBuffer (c, k);
            const int length = lineLengths[c][k];
            const int pos = linePositions[c][k];
            const int first = std::min (n, length - pos);

            if (first == n)
            {
                rows[k] = line + pos;
            }
            else
            {
                float* row = wrapped + k * frameCapacity;
                std::memcpy (row, line + pos, (std::size_t) first * sizeof (float));
                std::memcpy (row + first, line, (std::size_t) (n - first) * sizeof (float));
                rows[k] = row;
            }
        }

        linesToSamples (rows, frameWork + c * frameCapacity * stride, n);
    }

    // 2. Gain, shelf and damping per line, then the Hadamard mix.
    const v8 b0a = load8 (coefB0), b0b = load8 (coefB0 + 8);
    const v8 b1a = load8 (coefB1), b1b = load8 (coefB1 + 8);
    const v8 b2a = load8 (coefB2), b2b = load8 (coefB2 + 8);
    const v8 a1a = load8 (coefA1), a1b = load8 (coefA1 + 8);
    const v8 a2a = load8 (coefA2), a2b = load8 (coefA2 + 8);
    const v8 ga = load8 (coefGain), gb = load8 (coefGain + 8);
    const v8 dia = load8 (coefDampIn), dib = load8 (coefDampIn + 8);
    const v8 dfa = load8 (coefDampFeedback), dfb = load8 (coefDampFeedback + 8);

    for (int c = 0; c < C; ++c)
    {
        float* work = frameWork + c * frameCapacity * stride;
        float* o = out[c];
        v8 da = load8 (dampState[c]), db = load8 (dampState[c] + 8);

        if (shelfActive)
        {
            v8 s1a = load8 (shelfState1[c]), s1b = load8 (shelfState1[c] + 8);
            v8 s2a = load8 (shelfState2[c]), s2b = load8 (shelfState2[c] + 8);

            for (int i = 0; i < n; ++i)
            {
                float* w = work + i * stride;
                const v8 xa = load8 (w), xb = load8 (w + 8);
                const v8 ya = b0a * xa + s1a, yb = b0b * xb + s1b;
                s1a = b1a * xa - a1a * ya + s2a;
                s1b = b1b * xb - a1b * yb + s2b;
                s2a = b2a * xa - a2a * ya;
                s2b = b2b * xb - a2b * yb;
                da = dia * ya + dfa * da;
                db = dib * yb + dfb * db;
                v8 ha = da, hb = db;
                hadamard16 (ha, hb);
                store8 (w, ha);
                store8 (w + 8, hb);
                o[i] = hb[7];
            }

            store8 (shelfState1[c], s1a);
            store8 (shelfState1[c] + 8, s1b);
            store8 (shelfState2[c], s2a);
            store8 (shelfState2[c] + 8, s2b);
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                float* w = work + i * stride;
                const v8 ya = ga * load8 (w), yb = gb * load8 (w + 8);
                da = dia * ya + dfa * da;
                db = dib * yb + dfb * db;
                v8 ha = da, hb = db;
                hadamard16 (ha, hb);
                store8 (w, ha);
                store8 (w + 8, hb);
                o[i] = hb[7];
            }
        }

        store8 (dampState[c], da);
        store8 (dampState[c] + 8, db);
    }

    // 3. Feedback: line k of channel c takes 0.35 of the input plus the mixed
    //    line k of the channel that the permutation brings to it, and 0.65 of its
    //    own channel's input. Even lines of a quad network exchange front and
    //    rear, every other line exchanges left and right.
    const float ownShare = 0.65f;
    const float crossShare = 0.35f;

    // Each sample's 16 feedback values are built as two vectors, side by side
    // per sample, then transposed back to lines and copied into the rings.
    alignas (32) float feedback[frameCapacity * numLines];

    for (int c = 0; c < C; ++c)
    {
        const int crossSource = C >= 2 ? (c ^ 1) : c;
        const int rearSource = C >= 4 ? (c + 2) % C : crossSource;
        const float* wCross = frameWork + crossSource * frameCapacity * stride;
        const float* wRear = frameWork + rearSource * frameCapacity * stride;
        const float* xCross = in[crossSource];
        const float* xRear = in[rearSource];
        const float* xc = in[c];

        // Even lines of a quad network take the rear source, odd lines the cross source.
        const v8i evenLane = { -1, 0, -1, 0, -1, 0, -1, 0 };

        if (C >= 4)
        {
            for (int i = 0; i < n; ++i)
            {
                const float* rowCross = wCross + i * stride;
                const float* rowRear = wRear + i * stride;
                const v8 own = v8 {} + ownShare * xc[i];
                const v8 fromCrossA = (crossShare * xCross[i] + load8 (rowCross)) + own;
                const v8 fromCrossB = (crossShare * xCross[i] + load8 (rowCross + 8)) + own;
                const v8 fromRearA = (crossShare * xRear[i] + load8 (rowRear)) + own;
                const v8 fromRearB = (crossShare * xRear[i] + load8 (rowRear + 8)) + own;
                store8 (feedback + i * stride, evenLane ? fromRearA : fromCrossA);
                store8 (feedback + i * stride + 8, evenLane ? fromRearB : fromCrossB);
            }
        }
        else
        {
            // Without rears every line takes the cross source.
            for (int i = 0; i < n; ++i)
            {
                const float* rowCross = wCross + i * stride;
                const v8 own = v8 {} + ownShare * xc[i];
                store8 (feedback + i * stride, (crossShare * xCross[i] + load8 (rowCross)) + own);
                store8 (feedback + i * stride + 8, (crossShare * xCross[i] + load8 (rowCross + 8)) + own);
            }
        }

        // Straight into the rings; a line that wraps inside the frame goes
        // through a scratch row and is copied in two pieces.
        float* rows[numLines];
        for (int k = 0; k < numLines; ++k)
            rows[k] = linePositions[c][k] + n <= lineLengths[c][k] ? lineBuffer (c, k) + linePositions[c][k]
                                                                     : wrapped + k * frameCapacity;

        samplesToLines (feedback, rows, n);

        for (int k = 0; k < numLines; ++k)
        {
            float* line = lineBuffer (c, k);
            const int length = lineLengths[c][k];
            const int pos = linePositions[c][k];
            const int first = std::min (n, length - pos);

            if (first < n)
            {
                const float* row = wrapped + k * frameCapacity;
                std::memcpy (line + pos, row, (std::size_t) first * sizeof (float));
                std::memcpy (line, row + first, (std::size_t) (n - first) * sizeof (float));
            }

            const int next = pos + n;
            linePositions[c][k] = next >= length ? next - length : next;
        }
    }
}

float Reverberation::evaluateReverbTime (float frequency, int line) const
{
    const double fs = sampleRate.load();
    const float reverbTime = param (ReverbTime);

    if (! (fs > 0.0))
        return reverbTime;

    line = std::clamp (line, 0, numLines - 1);
    const float lowBoost = param (LowBoost);
    const LineDesign d = designLine (baseDelays[line], baseDelays[0], reverbTime, lowBoost, param (CrossOverFreq),
                                     param (CutOffFreq), param (RoomSize), fs);

    double b[3], a[3];
    designHighShelf (d.shelfFrequency, d.shelfGain, fs, b, a);

    const double w = (double) frequency * 6.283185307179586 / fs;
    const std::complex<double> z1 (std::cos (w), -std::sin (w)); // z^-1
    const std::complex<double> shelf = (b[0] + z1 * (b[1] + z1 * b[2])) / (a[0] + z1 * (a[1] + z1 * a[2]));
    const std::complex<double> damping = (1.0 - d.damping) / (1.0 - d.damping * z1);

    // The decay per pass in decibels over 20: log10 of the loop gain, formed in
    // the logarithm so that no factor under- or overflows.
    const double magnitude = std::abs (shelf * damping);
    const double log10Gain = d.log10LowGain + std::log10 (magnitude);
    return (float) (-3.0 * (double) d.loopTime / log10Gain);
}
} // namespace zarn::audio
