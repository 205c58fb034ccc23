// The saved state: its byte layout, round trips, and invalid blocks that change nothing.
#include "../support/StateCases.h"
#include "processor/SoundSetting.h"
#include "processor/StateBlock.h"
#include "TestHelpers.h"

#include <cstring>
#include <fstream>

using namespace testhelpers;

namespace
{
    // Builds the number byte by byte from the least significant end, so neither the machine's byte
    // order nor the alignment of the data matters: 34 12 00 00 gives 0x1234. It checks no bounds,
    // so the caller must know that four bytes exist at the offset.
    std::uint32_t readLE32 (const juce::MemoryBlock& block, size_t offset)
    {
        auto* b = static_cast<const std::uint8_t*> (block.getData()) + offset;
        // Each byte is widened to 32 unsigned bits before its shift; as a plain int, a top byte of
        // 0x80 or more would be shifted into the sign bit.
        return (std::uint32_t) b[0] | ((std::uint32_t) b[1] << 8) | ((std::uint32_t) b[2] << 16)
               | ((std::uint32_t) b[3] << 24);
    }

    // Drops the 8 header bytes (magic number and length) and the closing zero, so a block of 109
    // bytes gives 100 characters. A block shorter than 9 bytes would wrap the unsigned
    // subtraction.
    std::string xmlTextOf (const juce::MemoryBlock& block)
    {
        return std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
    }

    // The order is that of the raw characters: "delay" comes before the longer "delaytime", and
    // "release" before "res" because 'l' is less than 's'. The layout test searches forward
    // through this list, so a new ID has to go in at its sorted place.
    const char* const idsInByteOrder[] = {
        "attack",   "chorus",    "cutoff",    "decay",    "delay",   "delaytime", "detune", "drive",
        "feedback", "filterenv", "lfofilter", "lfopitch", "lforate", "master",    "mix",    "noise",
        "osc1",     "osc2",      "release",   "res",      "sub",     "sustain",   "wave1",  "wave2",
    };
} // namespace

