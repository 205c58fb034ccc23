// The org.a11y.atspi.Action interface: a control's actions (press, toggle, focus, its menu).
#include "accessibility/AtspiBridgeImpl.h"

namespace tarnovelle
{
    using namespace atspi;

    bool AtspiBridge::Impl::handleAction (DBusMessage* message, const Node& node, const std::string& member)
    {
        const auto actions = actionsOf (*node.handler);
        dbus_int32_t index = -1;
        const auto at = [&]() -> const ActionName*
        {
            readArgs (message, DBUS_TYPE_INT32, &index);
            return index >= 0 && index < (int) actions.size() ? actions[(size_t) index] : nullptr;
        };
        if (member == "GetName" || member == "GetLocalizedName")
            return reply (message,
                          [&] (Writer& w)
                          {
                              const auto* a = at();
                              w.string (a != nullptr ? a->name : "");
                          });
        if (member == "GetDescription")
            return reply (message,
                          [&] (Writer& w)
                          {
                              const auto* a = at();
                              w.string (a != nullptr ? a->description : "");
                          });
        if (member == "GetKeyBinding")
            return reply (message, [] (Writer& w) { w.string (""); });
        if (member == "GetActions")
            return reply (
                message,
                [&] (Writer& w)
                {
                    w.open (DBUS_TYPE_ARRAY, "(sss)");
                    for (const auto* a : actions)
                        w.open (DBUS_TYPE_STRUCT).string (a->name).string (a->description).string ("").close();
                    w.close();
                });
        if (member == "DoAction")
        {
            const auto* a = at();
            reply (message, [&] (Writer& w) { w.boolean (a != nullptr); });
            // After the reply: an action may open a menu or a dialog that waits for the user.
            if (a != nullptr)
                juce::MessageManager::callAsync (
                    [component = juce::Component::SafePointer<juce::Component> (node.component), type = a->type]
                    {
                        if (component != nullptr)
                            if (auto* handler = component->getAccessibilityHandler())
                                handler->getActions().invoke (type);
                    });
            return true;
        }
        return false;
    }

} // namespace tarnovelle
