// How the synth is played, beside its 24 parameters: what a player turns on to play it as an
// instrument (velocity, the sustain pedal, mono and legato with glide, the bend's range).
// These are no host parameters, and every default is the synth's design: velocity ignored,
// controller 64 ignored, eight voices, no glide, a bend of two semitones each way. With
// every default the engine takes the very path, and renders the very samples, it always did.
#pragma once

namespace tarnovelle
{

    // A note value for tempo sync: its word in a state ("1/4", "1/8d" dotted, "1/8t" triplet)
    // and its length in quarter notes.
    struct NoteValue
    {
        const char* word;
        const char* label;
        double quarters;
    };

    // Index 0 is no sync; then 1/1 to 1/32, each plain, dotted (1.5 times) and triplet (2/3).
    inline constexpr NoteValue noteValues[] = {
        { "off", "Off (its own knob)", 0.0 },    { "1/1", "1/1", 4.0 },     { "1/1d", "1/1 dotted", 6.0 },
        { "1/1t", "1/1 triplet", 8.0 / 3.0 },    { "1/2", "1/2", 2.0 },     { "1/2d", "1/2 dotted", 3.0 },
        { "1/2t", "1/2 triplet", 4.0 / 3.0 },    { "1/4", "1/4", 1.0 },     { "1/4d", "1/4 dotted", 1.5 },
        { "1/4t", "1/4 triplet", 2.0 / 3.0 },    { "1/8", "1/8", 0.5 },     { "1/8d", "1/8 dotted", 0.75 },
        { "1/8t", "1/8 triplet", 1.0 / 3.0 },    { "1/16", "1/16", 0.25 },  { "1/16d", "1/16 dotted", 0.375 },
        { "1/16t", "1/16 triplet", 1.0 / 6.0 },  { "1/32", "1/32", 0.125 }, { "1/32d", "1/32 dotted", 0.1875 },
        { "1/32t", "1/32 triplet", 1.0 / 12.0 },
    };
    inline constexpr int numNoteValues = (int) (sizeof (noteValues) / sizeof (noteValues[0]));

    struct PlayingSettings
    {
        enum class VoiceMode
        {
            poly,  // eight voices, the oldest taken when none is free
            mono,  // one voice, the newest key; every key restarts the envelope
            legato // one voice; a key pressed while another is held only moves the pitch
        };

        // What an MPE note's pressure or slide (controller 74) moves, for that note alone.
        enum class MpeTarget
        {
            none,
            level, // from 0.5 (-6 dB) at none to 1 at full
            cutoff // pressure: up to two octaves up; slide: two octaves down to two up, centred at 64
        };

        enum class GlideMode
        {
            always,     // every note glides from the last one played
            overlapping // only a note pressed while another key is held
        };

        // How far velocity moves a voice's level, 0 (velocity ignored) to 1. The level is
        // scaled by 1 - amount + amount * (velocity / 127)^2: at amount 1, velocity 64 is
        // about -6 dB and 32 about -24 dB below velocity 127.
        float velocityToLevel = 0.0f;

        // How far velocity moves the filter envelope's depth, 0 to 1: the depth is scaled by
        // 1 - amount + amount * velocity / 127.
        float velocityToFilter = 0.0f;

        // Controller 64: while it is at 64 or above, a released key's note goes on sounding
        // until the pedal comes up. Controllers 120 and 123 release everything still.
        bool sustainPedal = false;

        VoiceMode voiceMode = VoiceMode::poly;

        // A new note's pitch starts from the last note's and moves to its own in equal steps
        // of semitones per sample, reaching it after this many seconds (0: no glide).
        float glideSeconds = 0.0f;
        GlideMode glideMode = GlideMode::always;

        // The pitch wheel's reach, in semitones up and down.
        float bendUp = 2.0f;
        float bendDown = 2.0f;

        // Program change n (bank 0, from controllers 0 and 32) loads the factory library's
        // sound n, in the library's order; bank 1 the player's own sounds. Sounding notes go on.
        bool programChange = false;

        // MPE, a lower zone: channel 1 the zone's own (its bend moves every note), channels 2
        // to 16 (or as the MPE configuration message sets) one note each, whose pitch bend
        // (mpeBendRange semitones at its ends), pressure and controller 74 move that note alone.
        bool mpe = false;
        float mpeBendRange = 48.0f;
        MpeTarget mpePressure = MpeTarget::level;
        MpeTarget mpeSlide = MpeTarget::cutoff;

        // Tempo sync (indices into noteValues, 0 off): the LFO makes one cycle, and the delay
        // echoes once, per note value at the host's tempo, or at syncTempo where the host
        // gives none (the app alone, the renderer, Python, the web page). A tempo change
        // counts from the next block. The LFO's phase runs free: it does not follow the host's
        // song position. The delay stays within its line (2 s) and moves at blocks, as ever.
        int lfoSync = 0;
        int delaySync = 0;
        float syncTempo = 120.0f;
        static constexpr float minimumTempo = 20.0f, maximumTempo = 400.0f;

        // Clean oscillators: square, saw, pulse and the sub oscillator band-limited (no
        // harmonic at or above half the rate), where the design's are the naive waveforms.
        // Sine and triangle are as ever.
        bool cleanOscillators = false;

        static constexpr float maximumGlideSeconds = 10.0f;
        static constexpr float maximumBend = 48.0f;
        static constexpr float maximumMpeBend = 96.0f;

        bool operator== (const PlayingSettings& o) const noexcept
        {
            return velocityToLevel == o.velocityToLevel && velocityToFilter == o.velocityToFilter
                   && sustainPedal == o.sustainPedal && voiceMode == o.voiceMode && glideSeconds == o.glideSeconds
                   && glideMode == o.glideMode && bendUp == o.bendUp && bendDown == o.bendDown
                   && programChange == o.programChange && mpe == o.mpe && mpeBendRange == o.mpeBendRange
                   && mpePressure == o.mpePressure && mpeSlide == o.mpeSlide && lfoSync == o.lfoSync
                   && delaySync == o.delaySync && syncTempo == o.syncTempo && cleanOscillators == o.cleanOscillators;
        }
        bool operator!= (const PlayingSettings& o) const noexcept { return ! (*this == o); }

        bool isDefault() const noexcept { return *this == PlayingSettings {}; }
    };

} // namespace tarnovelle
