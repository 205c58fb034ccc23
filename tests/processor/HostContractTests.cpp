// What hosts and the standalone shell see: name, buses, MIDI, tail, programs, and the
// 24 parameters with their ranges, steps, defaults and text.
#include "TestHelpers.h"
#include "../support/PublishedParameters.h"

#include <cmath>

using namespace testhelpers;

TEST (HostContract, AnswersTheShell)
{
    TarnovelleAudioProcessor p;
    EXPECT_EQ (p.getName(), "Tarnovelle MK");
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 2.0);
    EXPECT_TRUE (p.hasEditor());
    // No input bus and MIDI accepted: the plug-in presents itself as an instrument, not as an
    // effect.
    EXPECT_EQ (p.getBusCount (true), 0);
    EXPECT_EQ (p.getTotalNumInputChannels(), 0);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());
}

TEST (HostContract, OneUnnamedProgramThatChangesNothing)
{
    TarnovelleAudioProcessor p;
    // A value away from the default, so a program call that reset the parameters would show up in
    // the comparison at the end.
    setParameter (p, tarnovelle::ParamID::cutoff, 1234.0f);
    const auto before = allValues (p);

    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    // Apart from 0, these indices lie outside the single program. They must be tolerated and leave
    // the current program at 0.
    for (int index : { 0, 1, -1, 99 })
    {
        EXPECT_TRUE (p.getProgramName (index).isEmpty());
        p.setCurrentProgram (index);
        p.changeProgramName (index, "renamed");
    }
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_TRUE (p.getProgramName (0).isEmpty());
    EXPECT_EQ (allValues (p), before);
}

// The decision rests on the channel set and not on the number of channels: two discrete channels
// are refused although stereo has two as well.
TEST (HostContract, AcceptsStereoAndMonoOutputsOnly)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        const char* name;
        std::vector<Set> outputs;
        bool accepted;
    };
    const Case cases[] = {
        { "stereo", { Set::stereo() }, true },
        { "mono", { Set::mono() }, true },
        { "no output bus", {}, false },
        { "disabled output", { Set::disabled() }, false },
        { "LCR", { Set::createLCR() }, false },
        { "quadraphonic", { Set::quadraphonic() }, false },
        { "two discrete channels", { Set::discreteChannels (2) }, false },
        { "5.1", { Set::create5point1() }, false },
    };

    TarnovelleAudioProcessor p;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::AudioProcessor::BusesLayout layout;
        // An empty list adds nothing, which leaves a layout without an output bus, unlike the
        // disabled row, where the bus exists but has no channels.
        for (const auto& set : c.outputs)
            layout.outputBuses.add (set);
        EXPECT_EQ (p.isBusesLayoutSupported (layout), c.accepted);
    }
}

//==============================================================================
TEST (ParameterSet, TwentyFourParametersAsPublished)
{
    const auto published =
        testsupport::readPublishedParameters (TARNOVELLE_TEST_DATA_DIR "/published-parameters-1.0.0.tsv");
    TarnovelleAudioProcessor p;
    const auto& params = p.getParameters();
    ASSERT_EQ (params.size(), 24);

    // Row i of the table is compared with parameter i, so the order of the parameters is part of
    // what is checked, not just their contents.
    for (int i = 0; i < 24; ++i)
    {
        const auto& e = published[(size_t) i];
        SCOPED_TRACE (e.id);
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (param, nullptr);

        EXPECT_EQ (param->getParameterID(), juce::String (e.id));
        EXPECT_EQ (param->getName (100), juce::String (e.name));
        EXPECT_EQ (param->getVersionHint(), 1);
        EXPECT_TRUE (param->isAutomatable());
        EXPECT_FALSE (param->isMetaParameter());
        EXPECT_TRUE (param->getLabel().isEmpty());

        const auto& range = param->getNormalisableRange();
        // The range limits and the step are compared exactly, while the default further down is
        // allowed a small float error.
        EXPECT_EQ (range.start, e.minimum);
        EXPECT_EQ (range.end, e.maximum);
        EXPECT_EQ (range.interval, e.step);
        EXPECT_EQ (range.skew, 1.0f);

        // The tree holds the default as mapped through the range: on the grid, within a
        // few float steps of the decimal.
        EXPECT_NEAR (valueOf (p, e.id.c_str()), e.defaultValue, 1e-6f * std::max (1.0f, std::abs (e.defaultValue)));
        EXPECT_EQ (param->getCurrentValueAsText(), juce::String (e.defaultText));
    }

    for (auto* id : { "wave1", "wave2" })
    {
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p.parameters.getParameter (id));
        ASSERT_NE (choice, nullptr);
        // The value of a choice is its index, so Sine is 0 and Pulse is 4. Reordering the names
        // would give stored values another waveform.
        EXPECT_EQ (choice->choices, juce::StringArray ({ "Sine", "Square", "Saw", "Triangle", "Pulse" }));
    }
}

TEST (ParameterSet, NormalisedValuesMapLinearlyOntoTheGrid)
{
    struct Case
    {
        const char* id;
        float normalised;
        float expected;
    };
    // The choice rows show the rounding: 0.4 of the way from 0 to 4 is 1.6 and becomes 2, while
    // 0.3 is 1.2 and becomes 1.
    const Case cases[] = {
        { "cutoff", 0.5f, 9020.0f }, // 40 + 17960 * 0.5
        { "cutoff", 0.0f, 40.0f },        { "cutoff", 1.0f, 18000.0f },
        { "cutoff", 0.123456f, 2257.0f },                         // 40 + 2217.25... snapped to whole hertz
        { "res", 1.0f, 0.95f },           { "res", 1.5f, 0.95f }, // host values beyond 1 are held at the maximum
        { "delay", 1.0f, 0.8f },          { "feedback", 1.0f, 0.8f },
        { "attack", 0.0f, 0.001f },       { "decay", 0.0f, 0.005f },
        { "release", 0.0f, 0.005f },      { "wave1", 1.0f, 4.0f },
        { "wave1", 0.4f, 2.0f },          { "wave1", 0.3f, 1.0f },
        { "wave1", 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + " at " + std::to_string (c.normalised));
        // A new processor for each row keeps a value set by one case from passing the next one.
        TarnovelleAudioProcessor p;
        parameter (p, c.id).setValueNotifyingHost (c.normalised);
        EXPECT_FLOAT_EQ (valueOf (p, c.id), c.expected);
    }
}

TEST (ParameterSet, DetuneMovesInHundredths)
{
    TarnovelleAudioProcessor p;
    setParameter (p, "detune", 3.14159f);
    EXPECT_EQ (parameter (p, "detune").getCurrentValueAsText(), "3.14");
    // The tolerance is far smaller than the step of 0.01. An unsnapped 3.14159 would be off by
    // about 0.0016 and fail, although its text could still read 3.14.
    EXPECT_NEAR (valueOf (p, "detune"), 3.14f, 1e-5f);
}
