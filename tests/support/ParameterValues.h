// The processor's 24 current parameter values, in host order.
#pragma once

#include "processor/PluginProcessor.h"

#include <vector>

inline std::vector<float> currentParameterValues (TarnovelleAudioProcessor& processor)
{
    std::vector<float> values;
    for (const auto& info : tarnovelle::parameterTable)
        values.push_back (processor.parameters.getRawParameterValue (info.id)->load());
    return values;
}
