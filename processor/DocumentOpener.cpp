#include "DocumentOpener.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
/** The watcher's exit status when xdg-open could not be run at all. */
constexpr int couldNotRun = 127;

constexpr int pollMilliseconds = 50;

/** Starts a program without copying this process (posix_spawn: a child that shares
    our memory until it has loaded the program), in a session of its own, with its
    standard descriptors on /dev/null, none of the host's other descriptors, no
    signal blocked and every signal's default action (a host may ignore SIGCHLD
    or block signals on this thread). The child's id, or -1. */
pid_t spawnDetached (const char* program, char* const* arguments)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;

    if (::posix_spawn_file_actions_init (&actions) != 0)
        return -1;

    if (::posix_spawnattr_init (&attributes) != 0)
    {
        ::posix_spawn_file_actions_destroy (&actions);
        return -1;
    }

    sigset_t none, all;
    ::sigemptyset (&none);
    ::sigfillset (&all);

    pid_t child = -1;
    const bool prepared = ::posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDWR, 0) == 0
                          && ::posix_spawn_file_actions_adddup2 (&actions, 0, 1) == 0
                          && ::posix_spawn_file_actions_adddup2 (&actions, 0, 2) == 0
                          && ::posix_spawn_file_actions_addclosefrom_np (&actions, 3) == 0
                          && ::posix_spawnattr_setsigmask (&attributes, &none) == 0
                          && ::posix_spawnattr_setsigdefault (&attributes, &all) == 0
                          && ::posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK
                                                                          | POSIX_SPAWN_SETSIGDEF) == 0;

    if (prepared && ::posix_spawn (&child, program, &actions, &attributes, arguments, environ) != 0)
        child = -1;

    ::posix_spawnattr_destroy (&attributes);
    ::posix_spawn_file_actions_destroy (&actions);
    return child;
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

    const auto watcherPath = getWatcher().getFullPathName().toStdString();
    const auto watchText = std::to_string (juce::jmax (0, watchMilliseconds));
    const auto programPath = program.getFullPathName().toStdString();
    const auto targetText = target.toStdString();
    char* const arguments[] = { const_cast<char*> (watcherPath.c_str()), const_cast<char*> (watchText.c_str()),
                                const_cast<char*> (programPath.c_str()), const_cast<char*> (targetText.c_str()), nullptr };

    watcher = spawnDetached (watcherPath.c_str(), arguments);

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

juce::File DocumentOpener::getWatcher()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile (watcherName);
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
