#pragma once

// The process exiting, with its static destructors, while another thread is
// still busy in the library: what a host does that quits while one of its
// threads builds or runs an instance. For death tests (EXPECT_EXIT).

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace zarn::test
{
/** Runs `step` over and over on a detached thread, for good; once it has run
    `warmUpSteps` times, prints `message` to the error output and exits the
    process with status 0 from this thread. */
template <typename Step>
[[noreturn]] void exitWhileBusy (Step step, int warmUpSteps, const char* message)
{
    static std::atomic<int> steps { 0 };

    std::thread ([step]() mutable
    {
        for (;;)
        {
            step();
            ++steps;
        }
    }).detach();

    while (steps < warmUpSteps)
        std::this_thread::yield();

    std::fprintf (stderr, "%s\n", message);
    std::fflush (stderr);
    std::exit (0);
}
} // namespace zarn::test
