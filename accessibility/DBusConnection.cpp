// The libdbus connection on JUCE's message loop.
#include "accessibility/DBusConnection.h"

#include <algorithm>

namespace tarnovelle::dbus
{

    Writer::Writer (DBusMessage* message)
    {
        iterators.emplace_back();
        dbus_message_iter_init_append (message, &iterators.back());
    }

    Writer& Writer::string (const juce::String& text)
    {
        const auto utf8 = text.toStdString();
        const char* chars = utf8.c_str();
        dbus_message_iter_append_basic (&top(), DBUS_TYPE_STRING, &chars);
        return *this;
    }

    Writer& Writer::objectPath (const std::string& path)
    {
        const char* chars = path.c_str();
        dbus_message_iter_append_basic (&top(), DBUS_TYPE_OBJECT_PATH, &chars);
        return *this;
    }

    Writer& Writer::int32 (int value)
    {
        const dbus_int32_t v = value;
        dbus_message_iter_append_basic (&top(), DBUS_TYPE_INT32, &v);
        return *this;
    }

    Writer& Writer::int16 (int value)
    {
        const dbus_int16_t v = (dbus_int16_t) value;
        dbus_message_iter_append_basic (&top(), DBUS_TYPE_INT16, &v);
        return *this;
    }

    Writer& Writer::uint32 (juce::uint32 value)
    {
        const dbus_uint32_t v = value;
        dbus_message_iter_append_basic (&top(), DBUS_TYPE_UINT32, &v);
        return *this;
    }

    Writer& Writer::boolean (bool value)
    {
        const dbus_bool_t v = value ? TRUE : FALSE;
        dbus_message_iter_append_basic (&top(), DBUS_TYPE_BOOLEAN, &v);
        return *this;
    }

    Writer& Writer::real (double value)
    {
        dbus_message_iter_append_basic (&top(), DBUS_TYPE_DOUBLE, &value);
        return *this;
    }

    Writer& Writer::open (int containerType, const char* signature)
    {
        auto& outer = top();
        iterators.emplace_back();
        dbus_message_iter_open_container (&outer, containerType, signature, &iterators.back());
        return *this;
    }

    Writer& Writer::close()
    {
        jassert (iterators.size() > 1);
        auto& inner = iterators.back();
        auto& outer = iterators[iterators.size() - 2];
        dbus_message_iter_close_container (&outer, &inner);
        iterators.pop_back();
        return *this;
    }

    //==============================================================================
    std::unique_ptr<Connection> Connection::open (const juce::String& address)
    {
        DBusError error;
        dbus_error_init (&error);
        auto* connection = dbus_connection_open_private (address.toRawUTF8(), &error);
        if (connection == nullptr)
        {
            dbus_error_free (&error);
            return nullptr;
        }
        // A bus that goes away must never end the process that hosts the synth.
        dbus_connection_set_exit_on_disconnect (connection, FALSE);
        if (! dbus_bus_register (connection, &error))
        {
            dbus_error_free (&error);
            dbus_connection_close (connection);
            dbus_connection_unref (connection);
            return nullptr;
        }
        return std::unique_ptr<Connection> (new Connection (connection));
    }

    Connection::Connection (DBusConnection* c) : connection (c)
    {
        dbus_connection_set_watch_functions (connection, addWatch, removeWatch, toggleWatch, this, nullptr);
        dbus_connection_set_timeout_functions (connection, addTimeout, removeTimeout, toggleTimeout, this, nullptr);
        dbus_connection_set_dispatch_status_function (
            connection,
            [] (DBusConnection*, DBusDispatchStatus status, void* self)
            {
                // Called inside libdbus: only note that there is work.
                if (status == DBUS_DISPATCH_DATA_REMAINS)
                    static_cast<Connection*> (self)->triggerAsyncUpdate();
            },
            this, nullptr);
        dbus_connection_add_filter (connection, filter, this, nullptr);
        triggerAsyncUpdate();
    }

    Connection::~Connection()
    {
        *alive = false;
        cancelPendingUpdate();
        dbus_connection_remove_filter (connection, filter, this);
        dbus_connection_close (connection);
        dbus_connection_set_watch_functions (connection, nullptr, nullptr, nullptr, nullptr, nullptr);
        dbus_connection_set_timeout_functions (connection, nullptr, nullptr, nullptr, nullptr, nullptr);
        dbus_connection_set_dispatch_status_function (connection, nullptr, nullptr, nullptr);
        for (auto fd : servedDescriptors)
            juce::LinuxEventLoop::unregisterFdCallback (fd);
        servedDescriptors.clear();
        dbus_connection_unref (connection);
    }

    std::string Connection::uniqueName() const
    {
        const auto* name = dbus_bus_get_unique_name (connection);
        return name != nullptr ? name : "";
    }

    void Connection::send (DBusMessage* message)
    {
        dbus_connection_send (connection, message, nullptr);
        dbus_message_unref (message);
        // The hosts' run loops only tell when a socket can be read, so writes are finished
        // at once; the bus is a local socket.
        dbus_connection_flush (connection);
    }

    void Connection::call (DBusMessage* message, int timeoutMilliseconds, std::function<void (DBusMessage*)> onReply)
    {
        DBusPendingCall* pending = nullptr;
        const auto sent = dbus_connection_send_with_reply (connection, message, &pending, timeoutMilliseconds);
        dbus_message_unref (message);
        if (! sent || pending == nullptr)
            return;

        struct Waiting
        {
            std::function<void (DBusMessage*)> onReply;
            std::weak_ptr<bool> alive;
        };
        dbus_pending_call_set_notify (
            pending,
            [] (DBusPendingCall* p, void* data)
            {
                auto& waiting = *static_cast<Waiting*> (data);
                auto* reply = dbus_pending_call_steal_reply (p);
                if (const auto isAlive = waiting.alive.lock(); isAlive != nullptr && *isAlive && reply != nullptr)
                    waiting.onReply (reply);
                if (reply != nullptr)
                    dbus_message_unref (reply);
            },
            new Waiting { std::move (onReply), alive }, [] (void* data) { delete static_cast<Waiting*> (data); });
        dbus_pending_call_unref (pending);
        dbus_connection_flush (connection);
    }

