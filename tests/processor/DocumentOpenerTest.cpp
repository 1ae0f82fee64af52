// Opening the manual with the desktop's opener: what the caller hears when there
// is no xdg-open, no browser or a failing one, how the target reaches xdg-open,
// that no child process of ours is left behind in any case (a zombie per click
// on "Help" in a host that runs for days), and that this process is never
// forked (a host of gigabytes would copy its page tables for it).

#include "DocumentOpener.h"
#include "support/ChildProcesses.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <optional>
#include <sys/types.h>
#include <unistd.h>

namespace juce
{
// pumpUntil calls this to handle one pending message at a time and reads a false result as
// "nothing was dispatched", which it answers with a short sleep.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using zarn::test::childrenOfThisProcess;
using zarn::test::ScopedPath;

/** Runs the message loop until the condition holds or the time is up. */
template <typename Condition>
bool pumpUntil (Condition&& condition, int timeoutMilliseconds)
{
    // The deadline is in the counter's milliseconds. For example, a timeout of 5000 taken at
    // counter 10000 ends at 15000, and the counter is checked again before each dispatch.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

    // The condition is tested before anything is dispatched, so a condition that already holds
    // returns true without running the loop.
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;

        // With no message pending, sleeping 2 ms keeps the wait from spinning the CPU while a
        // child process or watcher thread finishes.
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
    }

    // True is returned only when the condition was seen to hold before the deadline passed;
    // callers that wait on purpose pass a condition that never holds.
    return true;
}

// Each test gets its own temporary folder, with a bin/ folder inside it that open() makes the only
// PATH entry. The folder and any process whose pid a script wrote to a *.pid file are cleaned up
// in TearDown.
class DocumentOpenerTest : public ::testing::Test
{
protected:
    // Pids of 1 or less are skipped because kill with 0 or -1 would signal the whole process group
    // or every process, and 1 is init. An empty or unreadable pid file reads as 0.
    void TearDown() override
    {
        // A stand-in left sleeping by a test is ended here.
        for (const auto& pidFile : folder.findChildFiles (juce::File::findFiles, true, "*.pid"))
            if (const int pid = pidFile.loadFileAsString().trim().getIntValue(); pid > 1)
                ::kill (pid, SIGKILL);

        // This runs after the kills, so no sleeping script still holds files inside the folder.
        folder.deleteRecursively();
    }

    /** A stand-in for xdg-open in the folder bin/, with this shell script as its body. */
    juce::File writeOpener (const juce::String& body, bool executable = true, const juce::String& shell = "/bin/sh")
    {
        // The name must be exactly xdg-open, because that is what the opener looks up on the PATH
        // that open() limits to bin/.
        const auto file = bin.getChildFile ("xdg-open");
        // A failure to write the script is recorded without stopping, so the case still runs and
        // reports its outcome.
        EXPECT_TRUE (zarn::test::writeScript (file, body, executable, shell));
        return file;
    }

    /** Opens the target with PATH naming only bin/; the outcome once told, within 5 s. */
    std::optional<DocumentOpener::Outcome> open (const juce::String& target, int watchMilliseconds = 5000)
    {
        // The PATH override is held for the whole call: from the opener's construction, through
        // every message pumped, until the outcome is read.
        const ScopedPath path (bin);
        std::optional<DocumentOpener::Outcome> outcome;
        int calls = 0;
        // The callback keeps the last outcome and counts deliveries, so both a missing delivery
        // and a repeated one can be detected.
        DocumentOpener opener (target, [&] (DocumentOpener::Outcome o) { outcome = o; ++calls; }, watchMilliseconds);
        // Even when there is no xdg-open, the constructor must not report the outcome itself. The
        // outcome arrives only when messages are pumped.
        EXPECT_EQ (calls, 0) << "told only from the message loop";

        // If nothing arrives within 5 s, outcome stays empty and the caller's check reports it.
        pumpUntil ([&] { return outcome.has_value(); }, 5000);
        // The extra 120 ms of pumping, with a condition that never holds, gives a second delivery
        // time to arrive so the check below can catch it.
        pumpUntil ([] { return false; }, 120);  // nothing more arrives
        EXPECT_LE (calls, 1);
        // Once the outcome has been told, the opener must no longer be watching a process.
        EXPECT_FALSE (opener.isWatching());
        return outcome;
    }

    const juce::File folder { juce::File::createTempFile ("opener") };
    const juce::File bin { folder.getChildFile ("bin") };
};
} // namespace

