// The engine behind a small C interface for the web edition's AudioWorklet: the same
// engine sources as the plug-in, driven the way the plug-in's block callback drives them.
// Per render quantum the worklet writes the parameter values (in the parameter table's
// order and units) and the quantum's MIDI events, then calls tarnovelle_render; the
// snapshot is taken from those values at the start of the block, as the plug-in does.
#include "engine/SynthEngine.h"
#include "engine/ParameterGrid.h"
#include "engine/Parameters.h"
#include "processor/ScalaFiles.h"
#include "processor/StateBlock.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <vector>

namespace
{
    using namespace tarnovelle;

    constexpr int maxBlockSize = 4096;

    SynthEngine engine;
    juce::AudioBuffer<float> buffer (2, maxBlockSize);
    juce::MidiBuffer midi;
    std::array<float, numParameters> values {};

    // The playing settings, one "name=value" at a time from the worklet (as a state names them).
    PlayingSettings playing;
    char playingText[256];

    // A Scala tuning's files as UTF-8 bytes (the scale's, then the mapping's), and why the
    // last ones were refused.
    std::vector<char> tuningBytes;
    juce::String tuningError;
    stateblock::TuningTexts tuningTexts; // the tuning's files as a state keeps them

    // A tuning from its files' texts, as the plug-in takes one: refused (false, with why)
    // when they do not read, the tuning then as it was.
    bool tuneTo (const stateblock::TuningTexts& texts)
    {
        const auto read = scala::tuningOf (texts.scale, texts.mapping);
        if (! read.tuning)
        {
            tuningError = read.message();
            return false;
        }
        const auto& tuning = *read.tuning;
        engine.tuning = tuning;
        tuningTexts = texts.scale.isNotEmpty() ? texts : stateblock::TuningTexts {};
        return true;
    }

    // The factory library, for program changes: each sound's 24 values as the parameters
    // would hold them.
    std::vector<float> programValues;
    std::vector<ParameterSnapshot> programs;

    // A state file's bytes, and the 24 values it is loaded over and leaves (the page's).
    std::vector<char> stateBytes;
    stateblock::Values stateValues {};
} // namespace

