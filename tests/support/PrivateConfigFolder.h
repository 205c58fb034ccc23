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
        configHome() = folder.getChildFile ("config");
        setenv ("XDG_CONFIG_HOME", configHome().getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_DATA_HOME", folder.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
#endif
    }

    ~PrivateConfigFolder()
    {
        if (folder != juce::File())
            folder.deleteRecursively();
    }

    // Where the synth keeps its panel settings in this program: the private folder on Linux
    // ($XDG_CONFIG_HOME), the platform's settings folder elsewhere.
    static juce::File settingsFolder()
    {
        return configHome() != juce::File() ? configHome()
                                            : juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    }

private:
    static juce::File& configHome()
    {
        static juce::File home;
        return home;
    }

    juce::File folder;
};
