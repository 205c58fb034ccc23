// The synthesis engine: eight voices, the global LFO, MIDI handling, voice rendering and
// the output stage (saturation, chorus, cross-feedback delay, clip). Plain data and plain
// code, driven by the processor's block callback on the audio thread; tests drive it
// directly, with no processor, window or message loop.
#pragma once

#include "engine/PlayingSettings.h"
#include "engine/Records.h"
#include "engine/Tuning.h"
#include "engine/blocks/maths/ReplicaKernels.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <vector>

namespace tarnovelle
{
    namespace clean
    {
        struct Tables; // the clean oscillators' (engine/blocks/CleanWaveforms.h)
    }

    class SynthEngine
    {
    public:
        static constexpr int numVoices = 8;
        static constexpr double defaultSampleRate = 44100.0;
        // The tail a host is told of, and the renderer's default after the last event.
        static constexpr double tailSeconds = 2.0;

        // Makes the clean oscillators' tables if no engine has yet (a few milliseconds).
        SynthEngine();

        // Sets the rate (44100 when the given one is not a positive finite number), stops every
        // voice at once and sizes the lines: delay 2 s + 2 samples, chorus 0.12 s + 2 samples.
        // Allocates; never call it while a block is being rendered.
        void prepare (double newSampleRate);

        // Renders one block after the processor has cleared the buffer, merged the on-screen
        // keyboard and read the parameters. MIDI events are applied before the sample at their
        // position; events at or past the block end are never applied.
        void renderBlock (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi,
                          const ParameterSnapshot& snapshot) noexcept;

        // MIDI: note-on/off on any channel, pitch wheel, mod wheel, controllers 120 and 123.
        void handleMidiMessage (const juce::MidiMessage& message) noexcept;
        void allocateVoice (int note) noexcept;
        void releaseNote (int note) noexcept;

        // A note-on and a note-off as the playing settings have them (the voice mode, the
        // pedal, velocity and glide); with the defaults, allocateVoice and releaseNote.
        void startNote (int note, int velocity) noexcept;
        void stopNote (int note) noexcept;
        void allocateVoiceAt (int index, int note) noexcept;
        const ParameterSnapshot* programSound (int program) const noexcept;
        // The snapshot with the LFO rate and the delay time taken from the tempo, where synced.
        ParameterSnapshot withTempo (const ParameterSnapshot&) const noexcept;
        // A key's pitch in equal-tempered semitones (69 is 440 Hz), as the tuning has it.
        double keyPitch (int note) const noexcept;
        bool isMpeMember (int channel) const noexcept;
        bool handleMpeMessage (const juce::MidiMessage&) noexcept;
        void applyExpression (Voice&) const noexcept;

        VoiceRenderParams makeVoiceRenderParams (const ParameterSnapshot& snapshot) const noexcept;
        OutputStageParams makeOutputStageParams (const ParameterSnapshot& snapshot) const noexcept;

        // Value of a waveform (0 Sine, 1 Square, 2 Saw, 3 Triangle, 4 Pulse) at a phase in
        // cycles, by the voices' own code; any other shape is silent.
        static float renderWaveform (int shape, double phase) noexcept;

        // Advances the LFO by numSamples and writes the sum of all active voices for each
        // sample; no MIDI is applied within the run.
        void renderVoices (float* sum, int numSamples, const VoiceRenderParams& params) noexcept;

        // Turns the voice sums of numSamples into left and right samples within [-1, 1].
        void processOutput (const float* sum, float* left, float* right, int numSamples,
                            const OutputStageParams& params) noexcept;

        // Engine state. Written only by prepare and, on the audio thread, by the block.
        std::array<Voice, numVoices> voices {};
        double sampleRate = defaultSampleRate;
        double lfoPhase = 0.0;         // global LFO, cycles in [0, 1)
        double chorusPhase = 0.0;      // chorus modulation, cycles in [0, 1)
        std::uint64_t noteCounter = 0; // note starts since construction; never reset
        float pitchBend = 0.0f;        // semitones, -2 to just under +2 (the bend range's)
        float modWheel = 0.0f;         // 0..1

        // How the synth is played, set by its driver before a block (not by MIDI).
        PlayingSettings playing;
        double hostTempo = 0.0; // the host's tempo in beats a minute for the block, 0 for none
        Tuning tuning;          // each key's frequency; the design's equal temperament by default
        const clean::Tables* cleanTables;
        // The voices' maths calls, a run at a time (chosen once per process, off the audio thread).
        const maths::ReplicaKernels* mathsKernels;
        bool pedalDown = false; // controller 64 at 64 or above, heard only with the pedal on
        // The keys held in mono and legato, oldest first, and how many.
        std::array<std::int8_t, 128> heldKeys {};
        std::array<std::uint8_t, 128> keyVelocity {}; // each key's last velocity
        int heldCount = 0;
        int lastVoice = -1; // the voice of the last note started, where a glide starts from