TEST_F (DocumentOpenerTest, EachWayOfFailingIsToldAndNoChildProcessIsLeftBehind)
{
    using O = DocumentOpener::Outcome;

    // Each case is one way xdg-open can be missing, unusable or failing, paired with the outcome
    // the caller must hear.
    struct Case
    {
        const char* name;
        const char* script;  // nullptr: no xdg-open at all
        bool executable;
        const char* shell;
        O expected;
    };

    // Anything that keeps xdg-open from starting at all (absent, not executable, or its
    // interpreter missing) must give noOpener. Any nonzero exit or death by signal gives failed,
    // and only exit 0 gives opened.
    const Case cases[] = {
        { "no xdg-open on the PATH", nullptr, true, "/bin/sh", O::noOpener },
        { "an xdg-open that is not executable", "exit 0", false, "/bin/sh", O::noOpener },
        { "an xdg-open that cannot be run", "exit 0", true, "/no/such/shell", O::noOpener },
        { "no browser: xdg-open's \"no method available\"", "exit 3", true, "/bin/sh", O::failed },
        { "a browser that fails", "exit 4", true, "/bin/sh", O::failed },
        { "a command inside xdg-open that is missing", "exit 127", true, "/bin/sh", O::failed },
        { "xdg-open killed", "kill -9 $$", true, "/bin/sh", O::failed },
        { "a browser that opens it", "exit 0", true, "/bin/sh", O::opened },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Removing bin/ before each case keeps the previous case's script from being found. The
        // case with no script relies on this.
        bin.deleteRecursively();

        if (c.script != nullptr)
            writeOpener (c.script, c.executable, c.shell);

        // The manual file does not need to exist, because only the script receives the path.
        const auto outcome = open (folder.getChildFile ("manual.html").getFullPathName());
        ASSERT_TRUE (outcome.has_value()) << "no outcome within 5 s";
        // The outcomes are compared as ints, so a mismatch prints two numbers whether or not the
        // enum can be printed.
        EXPECT_EQ ((int) *outcome, (int) c.expected);
        // Checking after every case catches a child that was started but never waited for, even
        // when its outcome was right.
        EXPECT_EQ (childrenOfThisProcess(), std::vector<std::string>()) << "a child left behind";
    }
}

TEST_F (DocumentOpenerTest, TheTargetIsOneArgumentThatNoShellReadsAndNoDescriptorOfTheHostIsPassedOn)
{
    const auto arguments = folder.getChildFile ("arguments");
    const auto descriptors = folder.getChildFile ("descriptors");
    // The script writes each argument followed by "|", so a single argument produces exactly
    // "target|". It also lists its own open descriptors from /proc.
    writeOpener ("printf '%s|' \"$@\" > '" + arguments.getFullPathName() + "'\n"
                 "ls /proc/$$/fd > '" + descriptors.getFullPathName() + "'");

    // A descriptor of the host's that is not closed on exec.
    const int hostFile = ::open ("/dev/null", O_RDONLY);
    // A descriptor above 2 cannot be one of the standard streams that the child is expected to
    // have.
    ASSERT_GT (hostFile, 2);

    // The target contains quotes, $( ), backticks and &. If any shell parsed it, the string would
    // split into several arguments or run touch, which would create a file named pwned.
    const juce::String target = folder.getFullPathName() + "/it's a \"manual\" $(touch pwned); `touch pwned` & more.html";
    EXPECT_EQ (open (target), std::optional<DocumentOpener::Outcome> (DocumentOpener::Outcome::opened));
    ::close (hostFile);

    // Exactly one argument that matches the target byte for byte shows the path went to xdg-open
    // unsplit and unexpanded.
    EXPECT_EQ (arguments.loadFileAsString(), target + "|");
    // Both folders are checked, because touch would create pwned in whatever the working directory
    // of a parsing shell happened to be.
    EXPECT_FALSE (folder.getChildFile ("pwned").exists());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
    // The descriptor was opened without close-on-exec, so its absence from the child's list means
    // the opener closes host descriptors itself. The full listing is printed if the check fails.
    EXPECT_FALSE (juce::StringArray::fromLines (descriptors.loadFileAsString()).contains (juce::String (hostFile)))
        << descriptors.loadFileAsString();
}

TEST_F (DocumentOpenerTest, AnOpenerStillRunningWhenTheWatchEndsCountsAsOpenedAndIsNoChildOfOurs)
{
    const auto pidFile = folder.getChildFile ("browser.pid");
    // The script records its pid, then replaces itself with sleep 30 under the same pid, so the
    // pid file names the process that keeps running.
    writeOpener ("echo $$ > '" + pidFile.getFullPathName() + "'\nexec sleep 30");

    const auto start = juce::Time::getMillisecondCounter();
    // With a 300 ms watch, a process still running when the watch ends must be reported as opened
    // rather than waited for.
    EXPECT_EQ (open ("page.html", 300), std::optional<DocumentOpener::Outcome> (DocumentOpener::Outcome::opened));
    // Three seconds is far short of the script's 30 s sleep, so passing shows the opener stopped
    // waiting when the watch ended.
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 3000u);

    const int browser = pidFile.loadFileAsString().trim().getIntValue();
    ASSERT_GT (browser, 1);
    // Signal 0 only tests that the process exists. Combined with the empty child list below, it
    // shows the browser lives on without being a child of this process.
    EXPECT_EQ (::kill (browser, 0), 0) << "it still runs";
    EXPECT_EQ (childrenOfThisProcess(), std::vector<std::string>());
}

