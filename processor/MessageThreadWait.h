#pragma once

// How the plug-in's own message thread waits for work (Linux).
//
// Inside a plug-in that the host gives no run loop (every LV2 instance, every
// VST3 instance without an open editor), the framework runs a message thread
// that asked for pending messages and, when there were none, slept one
// millisecond and asked again: about 900 wake-ups a second, 2% of a core, in a
// host that does nothing else. The guarded copy of that thread
// (processor/MessageThreadGuard.cmake) waits here instead: in poll() on the
// descriptors of the framework's event loop (its message queue, the display
// connection) until one has input, or until wakeUp. A descriptor registered
// from another thread wakes the wait, so that the next one includes it.
//
// Threads: wait on the message thread; wakeUp on any thread.

#include <memory>

namespace zarn
{
class MessageThreadWait
{
public:
    MessageThreadWait();
    ~MessageThreadWait();

    /** Returns when a descriptor of the event loop has input or wakeUp was
        called (or, when the wake pipe could not be made, after a short while). */
    void wait();

    /** Ends the current or the next wait. */
    void wakeUp() noexcept;

private:
    class Registration;  // our listener on the framework's event loop

    int wakePipe[2] { -1, -1 };
    std::unique_ptr<Registration> registration;

    MessageThreadWait (const MessageThreadWait&) = delete;
    MessageThreadWait& operator= (const MessageThreadWait&) = delete;
};
} // namespace zarn
