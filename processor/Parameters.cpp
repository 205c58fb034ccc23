// The parameter layout built from the parameter table.
#include "processor/PluginProcessor.h"

#include "engine/ParameterGrid.h"

// Runs while the constructor is still initialising `parameters`, so it works from the table alone
// and uses no member of the processor. The constructor then looks up the raw values by the same
// IDs.
juce::AudioProcessorValueTreeState::ParameterLayout TarnovelleAudioProcessor::createParameterLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> params;
    params.reserve (tarnovelle::numParameters);

    for (const auto& info : tarnovelle::parameterTable)
    {
        const juce::ParameterID id { info.id, 1 };

        if (info.isChoice)
        {
            // Each selector gets its own list of the same five items.
            juce::StringArray items;
            for (auto* name : tarnovelle::waveformNames)
                items.add (name);

            // A choice's default is an index into its items, hence the cast to int.
            params.push_back (
                std::make_unique<juce::AudioParameterChoice> (id, info.name, items, (int) info.defaultValue));
        }
        else
        {
            params.push_back (std::make_unique<juce::AudioParameterFloat> (
                id, info.name, tarnovelle::grid::rangeOf (info), info.defaultValue));
        }
    }

    // The layout takes ownership of the parameters from the vector.
    return { params.begin(), params.end() };
}