    void Connection::addMatch (const std::string& rule) { dbus_bus_add_match (connection, rule.c_str(), nullptr); }

    //==============================================================================
    dbus_bool_t Connection::addWatch (DBusWatch* watch, void* self)
    {
        auto& c = *static_cast<Connection*> (self);
        c.watches.push_back (watch);
        c.watchesChanged (dbus_watch_get_unix_fd (watch));
        return TRUE;
    }

    void Connection::removeWatch (DBusWatch* watch, void* self)
    {
        auto& c = *static_cast<Connection*> (self);
        c.watches.erase (std::remove (c.watches.begin(), c.watches.end(), watch), c.watches.end());
        c.watchesChanged (dbus_watch_get_unix_fd (watch));
    }

    void Connection::toggleWatch (DBusWatch* watch, void* self)
    {
        static_cast<Connection*> (self)->watchesChanged (dbus_watch_get_unix_fd (watch));
    }

    // A socket is served while some enabled watch wants to read it.
    void Connection::watchesChanged (int fd)
    {
        const auto wanted = std::any_of (watches.begin(), watches.end(),
                                         [fd] (DBusWatch* w)
                                         {
                                             return dbus_watch_get_unix_fd (w) == fd && dbus_watch_get_enabled (w)
                                                    && (dbus_watch_get_flags (w) & DBUS_WATCH_READABLE) != 0;
                                         });
        const auto served = servedDescriptors.count (fd) != 0;
        if (wanted && ! served)
        {
            servedDescriptors.insert (fd);
            juce::LinuxEventLoop::registerFdCallback (fd, [this] (int readyFd) { readable (readyFd); });
        }
        else if (! wanted && served)
        {
            servedDescriptors.erase (fd);
            juce::LinuxEventLoop::unregisterFdCallback (fd);
        }
    }

    void Connection::readable (int fd)
    {
        const auto ready = watches; // handling a watch may remove it
        for (auto* watch : ready)
            if (std::find (watches.begin(), watches.end(), watch) != watches.end()
                && dbus_watch_get_unix_fd (watch) == fd && dbus_watch_get_enabled (watch)
                && (dbus_watch_get_flags (watch) & DBUS_WATCH_READABLE) != 0)
                dbus_watch_handle (watch, DBUS_WATCH_READABLE);
        dispatchAll();
    }

    dbus_bool_t Connection::addTimeout (DBusTimeout* timeout, void* self)
    {
        auto& c = *static_cast<Connection*> (self);
        auto timer = std::make_unique<TimeoutTimer> (timeout);
        if (dbus_timeout_get_enabled (timeout))
            timer->startTimer (std::max (1, dbus_timeout_get_interval (timeout)));
        c.timeouts[timeout] = std::move (timer);
        return TRUE;
    }

    void Connection::removeTimeout (DBusTimeout* timeout, void* self)
    {
        auto& c = *static_cast<Connection*> (self);
        if (auto it = c.timeouts.find (timeout); it != c.timeouts.end())
        {
            it->second->stopTimer();
            c.spentTimeouts.push_back (std::move (it->second));
            c.timeouts.erase (it);
            c.triggerAsyncUpdate();
        }
    }

    void Connection::toggleTimeout (DBusTimeout* timeout, void* self)
    {
        auto& c = *static_cast<Connection*> (self);
        if (auto it = c.timeouts.find (timeout); it != c.timeouts.end())
        {
            if (dbus_timeout_get_enabled (timeout))
                it->second->startTimer (std::max (1, dbus_timeout_get_interval (timeout)));
            else
                it->second->stopTimer();
        }
    }

    DBusHandlerResult Connection::filter (DBusConnection*, DBusMessage* message, void* self)
    {
        auto& c = *static_cast<Connection*> (self);
        if (dbus_message_is_signal (message, DBUS_INTERFACE_LOCAL, "Disconnected"))
        {
            if (! c.disconnectedReported && c.onDisconnected != nullptr)
            {
                c.disconnectedReported = true;
                // Not from inside the dispatch: the owner may close this connection.
                juce::MessageManager::callAsync (
                    [weak = std::weak_ptr<bool> (c.alive), &c]
                    {
                        if (auto isAlive = weak.lock(); isAlive != nullptr && *isAlive && c.onDisconnected != nullptr)
                            c.onDisconnected();
                    });
            }
            return DBUS_HANDLER_RESULT_HANDLED;
        }
        if (c.onMessage != nullptr && c.onMessage (message))
            return DBUS_HANDLER_RESULT_HANDLED;
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }

    void Connection::dispatchAll()
    {
        const std::weak_ptr<bool> weak = alive;
        while (dbus_connection_dispatch (connection) == DBUS_DISPATCH_DATA_REMAINS)
            if (auto isAlive = weak.lock(); isAlive == nullptr || ! *isAlive)
                return;
        if (auto isAlive = weak.lock(); isAlive != nullptr && *isAlive)
            dbus_connection_flush (connection);
    }

    void Connection::handleAsyncUpdate()
    {
        spentTimeouts.clear();
        dispatchAll();
    }

} // namespace tarnovelle::dbus
