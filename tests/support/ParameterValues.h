// The processor's parameters as the tests set and read them: in their own units, as the
// editor and hosts do, and all 24 at once in host order.
#pragma once

#include "processor/PluginProcessor.h"

#include <stdexcept>
#include <string>
#include <vector>

inline juce::RangedAudioParameter& parameterNamed (TarnovelleAudioProcessor& p, const char* id)
{
    auto* param = p.parameters.getParameter (id);
    if (param == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);
    return *param;
}

// Sets a parameter in its own units, the way the editor and hosts do.
inline void setParameter (TarnovelleAudioProcessor& p, const char* id, float value)
{
    auto& param = parameterNamed (p, id);
    param.setValueNotifyingHost (param.convertTo0to1 (value));
}

// A parameter's current value in its own units.
inline float valueOf (TarnovelleAudioProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

inline std::vector<float> currentParameterValues (TarnovelleAudioProcessor& processor)
{
    std::vector<float> values;
    for (const auto& info : tarnovelle::parameterTable)
        values.push_back (valueOf (processor, info.id));
    return values;
}
