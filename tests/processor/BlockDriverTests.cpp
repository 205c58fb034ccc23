// The block callback: clear, keyboard merge, snapshot, MIDI before the sample at its
// position, channel writes, early returns, preparation and the floating-point mode.
#include "TestHelpers.h"
#include "../support/Signals.h"
#include "engine/ParameterGrid.h"
#include "sounds/FactoryLibrary.h"

#include <cmath>
#include <xmmintrin.h>

using namespace testhelpers;

namespace
{
    // One host call's worth of audio and MIDI. juce::AudioBuffer does not initialise its samples,
    // so silence read back from a block has to come from the processor.
    struct Block
    {
        explicit Block (int channels, int samples) : audio (channels, samples) {}
        juce::AudioBuffer<float> audio;
        juce::MidiBuffer midi;
    };

    // Fills every channel with a marker, so that clearing shows.
    void fillWith (juce::AudioBuffer<float>& buffer, float value)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, buffer.getNumSamples());
    }

    // Gives the index of the first sample that is not zero, or -1 when the channel is silent,
    // which the tests below use to check for exact silence.
    int firstNonZero (const juce::AudioBuffer<float>& buffer, int channel)
    {
        // The leading :: is needed: without it the lookup would stop at this function, which hides
        // the pointer version it wants to call.
        return ::firstNonZero (buffer.getReadPointer (channel), buffer.getNumSamples());
    }

    // A dry sound (no chorus, no delay) so that silence before a note is exact.
    void makeDry (TarnovelleAudioProcessor& p)
    {
        setParameter (p, "chorus", 0.0f);
        setParameter (p, "delay", 0.0f);
        setParameter (p, "feedback", 0.0f);
    }
} // namespace

TEST (BlockDriver, NoteOnSoundsFromTheSampleAtItsPosition)
{
    // The first, second, a middle and the last sample of the block. The test relies on the default
    // sound being non-zero on its very first sample; a voice starting at exactly zero would be
    // found one sample late.
    for (int position : { 0, 1, 17, 63 })
    {
        SCOPED_TRACE (position);
        TarnovelleAudioProcessor p;
        makeDry (p);
        p.prepareToPlay (48000.0, 64);
        Block b (2, 64);
        b.midi.addEvent (noteOn (60), position);
        p.processBlock (b.audio, b.midi);
        EXPECT_EQ (firstNonZero (b.audio, 0), position);
        EXPECT_EQ (firstNonZero (b.audio, 1), position);
    }
}

// A position before the block is treated as the start of it, not dropped, so the note at -5 is
// heard from sample 0.
TEST (BlockDriver, NegativePositionsApplyBeforeSampleZero)
{
    TarnovelleAudioProcessor p;
    makeDry (p);
    p.prepareToPlay (48000.0, 32);
    Block b (2, 32);
    b.midi.addEvent (noteOn (60), -5);
    p.processBlock (b.audio, b.midi);
    EXPECT_EQ (firstNonZero (b.audio, 0), 0);
}

TEST (BlockDriver, EventsAtOrPastTheEndAreNeverApplied)
{
    TarnovelleAudioProcessor p;
    makeDry (p);
    p.prepareToPlay (48000.0, 32);

    Block b (2, 32);
    // The last sample of this block is 31, so 32 is the first position outside it.
    b.midi.addEvent (noteOn (60), 32);
    b.midi.addEvent (noteOn (62), 1000);
    p.processBlock (b.audio, b.midi);
    EXPECT_EQ (firstNonZero (b.audio, 0), -1);
    // Silence alone could also come from a note that started without being heard. The counter
    // shows that neither note was started.
    EXPECT_EQ (p.getEngine().noteCounter, 0u);

    Block next (2, 32);
    // A second, empty block shows that the late events were dropped, not kept for the next call.
    p.processBlock (next.audio, next.midi);
    EXPECT_EQ (firstNonZero (next.audio, 0), -1);
    EXPECT_EQ (p.getEngine().noteCounter, 0u);
}

