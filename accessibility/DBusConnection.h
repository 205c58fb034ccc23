// A private libdbus connection served from JUCE's message loop: its socket is read through
// the loop's file-descriptor callbacks (which a plug-in's wrapper hands to the host's run
// loop), its timeouts are JUCE timers, and its messages are dispatched on the message
// thread. Nothing of it runs on a thread of its own.
#pragma once

#include <dbus/dbus.h>
#include <juce_events/juce_events.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tarnovelle::dbus
{

    // Builds a message's arguments in order; containers are opened and closed around theirs.
    class Writer
    {
    public:
        explicit Writer (DBusMessage*);

        Writer& string (const juce::String&);
        Writer& objectPath (const std::string&);
        Writer& int32 (int);
        Writer& int16 (int);
        Writer& uint32 (juce::uint32);
        Writer& boolean (bool);
        Writer& real (double);
        Writer& open (int containerType, const char* signature = nullptr);
        Writer& close();

    private:
        DBusMessageIter& top() { return iterators.back(); }
        std::deque<DBusMessageIter> iterators;
    };

    class Connection : private juce::AsyncUpdater
    {
    public:
        // Connects to the bus at the address and says hello to it; null when it cannot be
        // reached. Only a local socket is asked, so this takes a moment at most.
        static std::unique_ptr<Connection> open (const juce::String& address);
        ~Connection() override;

        std::string uniqueName() const;

        // Every message that arrives: true when it was handled. A method call that nothing
        // handles gets libdbus's "unknown method" error.
        std::function<bool (DBusMessage*)> onMessage;
        // The bus went away.
        std::function<void()> onDisconnected;

        // Sends the message (and drops this side's reference to it).
        void send (DBusMessage*);
        // Sends a method call; its reply, or the error that stands for it (a timeout among
        // them), reaches the callback on the message thread, unless this connection has gone.
        void call (DBusMessage*, int timeoutMilliseconds, std::function<void (DBusMessage* reply)> onReply);

        void addMatch (const std::string& rule);

    private:
        explicit Connection (DBusConnection*);

        static dbus_bool_t addWatch (DBusWatch*, void*);
        static void removeWatch (DBusWatch*, void*);
        static void toggleWatch (DBusWatch*, void*);
        static dbus_bool_t addTimeout (DBusTimeout*, void*);
        static void removeTimeout (DBusTimeout*, void*);
        static void toggleTimeout (DBusTimeout*, void*);
        static DBusHandlerResult filter (DBusConnection*, DBusMessage*, void*);

        void watchesChanged (int fd);
        void readable (int fd);
        void dispatchAll();
        void handleAsyncUpdate() override;

        struct TimeoutTimer final : juce::Timer
        {
            explicit TimeoutTimer (DBusTimeout* t) : timeout (t) {}
            void timerCallback() override { dbus_timeout_handle (timeout); }
            DBusTimeout* timeout;
        };

        DBusConnection* connection = nullptr;
        std::vector<DBusWatch*> watches;
        std::set<int> servedDescriptors;
        std::map<DBusTimeout*, std::unique_ptr<TimeoutTimer>> timeouts;
        std::vector<std::unique_ptr<TimeoutTimer>> spentTimeouts; // a timer may be removed from inside its own callback
        std::shared_ptr<bool> alive = std::make_shared<bool> (true);
        bool disconnectedReported = false;
    };

} // namespace tarnovelle::dbus
