// The synthesizer's panel: 22 knobs, two waveform selectors, four preset buttons and a
// 61-key on-screen keyboard, laid out at 1180 x 740 and scaled as one by the zoom.
#pragma once

#include "editor/Presets.h"
#include "processor/PluginProcessor.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>
#include <vector>

// A knob's slider that tells a screen reader its value the way the value box shows it,
// followed by its unit ("4500 Hz", "0.380 s"); the box itself shows the bare number.
class KnobSlider : public juce::Slider
{
public:
    juce::String unit; // spoken after the value; empty for plain numbers

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
};

// A waveform selector that a screen reader announces by its own title ("Oscillator 1
// waveform") with the chosen waveform as its value; JUCE's own combo box would give the
// chosen item as its title and leave the oscillator unsaid.
class WaveformSelector : public juce::ComboBox
{
private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
};

class TarnovelleAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit TarnovelleAudioProcessorEditor (TarnovelleAudioProcessor&);

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    // The host's content scale (VST3 content scaling, a monitor's DPI); the panel is drawn
    // at the host's scale times the zoom.
    void setScaleFactor (float newScale) override;

    // The zoom in percent (a step of zoom::steps). setZoomPercent scales this panel only,
    // as the standalone does to fit a small screen; chooseZoom also remembers the step for
    // every new panel.
    int getZoomPercent() const { return zoomPercent; }
    void setZoomPercent (int percent);
    void chooseZoom (int percent);

    // The zoom steps as a menu, the current one ticked: in the panel's own menu and in the
    // standalone's Options.
    juce::PopupMenu createZoomMenu();

    // The menu a right-click on the panel's background opens.
    juce::PopupMenu createBackgroundMenu();

    void mouseDown (const juce::MouseEvent&) override;

    // One rotary control with its caption, placed on a 7 x 4 grid.
    struct Knob
    {
        KnobSlider slider;
        juce::Label label;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
        int column = 0;
        int row = 0;
    };

private:
    friend struct EditorTestAccess;

    void addKnob (const char* parameterID, const char* caption, int column, int row);
    void describeForScreenReaders();
    void applyPreset (int index);

    void applyScale();

    TarnovelleAudioProcessor& processorRef;
    int zoomPercent = 100;
    float hostScale = 1.0f;
    juce::MidiKeyboardComponent keyboard;
    std::vector<std::unique_ptr<Knob>> knobs;
    WaveformSelector wave1Box, wave2Box;
    juce::Label wave1Label, wave2Label;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> wave1Attachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> wave2Attachment;
    juce::TextButton initButton { tarnovelle::presetNames[0] };
    juce::TextButton warmPadButton { tarnovelle::presetNames[1] };
    juce::TextButton bassButton { tarnovelle::presetNames[2] };
    juce::TextButton leadButton { tarnovelle::presetNames[3] };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnovelleAudioProcessorEditor)
};
