#include "DocumentOpener.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
/** The watcher's exit status when xdg-open could not be run at all. */
constexpr int couldNotRun = 127;

constexpr int pollMilliseconds = 50;

/** Closes every descriptor from `first` on: the host's files, sockets and pipes
    are none of xdg-open's business. Async-signal-safe. */
void closeDescriptorsFrom (int first, int limit)
{
   #ifdef SYS_close_range
    if (::syscall (SYS_close_range, (unsigned) first, ~0u, 0u) == 0)
        return;
   #endif

    for (int fd = first; fd < limit; ++fd)
        ::close (fd);
}

/** The watcher process, between fork and exit: only async-signal-safe calls, since
    the host's other threads may have held any lock at the fork. Starts xdg-open and
    exits with its status when it ends within watchMilliseconds, with 0 when it is
    still running then, and with couldNotRun when it could not be started. */
[[noreturn]] void runWatcher (const char* program, char* const* arguments, int watchMilliseconds, int descriptorLimit)
{
    // A host may ignore SIGCHLD (its children are then reaped for it) or block signals
    // on the forking thread: the watcher needs neither.
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    ::sigaction (SIGCHLD, &defaultAction, nullptr);

    sigset_t none;
    ::sigemptyset (&none);
    ::sigprocmask (SIG_SETMASK, &none, nullptr);

    // Tells the watcher whether exec failed: the write end closes on a successful exec.
    int execReport[2];

    if (::pipe2 (execReport, O_CLOEXEC) != 0)
        ::_exit (couldNotRun);

    const pid_t opener = ::fork();

    if (opener == 0)
    {
        ::setsid();  // out of the host's session: a signal to the host's terminal spares it

        const int devNull = ::open ("/dev/null", O_RDWR);

        if (devNull >= 0)
        {
            ::dup2 (devNull, 0);
            ::dup2 (devNull, 1);
            ::dup2 (devNull, 2);
        }

        ::dup2 (execReport[1], 3);  // dup2 clears close-on-exec: set it again
        ::fcntl (3, F_SETFD, FD_CLOEXEC);
        closeDescriptorsFrom (4, descriptorLimit);

        ::execv (program, arguments);

        const char failed = 1;
        [[maybe_unused]] const auto written = ::write (3, &failed, 1);
        ::_exit (couldNotRun);
    }

    ::close (execReport[1]);

    if (opener < 0)
        ::_exit (couldNotRun);

    char report = 0;
    ssize_t got;

    do
        got = ::read (execReport[0], &report, 1);
    while (got < 0 && errno == EINTR);

    if (got == 1)
    {
        ::waitpid (opener, nullptr, 0);
        ::_exit (couldNotRun);
    }

    for (int waited = 0; waited < watchMilliseconds; waited += pollMilliseconds)
    {
        int status = 0;

        if (::waitpid (opener, &status, WNOHANG) == opener)
        {
            if (! WIFEXITED (status))
                ::_exit (1);  // killed: a failure of its own

            // Its own 127 is a failure of the application, not ours to start it.
            const int code = WEXITSTATUS (status);
            ::_exit (code == couldNotRun ? 1 : code);
        }

        const struct timespec pause { 0, pollMilliseconds * 1000L * 1000L };
        ::nanosleep (&pause, nullptr);
    }

    // Still running: it has taken the document. When the watcher is gone, the
    // system adopts and reaps it.
    ::_exit (0);
}
} // namespace

DocumentOpener::DocumentOpener (const juce::String& target, Callback callback, int watchMilliseconds)
    : onOutcome (std::move (callback))
{
    const auto program = findProgram ("xdg-open", juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin"));

    if (program == juce::File())
    {
        finish (Outcome::noOpener);
        return;
    }

    // Everything the watcher needs is made here: after the fork it may not allocate.
    const auto programPath = program.getFullPathName().toStdString();
    const auto targetText = target.toStdString();
    char* const arguments[] = { const_cast<char*> (programPath.c_str()), const_cast<char*> (targetText.c_str()), nullptr };
    const int descriptorLimit = (int) juce::jlimit (256L, 65536L, ::sysconf (_SC_OPEN_MAX));

    watcher = ::fork();

    if (watcher == 0)
        runWatcher (programPath.c_str(), arguments, juce::jmax (0, watchMilliseconds), descriptorLimit);

    if (watcher < 0)
    {
        finish (Outcome::failed);
        return;
    }

    startTimer (pollMilliseconds);
}

DocumentOpener::~DocumentOpener()
{
    stopTimer();

    if (watcher > 0)
    {
        ::kill (watcher, SIGKILL);
        ::waitpid (watcher, nullptr, 0);
    }
}

juce::File DocumentOpener::findProgram (const juce::String& name, const juce::String& searchPath)
{
    for (const auto& folder : juce::StringArray::fromTokens (searchPath, ":", {}))
    {
        if (! juce::File::isAbsolutePath (folder))
            continue;

        const auto candidate = juce::File (folder).getChildFile (name);

        if (candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate;
    }

    return {};
}

void DocumentOpener::finish (Outcome result)
{
    watcher = -1;
    outcome = result;
    pending = true;
    startTimer (1);  // told from the message loop, never from inside the constructor
}

void DocumentOpener::timerCallback()
{
    if (watcher > 0)
    {
        int status = 0;
        const pid_t result = ::waitpid (watcher, &status, WNOHANG);

        if (result == 0 || (result < 0 && errno == EINTR))
            return;  // still watching

        if (result < 0)
            finish (Outcome::opened);  // reaped by the host (SIGCHLD ignored): nothing to tell
        else if (WIFEXITED (status) && WEXITSTATUS (status) == 0)
            finish (Outcome::opened);
        else if (WIFEXITED (status) && WEXITSTATUS (status) == couldNotRun)
            finish (Outcome::noOpener);
        else
            finish (Outcome::failed);

        return;
    }

    stopTimer();

    if (pending)
    {
        pending = false;

        // The callback may delete this opener: nothing is touched after it.
        if (auto callback = onOutcome)
            callback (outcome);
    }
}
