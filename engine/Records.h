// The plain records the engine works on: one voice, the block's parameter values, the
// values derived from them once per block for the voices and the output stage, and a
// stereo sample.
#pragma once

#include <cstdint>

namespace tarnovelle
{

    // One synthesis voice. The default values are the reset state: used at construction,
    // by prepare and as the starting point of every note start.
    struct Voice
    {
        bool active = false;                   // sounding; only active voices are rendered
        bool released = false;                 // a note-off reached the voice: envelope in release
        bool decaying = false;                 // attack reached full level: envelope in decay/sustain
        std::int32_t note = -1;                // MIDI note last started here, -1 before the first
        double phase1 = 0.0;                   // oscillator 1 phase, cycles in [0, 1)
        double phase2 = 0.0;                   // oscillator 2 phase, cycles in [0, 1)
        double subPhase = 0.0;                 // sub oscillator phase, cycles in [0, 1)
        float envLevel = 0.0f;                 // amplitude envelope, 0..1
        float filterLow = 0.0f;                // state-variable filter: low-pass state
        float filterBand = 0.0f;               // state-variable filter: band-pass state
        std::uint32_t noiseState = 123456789u; // xorshift32 state, seeded per note
        std::uint64_t age = 0;                 // noteCounter value at the note start, 0 before the first

        // What the playing settings add; each default leaves the voice as the design has it.
        bool sustained = false;      // its key is up and the sustain pedal holds it
        float levelGain = 1.0f;      // velocity's scale of the level
        float filterEnvScale = 1.0f; // velocity's scale of the filter envelope's depth
        double glideOffset = 0.0;    // semitones from its note, moving to 0 by glideStep a sample
        double glideStep = 0.0;
        int channel = 0;        // its MPE member channel (1 to 16), 0 outside MPE
        float noteBend = 0.0f;  // its own bend in semitones (MPE)
        float mpeLevel = 1.0f;  // its own scale of the level (MPE pressure or slide)
        float mpeCutoff = 1.0f; // its own scale of the cutoff (MPE pressure or slide)
    };

    // The 24 parameter values read once at the start of a block, in their own units.
    // The waveform selectors hold their choice index as a float (0 to 4).
    struct ParameterSnapshot
    {
        float wave1, wave2;
        float osc1, osc2, mix, detune, noise, sub;
        float cutoff, res, filterenv;
        float attack, decay, sustain, release;
        float lforate, lfopitch, lfofilter;
        float drive;
        float chorus, delay, delaytime, feedback, master;
    };

    // Per-block values for the voices.
    struct VoiceRenderParams
    {
        int waveShape1;               // waveform index of oscillator 1 (wave1 truncated)
        int waveShape2;               // waveform index of oscillator 2
        float osc1Gain;               // (1 - mix) * osc1
        float osc2Gain;               // mix * osc2
        float subGain;                // sub * 0.45
        float noiseGain;              // noise * 0.4
        float filterDamping;          // 1.65 - 1.53 * res: 1.65 down to 0.1965 at res 0.95
        float driveGain;              // 1 + 8 * drive: 1 to 9 in front of the tanh
        float detune;                 // semitones, oscillator 2 only
        float cutoff;                 // Hz
        float filterenv;              // -1..1, four octaves per unit at full envelope
        float attack, decay, release; // seconds
        float sustain;                // level 0..1
        float lforate;                // Hz
        float lfopitch;               // semitones
        float lfofilter;              // two octaves per unit
    };

    // Per-block values for the output stage.
    struct OutputStageParams
    {
        float master;
        float chorus;     // wet share
        float chorusDry;  // 1 - chorus
        float delay;      // level of the echo taps
        float feedback;   // gain of the damped taps written back, crossing sides
        int delaySamples; // write-to-read distance, within [1, line length - 1]
    };

    struct StereoSample
    {
        float left;
        float right;
    };

} // namespace tarnovelle
