// The panel's on-screen keyboard, as a screen reader meets it: a group of keys whose value
// is the notes held ("No keys held", "C3, E3 and G3 held"), from the on-screen keys, the
// computer's and MIDI alike, named as the keys are labelled (C1 is MIDI note 36).
#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

namespace tarnovelle
{
    class PanelKeyboard final : public juce::MidiKeyboardComponent
    {
    public:
        PanelKeyboard (juce::MidiKeyboardState& s, Orientation o) : MidiKeyboardComponent (s, o), keys (s) {}

        juce::String heldText() const
        {
            juce::StringArray held;
            for (int note = 0; note < 128; ++note)
                if (keys.isNoteOnForChannels (0xffff, note))
                    held.add (juce::MidiMessage::getMidiNoteName (note, true, true, 3));
            if (held.isEmpty())
                return "No keys held";
            const auto last = held.strings.getLast();
            held.remove (held.size() - 1);
            return (held.isEmpty() ? last : held.joinIntoString (", ") + " and " + last) + " held";
        }

        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
        {
            struct Held final : juce::AccessibilityTextValueInterface
            {
                explicit Held (PanelKeyboard& k) : keyboard (k) {}
                bool isReadOnly() const override { return true; }
                juce::String getCurrentValueAsString() const override { return keyboard.heldText(); }
                void setValueAsString (const juce::String&) override {}
                PanelKeyboard& keyboard;
            };
            return std::make_unique<juce::AccessibilityHandler> (
                *this, juce::AccessibilityRole::group, juce::AccessibilityActions(),
                juce::AccessibilityHandler::Interfaces { std::make_unique<Held> (*this) });
        }

    private:
        juce::MidiKeyboardState& keys;
    };
} // namespace tarnovelle
