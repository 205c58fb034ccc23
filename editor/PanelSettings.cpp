// The panel's settings file, read and written through JUCE's properties file (XML).
#include "editor/PanelSettings.h"

#include "editor/PanelZoom.h"

namespace tarnovelle
{

    namespace
    {
        constexpr const char* zoomKey = "zoom";

        juce::PropertiesFile::Options fileOptions()
        {
            juce::PropertiesFile::Options options;
            options.storageFormat = juce::PropertiesFile::storeAsXML;
            options.millisecondsBeforeSaving = -1; // written at once by setZoomPercent
            return options;
        }
    } // namespace

    namespace
    {
        // The user's settings folder: $XDG_CONFIG_HOME where it is set to an absolute path on
        // Linux (JUCE's own look-up reads only user-dirs.dirs, and would write into
        // ~/.config whatever the environment says), otherwise the platform's.
        juce::File settingsFolder()
        {
#if JUCE_LINUX || JUCE_BSD
            const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
            if (juce::File::isAbsolutePath (configHome))
                return juce::File (configHome);
#endif
            return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
        }
    } // namespace

    PanelSettings::PanelSettings()
        : PanelSettings (settingsFolder().getChildFile ("Tarnovelle").getChildFile ("Panel.settings"))
    {
    }

    PanelSettings::PanelSettings (juce::File f) : file (std::move (f)) {}

    int PanelSettings::zoomPercent() const
    {
        const juce::PropertiesFile properties (file, fileOptions());
        return zoom::validStep (properties.getValue (zoomKey).getIntValue());
    }

    bool PanelSettings::setZoomPercent (int percent)
    {
        if (! zoom::isStep (percent))
            return false;

        juce::PropertiesFile properties (file, fileOptions());
        properties.setValue (zoomKey, percent);
        return properties.save();
    }

} // namespace tarnovelle