        // Program changes (with the playing setting on): program n of bank 0 is sound n of
        // this list, which the driver gives (the factory library's, as its parameters would
        // hold them), from the event's sample on; the driver then makes its parameters say
        // so. A program of another bank, or past the list, is left to the driver.
        const std::vector<ParameterSnapshot>* programs = nullptr;
        int bank = 0;           // from controllers 0 and 32
        int programChosen = -1; // the last program of bank 0 a block switched to, or -1
        int userProgram = -1;   // the last program of bank 1 a block was asked for, or -1

        // MPE: the zone's member channels (2 to 1 + mpeMembers), each channel's last bend in
        // semitones, pressure and slide (0 to 1), and the registered parameter each channel
        // is setting (from controllers 101 and 100).
        int mpeMembers = 15;
        std::array<float, 17> channelBend {}, channelPressure {}, channelSlide {};
        std::array<int, 17> registeredParameter {};
        std::vector<float> delayBufferL, delayBufferR;
        std::vector<float> chorusBufferL, chorusBufferR;
        std::int32_t delayWritePos = 0;
        std::int32_t chorusWritePos = 0;
        float delayDampL = 0.0f; // one-pole low-pass states on the delay taps
        float delayDampR = 0.0f;

        // Writes of nothing but +0 in a row into the chorus and into the delay lines: once
        // a count reaches its line's length, the line holds only zeros.
        std::int64_t chorusZeroWrites = 0;
        std::int64_t delayZeroWrites = 0;

        // The work is done a stage at a time over runs of up to runLength samples: each stage
        // (pitch, cutoff, sources, filter, saturation) for a whole run before the next, so
        // that the independent maths calls of successive samples overlap in the processor.
        static constexpr int runLength = 64;

    private:
        // One value per sample of a run and per voice, the voices side by side, so that a
        // recursion (phase, noise, filter) runs for all eight voices at once.
        template <typename T> using Lanes = std::array<std::array<T, numVoices>, runLength>;

        // The stages' values over a run; each array holds one quantity.
        struct RunScratch
        {
            std::array<double, runLength> chorusPhase, pitchFactor1, pitchFactor2; // 2^(bend and LFO)
            std::array<float, runLength> pitchLfo, filterLfo, sum, saturated, chorusSine, unusedRight;
            Lanes<double> frequency1, frequency2, phase1, phase2, subPhase;
            Lanes<float> envelope;            // the amplitude envelope's level
            Lanes<float> cutoffFactor;        // 2^(envelope's and LFO's octaves), on the cutoff knob
            Lanes<float> coefficientArgument; // pi x limited cutoff / rate
            Lanes<float> coefficient;         // the filter's coefficient, the sine of that
            Lanes<float> input, low, band, driven;
            Lanes<float> packed; // the sounding voices' values side by side, for the maths kernels
            Lanes<std::uint32_t> noise;
            std::array<int, numVoices> sounding; // samples each voice sounds in the run
        };
        alignas (64) RunScratch scratch; // on cache lines of its own, whatever the members before it

        // The voices' stages over a run of up to runLength samples, in signal order.
        void renderVoiceRun (float* sum, int numSamples, const VoiceRenderParams& params) noexcept;
        void renderLfo (int numSamples, const VoiceRenderParams& params, bool anySounding) noexcept;
        void renderEnvelopes (int numSamples, const VoiceRenderParams& params) noexcept;
        void renderPitchAndCutoff (int numSamples, const VoiceRenderParams& params) noexcept;
        void renderGlidingPitch (int voice, int numSamples) noexcept;
        void advancePhases (Lanes<double>& phases, const Lanes<double>& frequencies, int numSamples,
                            double Voice::*member, Lanes<double>* subPhases) noexcept;
        void renderSources (int numSamples, const VoiceRenderParams& params) noexcept;
        void keepVoiceStates (int numSamples) noexcept;
        void voiceMaths (void (*kernel) (const float*, float*, int) noexcept, const Lanes<float>& in, Lanes<float>& out,
                         int numSamples) noexcept;
        void renderDriveAndSum (float* sum, int numSamples, const VoiceRenderParams& params) noexcept;

        void processOutputRun (const float* sum, float* left, float* right, int numSamples,
                               const OutputStageParams& params) noexcept;
        bool outputIsSilent (const float* sum, int numSamples) const noexcept;
    };

} // namespace tarnovelle
