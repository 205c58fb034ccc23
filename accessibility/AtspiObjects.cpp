// The bridge's object tree: a number and a path for each control, and what a screen reader
// asks of any object (its parent and children, role, name, states, interfaces, extents).
#include "accessibility/AtspiBridgeImpl.h"

namespace tarnovelle
{
    using namespace atspi;

    int AtspiBridge::Impl::objectId (juce::Component& component)
    {
        if (auto it = ids.find (&component); it != ids.end())
            if (auto found = objects.find (it->second);
                found != objects.end() && found->second.getComponent() == &component)
                return it->second;
        const auto id = nextId++;
        ids[&component] = id;
        objects[id] = &component;
        return id;
    }

    bool AtspiBridge::Impl::isLive (int id) const
    {
        const auto found = objects.find (id);
        return found != objects.end() && found->second != nullptr;
    }

    bool AtspiBridge::Impl::resolve (const std::string& path, Node& node)
    {
        if (path == rootPath)
        {
            node = {};
            return true;
        }
        if (path.rfind (objectPrefix, 0) != 0)
            return false;
        const auto id = juce::String (path.substr (objectPrefix.size())).getIntValue();
        const auto found = objects.find (id);
        if (found == objects.end() || found->second == nullptr)
            return false;
        auto* handler = found->second->getAccessibilityHandler();
        if (handler == nullptr)
            return false;
        node = { found->second.getComponent(), handler };
        return true;
    }

