// The part of a display that windows may use: the screen less the task bars and docks the
// desktop keeps for itself.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// In JUCE's logical pixels. JUCE's displays give it on Windows and macOS; on Linux JUCE
// reports the whole screen, so the window manager's work area (_NET_WORKAREA) is read and
// laid over the display. A desktop without one gives the whole display.
juce::Rectangle<int> workAreaOf (const juce::Displays::Display& display);
