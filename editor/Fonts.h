// The panel's typeface, and its fonts by pixel height and style ("Regular" or "Bold"), the
// same on JUCE 7 and on JUCE 8+, where they are built from FontOptions.
#pragma once

#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace tarnovelle
{

    // On Linux the panel is drawn in DejaVu Sans (the Debian package depends on it), so that
    // it looks the same on every machine. JUCE's own default there is the first installed of
    // Verdana, Bitstream Vera Sans, Luxi Sans, Liberation Sans and DejaVu Sans, which turns
    // on whatever else the machine has. Where DejaVu Sans is missing, JUCE's choice stays.
    // Elsewhere the platform's default sans-serif typeface is the panel's. Call it on the
    // message thread before the first text is drawn; later calls do nothing.
    inline void usePanelTypeface()
    {
#if JUCE_LINUX || JUCE_BSD
        static const bool chosen = []
        {
            const juce::String panelTypeface ("DejaVu Sans");
            if (! juce::Font::findAllTypefaceNames().contains (panelTypeface))
                return false;
            juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypefaceName (panelTypeface);
            juce::Typeface::clearTypefaceCache();
            return true;
        }();
        juce::ignoreUnused (chosen);
#endif
    }

    inline juce::Font makeFont (float heightInPixels, bool bold)
    {
#if JUCE_MAJOR_VERSION >= 8
        return juce::Font (juce::FontOptions (heightInPixels).withStyle (bold ? "Bold" : "Regular"));
#else
        return juce::Font (heightInPixels, bold ? juce::Font::bold : juce::Font::plain);
#endif
    }

} // namespace tarnovelle
