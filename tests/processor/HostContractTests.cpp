// What hosts and the standalone shell see: name, buses, MIDI, tail, programs, and the
// 24 parameters with their ranges, steps, defaults and text.
#include "TestHelpers.h"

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
    setParameter (p, tarnovelle::ParamID::cutoff, 1234.0f);
    const auto before = allValues (p);

    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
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

TEST (HostContract, AcceptsStereoAndMonoOutputsOnly)
{
    using Set = juce::AudioChannelSet;
    struct Case { const char* name; std::vector<Set> outputs; bool accepted; };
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
        for (const auto& set : c.outputs)
            layout.outputBuses.add (set);
        EXPECT_EQ (p.isBusesLayoutSupported (layout), c.accepted);
    }
}

//==============================================================================
namespace
{
    struct ExpectedParameter
    {
        const char* id;
        const char* name;
        float minimum, maximum, step, defaultValue;
        const char* defaultText;
    };

    // The parameter set as published to hosts, index 0..23.
    const ExpectedParameter expectedParameters[] = {
        { "wave1", "OSC 1 Wave", 0, 4, 1, 2, "Saw" },
        { "wave2", "OSC 2 Wave", 0, 4, 1, 2, "Saw" },
        { "osc1", "OSC 1 Level", 0, 1, 0.001f, 0.75f, "0.750" },
        { "osc2", "OSC 2 Level", 0, 1, 0.001f, 0.35f, "0.350" },
        { "mix", "OSC Mix", 0, 1, 0.001f, 0.35f, "0.350" },
        { "detune", "OSC 2 Detune (semitones)", -12, 12, 0.01f, 0.07f, "0.07" },
        { "noise", "Noise Level", 0, 1, 0.001f, 0, "0.000" },
        { "sub", "Sub Oscillator", 0, 1, 0.001f, 0, "0.000" },
        { "cutoff", "Filter Cutoff Hz", 40, 18000, 1, 4500, "4500" },
        { "res", "Filter Resonance", 0, 0.95f, 0.001f, 0.18f, "0.180" },
        { "filterenv", "Filter Envelope Amount", -1, 1, 0.001f, 0.25f, "0.250" },
        { "attack", "Amp Attack s", 0.001f, 5, 0.001f, 0.01f, "0.010" },
        { "decay", "Amp Decay s", 0.005f, 5, 0.001f, 0.28f, "0.280" },
        { "sustain", "Amp Sustain", 0, 1, 0.001f, 0.72f, "0.720" },
        { "release", "Amp Release s", 0.005f, 8, 0.001f, 0.38f, "0.380" },
        { "lforate", "LFO Rate Hz", 0.05f, 15, 0.001f, 3.2f, "3.200" },
        { "lfopitch", "LFO Pitch Depth (semitones)", 0, 2, 0.001f, 0, "0.000" },
        { "lfofilter", "LFO Filter Depth", 0, 1, 0.001f, 0, "0.000" },
        { "drive", "Drive", 0, 1, 0.001f, 0.12f, "0.120" },
        { "chorus", "Chorus Mix", 0, 1, 0.001f, 0.12f, "0.120" },
        { "delay", "Delay Mix", 0, 0.8f, 0.001f, 0.14f, "0.140" },
        { "delaytime", "Delay Time s", 0.08f, 0.9f, 0.001f, 0.34f, "0.340" },
        { "feedback", "Delay Feedback", 0, 0.8f, 0.001f, 0.32f, "0.320" },
        { "master", "Master Volume", 0, 1, 0.001f, 0.65f, "0.650" },
    };
} // namespace

TEST (ParameterSet, TwentyFourParametersAsPublished)
{
    TarnovelleAudioProcessor p;
    const auto& params = p.getParameters();
    ASSERT_EQ (params.size(), 24);

    for (int i = 0; i < 24; ++i)
    {
        const auto& e = expectedParameters[i];
        SCOPED_TRACE (e.id);
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (param, nullptr);

        EXPECT_EQ (param->getParameterID(), e.id);
        EXPECT_EQ (param->getName (100), e.name);
        EXPECT_EQ (param->getVersionHint(), 1);
        EXPECT_TRUE (param->isAutomatable());
        EXPECT_FALSE (param->isMetaParameter());
        EXPECT_TRUE (param->getLabel().isEmpty());

        const auto& range = param->getNormalisableRange();
        EXPECT_EQ (range.start, e.minimum);
        EXPECT_EQ (range.end, e.maximum);
        EXPECT_EQ (range.interval, e.step);
        EXPECT_EQ (range.skew, 1.0f);

        // The tree holds the default as mapped through the range: on the grid, within a
        // few float steps of the decimal.
        EXPECT_NEAR (valueOf (p, e.id), e.defaultValue, 1e-6f * std::max (1.0f, std::abs (e.defaultValue)));
        EXPECT_EQ (param->getCurrentValueAsText(), e.defaultText);
    }

    for (auto* id : { "wave1", "wave2" })
    {
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p.parameters.getParameter (id));
        ASSERT_NE (choice, nullptr);
        EXPECT_EQ (choice->choices, juce::StringArray ({ "Sine", "Square", "Saw", "Triangle", "Pulse" }));
    }
}

TEST (ParameterSet, NormalisedValuesMapLinearlyOntoTheGrid)
{
    struct Case { const char* id; float normalised; float expected; };
    const Case cases[] = {
        { "cutoff", 0.5f, 9020.0f },   // 40 + 17960 * 0.5
        { "cutoff", 0.0f, 40.0f },
        { "cutoff", 1.0f, 18000.0f },
        { "cutoff", 0.123456f, 2257.0f },  // 40 + 2217.25... snapped to whole hertz
        { "res", 1.0f, 0.95f },
        { "res", 1.5f, 0.95f },        // host values beyond 1 are held at the maximum
        { "delay", 1.0f, 0.8f },
        { "feedback", 1.0f, 0.8f },
        { "attack", 0.0f, 0.001f },
        { "decay", 0.0f, 0.005f },
        { "release", 0.0f, 0.005f },
        { "wave1", 1.0f, 4.0f },
        { "wave1", 0.4f, 2.0f },
        { "wave1", 0.3f, 1.0f },
        { "wave1", 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + " at " + std::to_string (c.normalised));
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
    EXPECT_NEAR (valueOf (p, "detune"), 3.14f, 1e-5f);
}