// juce::MidiBuffer keeps events at one position in the order they were added. The two halves of
// the test swap that order and expect opposite outcomes.
TEST (BlockDriver, EqualPositionsApplyInBufferOrder)
{
    {
        TarnovelleAudioProcessor p;
        makeDry (p);
        p.prepareToPlay (48000.0, 32);
        Block b (2, 32);
        b.midi.addEvent (noteOn (60), 10);
        b.midi.addEvent (noteOff (60), 10);
        p.processBlock (b.audio, b.midi);

        // Started and released before sample 10: freed in that sample, never heard.
        EXPECT_EQ (firstNonZero (b.audio, 0), -1);
        // The count of 1 proves that the note did start, so the silence comes from its release and
        // not from a skipped note-on.
        EXPECT_EQ (p.getEngine().noteCounter, 1u);
        EXPECT_FALSE (p.getEngine().voices[0].active);
    }
    {
        TarnovelleAudioProcessor p;
        makeDry (p);
        p.prepareToPlay (48000.0, 32);
        Block b (2, 32);
        b.midi.addEvent (noteOff (60), 10);
        b.midi.addEvent (noteOn (60), 10);
        p.processBlock (b.audio, b.midi);

        // The note-off found nothing to release; the note sounds on.
        EXPECT_EQ (firstNonZero (b.audio, 0), 10);
        EXPECT_TRUE (p.getEngine().voices[0].active);
        EXPECT_FALSE (p.getEngine().voices[0].released);
    }
}

TEST (BlockDriver, ChannelWrites)
{
    for (int channels : { 1, 2, 3 })
    {
        SCOPED_TRACE (channels);
        TarnovelleAudioProcessor p;
        setParameter (p, "chorus", 1.0f); // left and right taps differ
        p.prepareToPlay (44100.0, 2048);
        Block b (channels, 2048);
        // The marker matters for the third channel: it reads as silent below only if the processor
        // has cleared it.
        fillWith (b.audio, 0.5f);
        b.midi.addEvent (noteOn (48), 0);
        p.processBlock (b.audio, b.midi);

        EXPECT_GE (firstNonZero (b.audio, 0), 0);
        if (channels >= 2)
        {
            EXPECT_GE (firstNonZero (b.audio, 1), 0);
            bool differs = false;
            // One differing sample is enough. The block lasts about 46 ms, and the chorus has to
            // separate the two sides within that time.
            for (int n = 0; n < 2048; ++n)
                differs |= b.audio.getSample (0, n) != b.audio.getSample (1, n);
            EXPECT_TRUE (differs) << "right channel should carry the right chorus tap";
        }
        if (channels == 3)
        {
            // A channel beyond the stereo pair must be zeroed and then left alone, so that
            // whatever the host had in it is not played.
            EXPECT_EQ (firstNonZero (b.audio, 2), -1);
        }
    }
}

// Feeds the same note to a mono and a stereo processor and compares their inner lines. With one
// channel the right side is not heard, but its effect state must still advance as it does in
// stereo.
TEST (BlockDriver, OneChannelStillWritesTheRightLines)
{
    TarnovelleAudioProcessor mono, stereo;
    for (auto* p : { &mono, &stereo })
        p->prepareToPlay (44100.0, 256);

    for (int block = 0; block < 4; ++block)
    {
        Block m (1, 256), s (2, 256);
        if (block == 0)
        {
            m.midi.addEvent (noteOn (57), 3);
            s.midi.addEvent (noteOn (57), 3);
        }
        mono.processBlock (m.audio, m.midi);
        stereo.processBlock (s.audio, s.midi);

        // Exact equality is fair here, because both processors do the same arithmetic on the same
        // input. The assertion stops at the first mismatch instead of reporting up to 256 of them.
        for (int n = 0; n < 256; ++n)
            ASSERT_EQ (m.audio.getSample (0, n), s.audio.getSample (0, n));
    }
    EXPECT_EQ (mono.getEngine().delayBufferR, stereo.getEngine().delayBufferR);
    EXPECT_EQ (mono.getEngine().chorusBufferR, stereo.getEngine().chorusBufferR);
}

