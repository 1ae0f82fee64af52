#pragma once

// For tests of code that starts programs: the child processes of this process
// (a zombie left behind shows here), and PATH pointed at a folder of stand-ins.

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace zarn::test
{
/** The processes whose parent is this one, zombies included, as "pid state". */
inline std::vector<std::string> childrenOfThisProcess()
{
    std::vector<std::string> children;
    const auto self = juce::String ((int) ::getpid());

    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false, "[0-9]*"))
    {
        // "pid (name) state ppid ...": the name may hold blanks and brackets.
        const auto stat = entry.getChildFile ("stat").loadFileAsString();
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {});

        if (fields.size() > 1 && fields[1] == self)
            children.push_back ((entry.getFileName() + " " + fields[0]).toStdString());
    }

    return children;
}

/** PATH names only the given folder while it lives. */
class ScopedPath
{
public:
    explicit ScopedPath (const juce::File& folder)
    {
        if (const char* old = std::getenv ("PATH"))
            saved = old;

        ::setenv ("PATH", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedPath()
    {
        if (saved)
            ::setenv ("PATH", saved->c_str(), 1);
        else
            ::unsetenv ("PATH");
    }

    ScopedPath (const ScopedPath&) = delete;
    ScopedPath& operator= (const ScopedPath&) = delete;

private:
    std::optional<std::string> saved;
};

/** Writes a stand-in program: a shell script with this body, run with PATH set to
    the system's folders. */
inline bool writeScript (const juce::File& file, const juce::String& body, bool executable = true,
                         const juce::String& shell = "/bin/sh")
{
    file.getParentDirectory().createDirectory();
    return file.replaceWithText ("#!" + shell + "\nPATH=/usr/bin:/bin\n" + body + "\n", false, false, "\n")
           && file.setExecutePermission (executable);
}
} // namespace zarn::test
