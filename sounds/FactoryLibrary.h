// The factory sounds: the library's, in categories, and the panel's four preset buttons,
// each every parameter at its default with changes. The one table (presets/library.tsv) is
// built into the synth; the panel's buttons and menu, the preset files for hosts and the
// web page are all made from it, by this reader.
#pragma once

#include "engine/Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <vector>

namespace tarnovelle
{

    struct LibrarySound
    {
        juce::String category, name, description;
        std::array<float, numParameters> values {}; // in host order, in the parameters' own units
    };

    struct LibraryTable
    {
        std::vector<LibrarySound> sounds;
        juce::String error; // empty when every line was read
    };

    // Reads the table: comment lines start with '#'; each other line holds category, name,
    // description and space-separated id=value changes over the defaults, tab-separated.
    // An unknown parameter, a value out of range or a repeated name is an error.
    LibraryTable parseLibrary (const juce::String& text);

    // The category of the panel's preset buttons' sounds (INIT, WARM PAD, BASS, LEAD, in
    // the buttons' order), which the library's menu leaves out.
    inline constexpr const char* panelCategory = "Panel";

    // The library built into the synth, read once: every sound but the panel's.
    const std::vector<LibrarySound>& factoryLibrary();

    // The panel's preset buttons' sounds, from the same table, in the buttons' order.
    const std::vector<LibrarySound>& panelSounds();

    // Sets the 24 parameters to values in their own units (host order), each value reaching
    // the host as a single change, as the panel's preset buttons set theirs.
    void applyValues (juce::AudioProcessorValueTreeState&, const std::array<float, numParameters>& values);

    // Sets the 24 parameters to a sound, as applyValues does.
    void applySound (juce::AudioProcessorValueTreeState&, const LibrarySound&);

    // The categories in the library's order.
    juce::StringArray libraryCategories (const std::vector<LibrarySound>&);

} // namespace tarnovelle