TEST (BlockDriver, ZeroSampleBlockMergesButRendersNothing)
{
    TarnovelleAudioProcessor p;
    p.prepareToPlay (48000.0, 64);
    // The key waits in the keyboard state's queue until a block collects it.
    p.keyboardState.noteOn (1, 60, 1.0f);

    Block b (2, 0);
    b.midi.addEvent (noteOn (64), 0);
    p.processBlock (b.audio, b.midi);

    // With no sample to play before, neither the MIDI note nor the merged key reaches the engine,
    // and the LFO does not advance.
    EXPECT_EQ (p.getEngine().noteCounter, 0u);
    EXPECT_DOUBLE_EQ (p.getEngine().lfoPhase, 0.0);
    EXPECT_EQ (b.midi.getNumEvents(), 2); // the on-screen key was merged in

    // The queue was emptied: the key does not come back in the next block.
    Block next (2, 64);
    // The zero-length block has used up the key press, so it is lost instead of sounding late.
    p.processBlock (next.audio, next.midi);
    EXPECT_EQ (next.midi.getNumEvents(), 0);
    EXPECT_EQ (p.getEngine().noteCounter, 0u);
}

TEST (BlockDriver, OnScreenKeysPlayLikeMidi)
{
    TarnovelleAudioProcessor p;
    p.prepareToPlay (48000.0, 128);
    p.keyboardState.noteOn (1, 72, 0.8f);

    Block b (2, 128);
    b.midi.addEvent (noteOn (40), 5);
    p.processBlock (b.audio, b.midi);

    // One note came from the MIDI buffer and one from the on-screen keyboard, and both went
    // through the same note counter.
    EXPECT_EQ (p.getEngine().noteCounter, 2u);
    EXPECT_TRUE (p.keyboardState.isNoteOn (1, 40)); // MIDI input keys show as pressed
    EXPECT_GE (b.midi.getNumEvents(), 2);

    p.keyboardState.noteOff (1, 72, 0.0f);
    Block release (2, 128);
    p.processBlock (release.audio, release.midi);
    int releasedVoices = 0;
    // Exactly one voice may match: none would mean that the release was lost, and two that the key
    // press had been played twice.
    for (const auto& v : p.getEngine().voices)
        releasedVoices += (v.note == 72 && v.released) ? 1 : 0;
    EXPECT_EQ (releasedVoices, 1);
}

// Processor a is the control. Both play the same first block, then b alone gets a new master
// level, so a difference in the second block can come from nothing else.
TEST (BlockDriver, ParameterChangesTakeEffectAtTheNextBlock)
{
    TarnovelleAudioProcessor a, b;
    for (auto* p : { &a, &b })
    {
        makeDry (*p);
        p->prepareToPlay (48000.0, 64);
    }

    Block first (2, 64), firstB (2, 64);
    first.midi.addEvent (noteOn (60), 0);
    firstB.midi.addEvent (noteOn (60), 0);
    a.processBlock (first.audio, first.midi);
    b.processBlock (firstB.audio, firstB.midi);

    setParameter (b, "master", 0.1f);
    Block second (2, 64), secondB (2, 64);
    a.processBlock (second.audio, second.midi);
    b.processBlock (secondB.audio, secondB.midi);

    for (int n = 0; n < 64; ++n)
        ASSERT_EQ (first.audio.getSample (0, n), firstB.audio.getSample (0, n));
    // A single sample serves as the probe. It works as long as the tone is not zero there, since
    // zero stays zero at any level.
    EXPECT_NE (second.audio.getSample (0, 10), secondB.audio.getSample (0, 10));
}

TEST (BlockDriver, RestoresTheCallersFloatingPointMode)
{
    TarnovelleAudioProcessor p;
    p.prepareToPlay (48000.0, 64);
    const unsigned int original = _mm_getcsr();

    // In the SSE control register 0x8000 flushes denormal results to zero and 0x0040 treats
    // denormal inputs as zero. The processor is called once with both bits off and once with both
    // on, so a fixed mode left behind would fail one of the two.
    for (unsigned int mode : { original & ~0x8040u, original | 0x8040u })
    {
        _mm_setcsr (mode);
        Block b (2, 64);
        b.midi.addEvent (noteOn (60), 0);
        p.processBlock (b.audio, b.midi);
        // The whole register is compared, so the exception flags that arithmetic raises must be
        // put back as well.
        EXPECT_EQ (_mm_getcsr(), mode);
    }
    // The mode belongs to the thread and would leak into later tests. The check above is an
    // EXPECT, so a failure there does not skip this line.
    _mm_setcsr (original);
}

