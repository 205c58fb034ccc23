// The values each parameter can hold, as the plug-in's parameters hold them: a value set
// from the panel, a host, MIDI learn or a loaded state goes to the parameter normalised, is
// stored on the parameter's grid, and reads back normalised and again on the grid, all in
// single precision. The plug-in, the editor's tests and the web page (through the module's
// C interface) all use these functions, so that every front end puts a value on one grid.
#pragma once

#include "engine/Parameters.h"

#include <juce_core/juce_core.h>

#include <array>

namespace tarnovelle::grid
{
    // The parameter's range: from the minimum to the maximum on its step, or, for a
    // selector, its items' indices as the framework's choice parameter ranges them.
    juce::NormalisableRange<float> rangeOf (const ParameterInfo& info);

    // A value in the parameter's own units to its 0..1 form (on the grid first), and back
    // (clamped to 0..1, then on the grid), as the framework's ranged parameters convert them.
    float toNormalised (size_t index, float value);
    float fromNormalised (size_t index, float normalised);

    // The value the synth plays after the parameter is set to a normalised value (as a host
    // or MIDI learn sets it): stored from it, and read back through its normalised form again.
    float valueAfterSettingNormalised (size_t index, float normalised);

    // The same for a value in the parameter's own units (as the panel and a loaded state set it).
    float valueAfterSetting (size_t index, float value);

    // All 24 values (host order) as the parameters hold them once set to these.
    std::array<float, numParameters> valuesAfterSetting (const std::array<float, numParameters>& values);

    // The parameter's default as it is held: from its normalised form.
    float heldDefault (size_t index);
} // namespace tarnovelle::grid
