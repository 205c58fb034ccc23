// The AT-SPI bridge: JUCE's accessibility handlers served on the Linux accessibility bus.
#include "accessibility/AtspiBridge.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX

#include "accessibility/AtspiTables.h"
#include "accessibility/DBusConnection.h"

#include <map>

namespace tarnovelle
{
    namespace
    {
        using dbus::Writer;

        const std::string rootPath = "/org/a11y/atspi/accessible/root";
        const std::string nullPath = "/org/a11y/atspi/null";
        const std::string objectPrefix = "/org/a11y/atspi/accessible/";
        const std::string cachePath = "/org/a11y/atspi/cache";
        const std::string registryPath = "/org/a11y/atspi/registry";
        const std::string registryInterface = "org.a11y.atspi.Registry";

        namespace interface
        {
            const std::string accessible = "org.a11y.atspi.Accessible";
            const std::string application = "org.a11y.atspi.Application";
            const std::string component = "org.a11y.atspi.Component";
            const std::string value = "org.a11y.atspi.Value";
            const std::string action = "org.a11y.atspi.Action";
            const std::string text = "org.a11y.atspi.Text";
            const std::string properties = DBUS_INTERFACE_PROPERTIES;
            const std::string introspectable = DBUS_INTERFACE_INTROSPECTABLE;
            const char* const objectEvents = "org.a11y.atspi.Event.Object";
            const char* const windowEvents = "org.a11y.atspi.Event.Window";
            const char* const focusEvents = "org.a11y.atspi.Event.Focus";
        } // namespace interface

        // How often the trees are compared with what the bus last heard of them. Values can
        // change from anywhere (a host's automation, a MIDI controller, a loaded sound) and
        // JUCE tells no platform bridge on Linux, so the bridge looks, and only while a
        // registry holds the application.
        constexpr int syncIntervalMilliseconds = 100;
        constexpr int callTimeoutMilliseconds = 5000;

        juce::String environment (const char* name) { return juce::SystemStats::getEnvironmentVariable (name, {}); }

        // The session bus as libdbus would find it, without ever starting one: its address
        // from the environment, or the per-user socket that systemd and dbus-user-session
        // open. Empty when there is none.
        juce::String sessionBusAddress()
        {
            if (const auto address = environment ("DBUS_SESSION_BUS_ADDRESS"); address.isNotEmpty())
                return address;
            if (const auto runtime = environment ("XDG_RUNTIME_DIR"); runtime.isNotEmpty())
                if (const juce::File socket (runtime + "/bus"); socket.exists())
                    return "unix:path=" + socket.getFullPathName();
            return {};
        }

        juce::String applicationName()
        {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                return app->getApplicationName();
#ifdef JucePlugin_Name
            return JucePlugin_Name;
#else
            return "JUCE application";
#endif
        }

        bool isTopLevel (const juce::Component& c) { return c.isOnDesktop(); }

        // A window is active while it has the keyboard or holds the focused control.
        bool isActiveWindow (juce::Component& window)
        {
            if (auto* peer = window.getPeer(); peer != nullptr && peer->isFocused())
                return true;
            if (window.hasKeyboardFocus (true))
                return true;
            auto* handler = window.getAccessibilityHandler();
            return handler != nullptr && handler->hasFocus (true);
        }

        juce::Rectangle<int> physicalScreenBounds (const juce::Component& c)
        {
            return juce::Desktop::getInstance().getDisplays().logicalToPhysical (c.getScreenBounds());
        }

        // The control's value as text: a knob's value box and unit ("4500 Hz"), a selector's
        // choice ("Saw").
        juce::String valueText (juce::AccessibilityHandler& handler)
        {
            if (auto* value = handler.getValueInterface())
                return value->getCurrentValueAsString();
            return {};
        }

        bool hasNumericValue (juce::AccessibilityHandler& handler)
        {
            auto* value = handler.getValueInterface();
            return value != nullptr && value->getRange().isValid();
        }

        // The text a control shows: an editor's text, or a value that is only text (a
        // selector's choice).
        bool hasText (juce::AccessibilityHandler& handler)
        {
            return handler.getTextInterface() != nullptr
                   || (handler.getValueInterface() != nullptr && ! hasNumericValue (handler));
        }

