// MIDI handling and voice allocation, as scripted note and controller sequences.
#include "EngineTestHelpers.h"

using juce::MidiMessage;
using tarnovelle::SynthEngine;

namespace
{
    // State expected of one voice after a script has run. Voices without an entry go unchecked. An
    // untouched voice has note -1 and age 0.
    struct ExpectedVoice
    {
        int index;
        bool active;
        // Independent of active: all sound off sets this flag even on an idle voice, hence the
        // entry { 1, false, true, -1, 0 } in that script.
        bool released;
        int note;
        // The engine's note counter as it stood once this note was counted, so a smaller age means
        // an older note. The first note gets 1.
        std::uint64_t age;
    };

    struct Script
    {
        const char* name;
        std::vector<MidiMessage> messages;
        std::vector<ExpectedVoice> voices;
        // Counts started notes, not messages: nine note-ons and one note-off leave it at 9.
        std::uint64_t noteCounter;
    };

    // The cast selects the overload taking a velocity byte; a plain int would be ambiguous between
    // that and the float one. Velocity 0 yields a message that JUCE treats as a note-off.
    MidiMessage on (int note, int channel = 1, int velocity = 100)
    {
        return MidiMessage::noteOn (channel, note, (juce::uint8) velocity);
    }

    MidiMessage off (int note, int channel = 1) { return MidiMessage::noteOff (channel, note); }

    std::vector<MidiMessage> notes (std::initializer_list<int> list)
    {
        std::vector<MidiMessage> m;
        for (int n : list)
            m.push_back (on (n));
        return m;
    }

    std::vector<MidiMessage> concat (std::vector<MidiMessage> a, const std::vector<MidiMessage>& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }

    // Nothing is rendered between messages, so envelopes stand still and a released voice stays
    // active. In the stealing cases eight notes hold ages 1 to 8: the next finds no free voice,
    // takes voice 0, which has the lowest age, and gets age 9. Whether a voice is released plays
    // no part in that choice.
    std::vector<Script> scripts()
    {
        return {
            { "first notes take voices 0 and 1",
              notes ({ 60, 64 }),
              { { 0, true, false, 60, 1 }, { 1, true, false, 64, 2 }, { 2, false, false, -1, 0 } },
              2 },
            { "velocity 0 releases", { on (60), on (60, 1, 0) }, { { 0, true, true, 60, 1 } }, 1 },
            { "velocity 1 still starts a note", { on (60, 1, 1) }, { { 0, true, false, 60, 1 } }, 1 },
            { "note-off on another channel releases", { on (60, 1), off (60, 2) }, { { 0, true, true, 60, 1 } }, 1 },
            { "channel 10 plays like channel 1", { on (50, 10) }, { { 0, true, false, 50, 1 } }, 1 },
            { "same note twice sounds twice; one off releases both",
              { on (60), on (60), off (60) },
              { { 0, true, true, 60, 1 }, { 1, true, true, 60, 2 } },
              2 },
            { "off for a note not sounding changes nothing", { on (60), off (61) }, { { 0, true, false, 60, 1 } }, 1 },
            { "ninth note steals the oldest",
              notes ({ 60, 61, 62, 63, 64, 65, 66, 67, 68 }),
              { { 0, true, false, 68, 9 }, { 1, true, false, 61, 2 }, { 7, true, false, 67, 8 } },
              9 },
            { "off of the stolen note changes nothing",
              concat (notes ({ 60, 61, 62, 63, 64, 65, 66, 67, 68 }), { off (60) }),
              { { 0, true, false, 68, 9 }, { 1, true, false, 61, 2 } },
              9 },
            { "releasing oldest is stolen like a held one",
              concat (notes ({ 60, 61, 62, 63, 64, 65, 66, 67 }), { off (60), on (70) }),
              { { 0, true, false, 70, 9 } },
              9 },
            { "held oldest is stolen although another voice releases",
              concat (notes ({ 60, 61, 62, 63, 64, 65, 66, 67 }), { off (63), on (70) }),
              { { 0, true, false, 70, 9 }, { 3, true, true, 63, 4 } },
              9 },
            { "all notes off (123) releases every voice",
              { on (60), on (62), MidiMessage::allNotesOff (5), off (60) },
              { { 0, true, true, 60, 1 }, { 1, true, true, 62, 2 } },
              2 },
            { "all sound off (120) releases every voice",
              { on (60), MidiMessage::allSoundOff (16) },
              { { 0, true, true, 60, 1 }, { 1, false, true, -1, 0 } },
              1 },
            { "new note after all notes off starts fresh",
              { on (60), MidiMessage::allNotesOff (1), on (62) },
              { { 0, true, true, 60, 1 }, { 1, true, false, 62, 2 } },
              2 },
            { "sustain pedal is ignored",
              { MidiMessage::controllerEvent (1, 64, 127), on (60), off (60) },
              { { 0, true, true, 60, 1 } },
              1 },
            { "aftertouch, program change and sysex are ignored",
              { on (60), MidiMessage::aftertouchChange (1, 60, 90), MidiMessage::channelPressureChange (1, 50),
                MidiMessage::programChange (1, 5), MidiMessage::createSysExMessage ("\x01\x02", 2),
                MidiMessage::midiClock(), MidiMessage::midiStart() },
              { { 0, true, false, 60, 1 }, { 1, false, false, -1, 0 } },
              1 },
            { "notes 0 and 127", notes ({ 0, 127 }), { { 0, true, false, 0, 1 }, { 1, true, false, 127, 2 } }, 2 },
        };
    }
} // namespace