TEST_F (DocumentOpenerTest, DeletingTheOpenerWhileItWatchesEndsTheWatcherAtOnceAndLeavesNoChild)
{
    const auto pidFile = folder.getChildFile ("browser.pid");
    writeOpener ("echo $$ > '" + pidFile.getFullPathName() + "'\nexec sleep 30");
    const ScopedPath path (bin);
    bool told = false;

    // No watch time is passed here, so the default applies. It must outlast the point where the
    // script has written its pid.
    auto opener = std::make_unique<DocumentOpener> ("page.html", [&] (DocumentOpener::Outcome) { told = true; });
    // A missing or empty pid file reads as 0, so this waits until the script has actually started.
    ASSERT_TRUE (pumpUntil ([&] { return pidFile.loadFileAsString().trim().getIntValue() > 1; }, 5000));
    EXPECT_TRUE (opener->isWatching());

    const auto start = juce::Time::getMillisecondCounter();
    // Destroying the opener while its watch is still running must not wait for the 30 s sleep, as
    // the 1 s bound below checks.
    opener.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 1000u);

    // Messages are pumped after destruction so that a late outcome, if one were queued, would
    // reach the callback and set told.
    pumpUntil ([] { return false; }, 150);
    EXPECT_FALSE (told);
    EXPECT_EQ (childrenOfThisProcess(), std::vector<std::string>());
    EXPECT_EQ (::kill (pidFile.loadFileAsString().trim().getIntValue(), 0), 0) << "the opener itself carries on";
}

TEST_F (DocumentOpenerTest, OpeningForksNothingOfThisProcess)
{
    // The fork handlers a host registers run for every fork of its process.
    static std::atomic<int> forks { 0 };
    // Fork handlers cannot be removed, so the registration is static and happens once per process
    // even when tests repeat. The lambda captures nothing so it can convert to the function
    // pointer pthread_atfork expects.
    static const int registered = ::pthread_atfork ([] { ++forks; }, nullptr, nullptr);
    ASSERT_EQ (registered, 0);

    const auto arguments = folder.getChildFile ("arguments");
    writeOpener ("printf '%s' \"$1\" > '" + arguments.getFullPathName() + "'");
    // The counter is cleared after the script has been written, so only the open itself is
    // counted.
    forks = 0;

    EXPECT_EQ (open ("manual.html"), std::optional<DocumentOpener::Outcome> (DocumentOpener::Outcome::opened));
    // Checking that the script really received its argument rules out a zero fork count that comes
    // from nothing having been started.
    EXPECT_EQ (arguments.loadFileAsString(), "manual.html") << "xdg-open ran";
    // No prepare handler ran, so the child was started without fork() on this process.
    EXPECT_EQ (forks.load(), 0);
}

TEST (DocumentOpenerSearch, FindsTheFirstExecutableOnThePathAndSkipsRelativeFolders)
{
    const auto folder = juce::File::createTempFile ("path");
    const auto a = folder.getChildFile ("a"), b = folder.getChildFile ("b");
    a.createDirectory();
    b.createDirectory();
    // Only b's tool is made executable, so a's copy tests that a match that cannot be run is
    // skipped even though it comes first.
    ASSERT_TRUE (a.getChildFile ("tool").replaceWithText ("#!/bin/sh\n"));  // not executable
    ASSERT_TRUE (b.getChildFile ("tool").replaceWithText ("#!/bin/sh\n"));
    ASSERT_TRUE (b.getChildFile ("tool").setExecutePermission (true));

    // The PATH string is passed in directly, so the search is tested without changing the
    // environment.
    EXPECT_EQ (DocumentOpener::findProgram ("tool", a.getFullPathName() + ":" + b.getFullPathName()), b.getChildFile ("tool"));
    EXPECT_EQ (DocumentOpener::findProgram ("tool", a.getFullPathName()), juce::File());
    // Empty entries, "." and relative entries such as "b" are all skipped, even though an empty
    // PATH entry normally means the current directory.
    EXPECT_EQ (DocumentOpener::findProgram ("tool", ":.:b"), juce::File()) << "the current folder is never searched";
    // An empty PATH gives an empty File rather than a search of the current folder.
    EXPECT_EQ (DocumentOpener::findProgram ("tool", ""), juce::File());
    folder.deleteRecursively();
}
