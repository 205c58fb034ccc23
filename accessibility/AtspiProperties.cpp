// D-Bus properties of every interface served (the Value interface's current value, range
// and step among them), read and set.
#include "accessibility/AtspiBridgeImpl.h"

namespace tarnovelle
{
    using namespace atspi;

    bool AtspiBridge::Impl::handleProperties (DBusMessage* message, const Node& node, const std::string& member)
    {
        const char* ifaceChars = nullptr;
        const char* nameChars = nullptr;
        if (member == "Get")
        {
            if (! readArgs (message, DBUS_TYPE_STRING, &ifaceChars, DBUS_TYPE_STRING, &nameChars))
                return false;
            auto* r = dbus_message_new_method_return (message);
            Writer w (r);
            if (! writeProperty (w, node, ifaceChars, nameChars))
            {
                dbus_message_unref (r);
                replyError (message, DBUS_ERROR_UNKNOWN_PROPERTY, "No such property.");
                return true;
            }
            bus->send (r);
            return true;
        }
        if (member == "GetAll")
        {
            if (! readArgs (message, DBUS_TYPE_STRING, &ifaceChars))
                return false;
            const std::string iface (ifaceChars);
            return reply (message,
                          [&] (Writer& w)
                          {
                              w.open (DBUS_TYPE_ARRAY, "{sv}");
                              if (implements (node, iface))
                                  for (const auto* name : propertyNames (iface))
                                  {
                                      w.open (DBUS_TYPE_DICT_ENTRY).string (name);
                                      writeProperty (w, node, iface, name);
                                      w.close();
                                  }
                              w.close();
                          });
        }
        if (member == "Set")
            return setProperty (message, node);
        return false;
    }

    std::vector<const char*> AtspiBridge::Impl::propertyNames (const std::string& iface)
    {
        if (iface == interface::accessible)
            return { "Name", "Description", "Parent", "ChildCount", "Locale", "AccessibleId", "HelpText" };
        if (iface == interface::application)
            return { "ToolkitName", "Version", "AtspiVersion", "Id" };
        if (iface == interface::value)
            return { "MinimumValue", "MaximumValue", "MinimumIncrement", "CurrentValue", "Text" };
        if (iface == interface::action)
            return { "NActions" };
        if (iface == interface::text)
            return { "CharacterCount", "CaretOffset" };
        return {};
    }

    bool AtspiBridge::Impl::writeProperty (Writer& w, const Node& node, const std::string& iface,
                                           const std::string& name)
    {
        const auto variant = [&w] (const char* signature, auto&& fill)
        {
            w.open (DBUS_TYPE_VARIANT, signature);
            fill();
            w.close();
            return true;
        };
        if (! implements (node, iface))
            return false;
        if (iface == interface::accessible)
        {
            if (name == "Name")
                return variant ("s", [&] { w.string (nameOf (node)); });
            if (name == "Description")
                return variant ("s", [&]
                                { w.string (node.isApplication() ? juce::String() : node.handler->getDescription()); });
            if (name == "HelpText")
                return variant ("s",
                                [&] { w.string (node.isApplication() ? juce::String() : node.handler->getHelp()); });
            if (name == "Parent")
                return variant ("(so)", [&] { writeParent (w, node); });
            if (name == "ChildCount")
                return variant ("i", [&] { w.int32 ((int) children (node).size()); });
            if (name == "Locale")
                return variant ("s", [&] { w.string (locale()); });
            if (name == "AccessibleId")
                return variant (
                    "s", [&] { w.string (node.isApplication() ? juce::String() : node.component->getComponentID()); });
            return false;
        }
        if (iface == interface::application)
        {
            if (name == "ToolkitName")
                return variant ("s", [&] { w.string ("JUCE"); });
            if (name == "Version")
                return variant ("s", [&] { w.string (juce::SystemStats::getJUCEVersion()); });
            if (name == "AtspiVersion")
                return variant ("s", [&] { w.string ("2.1"); });
            if (name == "Id")
                return variant ("i", [&] { w.int32 (applicationId); });
            return false;
        }
        if (iface == interface::value)
        {
            auto* value = node.handler->getValueInterface();
            const auto range = value->getRange();
            if (name == "MinimumValue")
                return variant ("d", [&] { w.real (range.getMinimumValue()); });
            if (name == "MaximumValue")
                return variant ("d", [&] { w.real (range.getMaximumValue()); });
            if (name == "MinimumIncrement")
                return variant ("d", [&] { w.real (range.getInterval()); });
            if (name == "CurrentValue")
                return variant ("d", [&] { w.real (value->getCurrentValue()); });
            if (name == "Text")
                return variant ("s", [&] { w.string (value->getCurrentValueAsString()); });
            return false;
        }
        if (iface == interface::action && name == "NActions")
            return variant ("i", [&] { w.int32 ((int) actionsOf (*node.handler).size()); });
        if (iface == interface::text)
        {
            if (name == "CharacterCount")
                return variant ("i", [&] { w.int32 (shownText (*node.handler).length()); });
            if (name == "CaretOffset")
                return variant ("i",
                                [&]
                                {
                                    auto* t = node.handler->getTextInterface();
                                    w.int32 (t != nullptr ? t->getTextInsertionOffset() : 0);
                                });
        }
        return false;
    }

    bool AtspiBridge::Impl::setProperty (DBusMessage* message, const Node& node)
    {
        DBusMessageIter args, variant;
        const char* ifaceChars = nullptr;
        const char* nameChars = nullptr;
        if (! dbus_message_iter_init (message, &args) || dbus_message_iter_get_arg_type (&args) != DBUS_TYPE_STRING)
            return false;
        dbus_message_iter_get_basic (&args, &ifaceChars);
        dbus_message_iter_next (&args);
        if (dbus_message_iter_get_arg_type (&args) != DBUS_TYPE_STRING)
            return false;
        dbus_message_iter_get_basic (&args, &nameChars);
        dbus_message_iter_next (&args);
        if (dbus_message_iter_get_arg_type (&args) != DBUS_TYPE_VARIANT)
            return false;
        dbus_message_iter_recurse (&args, &variant);
        const std::string iface (ifaceChars), name (nameChars);

        if (iface == interface::value && name == "CurrentValue" && implements (node, iface)
            && dbus_message_iter_get_arg_type (&variant) == DBUS_TYPE_DOUBLE)
        {
            double newValue = 0.0;
            dbus_message_iter_get_basic (&variant, &newValue);
            auto* value = node.handler->getValueInterface();
            if (value->isReadOnly() || ! std::isfinite (newValue))
            {
                replyError (message, DBUS_ERROR_PROPERTY_READ_ONLY, "The value cannot be set.");
                return true;
            }
            value->setValue (newValue);
            return reply (message, [] (Writer&) {});
        }
        if (iface == interface::application && name == "Id" && node.isApplication()
            && dbus_message_iter_get_arg_type (&variant) == DBUS_TYPE_INT32)
        {
            dbus_int32_t id = 0;
            dbus_message_iter_get_basic (&variant, &id);
            applicationId = id;
            return reply (message, [] (Writer&) {});
        }
        replyError (message, DBUS_ERROR_PROPERTY_READ_ONLY, "The property cannot be set.");
        return true;
    }

} // namespace tarnovelle
