// What PresetFile::check keeps for the process (each preset file's answer) is
// freed as the plug-in's library goes, like the engine's shared set-ups: only
// while no instance is alive or being built, and a file whose answer was
// freed is read again. A host thread that still builds an instance while the
// process exits finds the answers intact.

#include "ProcessorTestSupport.h"
#include "StateTestSupport.h"
#include "support/ExitWhileBusy.h"

#include "processor/PresetFile.h"

#include "dsp/DspCore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using zarn::audio::DspCore;
using Status = PresetFile::Status;

namespace
{
/** A fresh folder of preset files in the temporary directory, removed with everything in it. */
struct PresetFolder
{
    juce::File folder = juce::File::createTempFile ("checked-presets");

    PresetFolder() { folder.createDirectory(); }
    ~PresetFolder() { folder.deleteRecursively(); }

    juce::File writePreset (const juce::String& name) const
    {
        auto file = folder.getChildFile (name);
        file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset><ParameterSettings>"
                              "<Parameter id=\"2\" value=\"3.5\"/></ParameterSettings></Preset>\n");
        return file;
    }
};

/** Overwrites the file's bytes in place with as many bytes that are no XML, and
    gives it back its modification time: to check it is still the file it read. */
void spoilKeepingIdentity (const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();
    struct stat before {};
    ASSERT_EQ (::stat (path.c_str(), &before), 0);

    const std::string garbage ((size_t) before.st_size, '#');
    const int fd = ::open (path.c_str(), O_WRONLY);
    ASSERT_GE (fd, 0);
    ASSERT_EQ (::pwrite (fd, garbage.data(), garbage.size(), 0), (ssize_t) garbage.size());
    ::close (fd);

    const struct timespec times[2] = { before.st_atim, before.st_mtim };
    ASSERT_EQ (::utimensat (AT_FDCWD, path.c_str(), times, 0), 0);

    std::vector<PresetFile::Entry> entries;
    ASSERT_EQ (PresetFile::read (file, entries), Status::notXml);
}

/** Checks the shipped presets on a thread of its own, for good, holding the
    shared use that an instance being built holds, while this thread exits the
    process with its static destructors. Their answers were kept before. */
[[noreturn]] void exitWhilePresetFilesAreChecked (const juce::Array<juce::File>& files)
{
    for (const auto& file : files)
        if (PresetFile::check (file) != Status::ok)
            std::exit (2);

    const auto building = std::make_shared<DspCore::SharedUse>();

    zarn::test::exitWhileBusy ([files, building, k = 0]() mutable
    {
        if (PresetFile::check (files[k++ % files.size()]) != Status::ok)
            std::_Exit (3);
    }, 100, "exiting while preset files are checked");
}
} // namespace

TEST (CheckedPresetFiles, AreForgottenOnlyWhileNoInstanceIsAliveAndThenReadAgain)
{
    PresetFolder presets;
    const auto file = presets.writePreset ("kept.xml");
    ASSERT_EQ (PresetFile::check (file), Status::ok);

    // The same file (device, inode, size, time) gets the answer kept for it.
    spoilKeepingIdentity (file);
    ASSERT_EQ (PresetFile::check (file), Status::ok);

    {
        FakeProduct instance;
        EXPECT_FALSE (DspCore::releaseIfUnused (&PresetFile::forgetCheckedFiles));
        EXPECT_EQ (PresetFile::check (file), Status::ok) << "forgotten under a live instance";
    }

    // An instance on another thread keeps them too, for as long as it lives.
    std::atomic<bool> built { false }, done { false };
    std::thread other ([&]
    {
        FakeProduct instance;
        built = true;
        while (! done)
            std::this_thread::yield();
    });
    while (! built)
        std::this_thread::yield();
    EXPECT_FALSE (DspCore::releaseIfUnused (&PresetFile::forgetCheckedFiles));
    done = true;
    other.join();
    EXPECT_EQ (PresetFile::check (file), Status::ok);

    ASSERT_EQ (DspCore::getNumSharedUses(), 0);
    EXPECT_TRUE (DspCore::releaseIfUnused (&PresetFile::forgetCheckedFiles));
    EXPECT_EQ (PresetFile::check (file), Status::notXml) << "the file is read again once forgotten";

    // Forgetting twice, and checking afterwards, is as good as the first time.
    PresetFile::forgetCheckedFiles();
    PresetFile::forgetCheckedFiles();
    EXPECT_EQ (PresetFile::check (presets.writePreset ("again.xml")), Status::ok);
}

TEST (CheckedPresetFiles, TheProcessExitsCleanlyWhileAnotherThreadChecksPresetFiles)
{
    // The library's static destructors free the answers only when no instance
    // holds them: the checking thread keeps reading them while the process
    // exits. Where it stands when the exit comes is chance: a few exits.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const auto source = findSourceFolder();
    ASSERT_NE (source, juce::File()) << "resources/presets not found above the test program";
    const auto files = source.getChildFile ("resources/presets").findChildFiles (juce::File::findFiles, true, "*.xml");
    ASSERT_GE (files.size(), 4);

    for (int run = 0; run < 5; ++run)
        EXPECT_EXIT (exitWhilePresetFilesAreChecked (files), ::testing::ExitedWithCode (0),
                     "exiting while preset files are checked");
}
