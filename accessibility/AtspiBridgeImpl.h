// The AT-SPI bridge's insides, one struct over several files: registration with the bus
// (AtspiRegistration.cpp), the object tree of ids, paths, roles, states and extents
// (AtspiObjects.cpp), one file per AT-SPI interface served (AtspiAccessible.cpp,
// AtspiApplication.cpp, AtspiComponent.cpp, AtspiAction.cpp, AtspiText.cpp, and
// AtspiProperties.cpp for D-Bus properties, the Value interface's among them), the event
// sync (AtspiEvents.cpp), and the bridge's life and the calls' dispatch (AtspiBridge.cpp).
// Linux only; the bridge's own files include it.
#pragma once

#include "accessibility/AtspiBridge.h"
#include "accessibility/AtspiTables.h"
#include "accessibility/DBusConnection.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <set>

namespace tarnovelle::atspi
{
    inline const std::string rootPath = "/org/a11y/atspi/accessible/root";
    inline const std::string nullPath = "/org/a11y/atspi/null";
    inline const std::string objectPrefix = "/org/a11y/atspi/accessible/";
    inline const std::string cachePath = "/org/a11y/atspi/cache";
    inline const std::string registryPath = "/org/a11y/atspi/registry";
    inline const std::string registryInterface = "org.a11y.atspi.Registry";

    namespace interface
    {
        inline const std::string accessible = "org.a11y.atspi.Accessible";
        inline const std::string application = "org.a11y.atspi.Application";
        inline const std::string component = "org.a11y.atspi.Component";
        inline const std::string value = "org.a11y.atspi.Value";
        inline const std::string action = "org.a11y.atspi.Action";
        inline const std::string text = "org.a11y.atspi.Text";
        inline const std::string properties = DBUS_INTERFACE_PROPERTIES;
        inline const std::string introspectable = DBUS_INTERFACE_INTROSPECTABLE;
        inline const char* const objectEvents = "org.a11y.atspi.Event.Object";
        inline const char* const windowEvents = "org.a11y.atspi.Event.Window";
        inline const char* const focusEvents = "org.a11y.atspi.Event.Focus";
    } // namespace interface

    // How often the trees are compared with what the bus last heard of them. Values can
    // change from anywhere (a host's automation, a MIDI controller, a loaded sound) and
    // JUCE tells no platform bridge on Linux, so the bridge looks, and only while a
    // registry holds the application.
    constexpr int syncIntervalMilliseconds = 100;
    constexpr int callTimeoutMilliseconds = 5000;

    inline juce::String environment (const char* name) { return juce::SystemStats::getEnvironmentVariable (name, {}); }

    // The session bus as libdbus would find it, without ever starting one: its address
    // from the environment, or the per-user socket that systemd and dbus-user-session
    // open. Empty when there is none.
    inline juce::String sessionBusAddress()
    {
        if (const auto address = environment ("DBUS_SESSION_BUS_ADDRESS"); address.isNotEmpty())
            return address;
        if (const auto runtime = environment ("XDG_RUNTIME_DIR"); runtime.isNotEmpty())
            if (const juce::File socket (runtime + "/bus"); socket.exists())
                return "unix:path=" + socket.getFullPathName();
        return {};
    }

    inline juce::String applicationName()
    {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            return app->getApplicationName();
#ifdef JucePlugin_Name
        return JucePlugin_Name;
#else
        return "JUCE application";
#endif
    }

    inline bool isTopLevel (const juce::Component& c) { return c.isOnDesktop(); }

    // A window is active while it has the keyboard or holds the focused control.
    inline bool isActiveWindow (juce::Component& window)
    {
        if (auto* peer = window.getPeer(); peer != nullptr && peer->isFocused())
            return true;
        if (window.hasKeyboardFocus (true))
            return true;
        auto* handler = window.getAccessibilityHandler();
        return handler != nullptr && handler->hasFocus (true);
    }

    inline juce::Rectangle<int> physicalScreenBounds (const juce::Component& c)
    {
        return juce::Desktop::getInstance().getDisplays().logicalToPhysical (c.getScreenBounds());
    }

    // The control's value as text: a knob's value box and unit ("4500 Hz"), a selector's
    // choice ("Saw").
    inline juce::String valueText (juce::AccessibilityHandler& handler)
    {
        if (auto* value = handler.getValueInterface())
            return value->getCurrentValueAsString();
        return {};
    }

    inline bool hasNumericValue (juce::AccessibilityHandler& handler)
    {
        auto* value = handler.getValueInterface();
        return value != nullptr && value->getRange().isValid();
    }

    // The text a control shows: an editor's text, or a value that is only text (a
    // selector's choice).
    inline bool hasText (juce::AccessibilityHandler& handler)
    {
        return handler.getTextInterface() != nullptr
               || (handler.getValueInterface() != nullptr && ! hasNumericValue (handler));
    }

