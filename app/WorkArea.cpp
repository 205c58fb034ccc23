// The work area of a display, through JUCE's X11 layer on Linux.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "WorkArea.h"

juce::Rectangle<int> workAreaOf (const juce::Displays::Display& display)
{
#if JUCE_LINUX || JUCE_BSD
    using namespace juce;

    auto* windowSystem = XWindowSystem::getInstanceWithoutCreating();
    auto* x11 = X11Symbols::getInstance();
    auto* xDisplay = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (xDisplay == nullptr)
        return display.userArea;

    Rectangle<int> physical;
    {
        XWindowSystemUtilities::ScopedXLock lock;
        const auto atom = XWindowSystemUtilities::Atoms::getIfExists (xDisplay, "_NET_WORKAREA");
        if (atom == None)
            return display.userArea;

        // The first desktop's area: x, y, width, height as 32-bit cardinals, which Xlib
        // hands over as longs.
        XWindowSystemUtilities::GetXProperty property (xDisplay, x11->xDefaultRootWindow (xDisplay), atom, 0, 4, false,
                                                       XA_CARDINAL);
        if (! property.success || property.actualFormat != 32 || property.numItems < 4)
            return display.userArea;

        const auto* values = reinterpret_cast<const long*> (property.data);
        physical = { (int) values[0], (int) values[1], (int) values[2], (int) values[3] };
    }

    const auto logical = Desktop::getInstance().getDisplays().physicalToLogical (physical, &display);
    const auto area = display.userArea.getIntersection (logical);
    return area.isEmpty() ? display.userArea : area;
#else
    return display.userArea;
#endif
}
