#pragma once

// Opens a file or a web address with the desktop's default application, through
// the desktop's own opener (xdg-open, found on the PATH), and tells whether that
// failed: a user who asked for the manual learns why nothing appeared.
//
// xdg-open runs in a process of its own, started by a small watcher program
// (zarn-open-document, processor/opener/OpenDocument.c) that lies beside the
// executable file holding this code: the plug-in's module in its package, the
// Standalone, a test program. The watcher is started with posix_spawn, which
// copies nothing of the host (a fork of a host of several gigabytes copies its
// page tables and makes every page the audio thread writes a copy-on-write
// fault, and fails under strict overcommit). The watcher waits a few seconds
// for xdg-open and exits with its status; when xdg-open still runs then (it may
// run a browser until the user closes it), the watcher exits with success and
// leaves it to the system, which reaps it. This process reaps the watcher on a
// timer, so no child of the host is ever left as a zombie, whatever the outcome,
// and the host's own signal handling stays untouched. xdg-open gets the target
// as one argument (no shell reads it), no open file of the host and a session
// of its own.
//
// Message thread only.

#include <juce_events/juce_events.h>

#include <functional>
#include <sys/types.h>

class DocumentOpener : private juce::Timer
{
public:
    enum class Outcome
    {
        opened,    ///< xdg-open succeeded, or was still at work when the watch ended
        noOpener,  ///< no xdg-open on the PATH, or it could not be run
        failed     ///< xdg-open found no application for the target, or the application
                   ///< failed; or the watcher could not be started
    };

    using Callback = std::function<void (Outcome)>;

    /** Starts opening `target` (a path or a web address). `onOutcome` hears the
        outcome once, asynchronously on the message thread, unless the opener is
        deleted first; xdg-open is watched for at most `watchMilliseconds`. */
    DocumentOpener (const juce::String& target, Callback onOutcome, int watchMilliseconds = defaultWatchMilliseconds);

    /** Stops watching: a watcher still running is ended and reaped at once (xdg-open
        itself carries on, and the system reaps it). */
    ~DocumentOpener() override;

    /** Whether the watcher process still runs (no outcome yet). */
    bool isWatching() const noexcept { return watcher > 0; }

    /** The first executable file of this name in a PATH-style list of folders;
        relative and empty entries (the current folder) are skipped. */
    static juce::File findProgram (const juce::String& name, const juce::String& searchPath);

    /** The watcher program beside the executable file that holds this code. */
    static juce::File getWatcher();

    /** The watcher's file name. */
    static constexpr const char* watcherName = "zarn-open-document";

    static constexpr int defaultWatchMilliseconds = 10000;

private:
    void timerCallback() override;
    void finish (Outcome outcome);

    Callback onOutcome;
    pid_t watcher = -1;
    bool pending = false;
    Outcome outcome = Outcome::failed;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DocumentOpener)
};
