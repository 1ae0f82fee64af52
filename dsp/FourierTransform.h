#pragma once

// Real FFT of multichannel signals: each channel of a Signal32 to its packed
// spectrum (n/2 + 1 bins) and back, unscaled in both directions.

#include "RealFft.h"
#include "Signal.h"

namespace zarn::audio
{
/** Forward and inverse real FFT of every channel of a signal.

    Spectra are ComplexSignal32 channels of n/2 + 1 bins (bin 0 to bin n/2).
    Neither direction scales: an inverse after a forward transform gives n
    times the input. The transform length must be a power of two of at least 2;
    the object keeps the set-up (and a work buffer) for the last length and
    changes it only when a call brings another length, so a run of calls with
    one length allocates nothing.

    One thread at a time: the work buffer is scratch for every call. */
class FourierTransform
{
public:
    FourierTransform() = default;
    ~FourierTransform();

    FourierTransform (const FourierTransform&) = delete;
    FourierTransform& operator= (const FourierTransform&) = delete;

    /** Channel c of output receives the n/2 + 1 bins of input channel c, with n
        the input's sample count. The caller sizes output: at least the input's
        channels and n/2 + 1 samples. */
    void forwardReal (const Signal32& input, ComplexSignal32& output);

    /** Channel c of output receives the n = 2 * bins - 2 real samples whose
        spectrum is input channel c. The imaginary parts of bin 0 and bin n/2
        are ignored and the input is never changed (it may be shared). The
        caller sizes output: at least the input's channels and n samples. */
    void inverseReal (const ComplexSignal32& input, Signal32& output);

    /** inverseReal into a new signal of the input's channels and 2 * bins - 2 samples. */
    Signal32 inverseReal (const ComplexSignal32& input);

    /** The transform length of the current set-up (0 before the first transform). */
    int getLength() const noexcept { return length; }

private:
    void allocate (int newLength);

    const vec::RealFft* setup = nullptr;
    complex32* workBuffer = nullptr;
    int length = 0;
};
} // namespace zarn::audio