TEST (MidiHandling, ScriptedSequences)
{
    for (const auto& script : scripts())
    {
        SCOPED_TRACE (script.name);
        // A new engine for each script keeps voices and the counter from carrying over.
        SynthEngine engine;
        engine.prepare (48000.0);
        for (const auto& m : script.messages)
            engine.handleMidiMessage (m);

        EXPECT_EQ (engine.noteCounter, script.noteCounter);
        for (const auto& e : script.voices)
        {
            SCOPED_TRACE (e.index);
            const auto& v = engine.voices[(size_t) e.index];
            EXPECT_EQ (v.active, e.active);
            EXPECT_EQ (v.released, e.released);
            EXPECT_EQ (v.note, e.note);
            EXPECT_EQ (v.age, e.age);
        }
    }
}

// The seed is note x 1987 + 123456789 + age in unsigned arithmetic: note 60 as the first note
// gives 123576010. The age term makes the same note seed differently when it is played again.
TEST (MidiHandling, NoteStartResetsTheVoiceAndSeedsItsNoise)
{
    SynthEngine engine;
    engine.prepare (44100.0);
    engine.handleMidiMessage (on (60));
    EXPECT_EQ (engine.voices[0].noiseState, 60u * 1987u + 123456789u + 1u);

    // Let it sound, then steal it back: nothing of the old note remains.
    const auto params = engine.makeVoiceRenderParams (enginetest::defaultSnapshot());
    // 500 samples is about 11 ms, meant to move the voice's state away from its start values;
    // otherwise the checks for zero below would show nothing.
    for (int i = 0; i < 500; ++i)
        enginetest::renderVoiceSample (engine, params);
    // Seven more notes fill voices 1 to 7, so note 90 has to steal voice 0, the oldest.
    for (int n = 61; n < 68; ++n)
        engine.handleMidiMessage (on (n));
    engine.handleMidiMessage (on (90));

    const auto& v = engine.voices[0];
    EXPECT_EQ (v.note, 90);
    EXPECT_EQ (v.age, 9u);
    EXPECT_EQ (v.envLevel, 0.0f);
    EXPECT_EQ (v.phase1, 0.0);
    EXPECT_EQ (v.filterLow, 0.0f);
    EXPECT_FALSE (v.decaying);
    EXPECT_EQ (v.noiseState, 90u * 1987u + 123456789u + 9u);
}

TEST (MidiHandling, FreeVoiceIsTheLowestIndex)
{
    SynthEngine engine;
    engine.prepare (44100.0);
    for (int n = 0; n < 8; ++n)
        engine.handleMidiMessage (on (60 + n));
    // Clearing the flag by hand frees two voices without rendering a release. The new note must
    // take voice 0 and leave voice 5 idle.
    engine.voices[0].active = false;
    engine.voices[5].active = false;
    engine.handleMidiMessage (on (80));
    EXPECT_EQ (engine.voices[0].note, 80);
    EXPECT_FALSE (engine.voices[5].active);
}

TEST (MidiHandling, WheelMappings)
{
    // Both wheels are given in each row, so a message that moved the wrong one would fail too.
    struct Case
    {
        MidiMessage message;
        float pitchBend;
        float modWheel;
    };
    // Bend is (value - 8192) / 8192 x 2: 4096 gives -1, and the top value 16383 gives 8191 / 4096
    // = 1.999755859375, just short of 2. The mod wheel is value / 127, so 64 gives about 0.50394.
    // Channels vary because they must make no difference.
    const Case cases[] = {
        { MidiMessage::pitchWheel (1, 0), -2.0f, 0.0f },
        { MidiMessage::pitchWheel (3, 4096), -1.0f, 0.0f },
        { MidiMessage::pitchWheel (1, 8192), 0.0f, 0.0f },
        { MidiMessage::pitchWheel (16, 12288), 1.0f, 0.0f },
        { MidiMessage::pitchWheel (1, 16383), 1.999755859375f, 0.0f },
        { MidiMessage::controllerEvent (1, 1, 0), 0.0f, 0.0f },
        { MidiMessage::controllerEvent (2, 1, 64), 0.0f, 0.5039370059967041f },
        { MidiMessage::controllerEvent (1, 1, 127), 0.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        // Left unprepared: wheel messages take effect before a sample rate is set.
        SynthEngine engine;
        engine.handleMidiMessage (c.message);
        EXPECT_EQ (engine.pitchBend, c.pitchBend) << c.message.getDescription();
        EXPECT_EQ (engine.modWheel, c.modWheel) << c.message.getDescription();
    }

    // Reset-all-controllers and preparation leave both wheels where they are.
    SynthEngine engine;
    // Both wheels are first moved off 0, since a reset would otherwise go unnoticed: 12288 bends
    // to 4096 / 8192 x 2 = 1.
    engine.handleMidiMessage (MidiMessage::pitchWheel (1, 12288));
    engine.handleMidiMessage (MidiMessage::controllerEvent (1, 1, 127));
    engine.handleMidiMessage (MidiMessage::controllerEvent (1, 121, 0));
    engine.prepare (96000.0);
    EXPECT_EQ (engine.pitchBend, 1.0f);
    EXPECT_EQ (engine.modWheel, 1.0f);
}
