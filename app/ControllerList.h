// The app's "MIDI controllers..." window: every binding of a hardware controller to a
// parameter (controller, channel or any channel, parameter), each with a button to forget
// it, and one to forget them all.
#pragma once

#include "app/MidiLearn.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ControllerList final : public juce::Component, private juce::ChangeListener
{
public:
    explicit ControllerList (tarnovelle::MidiLearn& learn);
    ~ControllerList() override;

    void resized() override;
    void paint (juce::Graphics&) override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void rebuild();

    struct Row
    {
        juce::Label text;
        juce::TextButton forget { "Forget" };
    };

    tarnovelle::MidiLearn& learn;
    std::vector<std::unique_ptr<Row>> rows;
    juce::Label empty;
    juce::TextButton forgetAll { "Forget all" };
};