extern "C"
{
    // Prepares the engine at the given rate with every parameter at its default (as held), and
    // makes room for MIDI events so that no block allocates.
    EMSCRIPTEN_KEEPALIVE void tarnovelle_prepare (double sampleRate)
    {
        engine.prepare (sampleRate);
        midi.ensureSize (4096);
        for (size_t i = 0; i < numParameters; ++i)
            values[i] = grid::heldDefault (i); // as a fresh plug-in's parameters hold them
    }

    // The 24 values in table order, written by the worklet between blocks.
    EMSCRIPTEN_KEEPALIVE float* tarnovelle_parameter_values() { return values.data(); }

    EMSCRIPTEN_KEEPALIVE int tarnovelle_parameter_count() { return (int) numParameters; }

    EMSCRIPTEN_KEEPALIVE int tarnovelle_max_block_size() { return maxBlockSize; }

    // Adds a MIDI message of one to three bytes at a sample position of the next block.
    EMSCRIPTEN_KEEPALIVE void tarnovelle_add_midi (int position, int status, int data1, int data2)
    {
        const juce::uint8 bytes[] = { (juce::uint8) status, (juce::uint8) data1, (juce::uint8) data2 };
        const auto size = juce::MidiMessage::getMessageLengthFromFirstByte (bytes[0]);
        midi.addEvent (bytes, size, position);
    }

    // Renders one block of numSamples (at most the maximum block size) with the values and
    // the MIDI events given since the last block; returns 0 when numSamples is out of range.
    EMSCRIPTEN_KEEPALIVE int tarnovelle_render (int numSamples)
    {
        if (numSamples <= 0 || numSamples > maxBlockSize)
        {
            midi.clear();
            return 0;
        }

        const auto snapshot = snapshotOf (values);

        buffer.setSize (2, numSamples, false, false, true);
        buffer.clear();
        engine.renderBlock (buffer, midi, snapshot);
        midi.clear();
        return 1;
    }

    EMSCRIPTEN_KEEPALIVE const float* tarnovelle_output (int channel) { return buffer.getReadPointer (channel & 1); }

    // Program changes: the worklet writes the library's sounds (24 values each, in the
    // parameters' own units and table order) into tarnovelle_program_values and calls
    // tarnovelle_set_programs; after a block that switched to program n (bank 0),
    // tarnovelle_program_chosen gives n, and the values written between blocks are n's.
    EMSCRIPTEN_KEEPALIVE float* tarnovelle_program_values (int count)
    {
        programValues.assign ((size_t) std::clamp (count, 0, 1024) * numParameters, 0.0f);
        return programValues.data();
    }

    EMSCRIPTEN_KEEPALIVE void tarnovelle_set_programs()
    {
        programs.clear();
        for (size_t first = 0; first + numParameters <= programValues.size(); first += numParameters)
        {
            std::array<float, numParameters> sound {};
            std::copy_n (programValues.begin() + (std::ptrdiff_t) first, numParameters, sound.begin());
            programs.push_back (snapshotOf (grid::valuesAfterSetting (sound)));
        }
        engine.programs = &programs;
    }

    EMSCRIPTEN_KEEPALIVE int tarnovelle_program_chosen()
    {
        const int chosen = engine.programChosen;
        if (chosen >= 0)
            for (size_t i = 0; i < numParameters; ++i)
                values[i] = programs[(size_t) chosen].*parameterTable[i].field;
        return chosen;
    }

    // A Scala tuning: tarnovelle_tuning_bytes makes room for the scale's text and the
    // mapping's, one after the other (either may be empty: an empty scale is twelve equal
    // steps, an empty mapping the default one); tarnovelle_set_tuning tunes the engine from
    // the next block on (1), or refuses them (0) and leaves the tuning, with the reason in
    // tarnovelle_tuning_error (UTF-8, zero-ended).
    EMSCRIPTEN_KEEPALIVE char* tarnovelle_tuning_bytes (int scaleLength, int mappingLength)
    {
        if (scaleLength < 0 || mappingLength < 0 || scaleLength > (1 << 20) || mappingLength > (1 << 20))
            return nullptr;
        tuningBytes.assign ((size_t) scaleLength + (size_t) mappingLength + 1, 0);
        return tuningBytes.data();
    }

    EMSCRIPTEN_KEEPALIVE int tarnovelle_set_tuning (int scaleLength, int mappingLength)
    {
        if (tuningBytes.size() < (size_t) scaleLength + (size_t) mappingLength + 1)
            return 0;
        const auto text = [] (const char* data, int length) -> scala::Read<juce::String>
        { return scala::textOf (juce::MemoryBlock (data, (size_t) length)); };
        const auto scaleText = text (tuningBytes.data(), scaleLength);
        const auto mappingText = text (tuningBytes.data() + scaleLength, mappingLength);
        tuningError = {};
        if (! scaleText.value || ! mappingText.value)
        {
            tuningError =
                ! scaleText.value ? "the scale: " + scaleText.error : "the keyboard mapping: " + mappingText.error;
            return 0;
        }
        return tuneTo ({ *scaleText.value, *mappingText.value }) ? 1 : 0;
    }

    EMSCRIPTEN_KEEPALIVE const char* tarnovelle_tuning_error() { return tuningError.toRawUTF8(); }

    // The playing settings: the worklet writes "name=value" (a zero-ended text of at most
    // 255 bytes) into tarnovelle_playing_text, and tarnovelle_set_playing sets that one
    // setting from the next block on (1), or refuses a name or value it does not know (0).
    EMSCRIPTEN_KEEPALIVE char* tarnovelle_playing_text() { return playingText; }

    EMSCRIPTEN_KEEPALIVE int tarnovelle_set_playing()
    {
        playingText[sizeof playingText - 1] = 0;
        const auto text = juce::String::fromUTF8 (playingText);
        if (! text.contains ("=")
            || ! stateblock::readPlayingSetting (playing, text.upToFirstOccurrenceOf ("=", false, false),
                                                 text.fromFirstOccurrenceOf ("=", false, false)))
            return 0;
        engine.playing = playing;
        return 1;
    }

    // The parameters' grid, for the page: the value the synth plays after a parameter is set
    // to a value in its own units, or to a normalised one (as MIDI learn sets it), and the
    // default as it is held. The same code as the plug-in's parameters.
    EMSCRIPTEN_KEEPALIVE float tarnovelle_value_after_setting (int index, float value)
    {
        return grid::valueAfterSetting ((size_t) index, value);
    }

    EMSCRIPTEN_KEEPALIVE float tarnovelle_value_after_setting_normalised (int index, float normalised)
    {
        return grid::valueAfterSettingNormalised ((size_t) index, normalised);
    }

    EMSCRIPTEN_KEEPALIVE float tarnovelle_held_default (int index) { return grid::heldDefault ((size_t) index); }

    // The plug-in's own state reader (processor/StateBlock.cpp), for the page's "Load
    // state...": the page writes a file's bytes into the buffer and the current values into
    // tarnovelle_state_values, and tarnovelle_read_state leaves there the values after
    // loading (1), or refuses bytes that are not a saved state of this synth (0, values as
    // they were). Never called in the worklet.
    EMSCRIPTEN_KEEPALIVE char* tarnovelle_state_buffer (int size)
    {
        if (size < 0 || size > (1 << 30))
            return nullptr;
        stateBytes.assign ((size_t) size, 0);
        return stateBytes.data();
    }

    EMSCRIPTEN_KEEPALIVE float* tarnovelle_state_values() { return stateValues.data(); }

    EMSCRIPTEN_KEEPALIVE int tarnovelle_read_state()
    {
        const auto tree = stateblock::read (stateBytes.data(), (int) stateBytes.size());
        if (tree == nullptr)
            return 0;
        stateValues = stateblock::valuesAfterLoading (*tree, stateValues);
        return 1;
    }

    // The instance's whole state, as the plug-in saves and loads it (the plug-in edition's
    // own reader and writer), for the web plug-in's getState and setState in the worklet:
    // tarnovelle_write_state writes the 24 values, the playing settings and the tuning as a
    // state block into the state buffer (tarnovelle_state_bytes) and gives its size;
    // tarnovelle_load_state loads the block in the buffer (tarnovelle_state_buffer) into the
    // instance (1), or refuses bytes that are not a saved state of this synth (0, nothing
    // changed).
    EMSCRIPTEN_KEEPALIVE int tarnovelle_write_state()
    {
        const auto tree = stateblock::treeOf (values);
        stateblock::writePlaying (*tree, playing, tuningTexts);
        const auto block = stateblock::write (*tree);
        const auto* bytes = static_cast<const char*> (block.getData());
        stateBytes.assign (bytes, bytes + block.getSize());
        return (int) stateBytes.size();
    }

    EMSCRIPTEN_KEEPALIVE const char* tarnovelle_state_bytes() { return stateBytes.data(); }

    EMSCRIPTEN_KEEPALIVE int tarnovelle_load_state()
    {
        const auto tree = stateblock::read (stateBytes.data(), (int) stateBytes.size());
        if (tree == nullptr)
            return 0;
        playing = stateblock::playingAfterLoading (*tree, playing);
        engine.playing = playing;
        if (const auto texts = stateblock::tuningAfterLoading (*tree, tuningTexts); ! (texts == tuningTexts))
            tuneTo (texts); // a state's tuning that does not read keeps the one there is
        values = stateblock::valuesAfterLoading (*tree, values);
        return 1;
    }
}
