/*
 * Runs direct-form-I recursions of one coefficient set over many channels, each channel with its
 * own history. init lays out the taps as b0..bN then a1..aN, all divided by a0, plus 2N history
 * values per channel. setTaps can later replace the taps without touching any history. process
 * splits the channel range into groups of four, two or one, and runGroup picks a kernel for each
 * group from the order, the group size and the precision.
 */
#include "IirState.h"

#include <type_traits>

namespace zarn::audio::vec
{
namespace
{
// Direct form I, order 1, K channels interleaved. History: x[n-1], y[n-1].
template <typename T, typename In, typename Out, int K>
void runOrder1 (const T* taps, T* const* s, const In* const* src, Out* const* dst, int len) noexcept
{
    const T b0 = taps[0], b1 = taps[1], a1 = taps[2];
    T x1[K], y1[K];
    const In* x[K];
    Out* y[K];

    // History is loaded into locals for the block and stored back at the end, so successive calls
    // continue as one unbroken run.
    for (int k = 0; k < K; ++k)
    {
        x1[k] = s[k][0];
        y1[k] = s[k][1];
        x[k] = src[k];
        y[k] = dst[k];
    }

    for (int i = 0; i < len; ++i)
    {
        for (int k = 0; k < K; ++k)
        {
            const T in = (T) x[k][i];
            // Feed-forward and feedback paired per delay: equal b and a taps cancel exactly.
            const T out = b0 * in + (b1 * x1[k] - a1 * y1[k]);
            x1[k] = in;
            y1[k] = out;
            y[k][i] = (Out) out;
        }
    }

    for (int k = 0; k < K; ++k)
    {
        s[k][0] = x1[k];
        s[k][1] = y1[k];
    }
}

// Direct form I, order 2, K channels interleaved. History: x[n-1], x[n-2], y[n-1], y[n-2].
template <typename T, typename In, typename Out, int K>
void runOrder2 (const T* taps, T* const* s, const In* const* src, Out* const* dst, int len) noexcept
{
    const T b0 = taps[0], b1 = taps[1], b2 = taps[2], a1 = taps[3], a2 = taps[4];
    T x1[K], x2[K], y1[K], y2[K];
    const In* x[K];
    Out* y[K];

    for (int k = 0; k < K; ++k)
    {
        x1[k] = s[k][0];
        x2[k] = s[k][1];
        y1[k] = s[k][2];
        y2[k] = s[k][3];
        x[k] = src[k];
        y[k] = dst[k];
    }

    for (int i = 0; i < len; ++i)
    {
        for (int k = 0; k < K; ++k)
        {
            const T in = (T) x[k][i];
            const T out = (b0 * in + (b2 * x2[k] - a2 * y2[k])) + (b1 * x1[k] - a1 * y1[k]);
            x2[k] = x1[k];
            x1[k] = in;
            y2[k] = y1[k];
            y1[k] = out;
            y[k][i] = (Out) out;
        }
    }

    for (int k = 0; k < K; ++k)
    {
        s[k][0] = x1[k];
        s[k][1] = x2[k];
        s[k][2] = y1[k];
        s[k][3] = y2[k];
    }
}

// Direct form I, order 2, K channels in the lanes of one SIMD vector (four in
// single precision, two in double): one recursion chain carries them all, with
// the operations of runOrder2, so with its results.
template <typename T, int K, typename In, typename Out>
void runOrder2Lanes (const T* taps, T* const* s, const In* const* src, Out* const* dst, int len) noexcept
{
    // A GCC/Clang vector of K lanes of T. Every tap is broadcast to all lanes, and lane k carries
    // channel k's history.
    typedef T Lanes __attribute__ ((vector_size (K * sizeof (T))));
    Lanes b0, b1, b2, a1, a2, x1, x2, y1, y2;

    for (int k = 0; k < K; ++k)
    {
        b0[k] = taps[0];
        b1[k] = taps[1];
        b2[k] = taps[2];
        a1[k] = taps[3];
        a2[k] = taps[4];
        x1[k] = s[k][0];
        x2[k] = s[k][1];
        y1[k] = s[k][2];
        y2[k] = s[k][3];
    }

    for (int i = 0; i < len; ++i)
    {
        // Each channel has its own array, so each sample is gathered into its lane before the step
        // and scattered back to its array after it.
        Lanes in;
        for (int k = 0; k < K; ++k)
            in[k] = (T) src[k][i];

        const Lanes out = (b0 * in + (b2 * x2 - a2 * y2)) + (b1 * x1 - a1 * y1);
        x2 = x1;
        x1 = in;
        y2 = y1;
        y1 = out;

        for (int k = 0; k < K; ++k)
            dst[k][i] = (Out) out[k];
    }

    for (int k = 0; k < K; ++k)
    {
        s[k][0] = x1[k];
        s[k][1] = x2[k];
        s[k][2] = y1[k];
        s[k][3] = y2[k];
    }
}

// Direct form I of any order, one channel. History: x[n-1] .. x[n-N], then y[n-1] .. y[n-N].
template <typename T, typename In, typename Out>
void runAnyOrder (const T* taps, int order, T* s, const In* src, Out* dst, int len) noexcept
{
    const T* b = taps;
    // a points one slot early, so a[k] for k >= 1 reads taps[order + k] and a[0] is never used.
    // For order 2 the taps are b0 b1 b2 a1 a2, and a[1] is taps[3].
    const T* a = taps + order; // a[k] for k >= 1
    T* xh = s;
    T* yh = s + order;

    for (int i = 0; i < len; ++i)
    {
        const T in = (T) src[i];
        T acc = b[0] * in;

        for (int k = 1; k <= order; ++k)
            acc += b[k] * xh[k - 1] - a[k] * yh[k - 1];

        // The histories shift by one, dropping the oldest value, before the newest input and
        // output go into slot 0. For order 1 the loop body never runs, and for order 0 nothing is
        // stored, so a null history is never touched.
        for (int k = order - 1; k > 0; --k)
        {
            xh[k] = xh[k - 1];
            yh[k] = yh[k - 1];
        }

        if (order > 0)
        {
            xh[0] = in;
            yh[0] = acc;
        }

        dst[i] = (Out) acc;
    }
}

template <typename T, typename In, typename Out, int K>
void runGroup (const T* taps, int order, T* const* s, const In* const* src, Out* const* dst, int len) noexcept
{
    // Order 1 takes runOrder1 whatever K is. Order 0, and orders 3 and above, run each channel on
    // its own in runAnyOrder.
    if (order == 1)
        runOrder1<T, In, Out, K> (taps, s, src, dst, len);
    else if constexpr (K == 4 && std::is_same_v<T, float>)
    {
        // Only float groups of four and double groups of two use the lane kernel; each fills one
        // 16-byte vector.
        if (order == 2)
            runOrder2Lanes<T, 4, In, Out> (taps, s, src, dst, len);
        else
            for (int k = 0; k < K; ++k)
                runAnyOrder<T, In, Out> (taps, order, s[k], src[k], dst[k], len);
    }
    else if constexpr (K == 2 && std::is_same_v<T, double>)
    {
        if (order == 2)
            runOrder2Lanes<T, 2, In, Out> (taps, s, src, dst, len);
        else
            for (int k = 0; k < K; ++k)
                runAnyOrder<T, In, Out> (taps, order, s[k], src[k], dst[k], len);
    }
    else if (order == 2)
        runOrder2<T, In, Out, K> (taps, s, src, dst, len);
    else
        for (int k = 0; k < K; ++k)
            runAnyOrder<T, In, Out> (taps, order, s[k], src[k], dst[k], len);
}
} // namespace

template <typename T>
void IirState<T>::init (const double* b, const double* a, int newOrder, int channels)
{
    // A negative order or channel count is treated as 0. Order 2 on 3 channels gives 5 taps and 12
    // history values.
    order = newOrder < 0 ? 0 : newOrder;
    numChannels = channels < 0 ? 0 : channels;
    taps.assign ((std::size_t) (2 * order + 1), T (0));
    history.assign ((std::size_t) (2 * order * numChannels), T (0));
    setTaps (b, a);
}

template <typename T>
void IirState<T>::setTaps (const double* b, const double* a) noexcept
{
    // Normalised in double, then narrowed to the filter's precision.
    const double a0 = a[0];

    // Each tap is divided in double before it is narrowed to T. The quarter-rate low pass stores
    // b0 = 0.5 / 1.7071, about 0.2929. The tap count comes from init, so b and a must each hold
    // order + 1 values.
    for (int k = 0; k <= order; ++k)
        taps[(std::size_t) k] = (T) (b[k] / a0);

    for (int k = 1; k <= order; ++k)
        taps[(std::size_t) (order + k)] = (T) (a[k] / a0);
}

template <typename T>
void IirState<T>::clearHistory() noexcept
{
    for (auto& v : history)
        v = T (0);
}

template <typename T>
template <typename In, typename Out>
void IirState<T>::process (int first, const In* const* src, Out* const* dst, int count, int len) noexcept
{
    if (first < 0)
        return;

    // count is clamped to the channels left after first. When first lies past the end, count
    // becomes negative and the next check returns.
    if (count > numChannels - first)
        count = numChannels - first;

    if (len < 1 || count < 1)
        return;

    T* dummy = nullptr; // order 0 keeps no history
    int c = 0;

    while (c < count)
    {
        // Double order 2 keeps its histories in registers only in pairs; float
        // order 2 runs four channels in SIMD lanes.
        const int widest = order == 2 && ! std::is_same_v<T, float> ? 2 : 4;
        // Seven float channels run as groups of 4, 2 and 1, and five double order-2 channels as 2,
        // 2 and 1. Double order 1 still takes groups of 4.
        const int group = count - c >= widest ? widest : (count - c >= 2 ? 2 : 1);
        T* s[4];

        for (int k = 0; k < group; ++k)
            s[k] = order > 0 ? history.data() + (std::size_t) (2 * (first + c + k) * order) : dummy;

        if (group == 4)
            runGroup<T, In, Out, 4> (taps.data(), order, s, src + c, dst + c, len);
        else if (group == 2)
            runGroup<T, In, Out, 2> (taps.data(), order, s, src + c, dst + c, len);
        else
            runGroup<T, In, Out, 1> (taps.data(), order, s, src + c, dst + c, len);

        c += group;
    }
}

template <typename T>
template <typename In, typename Out>
void IirState<T>::processChannel (int channel, const In* src, Out* dst, int len) noexcept
{
    // An out-of-range channel or a length below 1 returns without writing dst.
    if (channel < 0 || channel >= numChannels || len < 1)
        return;

    T* s = order > 0 ? history.data() + (std::size_t) (2 * channel * order) : nullptr;
    // The single pointers are passed by address as one-element arrays. K = 1 selects runOrder1,
    // the scalar runOrder2 or the generic path.
    runGroup<T, In, Out, 1> (taps.data(), order, &s, &src, &dst, len);
}

// The member templates are defined in this file, so only the In/Out pairs instantiated here can be
// linked. The double state with float samples filters Signal32 data in double precision.
template class IirState<float>;
template class IirState<double>;

template void IirState<float>::process<float, float> (int, const float* const*, float* const*, int, int) noexcept;
template void IirState<double>::process<double, double> (int, const double* const*, double* const*, int, int) noexcept;
template void IirState<double>::process<float, float> (int, const float* const*, float* const*, int, int) noexcept;
template void IirState<float>::processChannel<float, float> (int, const float*, float*, int) noexcept;
template void IirState<double>::processChannel<double, double> (int, const double*, double*, int) noexcept;
template void IirState<double>::processChannel<float, float> (int, const float*, float*, int) noexcept;
} // namespace zarn::audio::vec
