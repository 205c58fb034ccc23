// Finding the editor's children the way a user sees them: by kind, text and place.
#pragma once

#include "../support/ParameterValues.h"
#include "processor/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

template <typename ComponentType> std::vector<ComponentType*> childrenOfType (juce::Component& parent)
{
    std::vector<ComponentType*> found;
    for (auto* child : parent.getChildren())
        if (auto* c = dynamic_cast<ComponentType*> (child))
            found.push_back (c);
    return found;
}

inline juce::Slider* sliderAt (juce::Component& parent, juce::Rectangle<int> bounds)
{
    for (auto* slider : childrenOfType<juce::Slider> (parent))
        if (slider->getBounds() == bounds)
            return slider;
    return nullptr;
}

inline juce::TextButton* buttonWithText (juce::Component& parent, const juce::String& text)
{
    for (auto* button : childrenOfType<juce::TextButton> (parent))
        if (button->getButtonText() == text)
            return button;
    return nullptr;
}

// The panel as a person sees it: each knob's parameter, its caption and its grid place.
struct KnobRow
{
    const char* id;
    const char* caption;
    int column, row;
};

inline const KnobRow knobRows[] = {
    { "osc1", "OSC 1 LEVEL", 0, 0 },  { "osc2", "OSC 2 LEVEL", 1, 0 },   { "mix", "OSC MIX", 2, 0 },
    { "detune", "DETUNE", 3, 0 },     { "noise", "NOISE", 4, 0 },        { "sub", "SUB OSC", 5, 0 },
    { "cutoff", "CUTOFF", 0, 1 },     { "res", "RESONANCE", 1, 1 },      { "filterenv", "FILTER ENV", 2, 1 },
    { "drive", "DRIVE", 3, 1 },       { "master", "MASTER", 4, 1 },      { "attack", "ATTACK", 0, 2 },
    { "decay", "DECAY", 1, 2 },       { "sustain", "SUSTAIN", 2, 2 },    { "release", "RELEASE", 3, 2 },
    { "lforate", "LFO RATE", 0, 3 },  { "lfopitch", "LFO PITCH", 1, 3 }, { "lfofilter", "LFO FILTER", 2, 3 },
    { "chorus", "CHORUS", 3, 3 },     { "delay", "DELAY", 4, 3 },        { "delaytime", "DELAY TIME", 5, 3 },
    { "feedback", "FEEDBACK", 6, 3 },
};

// The slider of a knob row, found by its place on the grid.
inline juce::Slider* knobSlider (juce::Component& editor, const KnobRow& k)
{
    return sliderAt (editor, { 118 * k.column + 25, 118 * k.row + 136, 102, 86 });
}
