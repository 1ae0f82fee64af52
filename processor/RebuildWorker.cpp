#include "RebuildWorker.h"

#include "ExceptionBoundary.h"

#include <algorithm>

#if JUCE_MAC || JUCE_IOS
 #include <dispatch/dispatch.h>
#elif JUCE_WINDOWS
 #include <windows.h>
#else
 #include <cerrno>
 #include <semaphore.h>
#endif

//==============================================================================
/** A counting semaphore whose post is a single lock-free system call. */
class RebuildWorker::Semaphore
{
public:
   #if JUCE_MAC || JUCE_IOS
    Semaphore() : handle (dispatch_semaphore_create (0)) {}
    ~Semaphore() { dispatch_release (handle); }
    void post() noexcept { dispatch_semaphore_signal (handle); }
    void wait() noexcept { dispatch_semaphore_wait (handle, DISPATCH_TIME_FOREVER); }
    bool tryWait() noexcept { return dispatch_semaphore_wait (handle, DISPATCH_TIME_NOW) == 0; }

private:
    dispatch_semaphore_t handle;
   #elif JUCE_WINDOWS
    Semaphore() : handle (CreateSemaphoreW (nullptr, 0, 0x7fffffff, nullptr)) {}
    ~Semaphore() { CloseHandle (handle); }
    void post() noexcept { ReleaseSemaphore (handle, 1, nullptr); }
    void wait() noexcept { WaitForSingleObject (handle, INFINITE); }
    bool tryWait() noexcept { return WaitForSingleObject (handle, 0) == WAIT_OBJECT_0; }

private:
    HANDLE handle;
   #else
    Semaphore() { sem_init (&handle, 0, 0); }
    ~Semaphore() { sem_destroy (&handle); }
    void post() noexcept { sem_post (&handle); }

    void wait() noexcept
    {
        while (sem_wait (&handle) != 0 && errno == EINTR)
        {
        }
    }

    bool tryWait() noexcept { return sem_trywait (&handle) == 0; }

private:
    sem_t handle;
   #endif
};

//==============================================================================
class RebuildWorker::WorkerThread : public juce::Thread
{
public:
    explicit WorkerThread (RebuildWorker& owner_) : juce::Thread ("Zarn rebuilds"), owner (owner_) {}

    void run() override { owner.runPasses(); }

private:
    RebuildWorker& owner;
};

//==============================================================================
RebuildWorker::RebuildWorker()
    : semaphore (std::make_unique<Semaphore>()),
      thread (std::make_unique<WorkerThread> (*this))
{
    clients.reserve (16);
    thread->startThread();
}

RebuildWorker::~RebuildWorker()
{
    thread->signalThreadShouldExit();
    thread->notify();
    semaphore->post();
    thread->stopThread (-1);
}

void RebuildWorker::add (Client& client)
{
    const std::lock_guard<std::mutex> lock (clientLock);

    if (std::find (clients.begin(), clients.end(), &client) == clients.end())
        clients.push_back (&client);
}

void RebuildWorker::remove (Client& client)
{
    const std::lock_guard<std::mutex> lock (clientLock);
    clients.erase (std::remove (clients.begin(), clients.end(), &client), clients.end());
}

void RebuildWorker::wake() noexcept
{
    semaphore->post();
}

void RebuildWorker::runPasses()
{
    auto lastPass = juce::Time::getMillisecondCounter() - (juce::uint32) periodMilliseconds;

    for (;;)
    {
        // Checked before every wait: the stop's wake may have been drained
        // with the others just before the last pass.
        if (thread->threadShouldExit())
            return;

        semaphore->wait();

        if (thread->threadShouldExit())
            return;

        // Let a burst of changes gather, and keep passes a period apart.
        const auto sinceLastPass = (int) (juce::Time::getMillisecondCounter() - lastPass);
        thread->wait (std::max (gatherMilliseconds, periodMilliseconds - sinceLastPass));

        if (thread->threadShouldExit())
            return;

        if (beforeCollectingWakes)
            beforeCollectingWakes();

        // Wakes up to here are answered by this pass: every client is asked.
        while (semaphore->tryWait())
        {
        }

        lastPass = juce::Time::getMillisecondCounter();

        const std::lock_guard<std::mutex> lock (clientLock);

        // An exception leaving run() would end the host: a client whose
        // rebuild fails (out of memory) keeps its pending changes for later,
        // and the others are still served.
        for (auto* client : clients)
            zarn::ignoreExceptions ([client] { client->completePendingRebuilds(); });
    }
}
