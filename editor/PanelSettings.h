// What the panel remembers for the user, shared by the standalone app and every plug-in
// instance on the machine: one small settings file, "Tarnovelle/Panel.settings" in the
// user's application data folder (~/.config, or $XDG_CONFIG_HOME, on Linux; AppData\Roaming
// on Windows). It holds the zoom.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace tarnovelle
{

    class PanelSettings
    {
    public:
        PanelSettings(); // the user's own file
        explicit PanelSettings (juce::File file);

        const juce::File& getFile() const { return file; }

        // The zoom in percent, read from the file each time (another instance may have
        // changed it): a step, or 100% for a missing, damaged or unknown value.
        int zoomPercent() const;

        // Remembers a zoom step; other values are ignored. False when the file could not be
        // written, in which case the zoom still applies to the open panel.
        bool setZoomPercent (int percent);

    private:
        juce::File file;
    };

} // namespace tarnovelle
