// The window's title for the desktops and screen readers that read the newer property:
// JUCE names a Linux window by WM_NAME alone; this adds _NET_WM_NAME, the same title in UTF-8.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Names the window's peer (once it has one) by `title`; nothing on other systems, whose
// windows JUCE names in full.
void nameWindowForDesktops (juce::Component& window, const juce::String& title);