TEST (StateBlock, LayoutOfAFreshProcessor)
{
    TarnovelleAudioProcessor p;
    const auto block = saveState (p);
    // An ASSERT, since the reads below index into the block and subtract 9 from its unsigned size.
    ASSERT_GT (block.getSize(), 9u);

    auto* bytes = static_cast<const std::uint8_t*> (block.getData());
    // These four bytes are 0x21324356 in little-endian order, the number that wrapBytes writes.
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    // The length field counts the text alone, without the header or the terminator.
    EXPECT_EQ (readLE32 (block, 4), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text = xmlTextOf (block);
    EXPECT_EQ (text.find ('\n'), std::string::npos);
    // With no zero inside the text, the terminator is the first one a reader meets.
    EXPECT_EQ (text.find ('\0'), std::string::npos);
    // Searching backwards from position 0 can only match at the very start, so this is a "starts
    // with" test.
    EXPECT_EQ (text.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS>", 0), 0u) << text;

    // 24 children in ascending byte order of their IDs, each with id then value.
    size_t searchFrom = 0;
    for (auto* id : idsInByteOrder)
    {
        SCOPED_TRACE (id);
        // The closing quote after the ID keeps "delay" from matching "delaytime", and running on
        // to the value's opening quote fixes the order of the two attributes.
        const auto child = "<PARAM id=\"" + std::string (id) + "\" value=\"";
        const auto at = text.find (child, searchFrom);
        ASSERT_NE (at, std::string::npos);
        // Continuing after the match is what checks the order: a child written too early lies
        // behind the search position and is not found.
        searchFrom = at + child.size();
    }

    size_t count = 0;
    // Counts children whatever their ID, so one that the list above does not name fails the test
    // too. The space after "<PARAM" keeps the root tag, <PARAMETERS>, out of the count.
    for (size_t at = text.find ("<PARAM "); at != std::string::npos; at = text.find ("<PARAM ", at + 1))
        ++count;
    EXPECT_EQ (count, 24u);
    EXPECT_NE (text.find ("<PARAM id=\"cutoff\" value=\"4500.0\"/>"), std::string::npos) << text;
}

TEST (StateBlock, RoundTripIntoANewProcessor)
{
    TarnovelleAudioProcessor source;
    float offset = 0.0f;
    for (const auto& info : tarnovelle::parameterTable)
    {
        // A distinct value inside each range.
        offset += 0.037f;
        auto& param = parameter (source, info.id);
        // The normalised values run from 0.137 for the first parameter to 0.988 for the 24th (0.1
        // + 24 * 0.037). A 25th would reach 1.025, which fmod wraps to 0.025 to stay within 0..1.
        param.setValueNotifyingHost (std::fmod (0.1f + offset, 1.0f));
    }

    const auto block = saveState (source);
    TarnovelleAudioProcessor target;
    target.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (allValues (target), allValues (source));
    // Shows that the source really had moved away from the defaults; otherwise the comparison
    // above would pass even if loading did nothing.
    EXPECT_NE (allValues (target), allValues (*std::make_unique<TarnovelleAudioProcessor>()));
}

TEST (StateBlock, KeptVersionOneStateStillLoads)
{
    // A state written by version 1.0.0; it must load to the same values in every later version.
    juce::File file (juce::String (TARNOVELLE_TEST_DATA_DIR) + "/state-1.0.0-lead.bin");
    ASSERT_TRUE (file.existsAsFile());
    juce::MemoryBlock block;
    ASSERT_TRUE (file.loadFileAsData (block));

    TarnovelleAudioProcessor p;
    p.setStateInformation (block.getData(), (int) block.getSize());

    // Names all 24 parameters. The tolerance used below is relative above 1 and absolute under it:
    // 0.029 for a cutoff of 2900, but 0.00001 for an osc1 of 0.75.
    const std::pair<const char*, float> expected[] = {
        { "wave1", 2 },        { "wave2", 4 },         { "osc1", 0.75f },      { "osc2", 0.35f },
        { "mix", 0.45f },      { "detune", 0.07f },    { "noise", 0 },         { "sub", 0 },
        { "cutoff", 2900 },    { "res", 0.38f },       { "filterenv", 0.25f }, { "attack", 0.008f },
        { "decay", 0.28f },    { "sustain", 0.9f },    { "release", 0.18f },   { "lforate", 3.2f },
        { "lfopitch", 0.18f }, { "lfofilter", 0 },     { "drive", 0.12f },     { "chorus", 0.12f },
        { "delay", 0.24f },    { "delaytime", 0.34f }, { "feedback", 0.32f },  { "master", 0.65f },
    };
    // Values sit on each parameter's grid, a few float steps from the decimal.
    for (const auto& [id, value] : expected)
        EXPECT_NEAR (valueOf (p, id), value, 1e-5f * std::max (1.0f, value)) << id;
}

//==============================================================================
TEST (StateBlock, InvalidBlocksChangeNothing)
{
    const juce::String goodXml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS><PARAM id=\"cutoff\" value=\"1000\"/></PARAMETERS>";
    // The base for the cases that spoil one thing at a time. Its cutoff of 1000 differs from the
    // 2222 set before each load, so a block taken by mistake shows.
    const auto good = wrapXml (goodXml);

    // Works on a copy, so the good block stays intact for the next case. The offset and the bytes
    // must fit inside the block, as nothing here checks them.
    auto withBytes = [&] (size_t offset, std::initializer_list<std::uint8_t> bytes)
    {
        auto b = good;
        size_t i = offset;
        for (auto byte : bytes)
            static_cast<std::uint8_t*> (b.getData())[i++] = byte;
        return b;
    };

    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
        // At -1 the block's own size is passed. Any other value is passed in its place while the
        // whole buffer stays allocated.
        int sizeOverride;
    };
    std::vector<Case> cases;
    cases.push_back ({ "empty", {}, -1 });
    // The magic number and the length take 8 bytes, so none of these sizes reaches any text.
    for (int size = 1; size <= 8; ++size)
        cases.push_back ({ "header only", good, size });
    cases.push_back ({ "wrong magic", withBytes (0, { 0x56, 0x43, 0x32, 0x22 }), -1 });
    cases.push_back ({ "zero length", withBytes (4, { 0, 0, 0, 0 }), -1 });
    // Read as a signed 32-bit number, four bytes of 0xff are -1.
    cases.push_back ({ "negative length", withBytes (4, { 0xff, 0xff, 0xff, 0xff }), -1 });
    // Byte 7 is the most significant byte of the little-endian length. Setting 0x80 there turns on
    // the sign bit while the lower bytes keep the true length.
    cases.push_back ({ "top bit of length set", withBytes (7, { 0x80 }), -1 });
    // 40 bytes leave 32 characters of text, which end inside the XML declaration, before any
    // element.
    cases.push_back ({ "truncated XML", good, 40 });
    cases.push_back (
        { "malformed XML", wrapXml ("<PARAMETERS><PARAM id=\"cutoff\" value=\"1000\"></PARAMETERS>"), -1 });
    cases.push_back ({ "not XML", wrapXml ("cutoff=1000"), -1 });
    cases.push_back ({ "wrong root", wrapXml ("<PARAMETERZ><PARAM id=\"cutoff\" value=\"1000\"/></PARAMETERZ>"), -1 });
    // Unlike the header-only cases this block is complete: 8 header bytes with a length of 0, then
    // the terminator, 9 bytes in all.
    cases.push_back ({ "empty text", wrapXml (""), -1 });
    {
        // Broken UTF-8 right before the XML: must be rejected, not read past its end.
        juce::MemoryBlock broken;
        juce::MemoryOutputStream out (broken, false);
        const std::string xml = "><PARAM id=\"cutoff\" value=\"1000\"/></PARAMETERS>";
        out.writeInt (0x21324356);
        // The declared length covers the 64 bad bytes and the XML exactly. No terminator follows,
        // so a reader that steps over the end of the text also leaves the block.
        out.writeInt (64 + (int) xml.size());
        // The byte 0xff can't occur anywhere in UTF-8.
        for (int i = 0; i < 64; ++i)
            out.writeByte ((char) 0xff);
        out.write (xml.data(), xml.size());
        // The stream may have grown the block beyond what was written. Flushing trims it to the
        // real size, so it has to come before the block is copied into the cases.
        out.flush();
        cases.push_back ({ "invalid UTF-8", broken, -1 });
        auto truncatedSequence = wrapXml ("<PARAMETERS><PARAM id=\"cutoff\" value=\"1000\"/></PARAMETERS>");
        // The last byte is the terminator, so size - 2 is the final '>' of the text. 0xe2 opens a
        // three-byte sequence whose other two bytes are then missing.
        static_cast<char*> (truncatedSequence.getData())[truncatedSequence.getSize() - 2] = (char) 0xe2;
        cases.push_back ({ "multi-byte sequence cut by the end", truncatedSequence, -1 });
    }

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TarnovelleAudioProcessor p;
        // 2222 is neither the default of 4500 nor the 1000 in the blocks, so a reset to the
        // defaults shows as well as a load.
        setParameter (p, "cutoff", 2222.0f);
        const auto before = allValues (p);
        const int size = c.sizeOverride >= 0 ? c.sizeOverride : (int) c.block.getSize();
        p.setStateInformation (c.block.getData(), size);
        EXPECT_EQ (allValues (p), before);
    }

    TarnovelleAudioProcessor p;
    const auto before = allValues (p);
    // A null pointer must be refused even with a positive size, and a negative size even with good
    // data behind the pointer.
    p.setStateInformation (nullptr, 0);
    p.setStateInformation (nullptr, 100);
    p.setStateInformation (good.getData(), -5);
    EXPECT_EQ (allValues (p), before);
}

