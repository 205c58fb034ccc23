// Scala tunings: the pitches the files say, measured from the engine's sound; bad files
// refused with their line; the tuning kept in the state.
#include "TestHelpers.h"
#include "engine/SynthEngine.h"
#include "processor/ScalaFiles.h"
#include "processor/StateBlock.h"
#include "../engine/EngineTestHelpers.h"

#include <cmath>

using namespace testhelpers;

namespace
{
    constexpr double rate = 48000.0;

    juce::String fileText (const char* name)
    {
        return juce::File (TARNOVELLE_TEST_DATA_DIR "/scala").getChildFile (name).loadFileAsString();
    }

    tarnovelle::Tuning tuningOf (const char* scl, const char* kbm = nullptr)
    {
        const auto scale = tarnovelle::scala::readScale (fileText (scl));
        EXPECT_TRUE (scale.value.has_value()) << scale.error;
        tarnovelle::scala::Mapping mapping;
        if (kbm != nullptr)
        {
            const auto read = tarnovelle::scala::readMapping (fileText (kbm));
            EXPECT_TRUE (read.value.has_value()) << read.error;
            mapping = *read.value;
        }
        const auto tuning = tarnovelle::scala::tuningOf (*scale.value, mapping);
        EXPECT_TRUE (tuning.value.has_value()) << tuning.error;
        return *tuning.value;
    }

    // The pitch of a key through the engine, a plain sine, measured from its zero crossings;
    // 0 when the key plays nothing.
    double measuredPitch (const tarnovelle::Tuning& tuning, int key)
    {
        tarnovelle::SynthEngine engine;
        engine.prepare (rate);
        engine.tuning = tuning;
        const auto s = enginetest::pureSineSnapshot();
        engine.handleMidiMessage (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100));
        std::vector<float> out ((size_t) rate);
        engine.renderVoices (out.data(), (int) out.size(), engine.makeVoiceRenderParams (s));
        return testsupport::zeroCrossingFrequency (out, rate, (size_t) (0.05 * rate));
    }

    double cents (double frequency, double expected) { return 1200.0 * std::log2 (frequency / expected); }
} // namespace

TEST (Tuning, NineteenEqualStepsByMeasuredPitch)
{
    // Degree 0 on middle C at 261.6256 Hz (A4 = 440 Hz in twelve steps), 19 steps an octave.
    const auto tuning = tuningOf ("19-equal.scl");
    const double c4 = 440.0 * std::pow (2.0, -9.0 / 12.0);
    for (int key : { 41, 60, 61, 69, 79, 90 })
    {
        SCOPED_TRACE (key);
        EXPECT_NEAR (cents (measuredPitch (tuning, key), c4 * std::pow (2.0, (key - 60) / 19.0)), 0.0, 0.1);
    }
}

TEST (Tuning, AJustScaleOnTheWhiteKeysWithTheBlackKeysSilent)
{
    const auto tuning = tuningOf ("just-major.scl", "white-keys.kbm");
    const std::pair<int, double> whiteKeys[] = {
        { 60, 1.0 },       { 62, 9.0 / 8.0 },  { 64, 5.0 / 4.0 }, { 65, 4.0 / 3.0 }, { 67, 3.0 / 2.0 },
        { 69, 5.0 / 3.0 }, { 71, 15.0 / 8.0 }, { 72, 2.0 },       { 57, 5.0 / 6.0 }, { 48, 0.5 },
    };
    for (const auto& [key, ratio] : whiteKeys)
    {
        SCOPED_TRACE (key);
        EXPECT_NEAR (cents (measuredPitch (tuning, key), 261.6256 * ratio), 0.0, 0.1);
    }
    for (int key : { 61, 63, 66, 68, 70 })
        EXPECT_EQ (measuredPitch (tuning, key), 0.0) << key;
}

TEST (Tuning, BadFilesAreRefusedWithTheirLine)
{
    struct Case
    {
        const char* what;
        const char* scale;
        const char* error; // the start of the refusal
    };
    const std::string longLine (1001, '1');
    const Case cases[] = {
        { "no degree count", "! x\nA scale\n",
          "a scale needs a description line and a line with its number of degrees" },
        { "a degree count that is no number", "A scale\nseven\n1/1\n", "line 2: the number of degrees 'seven'" },
        { "fewer lines than declared", "A scale\n3\n9/8\n2/1\n", "line 4: the scale says 3 degrees but lists 2" },
        { "a ratio with a zero", "A scale\n2\n0/1\n2/1\n", "line 3: the ratio '0/1' has a zero" },
        { "a ratio over zero", "A scale\n2\n3/0\n2/1\n", "line 3: the ratio '3/0' has a zero" },
        { "a negative period in cents", "A scale\n2\n100.0\n-1200.0\n",
          "line 4: the period (the last degree) must be above" },
        { "cents that are no number", "A scale\n1\n12.0.0\n", "line 3: '12.0.0' is no number of cents" },
        { "a word for a pitch", "A scale\n1\noctave\n", "line 3: 'octave' is no ratio" },
        { "a line too long", nullptr, "line 3 is longer than 1000 characters" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto text = c.scale != nullptr ? juce::String (c.scale) : "A scale\n1\n" + juce::String (longLine) + "\n";
        const auto read = tarnovelle::scala::readScale (text);
        EXPECT_FALSE (read.value.has_value());
        EXPECT_TRUE (read.error.startsWith (c.error)) << read.error;
    }

    // A binary file is no text.
    const char bytes[] = { 'A', 0, 1, 2, '\n' };
    EXPECT_FALSE (tarnovelle::scala::textOf (juce::MemoryBlock (bytes, sizeof bytes)).value.has_value());
    // A mapping whose reference key is unmapped makes no tuning.
    const auto scale = tarnovelle::scala::readScale (fileText ("just-major.scl"));
    auto mapping = *tarnovelle::scala::readMapping (fileText ("white-keys.kbm")).value;
    mapping.referenceNote = 61;
    EXPECT_EQ (tarnovelle::scala::tuningOf (*scale.value, mapping).error, "the reference note 61 is unmapped");
}

TEST (Tuning, KeptInTheStateAndABadOneLeavesTheTuningThere)
{
    TarnovelleAudioProcessor source;
    juce::String error;
    const tarnovelle::stateblock::TuningTexts texts { fileText ("just-major.scl"), fileText ("white-keys.kbm") };
    ASSERT_TRUE (source.setTuning (texts, error)) << error;
    const auto block = saveState (source);

    TarnovelleAudioProcessor target;
    target.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_TRUE (target.getTuningTexts() == texts);

    // A bad scale is refused with its line, and the tuning stays.
    EXPECT_FALSE (target.setTuning ({ "A scale\n2\n0/1\n2/1\n", {} }, error));
    EXPECT_EQ (error, "the scale: line 3: the ratio '0/1' has a zero in it");
    EXPECT_TRUE (target.getTuningTexts() == texts);

    // Back to equal temperament, the state is the plain one again.
    ASSERT_TRUE (target.setTuning ({}, error));
    TarnovelleAudioProcessor fresh;
    target.setStateInformation (saveState (fresh).getData(), (int) saveState (fresh).getSize());
    EXPECT_TRUE (saveState (target) == saveState (fresh));
}
