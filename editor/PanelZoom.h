// The panel's zoom: the whole 1180 x 740 panel scaled as one, in steps from 50% to 200%,
// and the zoom at which a window holding it fits a screen (any multiple of 5% from 25%:
// the panel is drawn sharp at any zoom, and at a multiple of 5% its size is whole pixels).
// Plain data and arithmetic.
#pragma once

#include <array>

namespace tarnovelle::zoom
{

    // Every step is a multiple of 25%, so the panel's size stays whole pixels at each.
    inline constexpr std::array<int, 7> steps { 50, 75, 100, 125, 150, 175, 200 };
    inline constexpr int defaultPercent = 100;

    inline constexpr bool isStep (int percent)
    {
        for (auto step : steps)
            if (step == percent)
                return true;
        return false;
    }

    // A remembered zoom as the panel uses it: a step stays, anything else is 100%.
    inline constexpr int validStep (int percent) { return isStep (percent) ? percent : defaultPercent; }

    inline constexpr int scaled (int pixels, int percent) { return pixels * percent / 100; }

    // The step at which a window of the panel plus `chromeWidth` x `chromeHeight` (title
    // bar, borders) fits an area: the preferred step when it fits, otherwise the largest
    // smaller one that does, otherwise the smallest step.
    inline constexpr int fittingStep (int preferred, int panelWidth, int panelHeight, int chromeWidth, int chromeHeight,
                                      int areaWidth, int areaHeight)
    {
        int best = steps.front();
        for (auto step : steps)
            if (step <= validStep (preferred) && scaled (panelWidth, step) + chromeWidth <= areaWidth
                && scaled (panelHeight, step) + chromeHeight <= areaHeight)
                best = step;
        return best;
    }

    inline constexpr int fitStep = 5, smallestFit = 25;

    // A zoom the panel can take: a multiple of 5% from 25% to the largest step.
    inline constexpr bool isAllowed (int percent)
    {
        return percent % fitStep == 0 && percent >= smallestFit && percent <= steps.back();
    }

    // The largest zoom, a multiple of 5% up to `preferred`, at which a window of the panel
    // plus `chromeWidth` x `chromeHeight` fits an area; the smallest when none does.
    inline constexpr int fittingPercent (int preferred, int panelWidth, int panelHeight, int chromeWidth,
                                         int chromeHeight, int areaWidth, int areaHeight)
    {
        for (int percent = preferred - preferred % fitStep; percent > smallestFit; percent -= fitStep)
            if (scaled (panelWidth, percent) + chromeWidth <= areaWidth
                && scaled (panelHeight, percent) + chromeHeight <= areaHeight)
                return percent;
        return smallestFit;
    }
} // namespace tarnovelle::zoom
