// The factory presets' values.
#include "editor/Presets.h"

#include "engine/Parameters.h"

namespace tarnovelle
{

    std::vector<PresetValue> presetBaseValues()
    {
        std::vector<PresetValue> values;
        for (const auto& info : parameterTable)
            values.push_back ({ info.id, info.defaultValue });
        return values;
    }

    std::vector<PresetValue> presetChanges (int index)
    {
        using namespace ParamID;

        switch (index)
        {
            case 1: // WARM PAD: slow triangle/saw pad, darker, wide chorus
                return { { wave1, 3 },     { wave2, 2 },      { detune, 0.14f }, { cutoff, 1700 },
                         { attack, 0.9f }, { release, 2.2f }, { chorus, 0.48f }, { delay, 0.22f } };
            case 2: // BASS: square with sub, closed filter, short envelope, dry
                return { { wave1, 1 },       { wave2, 2 },       { cutoff, 500 }, { res, 0.28f },
                         { sub, 0.7f },      { attack, 0.004f }, { decay, 0.2f }, { sustain, 0.45f },
                         { release, 0.12f }, { drive, 0.3f },    { delay, 0 } };
            case 3: // LEAD: saw and pulse with a touch of vibrato
                return { { wave1, 2 },        { wave2, 4 },       { mix, 0.45f },    { cutoff, 2900 },
                         { res, 0.38f },      { attack, 0.008f }, { sustain, 0.9f }, { release, 0.18f },
                         { lfopitch, 0.18f }, { delay, 0.24f } };
            default: return {};
        }
    }

} // namespace tarnovelle
