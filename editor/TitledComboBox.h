// A selector that a screen reader announces by its own title ("Oscillator 1 waveform",
// "Voices") with the chosen item as its value; JUCE's own combo box gives the chosen item as
// its title and leaves unsaid what is being chosen.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarnovelle
{

    class TitledComboBox : public juce::ComboBox
    {
    private:
        class ChosenItem final : public juce::AccessibilityTextValueInterface
        {
        public:
            explicit ChosenItem (juce::ComboBox& b) : box (b) {}

            bool isReadOnly() const override { return true; }
            juce::String getCurrentValueAsString() const override { return box.getText(); }
            void setValueAsString (const juce::String&) override {}

        private:
            juce::ComboBox& box;
        };

        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
        {
            const auto open = [this] { showPopup(); };
            return std::make_unique<juce::AccessibilityHandler> (
                *this, juce::AccessibilityRole::comboBox,
                juce::AccessibilityActions {}
                    .addAction (juce::AccessibilityActionType::press, open)
                    .addAction (juce::AccessibilityActionType::showMenu, open),
                juce::AccessibilityHandler::Interfaces { std::make_unique<ChosenItem> (*this) });
        }
    };

} // namespace tarnovelle
