// The factory library as it ships: every state file loads to its sound's 24 values, sits
// at the library's level on a phrase of its category, and differs from every other sound.
#include "../../tools/presets/LibraryMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
    using namespace tarnovelle;

    juce::File stateFile (const LibrarySound& sound)
    {
        return juce::File (TARNOVELLE_LIBRARY_DIR)
            .getChildFile ("presets")
            .getChildFile (sound.category)
            .getChildFile (sound.name + ".state");
    }
} // namespace

// Peaks between -6 and -1 dBFS, never at the output's limit, and RMS within 3 dB of the
// library's median: what a sound designer delivers, so that no sound is twice as loud as
// the one before it in the menu.
TEST (FactoryLibrary, EveryFileLoadsAndSitsAtTheLibrarysLevel)
{
    const auto& sounds = factoryLibrary();
    ASSERT_GE (sounds.size(), 48u);
    EXPECT_EQ (libraryCategories (sounds),
               juce::StringArray (
                   { "Bass", "Lead", "Pad", "Keys", "Pluck", "Brass and Strings", "Effects and Noise", "Sequence" }));

    std::vector<double> rms;
    for (const auto& sound : sounds)
    {
        SCOPED_TRACE (sound.name);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (stateFile (sound).loadFileAsData (bytes));
        ASSERT_TRUE (TarnovelleAudioProcessor::readStateBlock (bytes.getData(), (int) bytes.getSize()).isValid());

        TarnovelleAudioProcessor processor;
        processor.setStateInformation (bytes.getData(), (int) bytes.getSize());
        for (size_t i = 0; i < numParameters; ++i)
        {
            const auto& info = parameterTable[i];
            const auto value = processor.parameters.getRawParameterValue (info.id)->load();
            EXPECT_GE (value, info.minimum) << info.id;
            EXPECT_LE (value, info.maximum) << info.id;
            EXPECT_NEAR (value, sound.values[i], info.step * 0.5f) << info.id;
        }

        const auto m = library::measure (processor, sound.category);
        EXPECT_LE (m.peakDb, -1.0);
        EXPECT_GE (m.peakDb, -6.0);
        EXPECT_FALSE (m.reachesClamp);
        rms.push_back (m.rmsDb);
    }

    auto sorted = rms;
    std::sort (sorted.begin(), sorted.end());
    const auto median = sorted[sorted.size() / 2];
    for (size_t i = 0; i < sounds.size(); ++i)
        EXPECT_NEAR (rms[i], median, 3.0) << sounds[i].name;
}

// Over the 24 values, each on its range, the nearest two sounds are at least 0.07 apart
// (two sounds differing only in a waveform and a filter setting are about 0.1 apart).
TEST (FactoryLibrary, NoTwoSoundsAreAlike)
{
    const auto& sounds = factoryLibrary();
    for (size_t a = 0; a < sounds.size(); ++a)
        for (size_t b = a + 1; b < sounds.size(); ++b)
            EXPECT_GT (library::distance (sounds[a], sounds[b]), 0.07) << sounds[a].name << " and " << sounds[b].name;
}

TEST (FactoryLibrary, ADamagedTableIsRefusedWhole)
{
    const auto line = [] (const char* changes) { return juce::String ("Bass\tOne\tA sound\t") + changes + "\n"; };
    const std::pair<juce::String, const char*> cases[] = {
        { line ("cutoff=600"), nullptr },
        { line ("cutof=600"), "unknown parameter" },
        { line ("cutoff=20"), "outside" },
        { line ("cutoff=6e2"), "outside" },
        { line ("cutoff="), "outside" },
        { line ("cutoff=600") + line ("res=0.2"), "used twice" },
        { "Bass\tOne\tcutoff=600\n", "tab-separated" },
        { "\tOne\tA sound\tcutoff=600\n", "category and a name" },
    };
    for (const auto& [text, error] : cases)
    {
        SCOPED_TRACE (text);
        const auto table = parseLibrary (text);
        if (error == nullptr)
        {
            EXPECT_EQ (table.error, "");
            ASSERT_EQ (table.sounds.size(), 1u);
            EXPECT_EQ (table.sounds[0].values[8], 600.0f);
        }
        else
        {
            EXPECT_TRUE (table.error.contains (error)) << table.error;
            EXPECT_TRUE (table.sounds.empty());
        }
    }
}
