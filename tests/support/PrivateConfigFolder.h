// What the synth keeps for its user (the panel's zoom, the user's own sounds) goes, in a
// test program, to a folder of the program's own that is removed at the end: a
// developer's own settings and sounds change no verdict, and no test changes them. The
// folder's name is unique: test programs run side by side, and a name merely free when
// looked at could be taken by two of them at once.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

class PrivateConfigFolder
{
public:
    PrivateConfigFolder()
    {
#if JUCE_LINUX || JUCE_BSD
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("tarnovelle-test-config-" + juce::Uuid().toString());
        folder.createDirectory();
        setenv ("XDG_CONFIG_HOME", folder.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_DATA_HOME", folder.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
#endif
    }

    ~PrivateConfigFolder()
    {
        if (folder != juce::File())
            folder.deleteRecursively();
    }

private:
    juce::File folder;
};

// Where the synth keeps its panel settings: $XDG_CONFIG_HOME on Linux (the private folder's
// own, in a test program), the platform's settings folder elsewhere.
inline juce::File userSettingsFolder()
{
#if JUCE_LINUX || JUCE_BSD
    const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    if (juce::File::isAbsolutePath (configHome))
        return juce::File (configHome);
#endif
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}