//==============================================================================
TEST (Prepare, SizesLinesAndResetsVoicesButNotCountersOrWheels)
{
    struct Case
    {
        double rate;
        double expectedRate;
        size_t delayLength;
        size_t chorusLength;
    };
    // Rates that cannot be used fall back to 44100. NaN has its own row because it compares false
    // with everything, so a guard written as rate <= 0 would let it through.
    const Case cases[] = {
        { 44100.0, 44100.0, 2 * 44100 + 2, 5292 + 2 },       { 48000.0, 48000.0, 2 * 48000 + 2, 5760 + 2 },
        { 96000.0, 96000.0, 2 * 96000 + 2, 11520 + 2 },      { 22050.0, 22050.0, 2 * 22050 + 2, 2646 + 2 },
        { 0.0, 44100.0, 2 * 44100 + 2, 5292 + 2 },           { -1.0, 44100.0, 2 * 44100 + 2, 5292 + 2 },
        { std::nan (""), 44100.0, 2 * 44100 + 2, 5292 + 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        TarnovelleAudioProcessor p;
        p.prepareToPlay (44100.0, 64);

        Block b (2, 64);
        b.midi.addEvent (noteOn (60), 0);
        b.midi.addEvent (noteOn (64), 0);
        // 12288 lies 4096 above the centre of 8192, half of the upward travel, and pitchBend is
        // expected to read 1.0 for it. Controller 1 at 127 gives a modWheel of 1.0.
        b.midi.addEvent (juce::MidiMessage::pitchWheel (1, 12288), 1);
        b.midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 127), 1);
        p.processBlock (b.audio, b.midi);
        // Both phases are read after playing, so they can be compared exactly once the second
        // prepare has run.
        const double lfoPhase = p.getEngine().lfoPhase;
        const double chorusPhase = p.getEngine().chorusPhase;

        p.prepareToPlay (c.rate, 64);
        const auto& e = p.getEngine();
        EXPECT_EQ (e.sampleRate, c.expectedRate);
        EXPECT_EQ (e.delayBufferL.size(), c.delayLength);
        EXPECT_EQ (e.delayBufferR.size(), c.delayLength);
        EXPECT_EQ (e.chorusBufferL.size(), c.chorusLength);
        EXPECT_EQ (e.chorusBufferR.size(), c.chorusLength);
        for (auto* line : { &e.delayBufferL, &e.delayBufferR, &e.chorusBufferL, &e.chorusBufferR })
            EXPECT_TRUE (std::all_of (line->begin(), line->end(), [] (float v) { return v == 0.0f; }));
        EXPECT_EQ (e.delayWritePos, 0);
        EXPECT_EQ (e.chorusWritePos, 0);
        EXPECT_EQ (e.delayDampL, 0.0f);
        EXPECT_EQ (e.delayDampR, 0.0f);
        for (const auto& v : e.voices)
        {
            EXPECT_FALSE (v.active);
            EXPECT_EQ (v.note, -1);
            EXPECT_EQ (v.age, 0u);
        }
        // Two notes were played before the second prepare and the count goes on from there, while
        // the voices above have returned to their idle values.
        EXPECT_EQ (e.noteCounter, 2u);
        EXPECT_EQ (e.pitchBend, 1.0f);
        EXPECT_EQ (e.modWheel, 1.0f);
        EXPECT_EQ (e.lfoPhase, lfoPhase);
        EXPECT_EQ (e.chorusPhase, chorusPhase);

        // The next note starts on the first voice.
        Block after (2, 16);
        after.midi.addEvent (noteOn (70), 0);
        p.processBlock (after.audio, after.midi);
        EXPECT_EQ (p.getEngine().voices[0].note, 70);
        // The counter carries on from 2, so this note gets age 3 even though it sits in a freshly
        // reset voice.
        EXPECT_EQ (p.getEngine().voices[0].age, 3u);
    }
}

