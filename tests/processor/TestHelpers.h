// Small helpers shared by the processor-level tests.
#pragma once

#include "../support/ParameterValues.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

namespace testhelpers
{

    inline juce::RangedAudioParameter& parameter (TarnovelleAudioProcessor& p, const char* id)
    {
        return parameterNamed (p, id);
    }
    using ::setParameter;
    using ::valueOf;

    inline std::vector<float> allValues (TarnovelleAudioProcessor& p) { return currentParameterValues (p); }

    inline juce::MemoryBlock saveState (TarnovelleAudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    // A state block in the processor's own wrapper around the given bytes of text, which
    // need not be valid UTF-8.
    inline juce::MemoryBlock wrapBytes (const std::string& text)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) text.size());
        out.write (text.data(), text.size());
        out.writeByte (0);
        out.flush();
        return block;
    }

    // A state block in the processor's own wrapper around the given XML text.
    inline juce::MemoryBlock wrapXml (const juce::String& xmlText) { return wrapBytes (xmlText.toStdString()); }

    inline juce::MidiMessage noteOn (int note, int channel = 1, juce::uint8 velocity = 100)
    {
        return juce::MidiMessage::noteOn (channel, note, velocity);
    }

    inline juce::MidiMessage noteOff (int note, int channel = 1) { return juce::MidiMessage::noteOff (channel, note); }

} // namespace testhelpers
