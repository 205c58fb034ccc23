// MIDI learn as the app runs it: controller messages fed to the learn the way the app's
// MIDI inputs feed it, moving the processor's parameters over their published ranges.
#include "../processor/TestHelpers.h"
#include "app/MidiLearn.h"
#include "../support/PublishedParameters.h"
#include "../support/TsvRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
    using tarnovelle::ControllerBinding;
    using tarnovelle::ControllerBindings;
    using tarnovelle::MidiLearn;

    // The channel comes last here so that it can be left out; JUCE wants it first, counted from 1.
    juce::MidiMessage controller (int number, int value, int channel = 1)
    {
        return juce::MidiMessage::controllerEvent (channel, number, value);
    }

    // GoogleTest makes a new fixture for each test, so bindings and parameter values do not carry
    // over from one to the next.
    class Learn : public ::testing::Test
    {
    protected:
        Learn() { learn.setProcessor (&processor); }

        // The call runs on the test's own thread, so a test can read the parameter straight after
        // it. The null stands for the MIDI input.
        void send (const juce::MidiMessage& m) { learn.handleIncomingMidiMessage (nullptr, m); }
        // Gives the value in the parameter's own units, not 0 to 1. The id must exist, as the
        // pointer is followed unchecked.
        float value (const char* id) { return processor.parameters.getRawParameterValue (id)->load(); }

        // Declared before learn, so it is destroyed after it and learn's pointer stays good to the
        // end.
        TarnovelleAudioProcessor processor;
        MidiLearn learn;
    };

    // The expected ranges come from a data file, not from the synth's own table, so a range
    // changed in the code alone fails the tests.
    const auto published =
        testsupport::readPublishedParameters (TARNOVELLE_TEST_DATA_DIR "/published-parameters-1.0.0.tsv");
} // namespace

// Each parameter bound to controller 20: 0 and 127 give its published ends, 64 the point
// 64/127 of the way, on its step; a selector's items each at the value that points at it.
TEST_F (Learn, AControllerCoversEachParameterAsItsKnobDoes)
{
    for (const auto& p : published)
    {
        SCOPED_TRACE (p.id);
        learn.startLearning (p.id);
        // The first message does two things: it binds the controller, which ends the waiting, and
        // it already moves the parameter.
        send (controller (20, 0));
        EXPECT_EQ (learn.getLearningParameter(), "");
        EXPECT_FLOAT_EQ (value (p.id.c_str()), p.minimum);
        send (controller (20, 127));
        EXPECT_FLOAT_EQ (value (p.id.c_str()), p.maximum);
        send (controller (20, 64));
        // Steps are counted from the minimum. For a range of 0 to 4 with step 1, 4 * 64 / 127 is
        // 2.02, which rounds to 2.
        const auto middle = p.minimum + std::round ((p.maximum - p.minimum) * 64.0f / 127.0f / p.step) * p.step;
        // A hundredth of a step leaves room for float rounding but not for landing on the
        // neighbouring step.
        EXPECT_NEAR (value (p.id.c_str()), middle, p.step * 0.01f);

        if (p.step == 1.0f && p.maximum == 4.0f) // a waveform selector: Sine, Square, Saw, Triangle, Pulse
            for (int item = 0; item <= 4; ++item)
            {
                // Items 0 to 4 give controller values 0, 32, 64, 95 and 127. Going back, 95 / 127
                // * 4 is 2.99, which snaps to item 3.
                send (controller (20, (int) std::lround (item * 127.0 / 4.0)));
                EXPECT_EQ (value (p.id.c_str()), (float) item) << "item " << item;
            }
    }
    // Each new learn of controller 20 dropped the binding before it.
    ASSERT_EQ (learn.getBindings().all().size(), 1u);
    // The last parameter learned is the one that still holds the controller.
    EXPECT_EQ (learn.getBindings().all()[0].parameterID, juce::String (published.back().id));
}

