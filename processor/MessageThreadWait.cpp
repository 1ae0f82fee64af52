/*
 * Makes the message thread sleep in poll() on the framework's event-loop descriptors plus a wake
 * pipe. A Registration listener writes to the pipe whenever the loop's descriptors change, and
 * wait() rebuilds its list on each call, so a descriptor added meanwhile is watched from the next
 * wait on.
 */
#include "MessageThreadWait.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD

 #include <juce_events/native/juce_linux_EventLoopInternal.h>

 #include <fcntl.h>
 #include <poll.h>
 #include <unistd.h>

 #include <vector>

namespace zarn
{
class MessageThreadWait::Registration final : private juce::LinuxEventLoopInternal::Listener
{
public:
    explicit Registration (MessageThreadWait& w) : wait (w)
    {
        juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (*this);
    }

    ~Registration() override { juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this); }

private:
    void fdCallbacksChanged() override { wait.wakeUp(); }

    MessageThreadWait& wait;
};

MessageThreadWait::MessageThreadWait()
{
    // Non-blocking ends keep the drain in wait and the write in wakeUp from ever blocking. If
    // pipe2 fails, both ends stay -1 and wait falls back to a 10 ms timeout.
    if (::pipe2 (wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        wakePipe[0] = wakePipe[1] = -1;

    registration = std::make_unique<Registration> (*this);
}

MessageThreadWait::~MessageThreadWait()
{
    // Deregistered before the pipe closes, so no listener callback writes to a closed descriptor.
    registration.reset();

    for (int fd : wakePipe)
        if (fd >= 0)
            ::close (fd);
}

void MessageThreadWait::wait()
{
    std::vector<pollfd> descriptors;

    for (int fd : juce::LinuxEventLoopInternal::getRegisteredFds())
        descriptors.push_back ({ fd, POLLIN, 0 });

    // When the pipe could not be made this entry holds -1, and poll skips negative descriptors.
    descriptors.push_back ({ wakePipe[0], POLLIN, 0 });
    ::poll (descriptors.data(), (nfds_t) descriptors.size(), wakePipe[0] >= 0 ? -1 : 10);

    char drained[64];
    // Reads until the pipe is empty, so several wakeUp calls since the last wait count as one
    // wake-up.
    while (wakePipe[0] >= 0 && ::read (wakePipe[0], drained, sizeof (drained)) > 0)
    {
    }
}

void MessageThreadWait::wakeUp() noexcept
{
    const char byte = 1;
    // A full pipe drops the byte; the bytes already waiting still end the next wait.
    [[maybe_unused]] auto written = ::write (wakePipe[1], &byte, 1);
}
} // namespace zarn

#endif