    std::vector<juce::AccessibilityHandler*> AtspiBridge::Impl::windows()
    {
        std::vector<juce::AccessibilityHandler*> found;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c != nullptr && c->isVisible())
                if (auto* handler = c->getAccessibilityHandler(); handler != nullptr && ! handler->isIgnored())
                    found.push_back (handler);
        return found;
    }

    std::vector<juce::AccessibilityHandler*> AtspiBridge::Impl::children (const Node& node)
    {
        if (node.isApplication())
            return windows();
        if (node.handler->getRole() != juce::AccessibilityRole::popupMenu)
        {
            // Less the empty shells: an unnamed component of no role, with nothing inside it
            // and nothing to tell, such as the app's frame around the panel (whose panel is
            // the window's own child, as a focus container), says nothing to a listener.
            auto list = node.handler->getChildren();
            list.erase (std::remove_if (list.begin(), list.end(),
                                        [] (juce::AccessibilityHandler* h)
                                        {
                                            return h->getRole() == juce::AccessibilityRole::unspecified
                                                   && h->getTitle().isEmpty() && h->getDescription().isEmpty()
                                                   && h->getValueInterface() == nullptr && h->getChildren().empty();
                                        }),
                        list.end());
            return list;
        }
        // The menu window's item components in order, separators (no text) aside: so also
        // while a submenu is open, when JUCE's own list of them comes out empty.
        std::vector<juce::AccessibilityHandler*> items;
        for (auto* child : node.component->getChildren())
            if (auto* handler = child->getAccessibilityHandler();
                handler != nullptr && child->isVisible()
                && (! handler->isIgnored() || handler->getTitle().isNotEmpty()))
                items.push_back (handler);
        return items;
    }

    bool AtspiBridge::Impl::isGreyedMenuItem (const Node& node)
    {
        if (node.isApplication() || ! node.handler->isIgnored() || node.handler->getTitle().isEmpty())
            return false;
        auto* parent = node.component->getParentComponent();
        auto* parentHandler = parent != nullptr ? parent->getAccessibilityHandler() : nullptr;
        return parentHandler != nullptr && parentHandler->getRole() == juce::AccessibilityRole::popupMenu;
    }

    void AtspiBridge::Impl::writeReference (Writer& w, const std::string& owner, const std::string& path)
    {
        w.open (DBUS_TYPE_STRUCT).string (owner).objectPath (path).close();
    }

    void AtspiBridge::Impl::writeParent (Writer& w, const Node& node)
    {
        if (node.isApplication())
            writeReference (w, desktopBus, desktopPath);
        else if (auto* parent = node.handler->getParent())
            writeReference (w, nodeOf (*parent));
        else
            writeReference (w, busName, rootPath);
    }

    int AtspiBridge::Impl::indexInParent (const Node& node)
    {
        if (node.isApplication())
            return -1;
        const auto siblings =
            node.handler->getParent() != nullptr ? children (nodeOf (*node.handler->getParent())) : windows();
        const auto it = std::find (siblings.begin(), siblings.end(), node.handler);
        return it != siblings.end() ? (int) std::distance (siblings.begin(), it) : -1;
    }

    juce::uint32 AtspiBridge::Impl::roleOf (const Node& node)
    {
        if (node.isApplication())
            return atspi::roleApplication;
        if (isGreyedMenuItem (node))
            return atspi::roleFor (juce::AccessibilityRole::menuItem);
        const auto role = node.handler->getRole();
        if (isTopLevel (*node.component) && role != juce::AccessibilityRole::dialogWindow
            && role != juce::AccessibilityRole::popupMenu && role != juce::AccessibilityRole::tooltip)
            return atspi::roleFrame;
        return atspi::roleFor (role);
    }

    juce::String AtspiBridge::Impl::nameOf (const Node& node)
    {
        if (node.isApplication())
            return applicationName();
        auto title = node.handler->getTitle();
        if (title.isEmpty() && isTopLevel (*node.component))
            title = node.component->getName();
        // A host's wrapper around a plug-in's panel is a window without a name of its own.
        if (title.isEmpty() && isTopLevel (*node.component))
            title = applicationName();
        return title;
    }

    std::array<juce::uint32, 2> AtspiBridge::Impl::statesOf (const Node& node)
    {
        std::array<juce::uint32, 2> words {};
        const auto set = [&words] (atspi::State s) { words[(size_t) s / 32] |= 1u << ((unsigned) s % 32); };
        if (node.isApplication())
            return words;
        auto& c = *node.component;
        auto& h = *node.handler;
        if (c.isEnabled() && ! isGreyedMenuItem (node))
        {
            set (atspi::stateEnabled);
            set (atspi::stateSensitive);
        }
        if (c.isVisible())
            set (atspi::stateVisible);
        if (c.isShowing())
            set (atspi::stateShowing);
        const auto state = h.getCurrentState();
        for (const auto& [test, atspiState] : juceStates)
            if ((state.*test)())
                set (atspiState);
        if (h.hasFocus (false))
            set (atspi::stateFocused);
        if (h.getRole() == juce::AccessibilityRole::editableText)
        {
            set (atspi::stateSingleLine);
            if (auto* text = h.getTextInterface(); text != nullptr && ! text->isReadOnly())
                set (atspi::stateEditable);
        }
        if (isTopLevel (c) && isActiveWindow (c))
            set (atspi::stateActive);
        if (auto* modal = juce::Component::getCurrentlyModalComponent(); modal == &c)
            set (atspi::stateModal);
        return words;
    }

    std::vector<std::string> AtspiBridge::Impl::interfacesOf (const Node& node)
    {
        std::vector<std::string> list { interface::accessible };
        if (node.isApplication())
        {
            list.push_back (interface::application);
            return list;
        }
        list.push_back (interface::component);
        if (hasNumericValue (*node.handler))
            list.push_back (interface::value);
        if (! actionsOf (*node.handler).empty())
            list.push_back (interface::action);
        if (hasText (*node.handler))
            list.push_back (interface::text);
        return list;
    }

    bool AtspiBridge::Impl::implements (const Node& node, const std::string& name)
    {
        const auto list = interfacesOf (node);
        return std::find (list.begin(), list.end(), name) != list.end();
    }

    juce::Rectangle<int> AtspiBridge::Impl::extentsOf (const Node& node, juce::uint32 coordinates)
    {
        auto bounds = physicalScreenBounds (*node.component);
        if (coordinates == atspi::coordinatesWindow)
            bounds -= physicalScreenBounds (*node.component->getTopLevelComponent()).getPosition();
        else if (coordinates == atspi::coordinatesParent)
            if (auto* parent = node.handler->getParent())
                bounds -= physicalScreenBounds (parent->getComponent()).getPosition();
        return bounds;
    }

    juce::Point<int> AtspiBridge::Impl::toLogicalScreen (const Node& node, int x, int y, juce::uint32 coordinates)
    {
        juce::Point<int> p (x, y);
        if (coordinates == atspi::coordinatesWindow)
            p += physicalScreenBounds (*node.component->getTopLevelComponent()).getPosition();
        else if (coordinates == atspi::coordinatesParent)
            if (auto* parent = node.handler->getParent())
                p += physicalScreenBounds (parent->getComponent()).getPosition();
        return juce::Desktop::getInstance().getDisplays().physicalToLogical (p);
    }

} // namespace tarnovelle
