// Popup menus as a screen reader should meet them, on every platform: each menu window
// named by what it is for ("Cutoff", "Sounds", "Zoom"; a submenu by the item that opened
// it), and the focus told again where the keys are once the last popup has closed (JUCE
// leaves no control focused for accessibility when a menu that held that focus goes).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarnovelle::popups
{
    // Shows a menu whose window is named `title`.
    void show (juce::PopupMenu menu, const juce::PopupMenu::Options& options, const juce::String& title);

    // While a panel is open (one shared instance): names the submenus as they open, and
    // gives the accessibility focus back to the component with the keys when no popup,
    // menu or dialog is open any more.
    class Keeper final : private juce::Timer
    {
    public:
        Keeper();
        ~Keeper() override;

    private:
        void timerCallback() override;
    };
} // namespace tarnovelle::popups
