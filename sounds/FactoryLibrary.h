// The factory sounds: the library's, in categories, and the panel's four preset buttons,
// each every parameter at its default with changes. The one table (presets/library.tsv) is
// built into the synth; the panel's buttons and menu, the preset files for hosts and the
// web page are all made from it, by this reader.
#pragma once

#include "engine/Parameters.h"

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

namespace tarnovelle
{

    // One parameter the table sets over the defaults, in the parameter's own units.
    struct SoundChange
    {
        size_t parameter = 0; // index in host order
        float value = 0.0f;
    };

    struct LibrarySound
    {
        juce::String category, name, description;
        std::array<float, numParameters> values {}; // in host order, in the parameters' own units
        std::vector<SoundChange> changes;           // the table's changes over the defaults, in its order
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

    // The library's sounds as a block would read them once the parameters hold them (each
    // value on its parameter's grid), in the library's order: what program changes play.
    const std::vector<ParameterSnapshot>& librarySnapshots();

    // The categories in the library's order.
    juce::StringArray libraryCategories (const std::vector<LibrarySound>&);

} // namespace tarnovelle
