// The org.a11y.atspi.Application interface, served by the root object.
#include "accessibility/AtspiBridgeImpl.h"

namespace tarnovelle
{
    using namespace atspi;

    bool AtspiBridge::Impl::handleApplication (DBusMessage* message, const std::string& member)
    {
        if (member == "GetLocale")
            return reply (message, [] (Writer& w) { w.string (locale()); });
        if (member == "GetApplicationBusAddress")
            return reply (message, [] (Writer& w) { w.string (""); });
        return false;
    }

    juce::String AtspiBridge::Impl::locale()
    {
        return juce::SystemStats::getUserLanguage() + "_" + juce::SystemStats::getUserRegion();
    }

} // namespace tarnovelle