        juce::String shownText (juce::AccessibilityHandler& handler)
        {
            if (auto* text = handler.getTextInterface())
                return text->getText ({ 0, text->getTotalNumCharacters() });
            return valueText (handler);
        }

        // JUCE's states as AT-SPI names them (the focus is the handler's own).
        using StateTest = bool (juce::AccessibleState::*)() const noexcept;
        const std::pair<StateTest, atspi::State> juceStates[] = {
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

        const ActionName actionNames[] = {
            { juce::AccessibilityActionType::press, "press", "Presses the control" },
            { juce::AccessibilityActionType::toggle, "toggle", "Toggles the control" },
            { juce::AccessibilityActionType::focus, "focus", "Gives the control the focus" },
            { juce::AccessibilityActionType::showMenu, "showMenu", "Opens the control's menu" },
        };

        std::vector<const ActionName*> actionsOf (juce::AccessibilityHandler& handler)
        {
            std::vector<const ActionName*> found;
            for (const auto& a : actionNames)
                if (handler.getActions().contains (a.type))
                    found.push_back (&a);
            return found;
        }

        // Word and line boundaries of a control's one-line text.
        juce::Range<int> boundaryAround (const juce::String& text, int offset, juce::uint32 kind)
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
    } // namespace

    //==============================================================================
    struct AtspiBridge::Impl final : private juce::Timer, private juce::FocusChangeListener
    {
        Impl() { connect(); }

        ~Impl() override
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

