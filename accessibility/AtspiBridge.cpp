// The AT-SPI bridge: JUCE's accessibility handlers served on the Linux accessibility bus.
// This file holds the bridge's life and the dispatch of the calls that come to it; the rest
// is in the files AtspiBridgeImpl.h names.
#include "accessibility/AtspiBridge.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX

#include "accessibility/AtspiBridgeImpl.h"

namespace tarnovelle
{
    using namespace atspi;

    AtspiBridge::Impl::~Impl()
    {
        stopTimer();
        juce::Desktop::getInstance().removeFocusChangeListener (this);
        if (bus != nullptr && registered)
        {
            auto* message = dbus_message_new_method_call ("org.a11y.atspi.Registry", rootPath.c_str(),
                                                          "org.a11y.atspi.Socket", "Unembed");
            Writer (message).open (DBUS_TYPE_STRUCT).string (busName).objectPath (rootPath).close();
            dbus_message_set_no_reply (message, TRUE);
            bus->send (message);
        }
    }

    bool AtspiBridge::Impl::handle (DBusMessage* message)
    {
        if (dbus_message_get_type (message) == DBUS_MESSAGE_TYPE_SIGNAL)
            return handleRegistrySignal (message);
        if (dbus_message_get_type (message) != DBUS_MESSAGE_TYPE_METHOD_CALL)
            return false;
        const char* pathChars = dbus_message_get_path (message);
        const char* memberChars = dbus_message_get_member (message);
        const char* interfaceChars = dbus_message_get_interface (message);
        if (pathChars == nullptr || memberChars == nullptr)
            return false;
        const std::string path (pathChars), member (memberChars);
        const std::string iface (interfaceChars != nullptr ? interfaceChars : "");

        if (path == cachePath)
        {
            // Nothing is cached ahead: clients ask each object as they need it.
            if (member != "GetItems")
                return false;
            auto* reply = dbus_message_new_method_return (message);
            Writer (reply).open (DBUS_TYPE_ARRAY, "((so)(so)(so)iiassusau)").close();
            bus->send (reply);
            return true;
        }

        Node node;
        if (! resolve (path, node))
        {
            if (path.rfind (objectPrefix, 0) != 0)
                return false;
            replyError (message, "org.freedesktop.DBus.Error.UnknownObject", "The object has gone.");
            return true;
        }

        if (iface == interface::properties)
            return handleProperties (message, node, member);
        if (iface == interface::introspectable && member == "Introspect")
            return introspect (message, node);
        if (iface == interface::accessible || iface.empty())
            if (handleAccessible (message, node, member))
                return true;
        if (node.isApplication())
            return handleApplication (message, member);
        if (iface == interface::component || iface.empty())
            if (handleComponent (message, node, member))
                return true;
        if ((iface == interface::action || iface.empty()) && implements (node, interface::action))
            if (handleAction (message, node, member))
                return true;
        if ((iface == interface::text || iface.empty()) && implements (node, interface::text))
            if (handleText (message, node, member))
                return true;
        return false;
    }

    void AtspiBridge::Impl::replyError (DBusMessage* message, const char* name, const char* text)
    {
        bus->send (dbus_message_new_error (message, name, text));
    }

    bool AtspiBridge::Impl::introspect (DBusMessage* message, const Node& node)
    {
        juce::String xml ("<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\" "
                          "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n");
        for (const auto& name : interfacesOf (node))
            xml << "  <interface name=\"" << name << "\"/>\n";
        xml << "  <interface name=\"" << interface::properties << "\"/>\n</node>\n";
        return reply (message, [&] (Writer& w) { w.string (xml); });
    }

    AtspiBridge::AtspiBridge() : impl (std::make_unique<Impl>()) {}
    AtspiBridge::~AtspiBridge() = default;
    bool AtspiBridge::isRegistered() const { return impl->registered; }

} // namespace tarnovelle

#else

namespace tarnovelle
{
    struct AtspiBridge::Impl
    {
    };
    AtspiBridge::AtspiBridge() = default;
    AtspiBridge::~AtspiBridge() = default;
    bool AtspiBridge::isRegistered() const { return false; }
} // namespace tarnovelle

#endif
