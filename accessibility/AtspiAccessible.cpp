// The org.a11y.atspi.Accessible interface: the tree walked, the role, name and attributes told.
#include "accessibility/AtspiBridgeImpl.h"

namespace tarnovelle
{
    using namespace atspi;

    bool AtspiBridge::Impl::handleAccessible (DBusMessage* message, const Node& node, const std::string& member)
    {
        if (member == "GetChildAtIndex")
        {
            dbus_int32_t index = -1;
            readArgs (message, DBUS_TYPE_INT32, &index);
            const auto list = children (node);
            return reply (message,
                          [&] (Writer& w)
                          {
                              if (index >= 0 && index < (int) list.size())
                                  writeReference (w, nodeOf (*list[(size_t) index]));
                              else
                                  writeReference (w, busName, nullPath);
                          });
        }
        if (member == "GetChildren")
            return reply (message,
                          [&] (Writer& w)
                          {
                              w.open (DBUS_TYPE_ARRAY, "(so)");
                              for (auto* child : children (node))
                                  writeReference (w, nodeOf (*child));
                              w.close();
                          });
        if (member == "GetIndexInParent")
            return reply (message, [&] (Writer& w) { w.int32 (indexInParent (node)); });
        if (member == "GetRelationSet")
            return reply (message, [] (Writer& w) { w.open (DBUS_TYPE_ARRAY, "(ua(so))").close(); });
        if (member == "GetRole")
            return reply (message, [&] (Writer& w) { w.uint32 (roleOf (node)); });
        if (member == "GetRoleName" || member == "GetLocalizedRoleName")
            return reply (message, [&] (Writer& w) { w.string (atspi::roleName (roleOf (node))); });
        if (member == "GetState")
            return reply (message,
                          [&] (Writer& w)
                          {
                              const auto words = statesOf (node);
                              w.open (DBUS_TYPE_ARRAY, "u").uint32 (words[0]).uint32 (words[1]).close();
                          });
        if (member == "GetAttributes")
            return reply (message, [&] (Writer& w) { writeAttributes (w, node); });
        if (member == "GetApplication")
            return reply (message, [&] (Writer& w) { writeReference (w, busName, rootPath); });
        if (member == "GetInterfaces")
            return reply (message,
                          [&] (Writer& w)
                          {
                              w.open (DBUS_TYPE_ARRAY, "s");
                              for (const auto& name : interfacesOf (node))
                                  w.string (name);
                              w.close();
                          });
        return false;
    }

    void AtspiBridge::Impl::writeAttributes (Writer& w, const Node& node)
    {
        w.open (DBUS_TYPE_ARRAY, "{ss}");
        w.open (DBUS_TYPE_DICT_ENTRY).string ("toolkit").string ("JUCE").close();
        if (! node.isApplication())
            if (const auto text = valueText (*node.handler); text.isNotEmpty())
                w.open (DBUS_TYPE_DICT_ENTRY).string ("valuetext").string (text).close();
        w.close();
    }

} // namespace tarnovelle
