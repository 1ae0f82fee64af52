#pragma once

// Real-time checks for the audio path, for test programs only: the program's
// malloc family, file opens and pthread mutex locks are replaced by counting
// forwards to the C library.
//
// A thread marks the span of one audio callback with ScopedAudioCallback; the
// hooks then count every allocation, release and file open made inside that
// span, and remember every mutex that the callback locks. Any other thread that
// allocates, releases memory or opens a file while holding one of those
// mutexes is counted too: such work makes the audio thread wait for far longer
// than the exchange of a pointer.

namespace zarn::audio::test
{
struct RealtimeCounts
{
    long allocations = 0;      // on the audio thread, inside a callback
    long releases = 0;
    long fileOpens = 0;
    long lockAcquisitions = 0; // mutex locks taken inside a callback
    long contendedLocks = 0;   // of those, the ones another thread held at the time
    long heavyWorkUnderAudioLocks = 0; // other threads: allocations, releases, file opens under a callback's mutex
    long audioLocksElsewhere = 0;      // other threads: locks of a mutex that a callback has locked (installs)
};

/** Marks the calling thread as inside an audio callback while alive. */
class ScopedAudioCallback
{
public:
    ScopedAudioCallback() noexcept;
    ~ScopedAudioCallback();

    ScopedAudioCallback (const ScopedAudioCallback&) = delete;
    ScopedAudioCallback& operator= (const ScopedAudioCallback&) = delete;
};

/** Counts since the last resetRealtimeCounts (all threads). */
RealtimeCounts getRealtimeCounts() noexcept;

/** Zeroes the counts and forgets the mutexes the callbacks have locked. */
void resetRealtimeCounts() noexcept;
} // namespace zarn::audio::test
