// The offline renderer as a user runs it: a MIDI file in, a WAV file out, clear errors.
#include "processor/PluginProcessor.h"
#include "../support/TsvRows.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <map>

namespace
{
    // What one run of the renderer left behind: its exit code, or -1 when it could not be started,
    // and its standard output and error as one text.
    struct RunResult
    {
        int exitCode;
        juce::String output;
    };

    RunResult runRenderer (const juce::StringArray& args)
    {
        juce::StringArray command { TARNOVELLE_RENDER_PATH };
        command.addArray (args);
        juce::ChildProcess process;
        if (! process.start (command))
            return { -1, "could not start" };
        // Reading returns once the child has closed its output. It must come before the wait: a
        // child that prints more than the pipe holds would otherwise block on the full pipe and
        // not exit.
        const auto output = process.readAllProcessOutput();
        process.waitForProcessToFinish (60000);
        return { (int) process.getExitCode(), output };
    }

    // A MIDI file with one note at the given beats; optional tempo change at beat 1.
    juce::File writeMidi (const juce::File& dir, const char* name, double onBeat, double offBeat, double firstBpm,
                          double laterBpm)
    {
        constexpr int ppq = 480;
        juce::MidiMessageSequence conductor, notes;
        // Tempo events hold microseconds per quarter note: 120 bpm becomes 60000000 / 120 =
        // 500000. The second one sits at tick 480, which is beat 1; passing the same bpm twice
        // gives a steady tempo.
        conductor.addEvent (juce::MidiMessage::tempoMetaEvent ((int) (60000000.0 / firstBpm)), 0);
        conductor.addEvent (juce::MidiMessage::tempoMetaEvent ((int) (60000000.0 / laterBpm)), ppq);
        notes.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), onBeat * ppq);
        notes.addEvent (juce::MidiMessage::noteOff (1, 69), offBeat * ppq);

        juce::MidiFile file;
        file.setTicksPerQuarterNote (ppq);
        file.addTrack (conductor);
        file.addTrack (notes);
        auto out = dir.getChildFile (name);
        juce::FileOutputStream stream (out);
        // A FileOutputStream opens an existing file at its end, so going back to 0 and truncating
        // starts the file afresh. The stream is flushed and closed as the function returns, before
        // a caller hands the path to the renderer.
        stream.setPosition (0);
        stream.truncate();
        file.writeTo (stream, 1);
        return out;
    }

    // The layout and samples of a rendered file. An unreadable file keeps the zeros, so checks of
    // its channel count, bits or rate fail.
    struct Wav
    {
        int channels = 0;
        int bits = 0;
        bool isFloat = false;
        double rate = 0;
        juce::AudioBuffer<float> audio;
    };

    Wav readWav (const juce::File& file)
    {
        juce::WavAudioFormat format;
        // The reader takes over the released stream; true has the format delete it too when it
        // cannot open the data.
        std::unique_ptr<juce::AudioFormatReader> reader (
            format.createReaderFor (file.createInputStream().release(), true));
        Wav wav;
        if (reader == nullptr)
            return wav;
        wav.channels = (int) reader->numChannels;
        wav.bits = (int) reader->bitsPerSample;
        wav.isFloat = reader->usesFloatingPointData;
        wav.rate = reader->sampleRate;
        wav.audio.setSize (wav.channels, (int) reader->lengthInSamples);
        reader->read (&wav.audio, 0, (int) reader->lengthInSamples, 0, true, true);
        return wav;
    }

    // The processor's state written as "Save current state..." writes it.
    juce::File writeStateFile (TarnovelleAudioProcessor& p, const juce::File& file)
    {
        juce::MemoryBlock state;
        p.getStateInformation (state);
        file.replaceWithData (state.getData(), state.getSize());
        return file;
    }

    // The first frame at which some channel is not exactly zero, or -1 for silence. Frames are the
    // outer loop, so a later channel that starts sooner is not missed.
    int firstNonZero (const juce::AudioBuffer<float>& b)
    {
        for (int n = 0; n < b.getNumSamples(); ++n)
            for (int c = 0; c < b.getNumChannels(); ++c)
                if (b.getSample (c, n) != 0.0f)
                    return n;
        return -1;
    }

    // Gives a test a folder of its own, so that checks on which files exist see nothing from
    // another test.
    class Renderer : public ::testing::Test
    {
    protected:
        // Used for its unique, unused path; SetUp turns that path into a folder.
        juce::TemporaryFile tempDir;
        juce::File dir;

        void SetUp() override
        {
            dir = tempDir.getFile();
            ASSERT_TRUE (dir.createDirectory());
        }

        void TearDown() override { dir.deleteRecursively(); }
    };
} // namespace

