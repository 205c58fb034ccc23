// What the synth remembers for its user (the panel's zoom) goes, in a test program, to a
// folder of the program's own that is removed at the end: a developer's own settings
// change no verdict, and no test changes them.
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
                     .getNonexistentChildFile ("tarnovelle-test-config", "", false);
        folder.createDirectory();
        setenv ("XDG_CONFIG_HOME", folder.getFullPathName().toRawUTF8(), 1);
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
