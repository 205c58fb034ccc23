// Fuzz target: any bytes handed to setStateInformation. A valid block puts every
// parameter on its grid inside its range; an invalid one changes nothing; a state saved
// afterwards reloads to the same 24 values.
#include "FuzzSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <regex>
#include <string>

namespace
{
    // UTF-8 decoded sequence by sequence: each code point in its shortest form, no
    // surrogate, none past U+10FFFF.
    bool isStrictUtf8 (const std::uint8_t* text, size_t length)
    {
        for (size_t i = 0; i < length;)
        {
            const std::uint8_t lead = text[i];
            const size_t extra = lead < 0x80           ? 0
                                 : (lead >> 5) == 0x6  ? 1
                                 : (lead >> 4) == 0xE  ? 2
                                 : (lead >> 3) == 0x1E ? 3
                                                       : 99;
            if (extra == 99 || i + extra >= length)
                return false; // not a lead byte, or cut short
            std::uint32_t codePoint = extra == 0 ? lead : (std::uint32_t) (lead & (0x3F >> extra));
            for (size_t k = 1; k <= extra; ++k)
            {
                if ((text[i + k] & 0xC0) != 0x80)
                    return false;
                codePoint = (codePoint << 6) | (text[i + k] & 0x3Fu);
            }
            const std::uint32_t shortest = extra == 0 ? 0 : extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
            if (codePoint < shortest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
                return false;
            i += 1 + extra;
        }
        return true;
    }

    // A processing instruction after the root element's start tag (the framework's
    // parser would never finish such a text): comments taken out first, then the first
    // tag past the prolog's instructions and declarations is the root.
    bool hasInstructionInsideRoot (std::string text)
    {
        for (auto open = text.find ("<!--"); open != std::string::npos; open = text.find ("<!--", open))
        {
            const auto close = text.find ("-->", open + 4);
            if (close == std::string::npos)
                return false; // an unterminated comment: the parser stops on it
            text.erase (open, close + 3 - open);
        }
        // The prolog: instructions (the declaration among them) run to their "?>",
        // declarations to their ">".
        size_t i = 0;
        while ((i = text.find ('<', i)) != std::string::npos && i + 1 < text.size())
        {
            if (text[i + 1] != '?' && text[i + 1] != '!')
                return text.find ("<?", i) != std::string::npos;
            const auto end = text.find (text[i + 1] == '?' ? "?>" : ">", i + 2);
            if (end == std::string::npos)
                return false;
            i = end + 1;
        }
        return false;
    }

    bool hasBinaryAttribute (const juce::XmlElement& element)
    {
        for (int i = 0; i < element.getNumAttributes(); ++i)
            if (element.getAttributeName (i).startsWith ("base64:"))
                return true;
        for (auto* child : element.getChildIterator())
            if (hasBinaryAttribute (*child))
                return true;
        return false;
    }

    int elementsOf (const juce::ValueTree& tree)
    {
        int n = 1;
        for (const auto& child : tree)
            n += elementsOf (child);
        return n;
    }

    int missingParameters (const juce::XmlElement& root)
    {
        const auto tree = juce::ValueTree::fromXml (root);
        int missing = 0;
        for (const auto& info : tarnovelle::parameterTable)
            if (! tree.getChildWithProperty ("id", juce::String (info.id)).isValid())
                ++missing;
        return missing;
    }

    // The acceptance rules of the state block, checked here on their own.
    bool isValidBlock (const std::uint8_t* data, size_t size)
    {
        if (data == nullptr || size <= 8)
            return false;
        const auto le32 = [&] (size_t at) { return (std::uint32_t) juce::ByteOrder::littleEndianInt (data + at); };
        if (le32 (0) != 0x21324356u)
            return false;
        const auto declared = (std::int32_t) le32 (4);
        if (declared <= 0)
            return false;
        const auto length = (int) std::min<size_t> (size - 8, (size_t) declared);
        const auto* text = reinterpret_cast<const char*> (data) + 8;
        if (! isStrictUtf8 (data + 8, (size_t) length))
            return false; // not a well-formed document
        const std::string view (text, (size_t) length);
        if (hasInstructionInsideRoot (view))
            return false;
        // No document type, and at most 1024 tags (the parser's nesting is bounded by them).
        if (view.find ("<!DOCTYPE") != std::string::npos || std::count (view.begin(), view.end(), '<') > 1024)
            return false;
        // No "&<" (an entity read again as elements), and every hexadecimal character
        // reference closed by ';' within eight digits (the parser reads past the text's end
        // otherwise).
        static const std::regex unsafe ("&<|&#[xX](?![0-9A-Fa-f]{0,8};)");
        if (std::regex_search (view, unsafe))
            return false;
        const auto xml = juce::parseXML (juce::String::fromUTF8 (text, length));
        if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("PARAMETERS"))
            return false;
        // No binary ("base64:") attribute, and at most 256 elements once the parameters it
        // does not name have been added.
        return ! hasBinaryAttribute (*xml)
               && elementsOf (juce::ValueTree::fromXml (*xml)) + missingParameters (*xml) <= 256;
    }

    void checkOnGridAndInRange (TarnovelleAudioProcessor& p)
    {
        for (const auto& info : tarnovelle::parameterTable)
        {
            const float v = p.parameters.getRawParameterValue (info.id)->load();
            FUZZ_CHECK (std::isfinite (v), "%s is %f", info.id, (double) v);
            FUZZ_CHECK (v >= info.minimum && v <= info.maximum, "%s = %f outside its range", info.id, (double) v);
            const auto& range = p.parameters.getParameter (info.id)->getNormalisableRange();
            FUZZ_CHECK (range.snapToLegalValue (v) == v, "%s = %.9g is off its grid", info.id, (double) v);
        }
    }
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    fuzz::initialiseJuceOnce();

    TarnovelleAudioProcessor processor;
    // Move a few parameters off their defaults so that "nothing changed" means something.
    for (auto* id : { "cutoff", "wave2", "release" })
    {
        auto* param = processor.parameters.getParameter (id);
        param->setValueNotifyingHost (0.37f);
    }
    const auto before = fuzz::parameterValues (processor);

    processor.setStateInformation (data, (int) std::min<size_t> (size, 1 << 30));
    const auto after = fuzz::parameterValues (processor);

    if (! isValidBlock (data, size))
        FUZZ_CHECK (after == before, "an invalid block changed a parameter");
    else
        checkOnGridAndInRange (processor);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    TarnovelleAudioProcessor reloaded;
    reloaded.setStateInformation (saved.getData(), (int) saved.getSize());
    const auto again = fuzz::parameterValues (reloaded);
    for (size_t i = 0; i < again.size(); ++i)
        FUZZ_CHECK (again[i] == after[i], "a saved state reloads %s as %.9g instead of %.9g",
                    tarnovelle::parameterTable[i].id, (double) again[i], (double) after[i]);
    return 0;
}
