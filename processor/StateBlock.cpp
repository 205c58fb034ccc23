// Reading and writing the saved state block.
#include "processor/StateBlock.h"

#include "engine/ParameterGrid.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace tarnovelle::stateblock
{
    namespace
    {
        // "VC2!": the first four bytes of a saved state.
        constexpr juce::uint32 stateMagic = 0x21324356;

        // Well-formed UTF-8 in its strict form: every sequence in its shortest encoding, no
        // surrogate halves, nothing past U+10FFFF. The framework's own check lets overlong
        // forms through; its parser decodes them, and the next save would write back bytes
        // that no load accepts, losing the whole state.
        bool isStrictUtf8 (const char* text, int length)
        {
            const auto* bytes = reinterpret_cast<const juce::uint8*> (text);
            int i = 0;
            while (i < length)
            {
                const auto lead = bytes[i];
                int continuationBytes = 0;
                juce::uint8 low = 0x80, high = 0xBF; // allowed range of the second byte

                if (lead < 0x80)
                    continuationBytes = 0;
                else if (lead >= 0xC2 && lead <= 0xDF)
                    continuationBytes = 1;
                else if (lead >= 0xE0 && lead <= 0xEF)
                {
                    continuationBytes = 2;
                    if (lead == 0xE0)
                        low = 0xA0; // shorter forms are overlong
                    if (lead == 0xED)
                        high = 0x9F; // U+D800 to U+DFFF are surrogates
                }
                else if (lead >= 0xF0 && lead <= 0xF4)
                {
                    continuationBytes = 3;
                    if (lead == 0xF0)
                        low = 0x90; // overlong
                    if (lead == 0xF4)
                        high = 0x8F; // past U+10FFFF
                }
                else
                    return false; // a stray continuation byte, C0, C1 or F5 to FF

                if (continuationBytes > length - i - 1)
                    return false;

                for (int k = 1; k <= continuationBytes; ++k)
                {
                    const auto b = bytes[i + k];
                    const auto min = k == 1 ? low : (juce::uint8) 0x80;
                    const auto max = k == 1 ? high : (juce::uint8) 0xBF;
                    if (b < min || b > max)
                        return false;
                }

                i += 1 + continuationBytes;
            }
            return true;
        }

        // The framework's number reader keeps a decimal exponent in an int with no bound, so
        // a value such as "0.65e2786003337" overflows it (undefined behaviour; in practice a
        // wrong value). An exponent of more than five significant digits is past every double
        // either way: it is written as 99999, which the reader turns into the same infinity
        // or zero that the written number means.
        juce::String withBoundedExponent (const juce::String& text)
        {
            auto p = text.getCharPointer();
            p.incrementToEndOfWhitespace();
            if (*p == '-' || *p == '+')
                ++p;
            for (bool point = false; p.isDigit() || (*p == '.' && ! point); ++p)
                point = point || *p == '.';
            if (*p != 'e' && *p != 'E')
                return text;
            ++p;
            if (*p == '-' || *p == '+')
                ++p;
            while (*p == '0')
                ++p;
            const auto digits = p;
            int numDigits = 0;
            for (; p.isDigit(); ++p)
                ++numDigits;
            if (numDigits <= 5)
                return text;
            return juce::String (text.getCharPointer(), digits) + "99999" + juce::String (p);
        }

        // Where the root element begins: past the prolog's declaration, processing
        // instructions, comments and document type.
        size_t rootElementStart (std::string_view text)
        {
            for (size_t i = 0;;)
            {
                i = text.find ('<', i);
                if (i == std::string_view::npos || i + 1 >= text.size())
                    return std::string_view::npos;

                const bool comment = text.compare (i, 4, "<!--") == 0;
                if (! comment && text[i + 1] != '?' && text[i + 1] != '!')
                    return i;

                const std::string_view closing = comment ? "-->" : text[i + 1] == '?' ? "?>" : ">";
                const auto close = text.find (closing, i + (comment ? 4 : 2));
                if (close == std::string_view::npos)
                    return std::string_view::npos;
                i = close + closing.size();
            }
        }

        bool hasInstructionInsideRoot (std::string_view text)
        {
            const auto root = rootElementStart (text);
            return root != std::string_view::npos && text.find ("<?", root) != std::string_view::npos;
        }

        // The framework's XML parser, and the trees it builds, go one call deeper for every
        // level of nesting: a few ten thousand nested elements exhaust a thread's stack, and
        // entities declared in a document type can expand into such nesting. A saved state
        // has 26 tags and no document type; up to this many '<' the nesting stays far within
        // any thread's stack.
        constexpr size_t maximumTags = 1024;

        bool mayNestTooDeeply (std::string_view text)
        {
            return text.find ("<!DOCTYPE") != std::string_view::npos
                   || (size_t) std::count (text.begin(), text.end(), '<') > maximumTags;
        }

        // Entities the framework's XML parser reads past the end of its text with: a hexadecimal
        // character reference not closed by ';' within eight digits (the text may end inside
        // it), and an unknown entity whose name begins with '<', whose name the parser reads
        // again as elements (and whose own end may cut such a reference). A saved state writes
        // neither.
        bool hasUnsafeEntity (std::string_view text)
        {
            if (text.find ("&<") != std::string_view::npos)
                return true;
            for (auto i = text.find ("&#"); i != std::string_view::npos; i = text.find ("&#", i + 2))
            {
                if (i + 2 >= text.size() || (text[i + 2] != 'x' && text[i + 2] != 'X'))
                    continue;
                auto end = i + 3;
                while (end < text.size() && end - (i + 3) <= 8 && std::isxdigit ((unsigned char) text[end]))
                    ++end;
                if (end >= text.size() || end - (i + 3) > 8 || text[end] != ';')
                    return true;
            }
            return false;
        }

        // Calls visit for the root and every element below it (text elements left out), without
        // recursion: the tree may be as deep as the checks above allow.
        template <typename Visit> void forEachElement (const juce::XmlElement& root, Visit&& visit)
        {
            std::vector<const juce::XmlElement*> pending { &root };
            while (! pending.empty())
            {
                const auto* element = pending.back();
                pending.pop_back();
                visit (*element);
                for (const auto* child : element->getChildIterator())
                    if (! child->isTextElement())
                        pending.push_back (child);
            }
        }

        // Elements a loaded tree may hold, the children added for the parameters it does not
        // name included. Saved again, such a tree has fewer than maximumTags tags, so that
        // whatever loads also loads again once saved.
        constexpr int maximumElements = 256;

        int elementsOnceLoaded (const juce::XmlElement& root)
        {
            int elements = 0;
            forEachElement (root, [&] (const juce::XmlElement&) { ++elements; });

            juce::StringArray named;
            for (const auto* child : root.getChildIterator())
                if (! child->isTextElement())
                    named.add (child->getStringAttribute ("id"));
            for (const auto& info : tarnovelle::parameterTable)
                if (! named.contains (info.id))
                    ++elements;

            return elements;
        }

        // An attribute named "base64:..." becomes binary data of the size its text claims,
        // allocated before anything is decoded: a negative size ends the program, a huge one
        // takes gigabytes. A saved state never holds one.
        bool hasBinaryAttribute (const juce::XmlElement& root)
        {
            bool found = false;
            forEachElement (root,
                            [&] (const juce::XmlElement& element)
                            {
                                for (int i = 0; i < element.getNumAttributes(); ++i)
                                    found = found || element.getAttributeName (i).startsWith ("base64:");
                            });
            return found;
        }

        // An attribute written twice: the parameter reads the first, but a save would keep only
        // the last; the first alone stays, so that saving gives back what was loaded.
        void keepFirstOfRepeatedAttributes (juce::XmlElement& element)
        {
            juce::StringArray names, values;
            bool repeated = false;
            for (int i = 0; i < element.getNumAttributes(); ++i)
            {
                const auto name = element.getAttributeName (i);
                if (names.contains (name))
                    repeated = true;
                else
                {
                    names.add (name);
                    values.add (element.getAttributeValue (i));
                }
            }
            if (! repeated)
                return;
            element.removeAllAttributes();
            for (int i = 0; i < names.size(); ++i)
                element.setAttribute (names[i], values[i]);
        }

        // Each child as loading takes it (see read).
        void tidyChildren (juce::XmlElement& root)
        {
            for (auto* child : root.getChildIterator())
            {
                if (child->isTextElement())
                    continue;
                keepFirstOfRepeatedAttributes (*child);
                if (! child->hasAttribute ("value"))
                    continue;
                const auto text = child->getStringAttribute ("value");
                const auto bounded = withBoundedExponent (text);
                if (bounded != text)
                    child->setAttribute ("value", bounded);
                // A value that reads as not-a-number would pass the range unchanged and silence
                // the engine for good; such a child is treated like one without a value.
                if (std::isnan ((float) child->getDoubleAttribute ("value")))
                    child->removeAttribute ("value");
            }
        }

    } // namespace

    const std::array<const char*, numParameters>& idsInByteOrder()
    {
        static const auto ids = []
        {
            std::array<const char*, numParameters> sorted {};
            std::transform (parameterTable.begin(), parameterTable.end(), sorted.begin(),
                            [] (const auto& info) { return info.id; });
            std::sort (sorted.begin(), sorted.end(),
                       [] (const char* a, const char* b) { return std::strcmp (a, b) < 0; });
            return sorted;
        }();
        return ids;
    }

    std::unique_ptr<juce::XmlElement> read (const void* data, int sizeInBytes)
    {
        // The block: magic, declared text length, XML text (a missing terminator or a
        // declared length past the end takes what is there).
        if (data == nullptr || sizeInBytes <= 8)
            return {};

        const auto* bytes = static_cast<const char*> (data);
        if (juce::ByteOrder::littleEndianInt (bytes) != stateMagic)
            return {};

        const auto declaredLength = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
        if (declaredLength <= 0)
            return {};

        // Text that is not valid UTF-8 is not a well-formed document; it is rejected before
        // parsing, because the XML parser would read past the end of a broken sequence.
        const auto* text = bytes + 8;
        const int textLength = std::min (sizeInBytes - 8, declaredLength);
        if (! isStrictUtf8 (text, textLength))
            return {};

        // A processing instruction inside the root element, followed by text, sends the
        // framework's XML parser round a loop for ever. A saved state never holds one.
        const std::string_view view (text, (size_t) textLength);
        if (hasInstructionInsideRoot (view) || mayNestTooDeeply (view) || hasUnsafeEntity (view))
            return {};

        auto xml = juce::parseXML (juce::String::fromUTF8 (text, textLength));
        if (xml == nullptr || ! xml->hasTagName (treeType) || hasBinaryAttribute (*xml)
            || elementsOnceLoaded (*xml) > maximumElements)
            return {};

        tidyChildren (*xml);
        return xml;
    }

    Values valuesAfterLoading (const juce::XmlElement& tree, const Values& current)
    {
        auto values = current;
        for (const auto* child : tree.getChildIterator())
        {
            if (child->isTextElement())
                continue;
            const auto* info = findParameterInfo (child->getStringAttribute ("id").toRawUTF8());
            if (info == nullptr)
                continue;
            const auto index = (size_t) (info - parameterTable.data());
            const auto value =
                child->hasAttribute ("value") ? (float) child->getDoubleAttribute ("value") : grid::heldDefault (index);
            if (value != values[index])
                values[index] = grid::valueAfterSetting (index, value);
        }
        return values;
    }

    juce::MemoryBlock write (const juce::XmlElement& tree)
    {
        juce::MemoryBlock block;
        {
            juce::MemoryOutputStream out (block, false);
            out.writeInt ((int) stateMagic);
            out.writeInt (0);
            tree.writeTo (out, juce::XmlElement::TextFormat().singleLine());
            out.writeByte (0);
        }
        // The text's length, without the header and the terminator.
        const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) block.getSize() - 9);
        std::memcpy (static_cast<char*> (block.getData()) + 4, &length, sizeof length);
        return block;
    }

    std::unique_ptr<juce::XmlElement> treeOf (const Values& values)
    {
        auto tree = std::make_unique<juce::XmlElement> (treeType);
        for (const auto* id : idsInByteOrder())
        {
            const auto index = (size_t) (findParameterInfo (id) - parameterTable.data());
            auto* child = tree->createNewChildElement ("PARAM");
            child->setAttribute ("id", id);
            // Written as the parameter tree writes a float it holds: through a double (a var's
            // text, which is XML's for a double).
            child->setAttribute ("value", (double) grid::valueAfterSetting (index, values[index]));
        }
        return tree;
    }

    Values heldDefaults()
    {
        Values values {};
        for (size_t i = 0; i < numParameters; ++i)
            values[i] = grid::heldDefault (i);
        return values;
    }

    namespace
    {
        using VoiceMode = PlayingSettings::VoiceMode;
        using GlideMode = PlayingSettings::GlideMode;
        using MpeTarget = PlayingSettings::MpeTarget;

        const juce::StringArray voiceModeNames { "poly", "mono", "legato" };
        const juce::StringArray glideModeNames { "always", "overlapping" };
        const juce::StringArray mpeTargetNames { "none", "level", "cutoff" };

        // A number as a state writes one; nothing for text that is not a finite number.
        std::optional<float> numberIn (const juce::String& text)
        {
            const auto trimmed = text.trim();
            if (trimmed.isEmpty() || ! trimmed.containsOnly ("+-.0123456789eE")
                || ! juce::CharacterFunctions::isDigit (trimmed.getLastCharacter()))
                return std::nullopt;
            const auto value = (float) trimmed.getDoubleValue();
            return std::isfinite (value) ? std::optional<float> (value) : std::nullopt;
        }

        // The settings' attributes, each with how it reads and writes its field.
        struct NumberSetting
        {
            const char* name;
            float PlayingSettings::*field;
            float minimum, maximum;
        };

        const NumberSetting numberSettings[] = {
            { "velocityToLevel", &PlayingSettings::velocityToLevel, 0.0f, 1.0f },
            { "velocityToFilter", &PlayingSettings::velocityToFilter, 0.0f, 1.0f },
            { "glideSeconds", &PlayingSettings::glideSeconds, 0.0f, PlayingSettings::maximumGlideSeconds },
            { "bendUp", &PlayingSettings::bendUp, 0.0f, PlayingSettings::maximumBend },
            { "bendDown", &PlayingSettings::bendDown, 0.0f, PlayingSettings::maximumBend },
            { "mpeBendRange", &PlayingSettings::mpeBendRange, 0.0f, PlayingSettings::maximumMpeBend },
            { "syncTempo", &PlayingSettings::syncTempo, PlayingSettings::minimumTempo, PlayingSettings::maximumTempo },
        };

        // A setting's number as a state writes it: as XML writes a double attribute ("0.75",
        // "12.0"), which is how JUCE's var writes one too.
        juce::String numberText (float value)
        {
            juce::XmlElement element ("n");
            element.setAttribute ("v", (double) value);
            return element.getStringAttribute ("v");
        }
    } // namespace

    bool readPlayingSetting (PlayingSettings& settings, const juce::String& name, const juce::String& text)
    {
        for (const auto& setting : numberSettings)
            if (name == setting.name)
            {
                const auto value = numberIn (text);
                if (! value || *value < setting.minimum || *value > setting.maximum)
                    return false;
                settings.*setting.field = *value;
                return true;
            }
        for (auto [switchName, field] : { std::pair { "sustainPedal", &PlayingSettings::sustainPedal },
                                          std::pair { "programChange", &PlayingSettings::programChange },
                                          std::pair { "mpe", &PlayingSettings::mpe },
                                          std::pair { "cleanOscillators", &PlayingSettings::cleanOscillators } })
            if (name == switchName)
            {
                if (text != "on" && text != "off")
                    return false;
                settings.*field = text == "on";
                return true;
            }
        if (name == "lfoSync" || name == "delaySync")
        {
            for (int i = 0; i < numNoteValues; ++i)
                if (text == noteValues[i].word)
                {
                    (name == "lfoSync" ? settings.lfoSync : settings.delaySync) = i;
                    return true;
                }
            return false;
        }
        if (name == "mpePressure" || name == "mpeSlide")
        {
            const auto index = mpeTargetNames.indexOf (text);
            if (index < 0)
                return false;
            (name == "mpePressure" ? settings.mpePressure : settings.mpeSlide) = (MpeTarget) index;
            return true;
        }
        if (name == "voiceMode" || name == "glideMode")
        {
            const auto& names = name == "voiceMode" ? voiceModeNames : glideModeNames;
            const auto index = names.indexOf (text);
            if (index < 0)
                return false;
            if (name == "voiceMode")
                settings.voiceMode = (VoiceMode) index;
            else
                settings.glideMode = (GlideMode) index;
            return true;
        }
        return false;
    }

    juce::String playingSettingText (const PlayingSettings& settings, const juce::String& name)
    {
        for (const auto& setting : numberSettings)
            if (name == setting.name)
                return numberText (settings.*setting.field);
        const auto onOff = [] (bool on) { return juce::String (on ? "on" : "off"); };
        if (name == "sustainPedal")
            return onOff (settings.sustainPedal);
        if (name == "programChange")
            return onOff (settings.programChange);
        if (name == "mpe")
            return onOff (settings.mpe);
        if (name == "cleanOscillators")
            return onOff (settings.cleanOscillators);
        if (name == "voiceMode")
            return voiceModeNames[(int) settings.voiceMode];
        if (name == "glideMode")
            return glideModeNames[(int) settings.glideMode];
        if (name == "mpePressure")
            return mpeTargetNames[(int) settings.mpePressure];
        if (name == "lfoSync" || name == "delaySync")
            return noteValues[juce::jlimit (0, numNoteValues - 1,
                                            name == "lfoSync" ? settings.lfoSync : settings.delaySync)]
                .word;
        if (name == "mpeSlide")
            return mpeTargetNames[(int) settings.mpeSlide];
        return {};
    }

    juce::String playingSettingsHelp()
    {
        juce::StringArray lines;
        for (const auto& setting : numberSettings)
            lines.add (juce::String (setting.name) + "=" + numberText (setting.minimum) + ".."
                       + numberText (setting.maximum));
        lines.add ("sustainPedal=on|off");
        lines.add ("programChange=on|off");
        lines.add ("mpe=on|off");
        lines.add ("cleanOscillators=on|off");
        lines.add ("lfoSync=off|1/1|1/1d|1/1t|...|1/32t");
        lines.add ("delaySync=off|1/1|...|1/32t");
        lines.add ("mpePressure=" + mpeTargetNames.joinIntoString ("|"));
        lines.add ("mpeSlide=" + mpeTargetNames.joinIntoString ("|"));
        lines.add ("voiceMode=" + voiceModeNames.joinIntoString ("|"));
        lines.add ("glideMode=" + glideModeNames.joinIntoString ("|"));
        return lines.joinIntoString (", ");
    }

    PlayingSettings playingAfterLoading (const juce::XmlElement& tree, const PlayingSettings& current,
                                         juce::StringArray* refused)
    {
        auto settings = current;
        const auto* element = tree.getChildByName (playingTag);
        if (element == nullptr)
            return settings;
        // In a fixed order, whatever the text's: each attribute read alone, the first of a
        // name written twice.
        juce::StringArray seen;
        for (int i = 0; i < element->getNumAttributes(); ++i)
        {
            const auto name = element->getAttributeName (i);
            if (seen.contains (name) || name == "scale" || name == "mapping") // the tuning's, read apart
                continue;
            seen.add (name);
            if (! readPlayingSetting (settings, name, element->getAttributeValue (i)) && refused != nullptr)
                refused->add (name);
        }
        return settings;
    }

    TuningTexts tuningAfterLoading (const juce::XmlElement& tree, const TuningTexts& current)
    {
        const auto* element = tree.getChildByName (playingTag);
        if (element == nullptr || ! element->hasAttribute ("scale"))
            return current;
        return { element->getStringAttribute ("scale"), element->getStringAttribute ("mapping") };
    }

    void writePlaying (juce::XmlElement& tree, const PlayingSettings& settings, const TuningTexts& tuning)
    {
        while (auto* old = tree.getChildByName (playingTag))
            tree.removeChildElement (old, true);
        if (settings.isDefault() && tuning.scale.isEmpty())
            return;

        const PlayingSettings defaults;
        auto* element = tree.createNewChildElement (playingTag);
        for (const auto& setting : numberSettings)
            if (settings.*setting.field != defaults.*setting.field)
                element->setAttribute (setting.name, numberText (settings.*setting.field));
        if (settings.sustainPedal != defaults.sustainPedal)
            element->setAttribute ("sustainPedal", settings.sustainPedal ? "on" : "off");
        if (settings.programChange != defaults.programChange)
            element->setAttribute ("programChange", settings.programChange ? "on" : "off");
        if (settings.mpe != defaults.mpe)
            element->setAttribute ("mpe", settings.mpe ? "on" : "off");
        if (settings.mpePressure != defaults.mpePressure)
            element->setAttribute ("mpePressure", mpeTargetNames[(int) settings.mpePressure]);
        if (settings.mpeSlide != defaults.mpeSlide)
            element->setAttribute ("mpeSlide", mpeTargetNames[(int) settings.mpeSlide]);
        if (settings.lfoSync != defaults.lfoSync)
            element->setAttribute ("lfoSync", playingSettingText (settings, "lfoSync"));
        if (settings.delaySync != defaults.delaySync)
            element->setAttribute ("delaySync", playingSettingText (settings, "delaySync"));
        if (settings.cleanOscillators != defaults.cleanOscillators)
            element->setAttribute ("cleanOscillators", "on");
        if (tuning.scale.isNotEmpty())
        {
            element->setAttribute ("scale", tuning.scale);
            if (tuning.mapping.isNotEmpty())
                element->setAttribute ("mapping", tuning.mapping);
        }
        if (settings.voiceMode != defaults.voiceMode)
            element->setAttribute ("voiceMode", voiceModeNames[(int) settings.voiceMode]);
        if (settings.glideMode != defaults.glideMode)
            element->setAttribute ("glideMode", glideModeNames[(int) settings.glideMode]);
    }
} // namespace tarnovelle::stateblock
