// The parameters' grids, from the parameter table.
#include "engine/ParameterGrid.h"

#include <array>

namespace tarnovelle::grid
{
    juce::NormalisableRange<float> rangeOf (const ParameterInfo& info)
    {
        if (! info.isChoice)
            return { info.minimum, info.maximum, info.step };

        // The items 0 .. n-1, a proportion of the last; rounded to the nearest item.
        juce::NormalisableRange<float> items {
            0.0f, info.maximum, [] (float, float end, float v) { return juce::jlimit (0.0f, end, v * end); },
            [] (float, float end, float v) { return juce::jlimit (0.0f, 1.0f, v / end); },
            [] (float start, float end, float v) { return (float) juce::roundToInt (juce::jlimit (start, end, v)); }
        };
        items.interval = 1.0f;
        return items;
    }

    namespace
    {
        // An index from outside (the web page's module) past the table reads the first
        // parameter rather than past the end.
        size_t withinTable (size_t index) { return index < numParameters ? index : 0; }

        const juce::NormalisableRange<float>& range (size_t index)
        {
            static const auto ranges = []
            {
                std::array<juce::NormalisableRange<float>, numParameters> all;
                for (size_t i = 0; i < numParameters; ++i)
                    all[i] = rangeOf (parameterTable[i]);
                return all;
            }();
            return ranges[withinTable (index)];
        }
    } // namespace

    float toNormalised (size_t index, float value)
    {
        const auto& r = range (index);
        return r.convertTo0to1 (r.snapToLegalValue (value));
    }

    float fromNormalised (size_t index, float normalised)
    {
        const auto& r = range (index);
        return r.snapToLegalValue (r.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised)));
    }

    float valueAfterSettingNormalised (size_t index, float normalised)
    {
        const float stored = fromNormalised (index, normalised);
        return fromNormalised (index, toNormalised (index, stored));
    }

    float valueAfterSetting (size_t index, float value)
    {
        return valueAfterSettingNormalised (index, toNormalised (index, value));
    }

    std::array<float, numParameters> valuesAfterSetting (const std::array<float, numParameters>& values)
    {
        std::array<float, numParameters> held {};
        for (size_t i = 0; i < numParameters; ++i)
            held[i] = valueAfterSetting (i, values[i]);
        return held;
    }

    float heldDefault (size_t index)
    {
        return fromNormalised (index, toNormalised (index, parameterTable[withinTable (index)].defaultValue));
    }
} // namespace tarnovelle::grid