TEST (StateBlock, ValidBlocksGoThroughTheParameterRanges)
{
    struct Case
    {
        const char* name;
        // XML that goes between the <PARAMETERS> tags, so each case describes only the children
        // that matter to it.
        const char* children;
        const char* id;
        float expected;
    };
    // Three kinds of missing number end differently: an absent attribute and "nan" give the
    // default, while text that is no number gives 0. Numbers out of range are held at the nearer
    // end, so 30000 becomes 18000, and those inside it snap to the grid, so 2.6 becomes choice 3.
    const Case cases[] = {
        { "only cutoff named", "<PARAM id=\"cutoff\" value=\"1000\"/>", "cutoff", 1000.0f },
        { "no value attribute gives the default", "<PARAM id=\"cutoff\"/>", "cutoff", 4500.0f },
        { "above the maximum", "<PARAM id=\"cutoff\" value=\"30000\"/>", "cutoff", 18000.0f },
        { "below the minimum", "<PARAM id=\"attack\" value=\"-3\"/>", "attack", 0.001f },
        { "choice rounds to nearest", "<PARAM id=\"wave1\" value=\"2.6\"/>", "wave1", 3.0f },
        { "off the grid", "<PARAM id=\"cutoff\" value=\"1000.4\"/>", "cutoff", 1000.0f },
        { "not a number reads as zero", "<PARAM id=\"sustain\" value=\"loud\"/>", "sustain", 0.0f },
        { "NaN takes the default", "<PARAM id=\"master\" value=\"nan\"/>", "master", 0.65f },
        { "infinity is held at the maximum", "<PARAM id=\"master\" value=\"inf\"/>", "master", 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TarnovelleAudioProcessor p;
        // No case names osc1, so it stands for the parameters that a partial state leaves alone.
        setParameter (p, "osc1", 0.5f);
        setParameter (p, c.id, 0.003f); // some other value first, so the load shows
        const auto block = wrapXml (juce::String ("<PARAMETERS>") + c.children + "</PARAMETERS>");
        p.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_FLOAT_EQ (valueOf (p, c.id), c.expected);
        EXPECT_FLOAT_EQ (valueOf (p, "osc1"), 0.5f); // not named: keeps its value
        EXPECT_TRUE (std::isfinite (valueOf (p, c.id)));
    }
}

TEST (StateBlock, LowerCaseRootAndLooseFraming)
{
    TarnovelleAudioProcessor p;
    auto block = wrapXml ("<parameters><PARAM id=\"cutoff\" value=\"777\"/></parameters>");
    // The length field still matches the text exactly; only the closing zero is cut off.
    p.setStateInformation (block.getData(), (int) block.getSize() - 1); // no terminator
    EXPECT_EQ (valueOf (p, "cutoff"), 777.0f);

    // A declared length larger than the data takes all remaining bytes.
    auto longer = wrapXml ("<PARAMETERS><PARAM id=\"cutoff\" value=\"888\"/></PARAMETERS>");
    // Byte 5 is the second byte of the length, so 0x40 adds 16384: the 57 characters of text are
    // declared as 16441.
    static_cast<std::uint8_t*> (longer.getData())[5] = 0x40;
    p.setStateInformation (longer.getData(), (int) longer.getSize());
    EXPECT_EQ (valueOf (p, "cutoff"), 888.0f);
}

// The first of two equal attributes wins, and the saved state must agree with it. If the second
// stayed in what is written, the reloaded processor could come up with 2000 where this one plays
// 1000.
TEST (StateBlock, ARepeatedAttributeSavesWhatWasLoaded)
{
    TarnovelleAudioProcessor p;
    const auto block = wrapXml ("<PARAMETERS><PARAM id=\"cutoff\" value=\"1000\" value=\"2000\"/></PARAMETERS>");
    p.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (valueOf (p, "cutoff"), 1000.0f);

    const auto saved = saveState (p);
    TarnovelleAudioProcessor reloaded;
    reloaded.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (valueOf (reloaded, "cutoff"), 1000.0f);
    EXPECT_EQ (allValues (reloaded), allValues (p));
}

TEST (StateBlock, UnknownChildrenAreKeptAndWrittenAgain)
{
    TarnovelleAudioProcessor p;
    const auto before = allValues (p);
    const auto block = wrapXml ("<PARAMETERS><PARAM id=\"flux\" value=\"3\"/></PARAMETERS>");
    p.setStateInformation (block.getData(), (int) block.getSize());
    // No parameter has the ID "flux", so the load must leave all the values as they were.
    EXPECT_EQ (allValues (p), before);

    const auto text = xmlTextOf (saveState (p));
    EXPECT_NE (text.find ("<PARAM id=\"flux\" value=\"3\"/>"), std::string::npos) << text;
    // A loaded state that names none of the known parameters must not push them out of the next
    // save: all 24 are still written beside the unknown child.
    for (auto* id : idsInByteOrder)
        EXPECT_NE (text.find ("id=\"" + std::string (id) + "\""), std::string::npos) << id;

    TarnovelleAudioProcessor reloaded;
    const auto again = saveState (p);
    reloaded.setStateInformation (again.getData(), (int) again.getSize());
    EXPECT_EQ (allValues (reloaded), before);
}

// Text in the state must be UTF-8 in its strict form. A block with an overlong form, a
// surrogate half or a code point past U+10FFFF anywhere in it is refused whole; a block
// that is accepted saves as one that loads back to the same 24 values.
TEST (StateBlock, OnlyStrictUtf8IsAcceptedAndWhatIsAcceptedRoundTrips)
{
    struct Case
    {
        const char* name;
        // Built from a plain C string, so a sequence containing a zero byte would be cut short
        // there.
        std::string bytes;
        bool accepted;
    };
    // The refused and accepted cases meet at the upper limit: F4 8F BF BF decodes to 0x10FFFF, and
    // F4 90 80 80 to 0x110000, the next code point. F0 8F BF BF would decode to 0xFFFF, which fits
    // in three bytes and so may not be written in four.
    const Case cases[] = {
        { "overlong two-byte form of '2'", "\xC1\xB2", false },
        { "overlong three-byte form of NUL", "\xE0\x80\x80", false },
        { "overlong four-byte form", "\xF0\x8F\xBF\xBF", false },
        { "surrogate half U+D800", "\xED\xA0\x80", false },
        { "past U+10FFFF", "\xF4\x90\x80\x80", false },
        { "lead byte F5", "\xF5\x80\x80\x80", false },
        { "two-byte e acute", "\xC3\xA9", true },
        { "largest three-byte U+FFFD", "\xEF\xBF\xBD", true },
        { "four-byte U+1F3B9", "\xF0\x9F\x8E\xB9", true },
        { "largest code point U+10FFFF", "\xF4\x8F\xBF\xBF", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The sequence sits in the text of a child the synth does not know, which is kept
        // and saved again, beside a value that shows whether the block was taken.
        const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS><NOTE text=\"" + c.bytes
                                + "\"/><PARAM id=\"wave2\" value=\"4.0\"/></PARAMETERS>";
        // Wraps the raw bytes, because wrapXml would first pass them through a juce::String, which
        // is meant for valid text.
        const auto block = wrapBytes (xml);

        TarnovelleAudioProcessor p;
        const auto before = allValues (p);
        p.setStateInformation (block.getData(), (int) block.getSize());
        if (! c.accepted)
        {
            EXPECT_EQ (allValues (p), before);
            continue;
        }

        EXPECT_EQ (valueOf (p, "wave2"), 4.0f);
        const auto saved = saveState (p);
        TarnovelleAudioProcessor reloaded;
        reloaded.setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_EQ (allValues (reloaded), allValues (p));
        // Read from the second processor, so the text has been through a load, a save and another
        // load. If the child were lost, this would give an empty string and the comparison would
        // fail.
        const auto kept = reloaded.parameters.copyState().getChildWithName ("NOTE").getProperty ("text").toString();
        EXPECT_EQ (kept, juce::String::fromUTF8 (c.bytes.data(), (int) c.bytes.size())) << xmlTextOf (saved);
    }
}

// Values whose exponent has more digits than an int holds load as the number they write
// (past every float: the range's end, or zero), and the same ones with a short exponent
// give the same values. (Found by the state fuzzer: the framework's reader overflowed.)
TEST (StateBlock, ValuesWithHugeExponentsLoadAsTheNumbersTheyWrite)
{
    struct Case
    {
        const char* id;
        const char* hugeExponent;
        // The same number, or one equally far out of range, with an exponent that fits an int.
        const char* sameNumber;
        float expected;
    };
    // Many digits don't always mean a huge number: the last exponent is just 1 behind its zeros,
    // so the value is 25, held at the release maximum of 8. Huge positive exponents end at the
    // maximum or, with a minus sign in front, at the minimum; a huge negative exponent gives 0.
    const Case cases[] = {
        { "master", "0.65e2786003337", "0.65e400", 1.0f },
        { "cutoff", "-3e99999999999999", "-3e400", 40.0f },
        { "detune", "7e-0000000000000000000123456789012", "7e-400", 0.0f },
        { "release", "  +2.5E+000000000000000000000000000000001", "2.5e1", 8.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        TarnovelleAudioProcessor huge, plain;
        const auto hugeBlock = wrapXml (juce::String ("<PARAMETERS><PARAM id=\"") + c.id + "\" value=\""
                                        + c.hugeExponent + "\"/></PARAMETERS>");
        const auto plainBlock = wrapXml (juce::String ("<PARAMETERS><PARAM id=\"") + c.id + "\" value=\"" + c.sameNumber
                                         + "\"/></PARAMETERS>");
        huge.setStateInformation (hugeBlock.getData(), (int) hugeBlock.getSize());
        plain.setStateInformation (plainBlock.getData(), (int) plainBlock.getSize());
        EXPECT_EQ (valueOf (huge, c.id), c.expected);
        // Compares all the values, so a bad exponent that disturbed some other parameter would
        // show too.
        EXPECT_EQ (allValues (huge), allValues (plain));
    }
}

// A processing instruction inside the parameters, followed by text, is well-formed XML
// that the framework's parser would read for ever: such a block is refused at once and
// changes nothing. One in the prolog is fine. (Found by the state fuzzer as a hang.)
TEST (StateBlock, InstructionsInsideTheTreeAreRefusedNotParsedForEver)
{
    struct Case
    {
        const char* name;
        const char* xml;
        bool accepted;
    };
    // In the accepted case the "<?no?>" stands inside a comment, where it is plain text and must
    // not count as an instruction.
    const Case cases[] = {
        { "instruction then text", "<PARAMETERS><?x?>y<PARAM id=\"cutoff\" value=\"1000\"/></PARAMETERS>", false },
        { "instruction in a child", "<PARAMETERS><PARAM id=\"cutoff\" value=\"1000\"><?pi data?> </PARAM></PARAMETERS>",
          false },
        { "instruction and comment in the prolog",
          "<?xml version=\"1.0\"?><!-- <?no?> --><?pi?> <PARAMETERS><PARAM id=\"cutoff\" value=\"1000\"/></PARAMETERS>",
          true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TarnovelleAudioProcessor p;
        const auto block = wrapXml (c.xml);
        p.setStateInformation (block.getData(), (int) block.getSize());
        // A refused block leaves the new processor at its default of 4500. A parser that got stuck
        // would show as a test that never ends, not as a failed comparison here.
        EXPECT_EQ (valueOf (p, "cutoff"), c.accepted ? 1000.0f : 4500.0f);
    }
}

// The state contract (tests/data/state-cases.tsv), which the web page's reader runs too:
// every case loads over the known state as the table says, to the bit.
namespace
{
    // The values that differ from the known state, written as the table writes them.
    std::string differences (const std::vector<float>& before, const std::vector<float>& after)
    {
        // Both lists must be in the order of the parameter table, because the position of a value
        // picks its ID, and the first must be at least as long as the second.
        std::string text;
        // Comparing bytes tells 0 from -0, which == treats as equal.
        for (size_t i = 0; i < after.size(); ++i)
            if (std::memcmp (&before[i], &after[i], sizeof (float)) != 0)
                text += (text.empty() ? "" : " ") + std::string (tarnovelle::parameterTable[i].id) + "="
                        + juce::String (after[i], 9).trimCharactersAtEnd ("0").trimCharactersAtEnd (".").toStdString();
        return text.empty() ? "unchanged" : text;
    }

    // Takes the values by copy, so the caller's list can serve as the starting point for every
    // case.
    std::vector<float> withChanges (std::vector<float> values, const testsupport::StateCase& c)
    {
        for (const auto& [id, value] : c.values)
        {
            const auto* info = tarnovelle::findParameterInfo (id.c_str());
            // An unknown ID is a mistake in the table. Throwing makes the test fail with the name
            // of the case, where skipping the entry would quietly weaken it.
            if (info == nullptr)
                throw std::runtime_error (c.name + ": no parameter " + id);
            // The info found is an element of the parameter table, so its distance from the first
            // element is the parameter's position in the list of values.
            values[(size_t) (info - tarnovelle::parameterTable.data())] = value;
        }
        return values;
    }

    // The size is passed explicitly, so zero bytes inside the string are loaded like the rest.
    void load (TarnovelleAudioProcessor& p, const std::string& bytes)
    {
        p.setStateInformation (bytes.data(), (int) bytes.size());
    }
} // namespace

TEST (StateContract, EveryCaseLoadsAsTheTableSays)
{
    const auto cases = testsupport::readStateCases (TARNOVELLE_TEST_DATA_DIR "/state-cases.tsv",
                                                    TARNOVELLE_TEST_DATA_DIR "/../fuzz/corpus/state");
    // The first case is the known state that all the others load over, so its place in the table
    // matters and the list can't be empty.
    const auto& known = cases.front();
    TarnovelleAudioProcessor fresh;
    const auto defaults = allValues (fresh);
    load (fresh, known.bytes);
    // The known state is checked against the defaults first. It stops the test on failure, since
    // every later expectation builds on these values.
    ASSERT_EQ (allValues (fresh), withChanges (defaults, known))
        << "got: " << differences (defaults, allValues (fresh));
    const auto knownValues = allValues (fresh);

    for (size_t n = 1; n < cases.size(); ++n)
    {
        const auto& c = cases[n];
        SCOPED_TRACE (c.name);
        TarnovelleAudioProcessor p;
        load (p, known.bytes);
        // Asked separately because the values alone can't tell a refused block from an accepted
        // one that changes nothing.
        const auto accepted = TarnovelleAudioProcessor::readStateBlock (c.bytes.data(), (int) c.bytes.size()).isValid();
        EXPECT_EQ (accepted, ! c.refused);
        load (p, c.bytes);
        // Starts from the known values and applies just the changes the case lists, so a parameter
        // it leaves out must keep its known value.
        EXPECT_EQ (allValues (p), withChanges (knownValues, c)) << "got: " << differences (knownValues, allValues (p));
    }
}

// The one reader, as the renderer, the Python module and the web page call it: every case
// gives the same values as the processor's own loading.
TEST (StateContract, TheStateBlockReaderGivesEveryCasesValues)
{
    namespace stateblock = tarnovelle::stateblock;
    const auto cases = testsupport::readStateCases (TARNOVELLE_TEST_DATA_DIR "/state-cases.tsv",
                                                    TARNOVELLE_TEST_DATA_DIR "/../fuzz/corpus/state");
    const auto asVector = [] (const stateblock::Values& v) { return std::vector<float> (v.begin(), v.end()); };
    const auto load = [] (const std::string& bytes, const stateblock::Values& over)
    {
        const auto tree = stateblock::read (bytes.data(), (int) bytes.size());
        return tree != nullptr ? stateblock::valuesAfterLoading (*tree, over) : over;
    };

    TarnovelleAudioProcessor fresh;
    ASSERT_EQ (asVector (stateblock::heldDefaults()), allValues (fresh));
    const auto known = load (cases.front().bytes, stateblock::heldDefaults());
    ASSERT_EQ (asVector (known), withChanges (allValues (fresh), cases.front()));

    for (size_t n = 1; n < cases.size(); ++n)
    {
        const auto& c = cases[n];
        SCOPED_TRACE (c.name);
        EXPECT_EQ (stateblock::read (c.bytes.data(), (int) c.bytes.size()) == nullptr, c.refused);
        const auto after = asVector (load (c.bytes, known));
        EXPECT_EQ (after, withChanges (asVector (known), c)) << "got: " << differences (asVector (known), after);
    }
}

// The block the Python module writes for a set of values is the one a processor with those
// values saves, byte for byte.
TEST (StateBlock, WrittenFromValuesAsAProcessorSavesThem)
{
    namespace stateblock = tarnovelle::stateblock;
    std::vector<stateblock::Values> sets { {} };
    for (size_t i = 0; i < tarnovelle::numParameters; ++i)
        sets[0][i] = tarnovelle::parameterTable[i].defaultValue;
    for (const auto& sound : tarnovelle::factoryLibrary())
        sets.push_back (sound.values);
    auto& odd = sets.emplace_back();
    for (size_t i = 0; i < tarnovelle::numParameters; ++i) // off the grid and at the ends
    {
        const auto& info = tarnovelle::parameterTable[i];
        odd[i] = i % 3 == 0   ? info.minimum
                 : i % 3 == 1 ? info.maximum
                              : info.minimum + 0.3337f * (info.maximum - info.minimum);
    }

    for (const auto& values : sets)
    {
        TarnovelleAudioProcessor p;
        tarnovelle::applyValues (p.parameters, values);
        const auto expected = saveState (p);
        const auto written = stateblock::write (*stateblock::treeOf (values));
        EXPECT_EQ (xmlTextOf (written), xmlTextOf (expected));
        EXPECT_TRUE (written == expected);
    }
}

// The playing settings ride in the state only when one differs from its default.
TEST (PlayingState, SavedWhenSetLoadedAloneAndBadValuesRefusedOneByOne)
{
    using tarnovelle::PlayingSettings;
    TarnovelleAudioProcessor fresh;
    const auto plainBytes = saveState (fresh);
    EXPECT_EQ (xmlTextOf (plainBytes).find ("PLAYING"), std::string::npos);

    PlayingSettings playing;
    playing.velocityToLevel = 0.75f;
    playing.sustainPedal = true;
    playing.voiceMode = PlayingSettings::VoiceMode::legato;
    playing.glideSeconds = 0.2f;
    playing.bendUp = 12.0f;
    playing.lfoSync = 11; // 1/8 dotted
    playing.syncTempo = 140.0f;
    playing.cleanOscillators = true;
    TarnovelleAudioProcessor source;
    source.setPlayingSettings (playing);
    const auto block = saveState (source);
    const auto text = xmlTextOf (block);
    EXPECT_NE (text.find ("<PLAYING velocityToLevel=\"0.75\" glideSeconds=\"0.2"), std::string::npos) << text;
    EXPECT_NE (text.find ("bendUp=\"12.0\" syncTempo=\"140.0\" sustainPedal=\"on\" lfoSync=\"1/8d\" "
                          "cleanOscillators=\"on\" voiceMode=\"legato\"/>"),
               std::string::npos)
        << text;
    EXPECT_EQ (text.find ("bendDown"), std::string::npos) << text; // defaults are not written

    TarnovelleAudioProcessor target;
    target.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_TRUE (target.getPlayingSettings() == playing);
    EXPECT_EQ (allValues (target), allValues (source));
    // Back to the defaults, the state is the plain one again, byte for byte.
    target.setPlayingSettings ({});
    TarnovelleAudioProcessor plain;
    plain.setStateInformation (block.getData(), (int) block.getSize());
    plain.setPlayingSettings ({});
    EXPECT_TRUE (saveState (plain) == plainBytes);

    // A state that names no setting leaves them; one with bad values takes the good ones.
    target.setPlayingSettings (playing);
    target.setStateInformation (plainBytes.getData(), (int) plainBytes.getSize());
    EXPECT_TRUE (target.getPlayingSettings() == playing);
    const auto bad = testsupport::stateBlockAround (
        "<PARAMETERS><PARAM id=\"cutoff\" value=\"1000\"/><PLAYING velocityToLevel=\"2\" bendDown=\"nan\" "
        "glideSeconds=\"0.5x\" voiceMode=\"chords\" sustainPedal=\"yes\" bendUp=\"24\" glideMode=\"overlapping\" "
        "arpeggio=\"up\"/>"
        "</PARAMETERS>");
    juce::StringArray refused;
    const auto xml = tarnovelle::stateblock::read (bad.data(), (int) bad.size());
    ASSERT_NE (xml, nullptr);
    const auto loaded = tarnovelle::stateblock::playingAfterLoading (*xml, playing, &refused);
    EXPECT_EQ (refused.joinIntoString (" "), "velocityToLevel bendDown glideSeconds voiceMode sustainPedal arpeggio");
    auto expected = playing;
    expected.bendUp = 24.0f;
    expected.glideMode = PlayingSettings::GlideMode::overlapping;
    EXPECT_TRUE (loaded == expected);
    target.setStateInformation (bad.data(), (int) bad.size());
    EXPECT_TRUE (target.getPlayingSettings() == expected);
    EXPECT_EQ (valueOf (target, "cutoff"), 1000.0f);
}