TEST (Prepare, AFreshProcessorRunsAt44100WithoutEffects)
{
    TarnovelleAudioProcessor p;
    const auto& e = p.getEngine();
    EXPECT_EQ (e.sampleRate, 44100.0);
    EXPECT_TRUE (e.delayBufferL.empty());
    EXPECT_TRUE (e.chorusBufferL.empty());

    // Before any prepare, the output is the saturated, scaled voice sum on both sides.
    Block b (2, 256);
    b.midi.addEvent (noteOn (60), 0);
    p.processBlock (b.audio, b.midi);
    // Checked before the comparison, since two silent channels would be equal too.
    EXPECT_GE (firstNonZero (b.audio, 0), 0);
    for (int n = 0; n < 256; ++n)
        ASSERT_EQ (b.audio.getSample (0, n), b.audio.getSample (1, n));
    p.releaseResources();
    EXPECT_TRUE (p.getEngine().delayBufferL.empty());
}

TEST (BlockDriver, ExtremeSettingsStayFiniteAndWithinTheClip)
{
    for (double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
        for (float position : { 0.0f, 1.0f })
        {
            SCOPED_TRACE (
                std::to_string (rate)
                + (position == 0.0f ? " Hz, every parameter at its minimum" : " Hz, every parameter at its maximum"));
            TarnovelleAudioProcessor p;
            // Positions are normalised, so 0 and 1 put each parameter at the ends of its own
            // range. This happens before preparing, so the first block already runs with the
            // extreme values.
            for (auto* param : p.getParameters())
                param->setValueNotifyingHost (position);
            p.prepareToPlay (rate, 512);

            float peak = 0.0f;
            bool finite = true;
            const int blocks = (int) (rate / 512.0); // about a second
            for (int b = 0; b < blocks; ++b)
            {
                Block block (2, 512);
                // The notes reach both ends of the MIDI range. Each lands at the sample equal to
                // its number, and the doubled 127 starts the same key twice at one position.
                if (b == 0)
                    for (int note : { 0, 36, 60, 69, 96, 115, 127, 127 })
                        block.midi.addEvent (noteOn (note), note % 512);
                // Halfway through, the wheel goes fully down in the minimum run and fully up in
                // the maximum run, with the modulation wheel at its top in both.
                if (b == blocks / 2)
                {
                    block.midi.addEvent (juce::MidiMessage::pitchWheel (1, position == 0.0f ? 0 : 16383), 0);
                    block.midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 127), 0);
                }
                p.processBlock (block.audio, block.midi);
                for (int c = 0; c < 2; ++c)
                    for (int n = 0; n < 512; ++n)
                    {
                        const float v = block.audio.getSample (c, n);
                        // Tracked apart from the peak, because std::max keeps the old peak when it
                        // is handed NaN and would hide it.
                        finite = finite && std::isfinite (v);
                        peak = std::max (peak, std::abs (v));
                    }
            }
            EXPECT_TRUE (finite);
            EXPECT_LE (peak, 1.0f);
            // Sound is demanded at the maximum alone. With the parameters at their minimum,
            // silence is an acceptable result.
            if (position == 1.0f)
            {
                EXPECT_GT (peak, 0.1f); // the loud setting is heard
            }
        }
}

// A program change of bank 0 plays the library's sound from its sample; the parameters then
// hold that sound, as one step to undo named after it. Off (the default), it does nothing.
TEST (BlockDriver, ProgramChangesLoadTheLibrarysSounds)
{
    const auto& library = tarnovelle::factoryLibrary();
    for (bool on : { false, true })
    {
        SCOPED_TRACE (on);
        TarnovelleAudioProcessor p;
        tarnovelle::PlayingSettings playing;
        playing.programChange = on;
        p.setPlayingSettings (playing);
        p.prepareToPlay (48000.0, 256);
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 0, 0), 0);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 32, 0), 0);
        midi.addEvent (juce::MidiMessage::programChange (1, 3), 100);
        p.processBlock (buffer, midi);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

        const auto values = allValues (p);
        for (size_t i = 0; i < tarnovelle::numParameters; ++i)
        {
            const auto expected =
                on ? tarnovelle::grid::valueAfterSetting (i, library[3].values[i]) : tarnovelle::grid::heldDefault (i);
            EXPECT_EQ (values[i], expected) << tarnovelle::parameterTable[i].id;
        }
        EXPECT_EQ (p.soundHistory.soundTitle(), on ? library[3].name : juce::String());
        if (on)
        {
            p.soundHistory.undo();
            EXPECT_EQ (valueOf (p, "cutoff"), tarnovelle::grid::heldDefault (8));
        }
    }
}
