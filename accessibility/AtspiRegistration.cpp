// The bridge's registration: the accessibility bus found and joined, the application embedded
// in the registry's desktop, and the registry's word of who listens for events.
#include "accessibility/AtspiBridgeImpl.h"

namespace tarnovelle
{
    using namespace atspi;

    void AtspiBridge::Impl::connect()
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
        auto* message = dbus_message_new_method_call ("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
        session->call (message, callTimeoutMilliseconds,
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

    void AtspiBridge::Impl::openAccessibilityBus (const juce::String& address)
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

    void AtspiBridge::Impl::followListeners()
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

    std::pair<std::string, std::string> AtspiBridge::Impl::readTwoStrings (DBusMessageIter& iter)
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

    bool AtspiBridge::Impl::handleRegistrySignal (DBusMessage* message)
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

    void AtspiBridge::Impl::listenersChanged()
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

} // namespace tarnovelle
