/* zarn-open-document: the watcher through which the plug-in opens a document
   (its manual, the maker's home page) with the desktop's opener.

       zarn-open-document <watch milliseconds> <opener> <target>

   Starts <opener> (xdg-open, by its full path) with <target> as its one
   argument and waits at most <watch milliseconds> for it to end. Exits with
   the opener's status when it ends in time (1 in place of its own 127, and
   when a signal ended it), 127 when it cannot be started at all, and 0 when it
   still runs at the end of the watch: it has taken the document (it may run
   the browser until the user closes it), and once this watcher is gone the
   system adopts and reaps it.

   The plug-in starts this small program instead of forking itself: a fork of
   a host of several gigabytes copies its page tables, and the audio thread
   then takes a copy-on-write fault on every page it writes. The plug-in
   starts it with posix_spawn in a session of its own, with its standard
   descriptors on /dev/null and none of the host's others, and reaps it on
   its message thread (DocumentOpener.h). */

#include <errno.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

enum
{
    couldNotRun = 127,
    failed = 1,
    pollMilliseconds = 50
};

int main (int argc, char** argv)
{
    if (argc != 4)
        return couldNotRun;

    char* end = NULL;
    errno = 0;
    const long watchMilliseconds = strtol (argv[1], &end, 10);

    if (errno != 0 || end == argv[1] || *end != '\0' || watchMilliseconds < 0)
        return couldNotRun;

    char* const arguments[] = { argv[2], argv[3], NULL };
    pid_t opener = 0;

    /* The C library's posix_spawn reports a failed exec as its answer. */
    if (posix_spawn (&opener, argv[2], NULL, NULL, arguments, environ) != 0)
        return couldNotRun;

    for (long waited = 0; waited < watchMilliseconds; waited += pollMilliseconds)
    {
        int status = 0;
        const pid_t ended = waitpid (opener, &status, WNOHANG);

        if (ended == opener)
        {
            if (! WIFEXITED (status))
                return failed;

            /* Its own 127 (a command it runs is missing) is a failure of the
               application, not ours to start it. */
            return WEXITSTATUS (status) == couldNotRun ? failed : WEXITSTATUS (status);
        }

        if (ended < 0 && errno != EINTR)
            return failed;

        const struct timespec pause = { 0, pollMilliseconds * 1000L * 1000L };
        nanosleep (&pause, NULL);
    }

    return 0;
}