        //==========================================================================
        // Connecting: the accessibility bus's address from the session bus (or from
        // AT_SPI_BUS_ADDRESS), then the application embedded in the registry's desktop.
        // Every step waits for its answer on the message loop, so nothing is delayed.
        void connect()
        {
            if (const auto address = environment ("AT_SPI_BUS_ADDRESS"); address.isNotEmpty())
            {
                openAccessibilityBus (address);
                return;
            }
            const auto address = sessionBusAddress();
            if (address.isEmpty())
                return;
            session = dbus::Connection::open (address);
            if (session == nullptr)
                return;
            auto* message =
                dbus_message_new_method_call ("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
            session->call (
                message, callTimeoutMilliseconds,
                [this] (DBusMessage* reply)
                {
                    const char* found = nullptr;
                    if (dbus_message_get_type (reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN
                        && dbus_message_get_args (reply, nullptr, DBUS_TYPE_STRING, &found, DBUS_TYPE_INVALID)
                        && found != nullptr && *found != 0)
                    {
                        const auto busAddress = juce::String::fromUTF8 (found);
                        juce::MessageManager::callAsync (
                            [alive = std::weak_ptr<bool> (alive), this, busAddress]
                            {
                                if (alive.lock() != nullptr)
                                {
                                    session = nullptr;
                                    openAccessibilityBus (busAddress);
                                }
                            });
                    }
                });
        }

        void openAccessibilityBus (const juce::String& address)
        {
            bus = dbus::Connection::open (address);
            if (bus == nullptr)
                return;
            busName = bus->uniqueName();
            bus->onMessage = [this] (DBusMessage* m) { return handle (m); };
            bus->onDisconnected = [this]
            {
                stopTimer();
                registered = false;
                bus = nullptr;
            };

            auto* message = dbus_message_new_method_call ("org.a11y.atspi.Registry", rootPath.c_str(),
                                                          "org.a11y.atspi.Socket", "Embed");
            Writer (message).open (DBUS_TYPE_STRUCT).string (busName).objectPath (rootPath).close();
            bus->call (message, callTimeoutMilliseconds,
                       [this] (DBusMessage* reply)
                       {
                           if (dbus_message_get_type (reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN)
                               return;
                           DBusMessageIter args, reference;
                           if (! dbus_message_iter_init (reply, &args)
                               || dbus_message_iter_get_arg_type (&args) != DBUS_TYPE_STRUCT)
                               return;
                           dbus_message_iter_recurse (&args, &reference);
                           const char* name = nullptr;
                           const char* path = nullptr;
                           dbus_message_iter_get_basic (&reference, &name);
                           dbus_message_iter_next (&reference);
                           dbus_message_iter_get_basic (&reference, &path);
                           desktopBus = name != nullptr ? name : "";
                           desktopPath = path != nullptr ? path : nullPath;
                           registered = true;
                           juce::Desktop::getInstance().addFocusChangeListener (this);
                           followListeners();
                       });
        }

        // The bridge tells what changed only while some client listens for events: the
        // registry knows who does. A desktop whose accessibility bus runs without a screen
        // reader costs the app nothing but answering the calls that come.
        void followListeners()
        {
            bus->addMatch ("type='signal',interface='" + registryInterface + "',path='" + registryPath + "'");
            auto* message = dbus_message_new_method_call ("org.a11y.atspi.Registry", registryPath.c_str(),
                                                          registryInterface.c_str(), "GetRegisteredEvents");
            bus->call (message, callTimeoutMilliseconds,
                       [this] (DBusMessage* reply)
                       {
                           DBusMessageIter args, list;
                           if (dbus_message_get_type (reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN
                               && dbus_message_iter_init (reply, &args)
                               && dbus_message_iter_get_arg_type (&args) == DBUS_TYPE_ARRAY)
                           {
                               dbus_message_iter_recurse (&args, &list);
                               for (; dbus_message_iter_get_arg_type (&list) == DBUS_TYPE_STRUCT;
                                    dbus_message_iter_next (&list))
                               {
                                   DBusMessageIter entry;
                                   dbus_message_iter_recurse (&list, &entry);
                                   listeners.insert (readTwoStrings (entry));
                               }
                           }
                           listenersChanged();
                       });
        }

        static std::pair<std::string, std::string> readTwoStrings (DBusMessageIter& iter)
        {
            std::pair<std::string, std::string> strings;
            for (auto* s : { &strings.first, &strings.second })
            {
                if (dbus_message_iter_get_arg_type (&iter) != DBUS_TYPE_STRING)
                    break;
                const char* chars = nullptr;
                dbus_message_iter_get_basic (&iter, &chars);
                *s = chars != nullptr ? chars : "";
                dbus_message_iter_next (&iter);
            }
            return strings;
        }

        bool handleRegistrySignal (DBusMessage* message)
        {
            const auto added = dbus_message_is_signal (message, registryInterface.c_str(), "EventListenerRegistered");
            if (! added && ! dbus_message_is_signal (message, registryInterface.c_str(), "EventListenerDeregistered"))
                return false;
            DBusMessageIter args;
            if (dbus_message_iter_init (message, &args))
            {
                const auto listener = readTwoStrings (args);
                if (added)
                    listeners.insert (listener);
                else if (auto it = listeners.find (listener); it != listeners.end())
                    listeners.erase (it);
            }
            listenersChanged();
            return false; // other connections' business too
        }

        void listenersChanged()
        {
            if (! registered)
                return;
            if (listeners.empty())
            {
                stopTimer();
                return;
            }
            if (! isTimerRunning())
            {
                // What changed while nobody listened is not news.
                seen.clear();
                sync();
                startTimer (syncIntervalMilliseconds);
            }
        }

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
        int objectId (juce::Component& component)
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

        static std::string pathOfId (int id) { return objectPrefix + std::to_string (id); }

        // True while the component numbered so is still there.
        bool isLive (int id) const
        {
            const auto found = objects.find (id);
            return found != objects.end() && found->second != nullptr;
        }

        std::string pathOf (juce::Component& component) { return pathOfId (objectId (component)); }

        std::string pathOf (const Node& node) { return node.isApplication() ? rootPath : pathOf (*node.component); }

        bool resolve (const std::string& path, Node& node)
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

        Node nodeOf (juce::AccessibilityHandler& handler) { return { &handler.getComponent(), &handler }; }

        // The windows of the process that have something to say: the app's window, a
        // plug-in's panel, an open menu or dialog.
        std::vector<juce::AccessibilityHandler*> windows()
        {
            std::vector<juce::AccessibilityHandler*> found;
            auto& desktop = juce::Desktop::getInstance();
            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (auto* c = desktop.getComponent (i); c != nullptr && c->isVisible())
                    if (auto* handler = c->getAccessibilityHandler(); handler != nullptr && ! handler->isIgnored())
                        found.push_back (handler);
            return found;
        }

        std::vector<juce::AccessibilityHandler*> children (const Node& node)
        {
            return node.isApplication() ? windows() : node.handler->getChildren();
        }

        void writeReference (Writer& w, const std::string& owner, const std::string& path)
        {
            w.open (DBUS_TYPE_STRUCT).string (owner).objectPath (path).close();
        }

        void writeReference (Writer& w, const Node& node) { writeReference (w, busName, pathOf (node)); }

        void writeParent (Writer& w, const Node& node)
        {
            if (node.isApplication())
                writeReference (w, desktopBus, desktopPath);
            else if (auto* parent = node.handler->getParent())
                writeReference (w, nodeOf (*parent));
            else
                writeReference (w, busName, rootPath);
        }

        int indexInParent (const Node& node)
        {
            if (node.isApplication())
                return -1;
            const auto siblings =
                node.handler->getParent() != nullptr ? node.handler->getParent()->getChildren() : windows();
            const auto it = std::find (siblings.begin(), siblings.end(), node.handler);
            return it != siblings.end() ? (int) std::distance (siblings.begin(), it) : -1;
        }

        juce::uint32 roleOf (const Node& node)
        {
            if (node.isApplication())
                return atspi::roleApplication;
            const auto role = node.handler->getRole();
            if (isTopLevel (*node.component) && role != juce::AccessibilityRole::dialogWindow
                && role != juce::AccessibilityRole::popupMenu && role != juce::AccessibilityRole::tooltip)
                return atspi::roleFrame;
            return atspi::roleFor (role);
        }

        juce::String nameOf (const Node& node)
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

        std::array<juce::uint32, 2> statesOf (const Node& node)
        {
            std::array<juce::uint32, 2> words {};
            const auto set = [&words] (atspi::State s) { words[(size_t) s / 32] |= 1u << ((unsigned) s % 32); };
            if (node.isApplication())
                return words;
            auto& c = *node.component;
            auto& h = *node.handler;
            if (c.isEnabled())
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

        std::vector<std::string> interfacesOf (const Node& node)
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

        bool implements (const Node& node, const std::string& name)
        {
            const auto list = interfacesOf (node);
            return std::find (list.begin(), list.end(), name) != list.end();
        }

        juce::Rectangle<int> extentsOf (const Node& node, juce::uint32 coordinates)
        {
            auto bounds = physicalScreenBounds (*node.component);
            if (coordinates == atspi::coordinatesWindow)
                bounds -= physicalScreenBounds (*node.component->getTopLevelComponent()).getPosition();
            else if (coordinates == atspi::coordinatesParent)
                if (auto* parent = node.handler->getParent())
                    bounds -= physicalScreenBounds (parent->getComponent()).getPosition();
            return bounds;
        }

        juce::Point<int> toLogicalScreen (const Node& node, int x, int y, juce::uint32 coordinates)
        {
            juce::Point<int> p (x, y);
            if (coordinates == atspi::coordinatesWindow)
                p += physicalScreenBounds (*node.component->getTopLevelComponent()).getPosition();
            else if (coordinates == atspi::coordinatesParent)
                if (auto* parent = node.handler->getParent())
                    p += physicalScreenBounds (parent->getComponent()).getPosition();
            return juce::Desktop::getInstance().getDisplays().physicalToLogical (p);
        }

        //==========================================================================
        // Method calls.
        bool handle (DBusMessage* message)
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

        void replyError (DBusMessage* message, const char* name, const char* text)
        {
            bus->send (dbus_message_new_error (message, name, text));
        }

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

        bool handleAccessible (DBusMessage* message, const Node& node, const std::string& member)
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

        void writeAttributes (Writer& w, const Node& node)
        {
            w.open (DBUS_TYPE_ARRAY, "{ss}");
            w.open (DBUS_TYPE_DICT_ENTRY).string ("toolkit").string ("JUCE").close();
            if (! node.isApplication())
                if (const auto text = valueText (*node.handler); text.isNotEmpty())
                    w.open (DBUS_TYPE_DICT_ENTRY).string ("valuetext").string (text).close();
            w.close();
        }

        bool handleApplication (DBusMessage* message, const std::string& member)
        {
            if (member == "GetLocale")
                return reply (message, [] (Writer& w) { w.string (locale()); });
            if (member == "GetApplicationBusAddress")
                return reply (message, [] (Writer& w) { w.string (""); });
            return false;
        }

        static juce::String locale()
        {
            return juce::SystemStats::getUserLanguage() + "_" + juce::SystemStats::getUserRegion();
        }

        static void writeRectangle (Writer& w, juce::Rectangle<int> r)
        {
            w.open (DBUS_TYPE_STRUCT)
                .int32 (r.getX())
                .int32 (r.getY())
                .int32 (r.getWidth())
                .int32 (r.getHeight())
                .close();
        }

        bool handleComponent (DBusMessage* message, const Node& node, const std::string& member)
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
                const auto inside =
                    node.component->getScreenBounds().contains (toLogicalScreen (node, x, y, coordinates));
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

        bool handleAction (DBusMessage* message, const Node& node, const std::string& member)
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

        bool handleText (DBusMessage* message, const Node& node, const std::string& member)
        {
            auto& h = *node.handler;
            const auto text = shownText (h);
            const auto length = text.length();
            dbus_int32_t start = 0, end = 0, offset = 0;
            dbus_uint32_t kind = 0;
            const auto clampRange = [length] (int s, int e)
            {
                if (e < 0 || e > length)
                    e = length;
                s = juce::jlimit (0, e, s);
                return juce::Range<int> (s, e);
            };
            const auto writeRun = [&] (Writer& w, juce::Range<int> r)
            { w.string (text.substring (r.getStart(), r.getEnd())).int32 (r.getStart()).int32 (r.getEnd()); };

            if (member == "GetText")
            {
                readArgs (message, DBUS_TYPE_INT32, &start, DBUS_TYPE_INT32, &end);
                const auto r = clampRange (start, end);
                return reply (message, [&] (Writer& w) { w.string (text.substring (r.getStart(), r.getEnd())); });
            }
            if (member == "GetCharacterAtOffset")
            {
                readArgs (message, DBUS_TYPE_INT32, &offset);
                return reply (message,
                              [&] (Writer& w) { w.int32 (offset >= 0 && offset < length ? (int) text[offset] : 0); });
            }
            if (member == "GetStringAtOffset")
            {
                readArgs (message, DBUS_TYPE_INT32, &offset, DBUS_TYPE_UINT32, &kind);
                return reply (message, [&] (Writer& w) { writeRun (w, boundaryAround (text, offset, kind)); });
            }
            if (member == "GetTextAtOffset" || member == "GetTextBeforeOffset" || member == "GetTextAfterOffset")
            {
                readArgs (message, DBUS_TYPE_INT32, &offset, DBUS_TYPE_UINT32, &kind);
                auto r = boundaryAround (text, offset, atspi::granularityForBoundary (kind));
                if (member != "GetTextAtOffset")
                    r = {}; // one line of text: nothing before or after it at that boundary
                return reply (message, [&] (Writer& w) { writeRun (w, r); });
            }
            if (member == "GetNSelections")
                return reply (message,
                              [&] (Writer& w)
                              {
                                  auto* t = h.getTextInterface();
                                  w.int32 (t != nullptr && ! t->getSelection().isEmpty() ? 1 : 0);
                              });
            if (member == "GetSelection")
                return reply (message,
                              [&] (Writer& w)
                              {
                                  auto* t = h.getTextInterface();
                                  const auto s = t != nullptr ? t->getSelection() : juce::Range<int>();
                                  w.int32 (s.getStart()).int32 (s.getEnd());
                              });
            if (member == "SetCaretOffset")
            {
                readArgs (message, DBUS_TYPE_INT32, &offset);
                auto* t = h.getTextInterface();
                if (t != nullptr)
                    t->setSelection ({ offset, offset });
                return reply (message, [&] (Writer& w) { w.boolean (t != nullptr); });
            }
            if (member == "GetCharacterExtents" || member == "GetRangeExtents")
            {
                // The whole control: its text is one line that fills it.
                dbus_uint32_t coordinates = atspi::coordinatesScreen;
                if (member == "GetCharacterExtents")
                    readArgs (message, DBUS_TYPE_INT32, &offset, DBUS_TYPE_UINT32, &coordinates);
                else
                    readArgs (message, DBUS_TYPE_INT32, &start, DBUS_TYPE_INT32, &end, DBUS_TYPE_UINT32, &coordinates);
                const auto r = extentsOf (node, coordinates);
                return reply (message, [&] (Writer& w) { writeRectangle (w, r); });
            }
            if (member == "GetOffsetAtPoint")
                return reply (message, [] (Writer& w) { w.int32 (-1); });
            if (member == "GetAttributes" || member == "GetAttributeRun")
                return reply (message,
                              [&] (Writer& w)
                              {
                                  w.open (DBUS_TYPE_ARRAY, "{ss}").close();
                                  w.int32 (0).int32 (length);
                              });
            if (member == "GetDefaultAttributes" || member == "GetDefaultAttributeSet")
                return reply (message, [] (Writer& w) { w.open (DBUS_TYPE_ARRAY, "{ss}").close(); });
            if (member == "GetAttributeValue")
                return reply (message, [] (Writer& w) { w.string (""); });
            return false;
        }

        //==========================================================================
        // Properties.
        bool handleProperties (DBusMessage* message, const Node& node, const std::string& member)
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

        static std::vector<const char*> propertyNames (const std::string& iface)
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

        // Writes the property as a variant; false when the object has no such property.
        bool writeProperty (Writer& w, const Node& node, const std::string& iface, const std::string& name)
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
                    return variant (
                        "s",
                        [&] { w.string (node.isApplication() ? juce::String() : node.handler->getDescription()); });
                if (name == "HelpText")
                    return variant ("s", [&]
                                    { w.string (node.isApplication() ? juce::String() : node.handler->getHelp()); });
                if (name == "Parent")
                    return variant ("(so)", [&] { writeParent (w, node); });
                if (name == "ChildCount")
                    return variant ("i", [&] { w.int32 ((int) children (node).size()); });
                if (name == "Locale")
                    return variant ("s", [&] { w.string (locale()); });
                if (name == "AccessibleId")
                    return variant (
                        "s",
                        [&] { w.string (node.isApplication() ? juce::String() : node.component->getComponentID()); });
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

        // A value set by an assistive technology moves the control as the user would, one
        // gesture, and so the parameter as a host would.
        bool setProperty (DBusMessage* message, const Node& node)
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

        bool introspect (DBusMessage* message, const Node& node)
        {
            juce::String xml ("<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\" "
                              "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n");
            for (const auto& name : interfacesOf (node))
                xml << "  <interface name=\"" << name << "\"/>\n";
            xml << "  <interface name=\"" << interface::properties << "\"/>\n</node>\n";
            return reply (message, [&] (Writer& w) { w.string (xml); });
        }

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

        void emitState (const std::string& path, const char* state, bool on)
        {
            emit (path, interface::objectEvents, "StateChanged", state, on ? 1 : 0, 0, "i",
                  [] (Writer& w) { w.int32 (0); });
        }

        struct Seen
        {
            juce::String name, description, value;
            double number = 0.0;
        };

        void timerCallback() override { sync(); }
        void globalFocusChanged (juce::Component*) override
        {
            if (isTimerRunning())
                sync();
        }

        void sync()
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
                    emit (path, interface::windowEvents, "Deactivate", "", 0, 0, "s",
                          [] (Writer& w) { w.string (""); });
                }
                if (active != 0)
                {
                    const auto path = pathOfId (active);
                    emit (path, interface::windowEvents, "Activate", "", 0, 0, "s", [] (Writer& w) { w.string (""); });
                    emitState (path, "active", true);
                }
                activeSeen = active;
            }

            // Names and values, over every window's tree.
            std::map<int, Seen> nowSeen;
            for (auto* window : now)
                visit (*window, nowSeen);
            seen = std::move (nowSeen);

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

        void visit (juce::AccessibilityHandler& handler, std::map<int, Seen>& nowSeen)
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

        // A control whose shown text changed (a selector's choice) tells it as text replaced.
        void textReplaced (const std::string& path, const juce::String& before, const juce::String& after)
        {
            if (before.isNotEmpty())
                emit (path, interface::objectEvents, "TextChanged", "delete", 0, before.length(), "s",
                      [&] (Writer& w) { w.string (before); });
            if (after.isNotEmpty())
                emit (path, interface::objectEvents, "TextChanged", "insert", 0, after.length(), "s",
                      [&] (Writer& w) { w.string (after); });
        }

        void forgetGoneObjects()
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

        std::unique_ptr<dbus::Connection> session, bus;
        std::string busName, desktopBus, desktopPath = nullPath;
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
