#pragma once

// Completes the engine rebuilds that parameter changes leave pending, for every
// plug-in instance in the process, on one thread of its own.
//
// The thread sleeps on a semaphore until a change is marked: there is no timer,
// so an instance with nothing pending costs no CPU outside the audio callback.
// Marking is a semaphore post, which neither locks nor allocates, so the audio
// thread may mark. After a wake the thread lets a burst of changes gather for a
// few milliseconds and runs at most one pass per period, so that automation
// moving a parameter every block does not rebuild continuously.
//
// Threads: add and remove on any thread but the worker's own (the instance's
// constructor and destructor); wake on any thread, the audio thread included.
// Clients are called on the worker's thread only.

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class RebuildWorker
{
public:
    class Client
    {
    public:
        virtual ~Client() = default;

        /** The worker's thread: complete whatever is pending. An exception is
            ended here (the pass goes on with the next client). */
        virtual void completePendingRebuilds() = 0;
    };

    /** How long a pass waits after a wake, and the shortest time between the starts of two passes. */
    static constexpr int gatherMilliseconds = 10;
    static constexpr int periodMilliseconds = 50;

    RebuildWorker();
    ~RebuildWorker();

    void add (Client& client);

    /** Once this returns, the client is not called again and no call to it is
        running: a rebuild in flight is waited for. */
    void remove (Client& client);

    /** Something may be pending: the next pass asks every client. Lock-free,
        allocation-free; safe on the audio thread. */
    void wake() noexcept;

    /** Runs fn while no pass runs: waits for a pass in flight to end and holds
        off the next one until fn returns. Any thread but the worker's; it may
        wait as long as a rebuild takes, so never on a real-time audio thread. */
    template <typename Function>
    void runBetweenPasses (Function&& fn)
    {
        const std::lock_guard<std::mutex> lock (clientLock);
        fn();
    }

    /** For tests: called on the worker's thread in each pass just before it
        collects the wakes that came during its gathering wait. Set it before
        the wake that starts the pass. */
    std::function<void()> beforeCollectingWakes;

private:
    class Semaphore;
    class WorkerThread;

    void runPasses();

    std::unique_ptr<Semaphore> semaphore;
    std::mutex clientLock;  // held by a pass, so that remove waits for it
    std::vector<Client*> clients;
    std::unique_ptr<WorkerThread> thread;

    JUCE_DECLARE_NON_COPYABLE (RebuildWorker)
};
