// The synth heard on Linux. JUCE describes every control to screen readers through its
// accessibility handlers, but on Linux it has no bridge to AT-SPI, the accessibility bus
// that Orca and other assistive technologies read. This bridge serves the JUCE
// accessibility trees of the process's windows on that bus, as an application of its own:
// the windows, their controls with roles, names, descriptions, states, extents, values,
// actions and text, and the events a screen reader follows (focus, values, names, windows).
// It reads the handlers and adds nothing of its own about the controls.
//
// One bridge serves the whole process while anything holds it: the panels hold it
// through a SharedResourcePointer, so several plug-in instances in one host share one
// connection, each panel a window of its own, and the last panel closed unregisters it.
// Without an accessibility bus it does nothing, and says nothing. On other systems it is
// an empty object.
#pragma once

#include <memory>

namespace tarnovelle
{

    class AtspiBridge
    {
    public:
        AtspiBridge();
        ~AtspiBridge();

        // True once the application is registered with the bus's registry.
        bool isRegistered() const;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

} // namespace tarnovelle
