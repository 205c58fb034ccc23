// The user's own sounds: state files in the user's preset folder, named by the user.
// Names become file names only when they are safe on every platform, and a file is read
// only when it is a Tarnovelle state.
#pragma once

#include "processor/PluginProcessor.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace tarnovelle::userpresets
{

    inline constexpr const char* extension = ".state";

    // The folder of the user's own sounds: $XDG_DATA_HOME/Tarnovelle/Presets (normally
    // ~/.local/share/Tarnovelle/Presets) on Linux, Tarnovelle/Presets in the user's
    // Documents on Windows, ~/Library/Application Support/Tarnovelle/Presets on macOS.
    juce::File folder();

    // The sounds in the folder, by name.
    juce::Array<juce::File> list (const juce::File& folder);

    // The file name for a sound's name, or nullopt with the reason in `why`: an empty name,
    // a character a file name cannot hold on some platform (/ \ : * ? " < > | or a control
    // character), a name Windows keeps for devices (CON, NUL, COM1...), one ending in a dot
    // or a space, or one longer than 100 characters.
    std::optional<juce::String> fileNameFor (const juce::String& name, juce::String& why);

    // Writes the processor's state as the named sound into the folder. An existing file is
    // replaced only when `replace` is true; otherwise the answer says that it exists. The
    // file is written beside and then renamed, never left half-written.
    enum class SaveResult
    {
        saved,
        exists,
        refusedName,
        failed
    };
    SaveResult save (TarnovelleAudioProcessor&, const juce::File& folder, const juce::String& name, bool replace,
                     juce::String& message);

    // Loads a sound file into the processor. On a file that is missing, too large or not a
    // Tarnovelle state, nothing changes and the message names the file.
    bool load (TarnovelleAudioProcessor&, const juce::File& file, juce::String& message);

} // namespace tarnovelle::userpresets
