#pragma once

// The real FFT of the vector layer: FFTW 3 single-precision plan pairs, shared
// by every user of one transform length.
//
// From 64 points on, a real transform of n points runs as a complex transform
// of n/2 points (the even samples as real parts, the odd ones as imaginary
// parts) followed by the split step that separates the two spectra, itself
// vectorised: FFTW's estimated complex plans are much faster than its
// estimated real-input plans.
//
// Plans are made once per length, on first request, under a mutex, and live
// until the module releases them (releaseFftPlans, when the library is
// unloaded with nothing left using them). Making a plan allocates and measures
// nothing on the audio thread as long as every length is requested at set-up
// time (layouts, prepare calls) or warmed up by warmFftPlans(); looking up a
// plan that exists is lock-free. Executing a plan is thread-safe (FFTW's
// new-array execute), so one plan serves every filter on every thread at once.

#include "Vector.h"

namespace zarn::audio::vec
{
/** A forward and an inverse real transform of one power-of-two length n.
    Both are unscaled: inverse (forward (x)) = n * x. Spectra are packed:
    n/2 + 1 bins, bin 0 and bin n/2 with imaginary parts 0.

    Every buffer handed to forward() and inverse() must be 64-byte aligned (as
    vec::allocate and signal storage are) and must not overlap the other. */
class RealFft
{
public:
    /** The shared transform pair for length n (a power of two, 2 or more).
        Plans it when it does not exist yet: may allocate and take a lock, so
        call it at set-up time, not from the audio thread. Thread-safe. */
    static const RealFft& get (int n);

    /** The transform pair for length n when it has been planned already, else
        null. Lock-free and allocation-free: safe on the audio thread. */
    static const RealFft* find (int n) noexcept;

    int getSize() const noexcept { return size; }

    /** n real samples -> n/2 + 1 bins. The input is left unchanged. */
    void forward (const float* input, complex32* spectrum) const noexcept;

    /** The same with the spectrum written split: the n/2 + 1 real parts to
        `re`, the imaginary parts to `im` (neither overlapping the others).
        `scratch` (n + 2 floats, aligned) holds the intermediate transform. */
    void forward (const float* input, float* scratch, float* re, float* im) const noexcept;

    /** n/2 + 1 bins given split (`re`, `im`, left unchanged) -> n real samples;
        `scratch` (n + 2 floats, aligned) holds the intermediate transform.
        The imaginary parts of bin 0 and bin n/2 are not used. */
    void inverse (const float* re, const float* im, float* scratch, float* output) const noexcept;

    /** n/2 + 1 bins -> n real samples. Overwrites `spectrum` (the transform
        works in place in it); copy first where the spectrum must survive. The
        imaginary parts of bin 0 and bin n/2 must be 0. */
    void inverseDestroyingInput (complex32* spectrum, float* output) const noexcept;

    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;
    ~RealFft();

private:
    friend void releaseFftPlans() noexcept;
    explicit RealFft (int n);
    void destroy() noexcept;

    int size = 0;
    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;
    bool split = false;             // complex transforms of size/2 with a split step
    float* forwardTwiddles = nullptr; // per bin p <= size/4: (ur, ur) then (-ui, ui), u = -i/2 W^p
    float* inverseTwiddles = nullptr; // the same for v = i conj (W^p)
    float* splitTwiddles = nullptr;   // u's real parts, u's imaginary parts, then v's, each n/4 + 9 long
};

/** Plans every transform length that the convolution and the transforms use
    in practice (4 to 2^17 points), so that later layouts find their plans
    ready. Called once from DspCore::initialize(); thread-safe. */
void warmFftPlans();

/** Destroys every transform pair made so far, and the transform library's own
    planning state with them: what a load of the module has allocated for its
    transforms. Later requests plan afresh. Only while nothing holds a pair:
    DspCore::releaseIfUnused calls it as the module goes. Thread-safe. */
void releaseFftPlans() noexcept;
} // namespace zarn::audio::vec
