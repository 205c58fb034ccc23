// _NET_WM_NAME, through JUCE's X11 layer on Linux.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "WindowTitle.h"

#include <cstring>

void nameWindowForDesktops (juce::Component& window, const juce::String& title)
{
#if JUCE_LINUX || JUCE_BSD
    using namespace juce;

    auto* peer = window.getPeer();
    auto* windowSystem = XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (peer == nullptr || display == nullptr)
        return;

    auto* x11 = X11Symbols::getInstance();
    XWindowSystemUtilities::ScopedXLock lock;
    const auto name = XWindowSystemUtilities::Atoms::getCreating (display, "_NET_WM_NAME");
    const auto utf8 = XWindowSystemUtilities::Atoms::getCreating (display, "UTF8_STRING");
    const auto* text = title.toRawUTF8();
    x11->xChangeProperty (display, (::Window) peer->getNativeHandle(), name, utf8, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*> (text), (int) std::strlen (text));
#else
    juce::ignoreUnused (window, title);
#endif
}