    inline juce::String shownText (juce::AccessibilityHandler& handler)
    {
        if (auto* text = handler.getTextInterface())
            return text->getText ({ 0, text->getTotalNumCharacters() });
        return valueText (handler);
    }

    // JUCE's states as AT-SPI names them (the focus is the handler's own).
    using StateTest = bool (juce::AccessibleState::*)() const noexcept;
    inline const std::pair<StateTest, atspi::State> juceStates[] = {
        { &juce::AccessibleState::isFocusable, atspi::stateFocusable },
        { &juce::AccessibleState::isCheckable, atspi::stateCheckable },
        { &juce::AccessibleState::isChecked, atspi::stateChecked },
        { &juce::AccessibleState::isExpandable, atspi::stateExpandable },
        { &juce::AccessibleState::isExpanded, atspi::stateExpanded },
        { &juce::AccessibleState::isCollapsed, atspi::stateCollapsed },
        { &juce::AccessibleState::isSelectable, atspi::stateSelectable },
        { &juce::AccessibleState::isSelected, atspi::stateSelected },
        { &juce::AccessibleState::isMultiSelectable, atspi::stateMultiSelectable },
    };

    struct ActionName
    {
        juce::AccessibilityActionType type;
        const char* name;
        const char* description;
    };

    inline const ActionName actionNames[] = {
        { juce::AccessibilityActionType::press, "press", "Presses the control" },
        { juce::AccessibilityActionType::toggle, "toggle", "Toggles the control" },
        { juce::AccessibilityActionType::focus, "focus", "Gives the control the focus" },
        { juce::AccessibilityActionType::showMenu, "showMenu", "Opens the control's menu" },
    };

    inline std::vector<const ActionName*> actionsOf (juce::AccessibilityHandler& handler)
    {
        std::vector<const ActionName*> found;
        for (const auto& a : actionNames)
            if (handler.getActions().contains (a.type))
                found.push_back (&a);
        return found;
    }

    // Word and line boundaries of a control's one-line text.
    inline juce::Range<int> boundaryAround (const juce::String& text, int offset, juce::uint32 kind)
    {
        const auto length = text.length();
        offset = juce::jlimit (0, length, offset);
        if (kind == atspi::granularityCharacter)
            return { offset, juce::jmin (length, offset + 1) };
        if (kind != atspi::granularityWord)
            return { 0, length };
        auto start = offset;
        while (start > 0 && ! juce::CharacterFunctions::isWhitespace (text[start - 1]))
            --start;
        auto end = offset;
        while (end < length && ! juce::CharacterFunctions::isWhitespace (text[end]))
            ++end;
        return { start, end };
    }
} // namespace tarnovelle::atspi

namespace tarnovelle
{
    struct AtspiBridge::Impl final : private juce::Timer, private juce::FocusChangeListener
    {
        using Writer = dbus::Writer;

        Impl() { connect(); }

        ~Impl() override;

        //==========================================================================
        // Connecting: the accessibility bus's address from the session bus (or from
        // AT_SPI_BUS_ADDRESS), then the application embedded in the registry's desktop.
        // Every step waits for its answer on the message loop, so nothing is delayed.
        void connect();

        void openAccessibilityBus (const juce::String& address);

        // The bridge tells what changed only while some client listens for events: the
        // registry knows who does. A desktop whose accessibility bus runs without a screen
        // reader costs the app nothing but answering the calls that come.
        void followListeners();

        static std::pair<std::string, std::string> readTwoStrings (DBusMessageIter& iter);

        bool handleRegistrySignal (DBusMessage* message);

        void listenersChanged();

        //==========================================================================
        // Objects: the application is the root; every control is the path of its
        // component, numbered in the order the bus first asked for it.
        struct Node
        {
            juce::Component* component = nullptr; // null for the application
            juce::AccessibilityHandler* handler = nullptr;
            bool isApplication() const { return component == nullptr; }
        };

        // The component's number on the bus, given the first time the bus hears of it.
        int objectId (juce::Component& component);

        static std::string pathOfId (int id) { return atspi::objectPrefix + std::to_string (id); }

        // True while the component numbered so is still there.
        bool isLive (int id) const;

        std::string pathOf (juce::Component& component) { return pathOfId (objectId (component)); }

        std::string pathOf (const Node& node)
        {
            return node.isApplication() ? atspi::rootPath : pathOf (*node.component);
        }

        bool resolve (const std::string& path, Node& node);

        Node nodeOf (juce::AccessibilityHandler& handler) { return { &handler.getComponent(), &handler }; }

