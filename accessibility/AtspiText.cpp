// The org.a11y.atspi.Text interface: a control's one line of text, by character, word and line.
#include "accessibility/AtspiBridgeImpl.h"

namespace tarnovelle
{
    using namespace atspi;

    bool AtspiBridge::Impl::handleText (DBusMessage* message, const Node& node, const std::string& member)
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

} // namespace tarnovelle
