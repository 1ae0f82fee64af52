#pragma once

// What a loaded plug-in writes to standard error during a test: the framework's
// assertions (development builds print "JUCE Assertion failure ...") and
// sanitizer reports come out there, from the plug-in's own copy of the framework.

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace zarn::test
{
/** Collects what this process writes to its standard error while it lives, and
    passes it on, so that a sanitizer's report still reaches the log if it ends
    the process. */
class ErrorOutputCapture
{
public:
    ErrorOutputCapture()
    {
        int ends[2];
        if (::pipe (ends) != 0)
            return;

        std::fflush (stderr);
        original = ::dup (STDERR_FILENO);
        ::dup2 (ends[1], STDERR_FILENO);
        ::close (ends[1]);
        readEnd = ends[0];

        reader = std::thread ([this] {
            char buffer[4096];
            for (ssize_t n; (n = ::read (readEnd, buffer, sizeof (buffer))) > 0;)
            {
                [[maybe_unused]] auto written = ::write (original, buffer, (size_t) n);
                const std::lock_guard<std::mutex> lock (mutex);
                text.append (buffer, (size_t) n);
            }
        });
    }

    ~ErrorOutputCapture() { finish(); }

    /** Restores standard error; everything written meanwhile. */
    std::string finish()
    {
        if (original >= 0)
        {
            std::fflush (stderr);
            ::dup2 (original, STDERR_FILENO);  // closes the pipe's last writer: the reader ends
            reader.join();
            ::close (readEnd);
            ::close (original);
            original = -1;
        }

        const std::lock_guard<std::mutex> lock (mutex);
        return text;
    }

private:
    int original = -1, readEnd = -1;
    std::thread reader;
    std::mutex mutex;
    std::string text;
};
} // namespace zarn::test