        // The windows of the process that have something to say: the app's window, a
        // plug-in's panel, an open menu or dialog.
        std::vector<juce::AccessibilityHandler*> windows();

        // An object's children: JUCE's accessibility children, but a menu's items as the menu
        // shows them, greyed ones among them (JUCE leaves out an item that cannot be chosen).
        std::vector<juce::AccessibilityHandler*> children (const Node& node);

        // A greyed menu item: one JUCE ignores, in a menu, with a text.
        static bool isGreyedMenuItem (const Node& node);

        void writeReference (Writer& w, const std::string& owner, const std::string& path);

        void writeReference (Writer& w, const Node& node) { writeReference (w, busName, pathOf (node)); }

        void writeParent (Writer& w, const Node& node);

        int indexInParent (const Node& node);

        juce::uint32 roleOf (const Node& node);

        juce::String nameOf (const Node& node);

        std::array<juce::uint32, 2> statesOf (const Node& node);

        std::vector<std::string> interfacesOf (const Node& node);

        bool implements (const Node& node, const std::string& name);

        juce::Rectangle<int> extentsOf (const Node& node, juce::uint32 coordinates);

        juce::Point<int> toLogicalScreen (const Node& node, int x, int y, juce::uint32 coordinates);

        //==========================================================================
        // Method calls.
        bool handle (DBusMessage* message);

        void replyError (DBusMessage* message, const char* name, const char* text);

        // Replies to the call with what the writer puts in.
        template <typename Fill> bool reply (DBusMessage* message, Fill&& fill)
        {
            auto* r = dbus_message_new_method_return (message);
            Writer w (r);
            fill (w);
            bus->send (r);
            return true;
        }

        template <typename... Args> bool readArgs (DBusMessage* message, Args... args)
        {
            return dbus_message_get_args (message, nullptr, args..., DBUS_TYPE_INVALID) == TRUE;
        }

        bool handleAccessible (DBusMessage* message, const Node& node, const std::string& member);

        void writeAttributes (Writer& w, const Node& node);

        bool handleApplication (DBusMessage* message, const std::string& member);

        static juce::String locale();

        static void writeRectangle (Writer& w, juce::Rectangle<int> r);

        bool handleComponent (DBusMessage* message, const Node& node, const std::string& member);

        bool handleAction (DBusMessage* message, const Node& node, const std::string& member);

        bool handleText (DBusMessage* message, const Node& node, const std::string& member);

        //==========================================================================
        // Properties.
        bool handleProperties (DBusMessage* message, const Node& node, const std::string& member);

        static std::vector<const char*> propertyNames (const std::string& iface);

        // Writes the property as a variant; false when the object has no such property.
        bool writeProperty (Writer& w, const Node& node, const std::string& iface, const std::string& name);

        // A value set by an assistive technology moves the control as the user would, one
        // gesture, and so the parameter as a host would.
        bool setProperty (DBusMessage* message, const Node& node);

        bool introspect (DBusMessage* message, const Node& node);

        //==========================================================================
        // Events: what changed since the bus last heard, told the way a screen reader
        // listens for it.
        template <typename Fill>
        void emit (const std::string& path, const char* iface, const char* member, const juce::String& detail,
                   int detail1, int detail2, const char* dataSignature, Fill&& fillData)
        {
            auto* signal = dbus_message_new_signal (path.c_str(), iface, member);
            Writer w (signal);
            w.string (detail).int32 (detail1).int32 (detail2);
            w.open (DBUS_TYPE_VARIANT, dataSignature);
            fillData (w);
            w.close();
            w.open (DBUS_TYPE_ARRAY, "{sv}").close();
            bus->send (signal);
        }

        void emitState (const std::string& path, const char* state, bool on);

        struct Seen
        {
            juce::String name, description, value;
            double number = 0.0;
        };

        void timerCallback() override { sync(); }
        void globalFocusChanged (juce::Component*) override;

        void sync();

        void visit (juce::AccessibilityHandler& handler, std::map<int, Seen>& nowSeen);

        // A control whose shown text changed (a selector's choice) tells it as text replaced.
        void textReplaced (const std::string& path, const juce::String& before, const juce::String& after);

        void forgetGoneObjects();

        std::unique_ptr<dbus::Connection> session, bus;
        std::string busName, desktopBus, desktopPath = atspi::nullPath;
        bool registered = false;
        int applicationId = 0;

        std::map<int, juce::Component::SafePointer<juce::Component>> objects;
        std::map<juce::Component*, int> ids;
        int nextId = 1;

        std::multiset<std::pair<std::string, std::string>> listeners; // (client, event kind)
        std::map<int, Seen> seen;
        std::vector<int> windowsSeen;
        int focusedSeen = 0, activeSeen = 0;
        std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    };
} // namespace tarnovelle
