// Setting the parameters to a sound.
#include "processor/SoundSetting.h"

namespace tarnovelle
{
    namespace
    {
        // A value in the parameter's own units, snapped to its grid by the parameter itself.
        void setValue (juce::AudioProcessorValueTreeState& parameters, size_t index, float value)
        {
            if (auto* parameter = parameters.getParameter (parameterTable[index].id))
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }
    } // namespace

    void applyValues (juce::AudioProcessorValueTreeState& parameters, const std::array<float, numParameters>& values)
    {
        for (size_t i = 0; i < numParameters; ++i)
            setValue (parameters, i, values[i]);
    }

    void applySound (juce::AudioProcessorValueTreeState& parameters, const LibrarySound& sound)
    {
        applyValues (parameters, sound.values);
    }

    void applyPanelSound (juce::AudioProcessorValueTreeState& parameters, const LibrarySound& sound)
    {
        for (size_t i = 0; i < numParameters; ++i)
            setValue (parameters, i, parameterTable[i].defaultValue);
        for (const auto& change : sound.changes)
            setValue (parameters, change.parameter, change.value);
    }

} // namespace tarnovelle