TEST_F (Renderer, LengthChannelsAndOnset)
{
    // 120 bpm: the note starts at 0.5 s and ends at 1.0 s (sample 48000 at 48 kHz).
    const auto midi = writeMidi (dir, "one.mid", 1.0, 2.0, 120.0, 120.0);
    const auto wavFile = dir.getChildFile ("one.wav");

    const auto result = runRenderer ({ midi.getFullPathName(), wavFile.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    const auto wav = readWav (wavFile);
    EXPECT_EQ (wav.channels, 2);
    EXPECT_EQ (wav.bits, 24);
    EXPECT_EQ (wav.rate, 48000.0);
    // The note-off falls on sample 48000, so 48001 samples are needed to include it; the tail adds
    // 2 x 48000, 144001 in total.
    EXPECT_EQ (wav.audio.getNumSamples(), 48001 + 96000); // last event, then a 2 s tail
    // Beat 1 at 120 bpm is 0.5 s, sample 24000: everything before it must be exactly zero, and the
    // sound must start on the very sample of the note-on.
    EXPECT_EQ (firstNonZero (wav.audio), 24000);
}

TEST_F (Renderer, OptionsAndTempoChanges)
{
    // 60 bpm for the first beat, then 120: beat 2 falls at 1.5 s.
    const auto midi = writeMidi (dir, "tempo.mid", 2.0, 3.0, 60.0, 120.0);
    const auto wavFile = dir.getChildFile ("tempo.wav");

    const auto result = runRenderer ({ "--rate", "44100", "--block", "100", "--channels", "1", "--float", "--tail",
                                       "0.5", midi.getFullPathName(), wavFile.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    const auto wav = readWav (wavFile);
    EXPECT_EQ (wav.channels, 1);
    EXPECT_TRUE (wav.isFloat);
    EXPECT_EQ (wav.bits, 32);
    EXPECT_EQ (wav.rate, 44100.0);
    // 1.5 s at 44.1 kHz is sample 66150. With blocks of 100 that lies 50 samples into a block, so
    // an event moved to a block's edge would fail here.
    EXPECT_EQ (firstNonZero (wav.audio), 66150);
    // The note-off at beat 3 is 2 s in, sample 88200; one sample to include it and 0.5 s of tail
    // make 110251.
    EXPECT_EQ (wav.audio.getNumSamples(), 88200 + 1 + 22050);
}

TEST_F (Renderer, ListsEventsWhereTheRenderPlacesThem)
{
    // 60 bpm for the first beat, then 120: the note from beat 2 to 3 is at 1.5 s to 2 s,
    // samples 66150 and 88200 at 44.1 kHz; the render is 88201 + 0.5 s long. Nothing is written.
    const auto midi = writeMidi (dir, "tempo.mid", 2.0, 3.0, 60.0, 120.0);
    const auto result = runRenderer ({ "--rate", "44100", "--tail", "0.5", "--list-events", midi.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    // After the length come sample positions with the message bytes in hex: 90 45 64 is note-on,
    // channel 1, note 69, velocity 100, and 80 45 00 its note-off. Tempo changes are not listed;
    // they show only in the positions.
    EXPECT_EQ (result.output, "length 110251\n66150 904564\n88200 804500\n");
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFiles), 1);

    EXPECT_EQ (runRenderer ({ "--list-events", midi.getFullPathName(), "out.wav" }).exitCode, 1);
}

TEST_F (Renderer, StateThenParametersApply)
{
    const auto midi = writeMidi (dir, "one.mid", 1.0, 2.0, 120.0, 120.0);

    // A saved state with the master at 0 renders silence; a --param after it wins.
    TarnovelleAudioProcessor p;
    auto* master = p.parameters.getParameter ("master");
    // This setter takes the normalised value, 0 to 1, so 0.0 is the bottom of the master's range.
    master->setValueNotifyingHost (0.0f);
    const auto stateFile = writeStateFile (p, dir.getChildFile ("quiet.state"));
    ASSERT_TRUE (stateFile.existsAsFile());

    const auto silent = dir.getChildFile ("silent.wav");
    ASSERT_EQ (
        runRenderer ({ "--state", stateFile.getFullPathName(), midi.getFullPathName(), silent.getFullPathName() })
            .exitCode,
        0);
    EXPECT_EQ (firstNonZero (readWav (silent).audio), -1);

    const auto loud = dir.getChildFile ("loud.wav");
    ASSERT_EQ (runRenderer ({ "--state", stateFile.getFullPathName(), "--param", "master=0.8", midi.getFullPathName(),
                              loud.getFullPathName() })
                   .exitCode,
               0);
    EXPECT_EQ (firstNonZero (readWav (loud).audio), 24000);
}

// Playing settings from a state file, then --play over them: at velocity 100 a velocity
// amount of 1 plays (100 / 127)^2 of the level; --play putting it back to 0 renders the
// plain sound to the sample.
TEST_F (Renderer, PlayingSettingsFromTheStateThenThePlayOptions)
{
    const auto midi = writeMidi (dir, "one.mid", 1.0, 2.0, 120.0, 120.0);
    TarnovelleAudioProcessor p;
    tarnovelle::PlayingSettings playing;
    playing.velocityToLevel = 1.0f;
    p.setPlayingSettings (playing);
    const auto stateFile = writeStateFile (p, dir.getChildFile ("velocity.state"));

    const auto render = [&] (juce::StringArray args, const char* name)
    {
        const auto out = dir.getChildFile (name);
        args.addArray ({ "--float", "--param", "chorus=0", "--param", "delay=0", "--param", "drive=0",
                         midi.getFullPathName(), out.getFullPathName() });
        EXPECT_EQ (runRenderer (args).exitCode, 0);
        return readWav (out).audio;
    };
    const auto plain = render ({}, "plain.wav");
    const auto soft = render ({ "--state", stateFile.getFullPathName() }, "soft.wav");
    const auto back = render ({ "--state", stateFile.getFullPathName(), "--play", "velocityToLevel=0" }, "back.wav");

    // The level just inside the note (the output stage is nearly linear this quietly).
    const auto rms = [] (const juce::AudioBuffer<float>& b) { return b.getRMSLevel (0, 30000, 12000); };
    EXPECT_NEAR (20.0 * std::log10 (rms (soft) / rms (plain)), 40.0 * std::log10 (100.0 / 127.0), 0.1);
    ASSERT_EQ (back.getNumSamples(), plain.getNumSamples());
    for (int i = 0; i < plain.getNumSamples(); ++i)
        ASSERT_EQ (back.getSample (0, i), plain.getSample (0, i)) << i;
}

// Every file in a folder with its bytes, to show that a refused render touched nothing.
static std::map<juce::String, juce::MemoryBlock> folderContents (const juce::File& dir)
{
    std::map<juce::String, juce::MemoryBlock> contents;
    // Indexing the map makes the entry even if a file cannot be loaded, so its name still counts
    // in a comparison. Subfolders are not searched.
    for (const auto& f : dir.findChildFiles (juce::File::findFiles, false))
        f.loadFileAsData (contents[f.getFileName()]);
    return contents;
}

// A MIDI file written byte by byte: header with the given division, one track.
static juce::File writeRawMidi (const juce::File& dir, const char* name, int division, std::vector<juce::uint8> track)
{
    // The header's numbers are big-endian: length 6, format 0, one track, then the 16-bit
    // division. The track's length goes into the lowest of its four bytes alone, so a track must
    // stay below 256 bytes; the callers pass 8 and 18.
    std::vector<juce::uint8> bytes { 'M',
                                     'T',
                                     'h',
                                     'd',
                                     0,
                                     0,
                                     0,
                                     6,
                                     0,
                                     0,
                                     0,
                                     1,
                                     (juce::uint8) (division >> 8),
                                     (juce::uint8) (division & 0xff),
                                     'M',
                                     'T',
                                     'r',
                                     'k',
                                     0,
                                     0,
                                     0,
                                     (juce::uint8) track.size() };
    bytes.insert (bytes.end(), track.begin(), track.end());
    auto file = dir.getChildFile (name);
    file.replaceWithData (bytes.data(), bytes.size());
    return file;
}

TEST_F (Renderer, BadInputGivesOneLineAndNoFile)
{
    const auto midi = writeMidi (dir, "one.mid", 1.0, 2.0, 120.0, 120.0);
    const auto text = dir.getChildFile ("notes.txt");
    ASSERT_TRUE (text.replaceWithText ("these are not notes\n"));
    const auto out = dir.getChildFile ("out.wav");
    const auto m = midi.getFullPathName(), o = out.getFullPathName();

    // A saved state, and the same input under another name (a link) as an output.
    TarnovelleAudioProcessor p;
    const auto stateFile = writeStateFile (p, dir.getChildFile ("sound.state"));
    ASSERT_TRUE (stateFile.existsAsFile());
    const auto link = dir.getChildFile ("link.mid");
    ASSERT_TRUE (midi.createSymbolicLink (link, true));

    // A note at tick 0 with a time division of 0; and one note 4.5 billion seconds in
    // (the slowest tempo, one tick per quarter note, the longest delta time).
    const auto noDivision = writeRawMidi (dir, "no-division.mid", 0, { 0x00, 0x90, 60, 100, 0x00, 0xFF, 0x2F, 0x00 });
    const auto farAway = writeRawMidi (
        dir, "far.mid", 1,
        { 0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 100, 0x00, 0xFF, 0x2F, 0x00 });

    struct Case
    {
        const char* name;
        juce::StringArray args;
        const char* expected;
    };
    const Case cases[] = {
        { "missing input", { dir.getChildFile ("nope.mid").getFullPathName(), o }, "no such file" },
        { "not a MIDI file", { text.getFullPathName(), o }, "not a Standard MIDI File" },
        { "unknown parameter", { "--param", "wobble=1", m, o }, "unknown parameter ID 'wobble'" },
        { "value not a number", { "--param", "cutoff=bright", m, o }, "not a number" },
        { "value above its range", { "--param", "cutoff=1e9", m, o }, "cutoff must be from 40 to 18000" },
        { "value below its range", { "--param", "attack=0", m, o }, "attack must be from 0.001 to 5" },
        { "selector item unknown",
          { "--param", "wave1=Flute", m, o },
          "wave1 must be one of Sine, Square, Saw, Triangle, Pulse" },
        { "selector index between items", { "--param", "wave2=2.5", m, o }, "wave2 must be one of" },
        { "missing state",
          { "--state", dir.getChildFile ("none.state").getFullPathName(), m, o },
          "cannot read state file" },
        { "state that is no state", { "--state", text.getFullPathName(), m, o }, "is not a saved state of Tarnovelle" },
        { "state that is a MIDI file", { "--state", m, m, o }, "is not a saved state of Tarnovelle" },
        { "output is the input", { m, m }, "is the input MIDI file" },
        { "output is the input through a link", { m, link.getFullPathName() }, "is the input MIDI file" },
        { "output is the state file",
          { "--state", stateFile.getFullPathName(), m, stateFile.getFullPathName() },
          "is the state file" },
        { "time division of 0", { noDivision.getFullPathName(), o }, "time division of 0" },
        { "render of 142 years", { farAway.getFullPathName(), o }, "asks for 4" },
        { "longer than a lowered limit", { "--max-length", "2.5", m, o }, "raise it with --max-length" },
        { "unwritable output", { m, dir.getChildFile ("no/such/dir/out.wav").getFullPathName() }, "cannot write" },
        { "bad channel count", { "--channels", "3", m, o }, "--channels must be 1 or 2" },
        { "unknown playing setting", { "--play", "arpeggio=up", m, o }, "--play needs NAME=VALUE, one of" },
        { "playing setting out of range", { "--play", "bendUp=49", m, o }, "bendUp=0.0..48.0" },
        { "missing arguments", { m }, "expected an input MIDI file" },
    };

    const auto before = folderContents (dir);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = runRenderer (c.args);
        EXPECT_NE (result.exitCode, 0);
        EXPECT_TRUE (result.output.startsWith ("tarnovelle-render: ")) << result.output;
        EXPECT_TRUE (result.output.contains (c.expected)) << result.output;
        EXPECT_EQ (result.output.trimEnd().indexOfChar ('\n'), -1) << result.output;
        EXPECT_FALSE (out.exists());
        EXPECT_EQ (dir.findChildFiles (juce::File::findFiles, false, "*.wav").size(), 0);
        EXPECT_TRUE (folderContents (dir) == before) << "a file in the folder changed";
    }
}

TEST_F (Renderer, SelectorsByNameAndALimitThatWasRaised)
{
    const auto midi = writeMidi (dir, "one.mid", 1.0, 2.0, 120.0, 120.0);
    const auto byName = dir.getChildFile ("name.wav"), byIndex = dir.getChildFile ("index.wav");
    // The render is just over 3 s long, so a limit of 3.5 lets it through. The lower-case name
    // must still be matched to the item Pulse.
    ASSERT_EQ (runRenderer ({ "--param", "wave1=pulse", "--max-length", "3.5", midi.getFullPathName(),
                              byName.getFullPathName() })
                   .exitCode,
               0);
    // Items count from 0 in the order Sine, Square, Saw, Triangle, Pulse, so 4 is the same item.
    ASSERT_EQ (runRenderer ({ "--param", "wave1=4", midi.getFullPathName(), byIndex.getFullPathName() }).exitCode, 0);
    juce::MemoryBlock a, b;
    byName.loadFileAsData (a);
    byIndex.loadFileAsData (b);
    // A plain WAV header takes 44 bytes; without this check, two files that failed to load would
    // compare as equal empty blocks.
    EXPECT_GT (a.getSize(), 44u);
    EXPECT_TRUE (a == b);
}

// Every parameter's range ends as the README's parameter table writes them ("0.95",
// "0.001") are accepted, all 24 at once; a step beyond either end is refused. The table is
// the published list's (tests/data/published-parameters-1.0.0.tsv), row for row.
TEST_F (Renderer, EveryWrittenRangeEndIsAccepted)
{
    const auto midi = writeMidi (dir, "one.mid", 1.0, 2.0, 120.0, 120.0).getFullPathName();
    const auto published = testsupport::readTsvRows (TARNOVELLE_TEST_DATA_DIR "/published-parameters-1.0.0.tsv", 7);

    // README rows: | `id` | name | from | to | step | default |, a selector's ends with their item.
    std::vector<std::vector<std::string>> rows;
    juce::StringArray readme;
    readme.addLines (juce::File (TARNOVELLE_README_PATH).loadFileAsString());
    // Matches the whole line and gives -1 when there is none, so a reworded table header in the
    // README fails the assertion below.
    const auto header = readme.indexOf ("| ID | Name | From | To | Step | Default |");
    ASSERT_GE (header, 0) << "no parameter table in the README";
    // header + 1 is the table's separator row, so the parameters start at header + 2.
    for (int i = header + 2; i < readme.size() && readme[i].startsWith ("| `"); ++i)
    {
        const auto& line = readme[i];
        juce::StringArray cells;
        // The line begins with a bar, so cells[0] is empty and the ID is cells[1], followed by
        // name, from, to and step.
        cells.addTokens (line, "|", "");
        cells.trim();
        // Keeps the text before the first space, so a selector's end loses its item; a cell
        // without a space stays whole.
        const auto number = [] (const juce::String& cell) { return cell.upToFirstOccurrenceOf (" ", false, false); };
        rows.push_back ({ cells[1].removeCharacters ("`").toStdString(), number (cells[3]).toStdString(),
                          number (cells[4]).toStdString(), number (cells[5]).toStdString() });
    }
    ASSERT_EQ (rows.size(), published.size());
    // The cells are compared as text, so 0.5 in one place and 0.50 in the other is a mismatch.
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ (rows[i],
                   (std::vector<std::string> { published[i][0], published[i][2], published[i][3], published[i][4] }))
            << "README row " << i;

    // Decimal ends often have no exact float: 0.95 stored as a float is about 0.94999999, below
    // the typed 0.95, and 0.001 is about 0.00100000005, above it. A limit check that compared
    // float and typed double directly would refuse both.
    for (const size_t column : { 1u, 2u }) // from, to
    {
        juce::StringArray args;
        for (const auto& row : rows)
            args.addArray ({ "--param", juce::String (row[0] + "=" + row[column]) });
        args.addArray ({ "--list-events", midi });
        const auto result = runRenderer (args);
        EXPECT_EQ (result.exitCode, 0) << (column == 1 ? "from: " : "to: ") << result.output;
    }

    for (const auto& row : rows)
    {
        const auto step = std::stod (row[3]);
        // One step outside: a row with ends 0 and 4 and step 1 tries -1 and 5.
        for (const auto& outside : { std::stod (row[1]) - step, std::stod (row[2]) + step })
        {
            // Six decimals keep a step as small as 0.000001 visible and round off the noise of the
            // double sum.
            const auto arg = juce::String (row[0]) + "=" + juce::String (outside, 6);
            SCOPED_TRACE (arg);
            const auto result = runRenderer ({ "--param", arg, "--list-events", midi });
            // Exactly 1, so a renderer that could not start, -1, does not pass as a refusal.
            EXPECT_EQ (result.exitCode, 1);
            EXPECT_TRUE (result.output.contains ("value for " + juce::String (row[0]) + " must be")) << result.output;
        }
    }
}
