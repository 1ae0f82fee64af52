#pragma once

// A file the offline host writes (the audio, the state), written where its
// path points, as command-line audio tools write:
// - a regular file, or a new one, is written into a temporary file beside the
//   file the path finally names (a symbolic link is followed and stays), which
//   then replaces it, keeping an existing file's permissions and owner;
// - anything else (a FIFO, a pipe, a character device such as /dev/null or
//   /dev/stdout) is opened and written in place, in one pass, never replaced.
// The checks run when the target is opened, before anything is rendered: a
// missing folder, a folder, an existing file or a folder the user may not
// write is refused with the reason. Writing happens in two steps, so that a
// run with several outputs leaves none of them behind when one fails: stage()
// writes the temporary file (or the stream), commit() puts it in place. A
// target destroyed before its commit removes its temporary file.
//
// Any thread; one object per output.

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace zarn::host
{
class OutputTarget
{
public:
    OutputTarget();
    ~OutputTarget();

    /** Resolves and checks `path` (relative to the working folder) for the
        option named `option`; false with an error that names the option, the
        path and why it cannot be written. */
    bool open (const juce::String& option, const juce::String& path, juce::String& error);

    /** Whether the two open targets name the same file (through links too):
        the same device and inode for files that exist, the same resolved path
        for new ones. Character devices (/dev/null) are not counted as one. */
    bool isSameFileAs (const OutputTarget& other) const;

    /** Whether the target is the file that the standard output goes to. */
    bool isStandardOutput() const;

    /** Whether it is written in place (not a regular file). */
    bool isStream() const { return stream; }

    /** The path the user gave, resolved against the working folder. */
    juce::String getPath() const { return givenPath; }

    using Writer = std::function<bool (juce::OutputStream&, juce::String& error)>;

    /** Writes the contents: a regular file's into its temporary file, a
        stream's into the target itself. False with an error naming the path. */
    bool stage (const Writer& writer, juce::String& error);

    /** Puts a regular file's staged contents in place (nothing for a stream). */
    bool commit (juce::String& error);

private:
    void discard();

    juce::String option, givenPath;
    juce::File finalFile;     // the file the path finally names (links followed)
    bool stream = false;
    bool existed = false;
    unsigned long long device = 0, inode = 0;
    unsigned int mode = 0, owner = 0, group = 0;
    std::unique_ptr<juce::TemporaryFile> temporary;

    JUCE_DECLARE_NON_COPYABLE (OutputTarget)
};
} // namespace zarn::host
