// The VST3 preset file (.vstpreset) of the synth: its one writer and reader, for the
// presets the build ships and the tests that hand states to the VST3 edition.
//   the header ("VST3", version 1, the component's class ID, where the chunk list is),
//   the component's state, and a list of one chunk, "Comp", where that state lies.
#pragma once

#include <juce_core/juce_core.h>

namespace tarnovelle::vst3preset
{
    // The VST3 component's class ID, as JUCE's VST3 wrapper declares it from the
    // manufacturer and plug-in codes (Orvn, Trnv), in the preset file's text form.
    inline constexpr const char* componentClassId = "ABCDEF019182FAEB4F72766E54726E76";

    inline juce::MemoryBlock write (const juce::MemoryBlock& state)
    {
        juce::MemoryOutputStream out;
        constexpr juce::int64 headerSize = 4 + 4 + 32 + 8;
        out.write ("VST3", 4);
        out.writeInt (1);
        out.write (componentClassId, 32);
        out.writeInt64 (headerSize + (juce::int64) state.getSize());
        out.write (state.getData(), state.getSize());
        out.write ("List", 4);
        out.writeInt (1);
        out.write ("Comp", 4);
        out.writeInt64 (headerSize);
        out.writeInt64 ((juce::int64) state.getSize());
        return out.getMemoryBlock();
    }

    // The component's state in a preset file, or nothing when it has none that fits.
    inline juce::MemoryBlock componentState (const juce::MemoryBlock& preset)
    {
        juce::MemoryInputStream in (preset, false);
        char magic[4] {};
        if (in.read (magic, 4) != 4 || std::memcmp (magic, "VST3", 4) != 0)
            return {};
        in.readInt();
        in.skipNextBytes (32);
        const auto listAt = in.readInt64();
        if (listAt < 0 || listAt > in.getTotalLength() || ! in.setPosition (listAt) || in.read (magic, 4) != 4
            || std::memcmp (magic, "List", 4) != 0)
            return {};
        for (int i = 0, count = in.readInt(); i < count && ! in.isExhausted(); ++i)
        {
            char id[4] {};
            in.read (id, 4);
            const auto offset = in.readInt64(), size = in.readInt64();
            if (std::memcmp (id, "Comp", 4) == 0 && offset >= 0 && size >= 0 && offset + size <= in.getTotalLength())
                return { static_cast<const char*> (preset.getData()) + offset, (size_t) size };
        }
        return {};
    }
} // namespace tarnovelle::vst3preset
