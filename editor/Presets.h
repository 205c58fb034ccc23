// The four factory sounds, each a list of changes applied over the base sound (INIT),
// which is every parameter at its default.
#pragma once

#include <array>
#include <vector>

namespace tarnovelle
{

    struct PresetValue
    {
        const char* parameterID;
        float value; // in the parameter's own units (choice index for the waveforms)
    };

    inline constexpr std::array<const char*, 4> presetNames { "INIT", "WARM PAD", "BASS", "LEAD" };

    // The base values, in the order they are set.
    std::vector<PresetValue> presetBaseValues();

    // A preset's changes after the base, in order; empty for INIT and unknown indices.
    std::vector<PresetValue> presetChanges (int index);

} // namespace tarnovelle
