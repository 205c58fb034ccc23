// The org.a11y.atspi.Component interface: where a control is on the screen, and the focus given.
#include "accessibility/AtspiBridgeImpl.h"

namespace tarnovelle
{
    using namespace atspi;

    void AtspiBridge::Impl::writeRectangle (Writer& w, juce::Rectangle<int> r)
    {
        w.open (DBUS_TYPE_STRUCT).int32 (r.getX()).int32 (r.getY()).int32 (r.getWidth()).int32 (r.getHeight()).close();
    }

    bool AtspiBridge::Impl::handleComponent (DBusMessage* message, const Node& node, const std::string& member)
    {
        dbus_int32_t x = 0, y = 0;
        dbus_uint32_t coordinates = 0;
        if (member == "GetExtents")
        {
            readArgs (message, DBUS_TYPE_UINT32, &coordinates);
            const auto r = extentsOf (node, coordinates);
            return reply (message, [&] (Writer& w) { writeRectangle (w, r); });
        }
        if (member == "GetPosition")
        {
            readArgs (message, DBUS_TYPE_UINT32, &coordinates);
            const auto r = extentsOf (node, coordinates);
            return reply (message, [&] (Writer& w) { w.int32 (r.getX()).int32 (r.getY()); });
        }
        if (member == "GetSize")
        {
            const auto r = extentsOf (node, atspi::coordinatesScreen);
            return reply (message, [&] (Writer& w) { w.int32 (r.getWidth()).int32 (r.getHeight()); });
        }
        if (member == "Contains")
        {
            readArgs (message, DBUS_TYPE_INT32, &x, DBUS_TYPE_INT32, &y, DBUS_TYPE_UINT32, &coordinates);
            const auto inside = node.component->getScreenBounds().contains (toLogicalScreen (node, x, y, coordinates));
            return reply (message, [&] (Writer& w) { w.boolean (inside); });
        }
        if (member == "GetAccessibleAtPoint")
        {
            readArgs (message, DBUS_TYPE_INT32, &x, DBUS_TYPE_INT32, &y, DBUS_TYPE_UINT32, &coordinates);
            auto* found = node.handler->getChildAt (toLogicalScreen (node, x, y, coordinates));
            return reply (message,
                          [&] (Writer& w)
                          {
                              if (found != nullptr)
                                  writeReference (w, nodeOf (*found));
                              else
                                  writeReference (w, busName, nullPath);
                          });
        }
        if (member == "GetLayer")
        {
            const auto layer = node.handler->getRole() == juce::AccessibilityRole::popupMenu
                                   ? atspi::layerPopup
                                   : (isTopLevel (*node.component) ? atspi::layerWindow : atspi::layerWidget);
            return reply (message, [&] (Writer& w) { w.uint32 (layer); });
        }
        if (member == "GetMDIZOrder")
            return reply (message, [] (Writer& w) { w.int16 (-1); });
        if (member == "GetAlpha")
            return reply (message, [] (Writer& w) { w.real (1.0); });
        if (member == "GrabFocus")
        {
            node.handler->grabFocus();
            return reply (message, [&] (Writer& w) { w.boolean (node.handler->hasFocus (false)); });
        }
        if (member == "SetExtents" || member == "SetPosition" || member == "SetSize" || member == "ScrollTo"
            || member == "ScrollToPoint")
            return reply (message, [] (Writer& w) { w.boolean (false); });
        return false;
    }

} // namespace tarnovelle