TEST_F (Learn, ControllersTheSynthActsOnCannotBeLearned)
{
    learn.startLearning ("cutoff");
    // 120 to 127 are MIDI's channel mode messages, and 1 is the modulation wheel. None of them may
    // bind or end the waiting.
    for (int number : { 1, 120, 121, 122, 123, 124, 125, 126, 127 })
        send (controller (number, 0));
    // Pitch wheel and aftertouch are not controller messages, so they must leave the learn waiting
    // too.
    send (juce::MidiMessage::pitchWheel (1, 0));
    send (juce::MidiMessage::aftertouchChange (1, 60, 0));
    EXPECT_EQ (learn.getLearningParameter(), "cutoff") << "still waiting";
    EXPECT_TRUE (learn.getBindings().all().empty());
    // The default. Had one of the messages above been taken, its value 0 would have put the cutoff
    // at its minimum, 40.
    EXPECT_FLOAT_EQ (value ("cutoff"), 4500.0f);

    // The sustain pedal can: the synth itself does nothing with it.
    send (controller (64, 127));
    ASSERT_EQ (learn.getBindings().all().size(), 1u);
    EXPECT_EQ (learn.getBindings().all()[0].controller, 64);
    // The waiting outlasted all the refused messages, so the pedal's 127 both binds it and takes
    // the cutoff to its maximum.
    EXPECT_FLOAT_EQ (value ("cutoff"), 18000.0f);
}

// Learning keeps the pairs one to one: a new pair drops the old binding of its controller and the
// old binding of its parameter.
TEST_F (Learn, TheLaterBindingWinsAndForgettingStopsAController)
{
    learn.startLearning ("cutoff");
    send (controller (74, 0));
    learn.startLearning ("res");
    send (controller (74, 127)); // the same controller: cutoff's binding is dropped
    // Still at the minimum from the first message. If the old binding had stayed, the 127 would
    // have sent the cutoff to 18000.
    EXPECT_FLOAT_EQ (value ("cutoff"), 40.0f);
    EXPECT_FLOAT_EQ (value ("res"), 0.95f);
    learn.startLearning ("res");
    send (controller (71, 0)); // the same parameter: its controller 74 is dropped
    // Sent to show that 74 is free again: were it still bound, res would go back up to 0.95.
    send (controller (74, 127));
    EXPECT_FLOAT_EQ (value ("res"), 0.0f);
    ASSERT_EQ (learn.getBindings().all().size(), 1u);
    // Channel 0 means any channel. A learned binding gets it even though the message came on
    // channel 1.
    EXPECT_EQ (learn.getBindings().all()[0], (ControllerBinding { 71, 0, "res" }));

    learn.forget ("res");
    send (controller (71, 127));
    // The 127 would have raised res to 0.95 if the controller were still bound.
    EXPECT_FLOAT_EQ (value ("res"), 0.0f);
    EXPECT_TRUE (learn.getBindings().all().empty());
}

TEST_F (Learn, ABindingForOneChannelComesBeforeOneForAnyChannel)
{
    ControllerBindings bindings;
    ASSERT_TRUE (bindings.bind ({ 20, 0, "cutoff" }));
    ASSERT_TRUE (bindings.bind ({ 20, 3, "res" }));
    // Channels run from 1 to 16, with 0 for any, so 17 is refused and the list stays as it was.
    EXPECT_FALSE (bindings.bind ({ 20, 17, "drive" }));
    learn.setBindings (bindings);

    // Both bindings fit a message on channel 3, but just the exact one acts: the cutoff keeps its
    // default.
    send (controller (20, 127, 3));
    EXPECT_FLOAT_EQ (value ("res"), 0.95f);
    EXPECT_FLOAT_EQ (value ("cutoff"), 4500.0f);
    // No binding names channel 16, so the one for any channel takes the message.
    send (controller (20, 0, 16));
    EXPECT_FLOAT_EQ (value ("cutoff"), 40.0f);
}

// While the app replaces its processor, controllers change nothing and nothing breaks.
TEST_F (Learn, WithoutAProcessorMessagesAreLeftAlone)
{
    learn.startLearning ("cutoff");
    send (controller (74, 127));
    learn.setProcessor (nullptr);
    // If this took effect now or were kept for later, the cutoff would not still be 18000 at the
    // end.
    send (controller (74, 0));
    learn.startLearning ("drive");
    send (controller (75, 0));
    // A message that comes without a processor does not use up the learn, so the parameter goes on
    // waiting.
    EXPECT_EQ (learn.getLearningParameter(), "drive");
    learn.setProcessor (&processor);
    EXPECT_FLOAT_EQ (value ("cutoff"), 18000.0f);
}

