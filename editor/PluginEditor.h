// The synthesizer's panel: 22 knobs, two waveform selectors, four preset buttons and a
// 61-key on-screen keyboard, fixed at 1180 x 740.
#pragma once

#include "processor/PluginProcessor.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>
#include <vector>

class TarnovelleAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit TarnovelleAudioProcessorEditor (TarnovelleAudioProcessor&);

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    static constexpr juce::uint32 accentColour = 0xFF00FFFF;

    // One rotary control with its caption, placed on a 7 x 4 grid.
    struct Knob
    {
        juce::Slider slider;
        juce::Label label;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
        int column = 0;
        int row = 0;
    };

private:
    friend struct EditorTestAccess;

    void addKnob (const juce::String& parameterID, const juce::String& caption, int column, int row);
    void applyPreset (int index);

    TarnovelleAudioProcessor& processorRef;
    juce::MidiKeyboardComponent keyboard;
    std::vector<std::unique_ptr<Knob>> knobs;
    juce::ComboBox wave1Box, wave2Box;
    juce::Label wave1Label, wave2Label;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> wave1Attachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> wave2Attachment;
    juce::TextButton initButton { "INIT" };
    juce::TextButton warmPadButton { "WARM PAD" };
    juce::TextButton bassButton { "BASS" };
    juce::TextButton leadButton { "LEAD" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnovelleAudioProcessorEditor)
};
