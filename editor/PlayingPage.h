// The Playing page: how the synth is played (velocity, the sustain pedal, mono and legato,
// glide, the bend's range), opened over the panel from its menu and the app's Options.
// Every control is named and valued for screen readers and reached by Tab; each change is a
// step to undo; Escape or Close shuts the page. The panel under it stays as it is.
#pragma once

#include "editor/PlayingControls.h"
#include "processor/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarnovelle
{

    class PlayingPage final : public juce::Component, private juce::ChangeListener
    {
    public:
        explicit PlayingPage (TarnovelleAudioProcessor&);
        ~PlayingPage() override;

        // Called when Close or Escape shuts the page.
        std::function<void()> onClose;

        void paint (juce::Graphics&) override;
        void resized() override;
        bool keyPressed (const juce::KeyPress&) override;

        // The page's size in the panel's coordinates.
        static constexpr int width = 600, height = 608;

    private:
        struct Row
        {
            juce::Label caption;
            std::unique_ptr<juce::Component> control;
        };

        // The control of one row of the table, and how it shows the settings.
        void addControl (const playing::Control&);
        void addRow (const juce::String& caption, std::unique_ptr<juce::Component> control, const juce::String& title);

        // Sets the settings as `change` makes them, one step named `title` to undo.
        void change (const juce::String& title, const std::function<void (PlayingSettings&)>& change);
        void showSettings();
        void changeListenerCallback (juce::ChangeBroadcaster*) override { showSettings(); }

        TarnovelleAudioProcessor& processor;
        std::vector<std::unique_ptr<Row>> rows;
        std::vector<std::function<void (const PlayingSettings&)>> shows; // each control shown from the settings
        // The tuning: what it is, and a scale or a mapping loaded from a file, or equal temperament.
        void chooseScalaFile (bool scale);
        void showTuning();
        juce::Label tuningCaption, tuningName;
        juce::TextButton scaleButton { "Scale..." }, mappingButton { "Mapping..." }, equalButton { "Equal" };
        std::unique_ptr<juce::FileChooser> chooser;

        juce::TextButton closeButton { "Close" };
        PlayingSettings dragStart; // the settings as a slider's drag began
    };

} // namespace tarnovelle