TEST (ControllerBindingsFile, KeepsWhatIsSoundAndLeavesOutTheRest)
{
    ControllerBindings bindings;
    bindings.bind ({ 74, 0, "cutoff" });
    bindings.bind ({ 71, 2, "res" });
    bindings.bind ({ 64, 16, "drive" });
    // The order of the list must survive the round trip as well, since the two are compared item
    // by item.
    const auto again = ControllerBindings::fromXml (bindings.toXml().get());
    EXPECT_EQ (again.all(), bindings.all());

    // Each case pairs a saved list with the number of bindings that should be left. A bad entry is
    // dropped by itself: in the second case the unknown parameter goes and res stays. Of two
    // entries for one controller, one is left.
    const std::pair<const char*, size_t> cases[] = {
        { R"(<MIDICONTROLLERS><BINDING controller="74" channel="0" parameter="cutoff"/></MIDICONTROLLERS>)", 1 },
        { R"(<MIDICONTROLLERS><BINDING controller="74" channel="0" parameter="gone"/>
                              <BINDING controller="75" channel="0" parameter="res"/></MIDICONTROLLERS>)",
          1 },
        { R"(<MIDICONTROLLERS><BINDING controller="1" channel="0" parameter="cutoff"/></MIDICONTROLLERS>)", 0 },
        { R"(<MIDICONTROLLERS><BINDING controller="128" channel="0" parameter="cutoff"/></MIDICONTROLLERS>)", 0 },
        { R"(<MIDICONTROLLERS><BINDING controller="-5" channel="0" parameter="cutoff"/></MIDICONTROLLERS>)", 0 },
        { R"(<MIDICONTROLLERS><BINDING controller="7x" channel="0" parameter="cutoff"/></MIDICONTROLLERS>)", 0 },
        { R"(<MIDICONTROLLERS><BINDING controller="74" channel="17" parameter="cutoff"/></MIDICONTROLLERS>)", 0 },
        { R"(<MIDICONTROLLERS><BINDING channel="0" parameter="cutoff"/></MIDICONTROLLERS>)", 0 },
        { R"(<MIDICONTROLLERS><BINDING controller="74" channel="0" parameter="cutoff"/>
                              <BINDING controller="74" channel="0" parameter="res"/></MIDICONTROLLERS>)",
          1 },
        { R"(<SOMETHINGELSE/>)", 0 },
    };
    for (const auto& [text, count] : cases)
    {
        SCOPED_TRACE (text);
        const auto xml = juce::parseXML (juce::String (text));
        EXPECT_EQ (ControllerBindings::fromXml (xml.get()).all().size(), count);
    }
    // A null element, as when there is no saved list, gives no bindings.
    EXPECT_TRUE (ControllerBindings::fromXml (nullptr).all().empty());
}

// The sound follows the controller from the next block: a held saw through the filter,
// its brightness measured as the level of the sample-to-sample difference over the level.
TEST_F (Learn, TheSoundFollowsTheControllerAtTheNextBlock)
{
    processor.setPlayConfigDetails (0, 2, 48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // The note is in the first block alone and gets no note-off, so it sounds through all three
    // measurements.
    midi.addEvent (testhelpers::noteOn (48), 0);

    // Runs eight blocks, 4096 samples or about 85 ms. Dividing by the level makes the result
    // independent of loudness. A sine gives 2 sin(w/2) for w radians a sample, so 1000 Hz at 48
    // kHz gives about 0.13, and higher partials raise the figure.
    const auto brightness = [&]
    {
        double level = 0, change = 0;
        for (int block = 0; block < 8; ++block)
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
            // Otherwise the note would be started again in every block.
            midi.clear();
            const auto* s = buffer.getReadPointer (0);
            // Starts at 1 because each sample is compared with the one before it in the same
            // block; the joins between blocks are left out.
            for (int i = 1; i < 512; ++i)
            {
                level += (double) s[i] * s[i];
                change += (double) (s[i] - s[i - 1]) * (s[i] - s[i - 1]);
            }
        }
        // Complete silence gives 0 / 0, which is not a number and fails the comparisons below, so
        // a silent synth cannot pass.
        return std::sqrt (change / level);
    };

    learn.startLearning ("cutoff");
    // Sent before the first block, so the note starts with the filter already at its lowest.
    send (controller (74, 0));
    const auto dark = brightness();
    send (controller (74, 64));
    const auto middle = brightness();
    send (controller (74, 127));
    const auto bright = brightness();
    // The factor of three asks for a clear opening of the filter, more than a slight drift in the
    // sound would give.
    EXPECT_LT (dark * 3, middle);
    EXPECT_LT (middle, bright);
    processor.releaseResources();
}

//==============================================================================
// The table of MIDI learn's rules that the web page's test runs too: each case from no
// binding, its steps in order, each step's outcome as the table states it.
namespace
{
    // The parameter changes a step makes, as a host hears them.
    struct HeardChanges final : juce::AudioProcessorListener
    {
        // Pairs of the parameter's index in the processor and its new value from 0 to 1, in the
        // order heard.
        std::vector<std::pair<int, float>> changes;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            changes.emplace_back (index, value);
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    };

