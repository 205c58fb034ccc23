// Fonts of the default typeface by pixel height and style ("Regular" or "Bold"), the same
// on JUCE 7 and on JUCE 8+, where they are built from FontOptions.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tarnovelle
{

    inline juce::Font makeFont (float heightInPixels, bool bold)
    {
#if JUCE_MAJOR_VERSION >= 8
        return juce::Font (juce::FontOptions (heightInPixels).withStyle (bold ? "Bold" : "Regular"));
#else
        return juce::Font (heightInPixels, bold ? juce::Font::bold : juce::Font::plain);
#endif
    }

} // namespace tarnovelle
