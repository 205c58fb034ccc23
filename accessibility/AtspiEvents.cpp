// The event sync: what changed in the trees since the bus last heard (windows, the focus,
// names, descriptions, values, texts, states), told the way a screen reader listens for it.
#include "accessibility/AtspiBridgeImpl.h"

namespace tarnovelle
{
    using namespace atspi;

    void AtspiBridge::Impl::emitState (const std::string& path, const char* state, bool on)
    {
        emit (path, interface::objectEvents, "StateChanged", state, on ? 1 : 0, 0, "i",
              [] (Writer& w) { w.int32 (0); });
    }

    void AtspiBridge::Impl::globalFocusChanged (juce::Component*)
    {
        if (isTimerRunning())
            sync();
    }

    void AtspiBridge::Impl::sync()
    {
        if (bus == nullptr || ! registered)
            return;

        // Windows that came and went.
        const auto now = windows();
        std::vector<int> nowIds;
        for (auto* window : now)
            nowIds.push_back (objectId (window->getComponent()));
        for (size_t i = 0; i < windowsSeen.size(); ++i)
            if (std::find (nowIds.begin(), nowIds.end(), windowsSeen[i]) == nowIds.end())
                emit (rootPath, interface::objectEvents, "ChildrenChanged", "remove", (int) i, 0, "(so)",
                      [&] (Writer& w) { writeReference (w, busName, pathOfId (windowsSeen[i])); });
        for (size_t i = 0; i < nowIds.size(); ++i)
            if (std::find (windowsSeen.begin(), windowsSeen.end(), nowIds[i]) == windowsSeen.end())
                emit (rootPath, interface::objectEvents, "ChildrenChanged", "add", (int) i, 0, "(so)",
                      [&] (Writer& w) { writeReference (w, nodeOf (*now[i])); });
        windowsSeen = nowIds;

        // Names and values, over every window's tree: first, so that a window renamed as it
        // comes to the front is announced by its new name.
        std::map<int, Seen> nowSeen;
        for (auto* window : now)
            visit (*window, nowSeen);
        seen = std::move (nowSeen);

        // The active window.
        int active = 0;
        for (auto* window : now)
            if (isActiveWindow (window->getComponent()))
                active = objectId (window->getComponent());
        if (active != activeSeen)
        {
            if (isLive (activeSeen))
            {
                const auto path = pathOfId (activeSeen);
                emitState (path, "active", false);
                emit (path, interface::windowEvents, "Deactivate", "", 0, 0, "s", [] (Writer& w) { w.string (""); });
            }
            if (active != 0)
            {
                const auto path = pathOfId (active);
                emit (path, interface::windowEvents, "Activate", "", 0, 0, "s", [] (Writer& w) { w.string (""); });
                emitState (path, "active", true);
            }
            activeSeen = active;
        }

        // The focus.
        int focused = 0;
        for (auto* window : now)
        {
            if (auto* f = window->getChildFocus())
                focused = objectId (f->getComponent());
            else if (window->hasFocus (false))
                focused = objectId (window->getComponent());
        }
        if (focused != focusedSeen)
        {
            if (isLive (focusedSeen))
                emitState (pathOfId (focusedSeen), "focused", false);
            if (focused != 0)
            {
                const auto path = pathOfId (focused);
                emit (path, interface::focusEvents, "Focus", "", 0, 0, "i", [] (Writer& w) { w.int32 (0); });
                emitState (path, "focused", true);
            }
            focusedSeen = focused;
        }

        forgetGoneObjects();
    }

    void AtspiBridge::Impl::visit (juce::AccessibilityHandler& handler, std::map<int, Seen>& nowSeen)
    {
        const Node node = nodeOf (handler);
        const auto id = objectId (handler.getComponent());
        const auto path = pathOfId (id);
        Seen s { nameOf (node), handler.getDescription(), valueText (handler) };
        if (auto* value = handler.getValueInterface(); value != nullptr && hasNumericValue (handler))
            s.number = value->getCurrentValue();

        if (const auto before = seen.find (id); before != seen.end())
        {
            if (before->second.name != s.name)
                emit (path, interface::objectEvents, "PropertyChange", "accessible-name", 0, 0, "s",
                      [&] (Writer& w) { w.string (s.name); });
            if (before->second.description != s.description)
                emit (path, interface::objectEvents, "PropertyChange", "accessible-description", 0, 0, "s",
                      [&] (Writer& w) { w.string (s.description); });
            if (before->second.value != s.value || before->second.number != s.number)
            {
                if (hasNumericValue (handler))
                    emit (path, interface::objectEvents, "PropertyChange", "accessible-value", 0, 0, "d",
                          [&] (Writer& w) { w.real (s.number); });
                else
                    textReplaced (path, before->second.value, s.value);
            }
        }
        nowSeen[id] = s;
        for (auto* child : handler.getChildren())
            visit (*child, nowSeen);
    }

    void AtspiBridge::Impl::textReplaced (const std::string& path, const juce::String& before,
                                          const juce::String& after)
    {
        if (before.isNotEmpty())
            emit (path, interface::objectEvents, "TextChanged", "delete", 0, before.length(), "s",
                  [&] (Writer& w) { w.string (before); });
        if (after.isNotEmpty())
            emit (path, interface::objectEvents, "TextChanged", "insert", 0, after.length(), "s",
                  [&] (Writer& w) { w.string (after); });
    }

    void AtspiBridge::Impl::forgetGoneObjects()
    {
        for (auto it = objects.begin(); it != objects.end();)
        {
            if (it->second == nullptr)
            {
                for (auto id = ids.begin(); id != ids.end();)
                    id = id->second == it->first ? ids.erase (id) : std::next (id);
                seen.erase (it->first);
                it = objects.erase (it);
            }
            else
                ++it;
        }
    }

} // namespace tarnovelle