    // Writes each binding as controller/channel/parameter, such as "74/0/cutoff", in list order,
    // so a table row must name them in that order. No bindings give "-".
    juce::String describe (const ControllerBindings& bindings)
    {
        juce::StringArray list;
        for (const auto& b : bindings.all())
            list.add (juce::String (b.controller) + "/" + juce::String (b.channel) + "/" + b.parameterID);
        return list.isEmpty() ? "-" : list.joinIntoString (" ");
    }
} // namespace

TEST (MidiLearnCases, EveryStepOfTheTable)
{
    const auto rows = testsupport::readTsvRows (TARNOVELLE_TEST_DATA_DIR "/midi-learn-cases.tsv", 3);
    ASSERT_FALSE (rows.empty());

    // One processor serves all the cases, so parameter values carry over between them. The steps
    // are therefore judged by the changes heard, not by where a parameter stands.
    TarnovelleAudioProcessor processor;
    std::unique_ptr<MidiLearn> learn;
    HeardChanges heard;
    processor.addListener (&heard);
    std::string currentCase;

    for (const auto& row : rows)
    {
        // A change of name in the first column starts a case with a new MidiLearn. The rows of a
        // case must stand together, as a name that came back later would begin again without
        // bindings.
        if (row[0] != currentCase)
        {
            currentCase = row[0];
            learn = std::make_unique<MidiLearn>();
            learn->setProcessor (&processor);
        }
        SCOPED_TRACE (row[0] + ": " + row[1]);
        const auto words = juce::StringArray::fromTokens (juce::String (row[1]), " ", "");
        const auto& step = words[0];
        const juce::String expected (row[2]);
        // Cleared before each step, so that a step answers just for its own changes.
        heard.changes.clear();

        // This step, cancel, forget and forgetall do not look at the expected column; their effect
        // shows in the "waiting", "bindings" and "cc" rows after them.
        if (step == "learn")
            learn->startLearning (words[1]);
        else if (step == "cancel")
            learn->cancelLearning();
        else if (step == "forget")
            learn->forget (words[1]);
        else if (step == "forgetall")
            learn->forgetAll();
        else if (step == "waiting")
            EXPECT_EQ (learn->getLearningParameter().isEmpty() ? juce::String ("-") : learn->getLearningParameter(),
                       expected);
        else if (step == "bindings")
            EXPECT_EQ (describe (learn->getBindings()), expected);
        else if (step == "bind")
        {
            // As a saved list is read: the bindings so far, then the new one.
            auto xml = learn->getBindings().toXml();
            auto* e = xml->createNewChildElement ("BINDING");
            // The words go in as text, so a malformed number reaches the reader just as it would
            // from a file.
            e->setAttribute ("controller", words[1]);
            e->setAttribute ("channel", words[2]);
            e->setAttribute ("parameter", words[3]);
            learn->setBindings (ControllerBindings::fromXml (xml.get()));
            const ControllerBinding wanted { words[1].getIntValue(), words[2].getIntValue(), words[3] };
            const auto all = learn->getBindings().all();
            // A refused binding is known by its absence from the list, as fromXml reports nothing
            // itself.
            const bool bound = std::find (all.begin(), all.end(), wanted) != all.end();
            EXPECT_EQ (juce::String (bound ? "true" : "false"), expected);
        }
        else if (step == "cc")
        {
            // The table gives channel, controller, value, so "cc 3 20 127" is controller 20 at 127
            // on channel 3.
            learn->handleIncomingMidiMessage (
                nullptr, controller (words[2].getIntValue(), words[3].getIntValue(), words[1].getIntValue()));
            if (expected == "-")
                EXPECT_TRUE (heard.changes.empty());
            else
            {
                const auto parts = juce::StringArray::fromTokens (expected, " ", "");
                // Exactly one change: a second one, even to the same value, would fail the step.
                ASSERT_EQ (heard.changes.size(), 1u);
                auto* parameter =
                    dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[heard.changes[0].first]);
                ASSERT_NE (parameter, nullptr);
                EXPECT_EQ (parameter->getParameterID(), parts[0]);
                // The table gives the value in 127ths: 127 stands for 1.0 and 64 for about 0.504.
                EXPECT_EQ (heard.changes[0].second, (float) parts[1].getIntValue() / 127.0f);
            }
        }
        else
            ADD_FAILURE() << "no step " << step;
    }
    // heard is declared after the processor and so destroyed before it; the processor must not
    // keep a pointer to it.
    processor.removeListener (&heard);
}
