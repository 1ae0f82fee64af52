/*
 * Writes a command's output to a path resolved once by open. An existing file that is not regular
 * (a device, pipe or terminal) is written in place through a descriptor. A regular or new file is
 * written to a TemporaryFile beside the resolved path and renamed over it only on commit, so a
 * failed write leaves the old file untouched. Calls go open, then stage, then commit; discard,
 * which also runs in the destructor and at the start of stage, deletes any staged temporary. The
 * identity open records (device, inode, mode, owner, group) lets targets be compared and lets a
 * replaced file keep its owner and permissions.
 */
#include "OutputTarget.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarn::host
{
namespace
{
juce::String describeErrno (int number)
{
    return juce::String::fromUTF8 (std::strerror (number));
}

/** A stream written in place through its descriptor: no seeking, every byte
    written or the stream fails (a reader that went away is EPIPE). */
class DescriptorOutputStream final : public juce::OutputStream
{
public:
    explicit DescriptorOutputStream (int fd) : descriptor (fd) {}

    // Loops because a write may take only part of the bytes: 100 bytes may go as 60 and then 40.
    // EINTR is retried, and once a failure is kept every later write returns false without
    // writing.
    bool write (const void* data, size_t numBytes) override
    {
        const auto* bytes = static_cast<const char*> (data);

        while (failure == 0 && numBytes > 0)
        {
            const auto n = ::write (descriptor, bytes, numBytes);

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
            {
                // A write that takes zero bytes is recorded as EIO rather than retried.
                failure = n < 0 ? errno : EIO;
                break;
            }

            bytes += n;
            numBytes -= (size_t) n;
            position += n;
        }

        return failure == 0;
    }

    void flush() override {}
    bool setPosition (juce::int64) override { return false; }
    juce::int64 getPosition() override { return position; }

    int getFailure() const noexcept { return failure; }

private:
    const int descriptor;
    juce::int64 position = 0;
    int failure = 0;
};

/** The path a chain of symbolic links ends at, for a path whose final file
    does not exist (a dangling link names the file to create). */
std::string followLinks (std::string path)
{
    // At most 40 links are followed, so a loop of links ends with the path reached so far.
    for (int hops = 0; hops < 40; ++hops)
    {
        struct stat info {};
        if (::lstat (path.c_str(), &info) != 0 || ! S_ISLNK (info.st_mode))
            break;

        char target[PATH_MAX];
        // readlink does not add a terminator, so one byte is kept free for it; an error stops the
        // walk at the current path.
        const auto n = ::readlink (path.c_str(), target, sizeof (target) - 1);
        if (n <= 0)
            break;
        target[n] = 0;

        const auto folder = path.substr (0, path.find_last_of ('/') + 1);
        // A relative target is taken from the link's own folder: /a/out pointing at ../c becomes
        // /a/../c.
        path = target[0] == '/' ? std::string (target) : folder + target;
    }

    return path;
}
} // namespace

OutputTarget::OutputTarget() = default;

OutputTarget::~OutputTarget()
{
    discard();
}

bool OutputTarget::open (const juce::String& optionName, const juce::String& path, juce::String& error)
{
    option = optionName;
    // A relative path is resolved against the working directory here, once.
    givenPath = juce::File::getCurrentWorkingDirectory().getChildFile (path).getFullPathName();
    const auto fail = [&] (const juce::String& why)
    {
        error = option + ": " + why;
        return false;
    };

    struct stat info {};
    const auto utf8 = givenPath.toStdString();

    // stat follows links, so info describes the file at the end of the chain.
    if (::stat (utf8.c_str(), &info) == 0)
    {
        if (S_ISDIR (info.st_mode))
            return fail (givenPath + " is a folder");

        existed = true;
        device = (unsigned long long) info.st_dev;
        inode = (unsigned long long) info.st_ino;
        mode = (unsigned int) info.st_mode;
        owner = (unsigned int) info.st_uid;
        group = (unsigned int) info.st_gid;
        // Every existing file that is not regular is written in place by stage.
        stream = ! S_ISREG (info.st_mode);

        if (::access (utf8.c_str(), W_OK) != 0)
            return fail (givenPath + " cannot be written (" + describeErrno (errno) + ")");

        if (stream)
        {
            finalFile = juce::File (givenPath);
            return true;
        }

        // Resolving links means the rename on commit replaces the link's target and not the link;
        // if resolution fails, the given path is used.
        char* resolved = ::realpath (utf8.c_str(), nullptr);
        finalFile = juce::File (resolved != nullptr ? juce::String::fromUTF8 (resolved) : givenPath);
        ::free (resolved);
    }
    else if (errno == ENOENT)
    {
        // A new file, in its folder as the folder resolves (links in the folder's path followed too).
        const juce::File named (juce::String::fromUTF8 (followLinks (utf8).c_str()));
        char* folder = ::realpath (named.getParentDirectory().getFullPathName().toRawUTF8(), nullptr);
        finalFile = folder != nullptr ? juce::File (juce::String::fromUTF8 (folder)).getChildFile (named.getFileName()) : named;
        ::free (folder);
    }
    else
    {
        // Any other stat failure, such as a search permission error in the path, ends here.
        return fail (givenPath + " cannot be written (" + describeErrno (errno) + ")");
    }

    const auto folder = finalFile.getParentDirectory();

    // Checked for both existing and new files, because the temporary file is created in this
    // folder.
    if (! folder.isDirectory())
        return fail ("the folder " + folder.getFullPathName() + " does not exist");

    if (::access (folder.getFullPathName().toRawUTF8(), W_OK | X_OK) != 0)
        return fail ("the folder " + folder.getFullPathName() + " cannot be written (" + describeErrno (errno) + ")");

    return true;
}

bool OutputTarget::isSameFileAs (const OutputTarget& other) const
{
    // Existing files compare by device and inode; a character device never counts as the same
    // file, even compared with itself.
    if (existed && other.existed)
        return device == other.device && inode == other.inode && ! S_ISCHR (mode);

    // At least one target is new, so the resolved paths decide.
    return finalFile == other.finalFile;
}

bool OutputTarget::isStandardOutput() const
{
    struct stat info {};
    // Only an existing target can match, and it is compared with what standard output is at the
    // time of the call.
    return existed && ::fstat (STDOUT_FILENO, &info) == 0 && (unsigned long long) info.st_dev == device
           && (unsigned long long) info.st_ino == inode;
}

bool OutputTarget::stage (const Writer& writer, juce::String& error)
{
    discard();

    if (stream)
    {
        // No O_CREAT or O_TRUNC: the file exists, and it is written from its start in place.
        const int fd = ::open (givenPath.toRawUTF8(), O_WRONLY | O_CLOEXEC);

        if (fd < 0)
        {
            error = "Cannot write " + givenPath + " (" + describeErrno (errno) + ")";
            return false;
        }

        DescriptorOutputStream out (fd);
        const bool written = writer (out, error);
        const int failure = out.getFailure();
        ::close (fd);

        // A descriptor failure replaces any message the writer left; both the writer and the
        // descriptor must succeed.
        if (failure != 0)
            error = "Writing " + givenPath + " failed (" + describeErrno (failure) + ")";

        return written && failure == 0;
    }

    // The temporary is made for finalFile, so it sits in that file's folder and the rename stays
    // within it.
    temporary = std::make_unique<juce::TemporaryFile> (finalFile);
    const auto file = temporary->getFile();
    bool written = false;

    {
        juce::FileOutputStream out (file);

        if (out.failedToOpen())
        {
            error = "Cannot write " + givenPath + " (" + out.getStatus().getErrorMessage() + ")";
            discard();
            return false;
        }

        written = writer (out, error);
        out.flush();

        if (written && out.getStatus().failed())
        {
            error = "Writing " + givenPath + " failed (" + out.getStatus().getErrorMessage() + ")";
            written = false;
        }
    }

    if (written && existed)
    {
        // The file keeps its owner (where the user may give it) and its permissions.
        const auto name = file.getFullPathName().toStdString();
        // The chown result is ignored; chmod keeps only the permission bits, so a mode of 0100644
        // becomes 0644.
        [[maybe_unused]] const int ownerKept = ::chown (name.c_str(), (uid_t) owner, (gid_t) group);
        ::chmod (name.c_str(), (mode_t) (mode & 07777));
    }

    if (! written)
        discard();

    return written;
}

bool OutputTarget::commit (juce::String& error)
{
    // A device or pipe was already written during stage.
    if (stream)
        return true;

    // A missing temporary means no successful stage came before, and then errno is not reported.
    if (temporary == nullptr
        || std::rename (temporary->getFile().getFullPathName().toRawUTF8(), finalFile.getFullPathName().toRawUTF8()) != 0)
    {
        error = "Cannot write " + givenPath + (temporary == nullptr ? juce::String() : " (" + describeErrno (errno) + ")");
        discard();
        return false;
    }

    temporary.reset();  // it was renamed: nothing left to remove
    return true;
}

void OutputTarget::discard()
{
    // Removes a staged file that was never committed; resetting afterwards makes a second discard
    // do nothing.
    if (temporary != nullptr)
        temporary->getFile().deleteFile();

    temporary.reset();
}
} // namespace zarn::host
