// The synthesis engine: MIDI, voice allocation, and the render, which reads as the signal
// chain: the LFO, the envelopes, pitch and cutoff, the oscillators, sub oscillator and noise,
// their mix, the filter, the drive, the voices' sum, then the output stage's saturation,
// chorus and delay. Each block's arithmetic is in engine/blocks/, written once for one
// voice or four lanes of voices. Precision and the order of operations are fixed so that
// every sample is reproducible: rates, frequencies and phases in double, everything else
// in float with float constants.
#include "engine/SynthEngine.h"

#include "engine/blocks/Chorus.h"
#include "engine/blocks/Delay.h"
#include "engine/blocks/Drive.h"
#include "engine/blocks/Envelope.h"
#include "engine/blocks/Filter.h"
#include "engine/blocks/Lanes.h"
#include "engine/blocks/maths/LibraryMaths.h"
#include "engine/blocks/Mix.h"
#include "engine/blocks/Noise.h"
#include "engine/blocks/Saturation.h"
#include "engine/blocks/CleanWaveforms.h"
#include "engine/blocks/SubOscillator.h"
#include "engine/blocks/Waveforms.h"

#include <algorithm>
#include <cmath>

namespace tarnovelle
{
    using lanes::Double2;
    using lanes::Float4;
    using lanes::Uint4;

    namespace
    {
        // Four voices' lanes of a row of eight, from the first given.
        template <typename Vector, typename Row> TARNOVELLE_INLINE Vector lanesOf (const Row& row, int first) noexcept
        {
            return lanes::load<Vector> (row.data() + first);
        }

        // One oscillator of every voice at one sample, times the gain. The arithmetic shapes
        // are worked out for all eight lanes, four at once (a lane past its voice's last
        // sample gets a value nobody reads); the sine calls the library only for sounding lanes.
        template <int shape, typename Row, typename Counts>
        TARNOVELLE_INLINE void oscillatorRow (const Row& phases, float gain, int sample, const Counts& sounding,
                                              float* out) noexcept
        {
            if constexpr (shape == waveforms::sine)
            {
                for (size_t v = 0; v < sounding.size(); ++v)
                    out[v] = sample < sounding[v] ? waveforms::sineWave (phases[v]) * gain : 0.0f;
            }
            else
            {
                for (int h = 0; h < 2; ++h)
                {
                    const Double2 low = lanesOf<Double2> (phases, 4 * h), high = lanesOf<Double2> (phases, 4 * h + 2);
                    const Float4 wave = lanes::toFloat (waveforms::arithmeticWave<shape> (low),
                                                        waveforms::arithmeticWave<shape> (high));
                    lanes::store (out + 4 * h, wave * gain);
                }
            }
        }

        // The clean oscillators' row: each voice's band-limited shape at its phase, from the
        // table for its step (its frequency times the rate's period and the step's factor).
        template <int shape, typename Row>
        TARNOVELLE_INLINE void cleanRow (const clean::Tables& tables, const Row& phases, const Row& frequencies,
                                         double stepPerHertz, float gain, float* out) noexcept
        {
            for (size_t v = 0; v < phases.size(); ++v)
                out[v] = clean::wave<shape> (tables, phases[v], frequencies[v] * stepPerHertz) * gain;
        }
    } // namespace

    //==============================================================================
    SynthEngine::SynthEngine() : cleanTables (&clean::tables()), mathsKernels (&maths::kernels()) {}

    void SynthEngine::prepare (double newSampleRate)
    {
        sampleRate = (newSampleRate > 0.0 && std::isfinite (newSampleRate)) ? newSampleRate : defaultSampleRate;
        voices.fill (Voice {});
        pedalDown = false;
        heldCount = 0;
        lastVoice = -1;
        bank = 0;
        mpeMembers = 15;
        channelBend.fill (0.0f);
        channelPressure.fill (0.0f);
        channelSlide.fill (0.5f);
        registeredParameter.fill (0x3fff); // none (127, 127)

        delayBufferL.assign ((std::size_t) (std::uint64_t) (2.0 * sampleRate) + 2, 0.0f);
        delayBufferR = delayBufferL;
        chorusBufferL.assign ((std::size_t) (std::uint64_t) (0.12 * sampleRate) + 2, 0.0f);
        chorusBufferR = chorusBufferL;

        delayWritePos = 0;
        chorusWritePos = 0;
        delayDampL = 0.0f;
        delayDampR = 0.0f;
        chorusZeroWrites = (std::int64_t) chorusBufferL.size();
        delayZeroWrites = (std::int64_t) delayBufferL.size();
    }

    //==============================================================================
    void SynthEngine::renderBlock (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi,
                                   const ParameterSnapshot& snapshot) noexcept
    {
        const bool synced = playing.lfoSync > 0 || playing.delaySync > 0;
        auto voiceParams = makeVoiceRenderParams (synced ? withTempo (snapshot) : snapshot);
        auto outputParams = makeOutputStageParams (synced ? withTempo (snapshot) : snapshot);
        programChosen = -1;
        userProgram = -1;

        const int numSamples = buffer.getNumSamples();
        if (numSamples <= 0)
            return;

        float* left = buffer.getWritePointer (0);
        float* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;
        auto event = midi.cbegin();
        const auto end = midi.cend();

        for (int start = 0; start < numSamples; start += runLength)
        {
            const int length = std::min (runLength, numSamples - start);
            float* sum = scratch.sum.data();

            float* rightRun = right != nullptr ? right + start : scratch.unusedRight.data();
            int outputDone = 0; // the run's samples through the output stage so far

            // The voices in runs between MIDI events: the events at a position apply before
            // the sample there.
            for (int n = 0; n < length;)
            {
                for (; event != end && (*event).samplePosition <= start + n; ++event)
                {
                    const auto meta = *event;

                    // System messages (sysex included) are never acted on; skipping them here
                    // also spares the copy of a long message out of the buffer.
                    if (meta.numBytes > 0 && meta.data[0] < 0xf0)
                    {
                        const auto message = meta.getMessage();
                        handleMidiMessage (message);
                        if (message.isProgramChange() && playing.programChange && bank == 1)
                            userProgram = message.getProgramChangeNumber();
                        if (message.isProgramChange() && playing.programChange)
                            if (const auto* sound = programSound (message.getProgramChangeNumber()))
                            {
                                // The sound from this sample on, through the output stage too.
                                processOutputRun (sum + outputDone, left + start + outputDone, rightRun + outputDone,
                                                  n - outputDone, outputParams);
                                outputDone = n;
                                voiceParams = makeVoiceRenderParams (synced ? withTempo (*sound) : *sound);
                                outputParams = makeOutputStageParams (synced ? withTempo (*sound) : *sound);
                                programChosen = message.getProgramChangeNumber();
                            }
                    }
                }

                const int next = event != end ? std::min (length, (*event).samplePosition - start) : length;
                renderVoiceRun (sum + n, next - n, voiceParams);
                n = next;
            }

            processOutputRun (sum + outputDone, left + start + outputDone, rightRun + outputDone, length - outputDone,
                              outputParams);
        }
    }

    //==============================================================================
    void SynthEngine::handleMidiMessage (const juce::MidiMessage& message) noexcept
    {
        if (playing.mpe && handleMpeMessage (message))
            return;
        if (message.isNoteOn())
        {
            startNote (message.getNoteNumber(), message.getVelocity());
        }
        else if (message.isNoteOff())
        {
            stopNote (message.getNoteNumber());
        }
        else if (message.isAllNotesOff() || message.isAllSoundOff())
        {
            for (auto& voice : voices)
            {
                voice.released = true;
                voice.sustained = false;
            }
            heldCount = 0;
        }
        else if (message.isPitchWheel())
        {
            // (v - 8192) / 8192 of the range: two semitones down to just under two up by default.
            const float range = message.getPitchWheelValue() >= 8192 ? playing.bendUp : playing.bendDown;
            pitchBend = ((float) message.getPitchWheelValue() - 8192.0f) * 0.0001220703125f * range;
        }
        else if (message.isController() && message.getControllerNumber() == 1)
        {
            modWheel = (float) message.getControllerValue() / 127.0f;
        }
        else if (message.isController() && (message.getControllerNumber() == 0 || message.getControllerNumber() == 32))
        {
            // Bank select, most and least significant parts.
            const int value = message.getControllerValue();
            bank = message.getControllerNumber() == 0 ? (value << 7) | (bank & 0x7f) : (bank & ~0x7f) | value;
        }
        else if (message.isController() && message.getControllerNumber() == 64 && playing.sustainPedal)
        {
            pedalDown = message.getControllerValue() >= 64;
            if (! pedalDown)
                for (auto& voice : voices)
                    if (voice.sustained)
                    {
                        voice.sustained = false;
                        voice.released = true;
                    }
        }
    }

    bool SynthEngine::isMpeMember (int channel) const noexcept { return channel >= 2 && channel <= 1 + mpeMembers; }

    // A note's own bend, pressure and slide, as the targets say.
    void SynthEngine::applyExpression (Voice& voice) const noexcept
    {
        const auto c = (size_t) voice.channel;
        voice.noteBend = channelBend[c];
        voice.mpeLevel = 1.0f;
        voice.mpeCutoff = 1.0f;
        const auto move = [&voice] (PlayingSettings::MpeTarget target, float level, float octaves)
        {
            if (target == PlayingSettings::MpeTarget::level)
                voice.mpeLevel *= 0.5f + 0.5f * level;
            else if (target == PlayingSettings::MpeTarget::cutoff)
                voice.mpeCutoff *= std::exp2 (octaves);
        };
        move (playing.mpePressure, channelPressure[c], 2.0f * channelPressure[c]);
        move (playing.mpeSlide, channelSlide[c], 4.0f * (channelSlide[c] - 0.5f));
    }

    // The messages MPE reads otherwise: a member channel's notes, bend, pressure and slide,
    // and the MPE configuration message on channel 1. False for the rest, which play as ever.
    bool SynthEngine::handleMpeMessage (const juce::MidiMessage& message) noexcept
    {
        const int channel = message.getChannel();
        if (channel < 1 || channel > 16)
            return false;
        const auto c = (size_t) channel;

        if (message.isController())
        {
            const int number = message.getControllerNumber(), value = message.getControllerValue();
            if (number == 101 || number == 100)
            {
                // The registered parameter's number, its most and least significant parts.
                auto& rpn = registeredParameter[c];
                rpn = number == 101 ? (value << 7) | (rpn & 0x7f) : (rpn & ~0x7f) | value;
                return false;
            }
            if (number == 6 && channel == 1 && registeredParameter[c] == 6)
            {
                mpeMembers = std::min (value, 15); // the MPE configuration message: the zone's size
                return true;
            }
        }
        if (! isMpeMember (channel))
            return false;

        if (message.isNoteOn())
        {
            startNote (message.getNoteNumber(), message.getVelocity());
            auto& voice = voices[(size_t) std::max (lastVoice, 0)];
            voice.channel = channel;
            applyExpression (voice);
            return true;
        }
        if (message.isNoteOff())
        {
            for (auto& voice : voices)
                if (voice.active && voice.note == message.getNoteNumber() && voice.channel == channel
                    && ! voice.released)
                {
                    if (pedalDown)
                        voice.sustained = true;
                    else
                        voice.released = true;
                }
            return true;
        }
        const bool bend = message.isPitchWheel(), pressure = message.isChannelPressure();
        const bool slide = message.isController() && message.getControllerNumber() == 74;
        if (! bend && ! pressure && ! slide)
            return false;
        if (bend)
            channelBend[c] = ((float) message.getPitchWheelValue() - 8192.0f) * 0.0001220703125f * playing.mpeBendRange;
        if (pressure)
            channelPressure[c] = (float) message.getChannelPressureValue() / 127.0f;
        if (slide)
            channelSlide[c] = (float) message.getControllerValue() / 127.0f;
        for (auto& voice : voices)
            if (voice.active && voice.channel == channel)
                applyExpression (voice);
        return true;
    }

    ParameterSnapshot SynthEngine::withTempo (const ParameterSnapshot& snapshot) const noexcept
    {
        auto s = snapshot;
        const double tempo = hostTempo > 0.0 && std::isfinite (hostTempo) ? hostTempo : (double) playing.syncTempo;
        const double beatSeconds = 60.0 / tempo;
        if (playing.lfoSync > 0 && playing.lfoSync < numNoteValues)
            s.lforate = (float) (1.0 / (beatSeconds * noteValues[playing.lfoSync].quarters));
        if (playing.delaySync > 0 && playing.delaySync < numNoteValues)
            s.delaytime = (float) (beatSeconds * noteValues[playing.delaySync].quarters);
        return s;
    }

    const ParameterSnapshot* SynthEngine::programSound (int program) const noexcept
    {
        if (bank != 0 || programs == nullptr || program < 0 || program >= (int) programs->size())
            return nullptr;
        return &(*programs)[(size_t) program];
    }

    namespace
    {
        bool isMono (const PlayingSettings& p) { return p.voiceMode != PlayingSettings::VoiceMode::poly; }
    } // namespace

    double SynthEngine::keyPitch (int note) const noexcept
    {
        if (tuning.equalTemperament || note < 0 || note > 127)
            return (double) note;
        return 69.0 + 12.0 * std::log2 (tuning.frequency[(size_t) note] / 440.0);
    }

    void SynthEngine::startNote (int note, int velocity) noexcept
    {
        if (! tuning.equalTemperament && (note < 0 || note > 127 || ! tuning.mapped[(size_t) note]))
            return; // a key the tuning leaves unmapped plays nothing
        const bool mono = isMono (playing);
        // A key held (or a note the pedal holds) when this one comes: legato's and glide's cue.
        const bool overlapping =
            mono ? heldCount > 0
                 : std::any_of (voices.begin(), voices.end(), [] (const Voice& v) { return v.active && ! v.released; });
        // Where a glide starts: the last note started, at the pitch it sounds at now.
        const int from = lastVoice;
        double fromPitch = keyPitch (note);
        if (from >= 0)
        {
            const auto& last = voices[(size_t) from];
            fromPitch = keyPitch (last.note) + (last.active ? last.glideOffset : 0.0);
        }

        int chosen = 0;
        if (mono)
        {
            for (int i = 0; i < heldCount; ++i)
                if (heldKeys[(size_t) i] == note)
                {
                    std::copy (heldKeys.begin() + i + 1, heldKeys.begin() + heldCount, heldKeys.begin() + i);
                    --heldCount;
                    break;
                }
            heldKeys[(size_t) heldCount++] = (std::int8_t) note;
            keyVelocity[(size_t) note] = (std::uint8_t) velocity;

            auto& voice = voices[0];
            const bool keepEnvelope = playing.voiceMode == PlayingSettings::VoiceMode::legato && overlapping
                                      && voice.active && ! voice.released;
            if (keepEnvelope)
                voice.note = note;
            else
                allocateVoiceAt (0, note);
        }
        else
        {
            allocateVoice (note);
            chosen = lastVoice;
        }

        auto& voice = voices[(size_t) chosen];
        if (playing.velocityToLevel > 0.0f)
        {
            const float v = (float) velocity / 127.0f;
            voice.levelGain = 1.0f - playing.velocityToLevel + playing.velocityToLevel * (v * v);
        }
        if (playing.velocityToFilter > 0.0f)
            voice.filterEnvScale =
                1.0f - playing.velocityToFilter + playing.velocityToFilter * ((float) velocity / 127.0f);

        const bool glides = playing.glideSeconds > 0.0f && from >= 0
                            && (playing.glideMode == PlayingSettings::GlideMode::always || overlapping);
        voice.glideOffset = glides ? fromPitch - keyPitch (note) : 0.0;
        voice.glideStep =
            glides ? std::abs (voice.glideOffset) / std::max (1.0, (double) playing.glideSeconds * sampleRate) : 0.0;
        lastVoice = chosen;
    }

    void SynthEngine::stopNote (int note) noexcept
    {
        if (! isMono (playing))
        {
            releaseNote (note);
            return;
        }

        int place = -1;
        for (int i = 0; i < heldCount; ++i)
            if (heldKeys[(size_t) i] == note)
                place = i;
        if (place < 0)
            return;
        std::copy (heldKeys.begin() + place + 1, heldKeys.begin() + heldCount, heldKeys.begin() + place);
        --heldCount;

        auto& voice = voices[0];
        if (! voice.active || voice.note != note)
            return;
        if (heldCount > 0)
        {
            // Back to the newest key still held: legato moves the pitch, mono plays it anew.
            const int back = heldKeys[(size_t) heldCount - 1];
            startNote (back, keyVelocity[(size_t) back]);
            return;
        }
        releaseNote (note);
    }

    void SynthEngine::allocateVoice (int note) noexcept
    {
        // The first free voice, otherwise the voice whose note started first (lower index on
        // equal ages), held or releasing alike.
        int chosen = -1;
        for (int i = 0; i < numVoices; ++i)
        {
            if (! voices[(size_t) i].active)
            {
                chosen = i;
                break;
            }
        }

        if (chosen < 0)
        {
            chosen = 0;
            for (int i = 1; i < numVoices; ++i)
                if (voices[(size_t) i].age < voices[(size_t) chosen].age)
                    chosen = i;
        }

        allocateVoiceAt (chosen, note);
    }

    void SynthEngine::allocateVoiceAt (int chosen, int note) noexcept
    {
        auto& voice = voices[(size_t) chosen];
        voice = Voice {};
        voice.active = true;
        voice.note = note;
        ++noteCounter;
        voice.age = noteCounter;
        voice.noiseState = (std::uint32_t) note * 1987u + 123456789u + (std::uint32_t) noteCounter;
        lastVoice = chosen;
    }

    void SynthEngine::releaseNote (int note) noexcept
    {
        for (auto& voice : voices)
            if (voice.active && voice.note == note && ! voice.released)
            {
                if (pedalDown)
                    voice.sustained = true;
                else
                    voice.released = true;
            }
    }

    //==============================================================================
    VoiceRenderParams SynthEngine::makeVoiceRenderParams (const ParameterSnapshot& s) const noexcept
    {
        VoiceRenderParams p;
        p.waveShape1 = (int) s.wave1;
        p.waveShape2 = (int) s.wave2;
        p.osc1Gain = (1.0f - s.mix) * s.osc1;
        p.osc2Gain = s.mix * s.osc2;
        p.subGain = s.sub * 0.45f;
        p.noiseGain = s.noise * 0.4f;
        p.filterDamping = 1.65f - 1.53f * s.res;
        p.driveGain = 1.0f + 8.0f * s.drive;
        p.detune = s.detune;
        p.cutoff = s.cutoff;
        p.filterenv = s.filterenv;
        p.attack = s.attack;
        p.decay = s.decay;
        p.release = s.release;
        p.sustain = s.sustain;
        p.lforate = s.lforate;
        p.lfopitch = s.lfopitch;
        p.lfofilter = s.lfofilter;
        return p;
    }

    OutputStageParams SynthEngine::makeOutputStageParams (const ParameterSnapshot& s) const noexcept
    {
        OutputStageParams p;
        p.master = s.master;
        p.chorus = s.chorus;
        p.chorusDry = 1.0f - s.chorus;
        p.delay = s.delay;
        p.feedback = s.feedback;

        // Whole samples, moved only at block boundaries.
        const int lineLength = (int) delayBufferL.size();
        const int samples = (int) ((double) s.delaytime * sampleRate);
        p.delaySamples = samples < 1 ? 1 : std::min (samples, lineLength - 1);
        return p;
    }

    //==============================================================================
    float SynthEngine::renderWaveform (int shape, double phase) noexcept
    {
        // The voices' own code, on the phase wrapped into [0, 1) as theirs always are (a
        // phase just under a whole cycle below zero wraps up to 1, which is 0).
        const double once = waveforms::wrapPhase (phase);
        const double wrapped = once >= 1.0 ? 0.0 : once;
        return waveforms::withShape (shape,
                                     [wrapped] (auto s) { return waveforms::wave<decltype (s)::value> (wrapped); });
    }

    void SynthEngine::renderVoices (float* sum, int numSamples, const VoiceRenderParams& params) noexcept
    {
        for (int start = 0; start < numSamples; start += runLength)
            renderVoiceRun (sum + start, std::min (runLength, numSamples - start), params);
    }

    void SynthEngine::processOutput (const float* sum, float* left, float* right, int numSamples,
                                     const OutputStageParams& params) noexcept
    {
        for (int start = 0; start < numSamples; start += runLength)
            processOutputRun (sum + start, left + start, right + start, std::min (runLength, numSamples - start),
                              params);
    }

    TARNOVELLE_PROCESSOR_VARIANTS
    void SynthEngine::renderVoiceRun (float* sum, int numSamples, const VoiceRenderParams& params) noexcept
    {
        std::fill (sum, sum + numSamples, 0.0f);
        const bool anySounding = std::any_of (voices.begin(), voices.end(), [] (const Voice& v) { return v.active; });
        renderLfo (numSamples, params, anySounding);
        if (! anySounding)
            return;

        renderEnvelopes (numSamples, params);
        renderPitchAndCutoff (numSamples, params);
        renderSources (numSamples, params);
        keepVoiceStates (numSamples);
        renderDriveAndSum (sum, numSamples, params);
    }

    // The LFO runs whether or not a voice sounds; its phase advances before it is read. (Its
    // phase recursion sits beside the sines, which do not wait for one another.)
    TARNOVELLE_INLINE void SynthEngine::renderLfo (int numSamples, const VoiceRenderParams& params,
                                                   bool anySounding) noexcept
    {
        const double lfoStep = (double) params.lforate / sampleRate;
        double phase = lfoPhase;
        if (! anySounding)
        {
            for (int i = 0; i < numSamples; ++i)
                phase = waveforms::advancePhase (phase, lfoStep);
        }
        else
        {
            for (int i = 0; i < numSamples; ++i)
            {
                phase = waveforms::advancePhase (phase, lfoStep);
                const float lfo = (float) std::sin (waveforms::twoPi * phase);
                scratch.pitchLfo[(size_t) i] = lfo * params.lfopitch;
                scratch.filterLfo[(size_t) i] = (lfo * params.lfofilter) * 2.0f;
            }
        }
        lfoPhase = phase;
    }

    // Each voice's envelope, a voice at a time; a voice not sounding at the start of the run
    // sounds for no sample of it, and a release that ends stops the voice there: that sample
    // and the rest of the run add nothing.
    TARNOVELLE_INLINE void SynthEngine::renderEnvelopes (int numSamples, const VoiceRenderParams& params) noexcept
    {
        auto& s = scratch;
        const auto steps = envelope::Steps::make ((float) sampleRate, params);
        for (int v = 0; v < numVoices; ++v)
        {
            auto& voice = voices[(size_t) v];
            auto write = [&s, v] (int i, float level) { s.envelope[(size_t) i][(size_t) v] = level; };
            s.sounding[(size_t) v] = voice.active ? envelope::render (voice, steps, numSamples, write) : 0;
        }
    }

    // Pitch: equal temperament around A4 = 440 Hz, oscillator 2 detuned, the pitch bend and
    // the LFO (the mod wheel doubles its depth) on both. Each oscillator's phase moves on by
    // its frequency over the rate, the sub oscillator's over twice the rate; past the samples
    // a voice sounds, its phases hold still. The cutoff's factor follows the envelope and the
    // LFO, then its limits and the coefficient sine's argument, four lanes at once (a lane
    // past its voice's last sample gets 0, and keeps it through the filter).
    TARNOVELLE_INLINE void SynthEngine::renderPitchAndCutoff (int numSamples, const VoiceRenderParams& params) noexcept
    {
        auto& s = scratch;
        for (int v = 0; v < numVoices; ++v)
        {
            for (int i = s.sounding[(size_t) v]; i < numSamples; ++i)
            {
                s.frequency1[(size_t) i][(size_t) v] = 0.0;
                s.frequency2[(size_t) i][(size_t) v] = 0.0;
            }
        }

        // The factors of the bend and the LFO are the same for every voice: each sample's
        // are worked out once, the run's powers at once, for as long as any voice sounds.
        const int longest = *std::max_element (s.sounding.begin(), s.sounding.end());
        for (int i = 0; i < longest; ++i)
        {
            const double offset = (double) ((modWheel + 1.0f) * s.pitchLfo[(size_t) i] + pitchBend);
            s.pitchFactor1[(size_t) i] = offset / 12.0;
            s.pitchFactor2[(size_t) i] = ((double) params.detune + offset) / 12.0;
        }
        mathsKernels->doublePowersOfTwo (s.pitchFactor1.data(), s.pitchFactor1.data(), longest);
        mathsKernels->doublePowersOfTwo (s.pitchFactor2.data(), s.pitchFactor2.data(), longest);

        // A voice's frequencies: its base frequency times each sample's factors. The cutoff's
        // powers follow, the whole run's at once, and the frequencies are divided by the rate
        // with the phases, two voices a division.
        for (int v = 0; v < numVoices; ++v)
        {
            auto& voice = voices[(size_t) v];
            if (voice.glideStep > 0.0)
            {
                renderGlidingPitch (v, numSamples);
                continue;
            }
            double baseFrequency;
            if (tuning.equalTemperament)
            {
                const double semitones = voice.noteBend == 0.0f ? (double) (voice.note - 69)
                                                                : (double) (voice.note - 69) + (double) voice.noteBend;
                baseFrequency = 440.0 * std::pow (2.0, semitones / 12.0);
            }
            else
            {
                baseFrequency = tuning.frequency[(size_t) std::clamp (voice.note, 0, 127)];
                if (voice.noteBend != 0.0f)
                    baseFrequency *= std::pow (2.0, (double) voice.noteBend / 12.0);
            }
            for (int i = 0; i < s.sounding[(size_t) v]; ++i)
            {
                s.frequency1[(size_t) i][(size_t) v] = s.pitchFactor1[(size_t) i] * baseFrequency;
                s.frequency2[(size_t) i][(size_t) v] = s.pitchFactor2[(size_t) i] * baseFrequency;
            }
        }
        for (int v = 0; v < numVoices; ++v)
        {
            // Velocity's share of the envelope's depth, where a voice has one.
            const float filterenv = voices[(size_t) v].filterEnvScale == 1.0f
                                        ? params.filterenv
                                        : params.filterenv * voices[(size_t) v].filterEnvScale;
            for (int i = 0; i < s.sounding[(size_t) v]; ++i)
                s.cutoffFactor[(size_t) i][(size_t) v] =
                    filter::cutoffOctaves (filterenv, s.envelope[(size_t) i][(size_t) v], s.filterLfo[(size_t) i]);
            for (int i = s.sounding[(size_t) v]; i < numSamples; ++i)
                s.cutoffFactor[(size_t) i][(size_t) v] = 0.0f; // its power is never read
        }
        voiceMaths (mathsKernels->powersOfTwo, s.cutoffFactor, s.cutoffFactor, numSamples);
        // A note's own cutoff (MPE), where it has one.
        for (int v = 0; v < numVoices; ++v)
            if (const float own = voices[(size_t) v].mpeCutoff; own != 1.0f)
                for (int i = 0; i < s.sounding[(size_t) v]; ++i)
                    s.cutoffFactor[(size_t) i][(size_t) v] *= own;

        const float rate = (float) sampleRate;
        const float upper = (float) (sampleRate * 0.18);
        for (int i = 0; i < numSamples; ++i)
        {
            for (int h = 0; h < 2; ++h)
            {
                const Float4 argument = filter::coefficientArgument (
                    lanesOf<Float4> (s.cutoffFactor[(size_t) i], 4 * h), params.cutoff, upper, rate);
                lanes::store (s.coefficientArgument[(size_t) i].data() + 4 * h,
                              lanes::select (lanes::soundingLanes (s.sounding, 4 * h, i), argument, Float4 {}));
            }
        }

        advancePhases (s.phase1, s.frequency1, numSamples, &Voice::phase1, &s.subPhase);
        advancePhases (s.phase2, s.frequency2, numSamples, &Voice::phase2, nullptr);
    }

    // A gliding voice's pitch: each sample its offset from the note moves a step nearer to
    // 0 (in semitones, the step fixed at the note's start), and its base frequency is worked
    // out anew from the note and the offset.
    void SynthEngine::renderGlidingPitch (int v, int numSamples) noexcept
    {
        auto& s = scratch;
        auto& voice = voices[(size_t) v];
        double offset = voice.glideOffset;
        const int sounding = std::min (s.sounding[(size_t) v], numSamples);
        std::array<double, runLength> octaves;
        for (int i = 0; i < sounding; ++i)
        {
            offset = std::abs (offset) <= voice.glideStep ? 0.0
                     : offset > 0.0                       ? offset - voice.glideStep
                                                          : offset + voice.glideStep;
            octaves[(size_t) i] = (keyPitch (voice.note) - 69.0 + (double) voice.noteBend + offset) / 12.0;
        }
        mathsKernels->doublePowersOfTwo (octaves.data(), octaves.data(), sounding);
        for (int i = 0; i < sounding; ++i)
        {
            const double baseFrequency = 440.0 * octaves[(size_t) i];
            s.frequency1[(size_t) i][(size_t) v] = s.pitchFactor1[(size_t) i] * baseFrequency;
            s.frequency2[(size_t) i][(size_t) v] = s.pitchFactor2[(size_t) i] * baseFrequency;
        }
        voice.glideOffset = offset;
        if (offset == 0.0)
            voice.glideStep = 0.0;
    }

    // An oscillator's phase of every voice over a run, two voices an operation, its step its
    // frequency over the rate; with oscillator 1, the sub oscillator's phase too, whose step
    // is half of oscillator 1's.
    TARNOVELLE_INLINE void SynthEngine::advancePhases (Lanes<double>& phases, const Lanes<double>& frequencies,
                                                       int numSamples, double Voice::*member,
                                                       Lanes<double>* subPhases) noexcept
    {
        constexpr int pairs = numVoices / 2;
        Double2 phase[pairs], subPhase[pairs];
        for (int v = 0; v < numVoices; ++v)
        {
            phase[v / 2][v % 2] = voices[(size_t) v].*member;
            subPhase[v / 2][v % 2] = voices[(size_t) v].subPhase;
        }
        for (int i = 0; i < numSamples; ++i)
        {
            for (int pair = 0; pair < pairs; ++pair)
            {
                const Double2 step = lanesOf<Double2> (frequencies[(size_t) i], 2 * pair) / sampleRate;
                phase[pair] = waveforms::advancePhase (phase[pair], step);
                lanes::store (phases[(size_t) i].data() + 2 * pair, phase[pair]);
                if (subPhases != nullptr)
                {
                    subPhase[pair] = waveforms::advancePhase (subPhase[pair], sub::phaseStep (step));
                    lanes::store ((*subPhases)[(size_t) i].data() + 2 * pair, subPhase[pair]);
                }
            }
        }
    }

    // The oscillators, sub oscillator and noise mixed, a sample of all voices at a time (a
    // lane past its voice's last sample gets no input), the filter coefficient's sines, and
    // the filter one sample behind, so that its recursion runs while the sines of the next
    // sample are worked out.
    TARNOVELLE_INLINE void SynthEngine::renderSources (int numSamples, const VoiceRenderParams& params) noexcept
    {
        auto& s = scratch;

        Uint4 noiseState[2];
        for (int v = 0; v < numVoices; ++v)
            noiseState[v / 4][v % 4] = voices[(size_t) v].noiseState;
        for (int i = 0; i < numSamples; ++i)
        {
            for (int h = 0; h < 2; ++h)
            {
                noiseState[h] = noise::advance (noiseState[h]);
                lanes::store (s.noise[(size_t) i].data() + 4 * h, noiseState[h]);
            }
        }

        Float4 low[2], band[2];
        for (int v = 0; v < numVoices; ++v)
        {
            low[v / 4][v % 4] = voices[(size_t) v].filterLow;
            band[v / 4][v % 4] = voices[(size_t) v].filterBand;
        }
        auto filterRow = [&] (int i)
        {
            for (int h = 0; h < 2; ++h)
            {
                filter::twoPasses (low[h], band[h], lanesOf<Float4> (s.input[(size_t) i], 4 * h),
                                   lanesOf<Float4> (s.coefficient[(size_t) i], 4 * h), params.filterDamping);
                lanes::store (s.low[(size_t) i].data() + 4 * h, low[h]);
                lanes::store (s.band[(size_t) i].data() + 4 * h, band[h]);
            }
        };

        // The coefficients' sines, all at once: a lane past its voice's last sample has an
        // argument of 0, and its sine is 0.
        voiceMaths (mathsKernels->sines, s.coefficientArgument, s.coefficient, numSamples);

        // With the clean oscillators, square, saw, pulse and the sub oscillator are read from
        // their band-limited tables instead.
        const bool cleanWaves = playing.cleanOscillators;
        const double stepPerHertz = 1.0 / sampleRate;
        for (int i = 0; i < numSamples; ++i)
        {
            alignas (16) float osc1[numVoices], osc2[numVoices], cleanSub[numVoices];
            auto row = [&] (const Lanes<double>& phases, const Lanes<double>& frequencies, float gain, float* out)
            {
                return [&, gain, out] (auto shape)
                {
                    constexpr int waveShape = decltype (shape)::value;
                    if constexpr (clean::hasTable (waveShape))
                        if (cleanWaves)
                            return cleanRow<waveShape> (*cleanTables, phases[(size_t) i], frequencies[(size_t) i],
                                                        stepPerHertz, gain, out);
                    oscillatorRow<waveShape> (phases[(size_t) i], gain, i, s.sounding, out);
                };
            };
            waveforms::withShape (params.waveShape2, row (s.phase2, s.frequency2, params.osc2Gain, osc2));
            waveforms::withShape (params.waveShape1, row (s.phase1, s.frequency1, params.osc1Gain, osc1));
            if (cleanWaves)
                cleanRow<waveforms::square> (*cleanTables, s.subPhase[(size_t) i], s.frequency1[(size_t) i],
                                             0.5 * stepPerHertz, 1.0f, cleanSub);
            for (int h = 0; h < 2; ++h)
            {
                const Float4 subWave =
                    cleanWaves ? lanes::load<Float4> (cleanSub + 4 * h)
                               : lanes::toFloat (sub::wave (lanesOf<Double2> (s.subPhase[(size_t) i], 4 * h)),
                                                 sub::wave (lanesOf<Double2> (s.subPhase[(size_t) i], 4 * h + 2)));
                const Float4 input = mix::sources (
                    lanes::load<Float4> (osc1 + 4 * h), lanes::load<Float4> (osc2 + 4 * h), subWave,
                    noise::value (lanesOf<Uint4> (s.noise[(size_t) i], 4 * h)), params.subGain, params.noiseGain);
                lanes::store (s.input[(size_t) i].data() + 4 * h,
                              lanes::select (lanes::soundingLanes (s.sounding, 4 * h, i), input, Float4 {}));
            }
            if (i > 0)
                filterRow (i - 1);
        }
        filterRow (numSamples - 1);
    }

    // One of the maths kernels over a run of every sounding voice: the whole rows where all
    // voices sound, else the sounding voices' values packed side by side (the others get 0).
    TARNOVELLE_INLINE void SynthEngine::voiceMaths (void (*kernel) (const float*, float*, int) noexcept,
                                                    const Lanes<float>& in, Lanes<float>& out, int numSamples) noexcept
    {
        auto& s = scratch;
        int sounding[numVoices];
        int count = 0;
        for (int v = 0; v < numVoices; ++v)
            if (s.sounding[(size_t) v] > 0)
                sounding[count++] = v;
        if (count == numVoices)
            return kernel (in.front().data(), out.front().data(), numSamples * numVoices);

        float* packed = s.packed.front().data();
        for (int i = 0, k = 0; i < numSamples; ++i)
            for (int j = 0; j < count; ++j)
                packed[k++] = in[(size_t) i][(size_t) sounding[j]];
        kernel (packed, packed, numSamples * count);
        for (int i = 0, k = 0; i < numSamples; ++i)
        {
            out[(size_t) i].fill (0.0f);
            for (int j = 0; j < count; ++j)
                out[(size_t) i][(size_t) sounding[j]] = packed[k++];
        }
    }

    // Each voice keeps its state as of its last sounding sample, and stops when its release
    // ended within the run.
    TARNOVELLE_INLINE void SynthEngine::keepVoiceStates (int numSamples) noexcept
    {
        auto& s = scratch;
        for (int v = 0; v < numVoices; ++v)
        {
            auto& voice = voices[(size_t) v];
            const int sounding = s.sounding[(size_t) v];
            if (! voice.active)
                continue;
            if (sounding > 0)
            {
                const auto last = (size_t) sounding - 1;
                voice.phase1 = s.phase1[last][(size_t) v];
                voice.phase2 = s.phase2[last][(size_t) v];
                voice.subPhase = s.subPhase[last][(size_t) v];
                voice.noiseState = s.noise[last][(size_t) v];
                voice.filterLow = s.low[last][(size_t) v];
                voice.filterBand = s.band[last][(size_t) v];
            }
            voice.active = sounding == numSamples;
        }
    }

    // The drive, then the envelope; the voices add into each sample's sum in index order,
    // the products four voices at once (a lane past its voice's last sample adds -0, which
    // leaves any sum as it is).
    TARNOVELLE_INLINE void SynthEngine::renderDriveAndSum (float* sum, int numSamples,
                                                           const VoiceRenderParams& params) noexcept
    {
        auto& s = scratch;
        for (int i = 0; i < numSamples; ++i)
            for (int h = 0; h < 2; ++h)
                lanes::store (
                    s.driven[(size_t) i].data() + 4 * h,
                    lanes::select (lanes::soundingLanes (s.sounding, 4 * h, i),
                                   drive::input (lanesOf<Float4> (s.low[(size_t) i], 4 * h), params.driveGain),
                                   Float4 {}));
        voiceMaths (mathsKernels->tanhs, s.driven, s.driven, numSamples);
        // Velocity's share of the level, where a voice has one.
        alignas (16) float gains[numVoices];
        bool scaled = false;
        for (int v = 0; v < numVoices; ++v)
        {
            gains[v] = voices[(size_t) v].levelGain * voices[(size_t) v].mpeLevel;
            scaled = scaled || gains[v] != 1.0f;
        }
        if (scaled)
            for (int v = 0; v < numVoices; ++v)
                for (int i = 0; i < s.sounding[(size_t) v]; ++i)
                    s.envelope[(size_t) i][(size_t) v] *= gains[v];

        for (int i = 0; i < numSamples; ++i)
        {
            alignas (16) float product[numVoices];
            for (int h = 0; h < 2; ++h)
            {
                const Float4 p =
                    lanesOf<Float4> (s.driven[(size_t) i], 4 * h) * lanesOf<Float4> (s.envelope[(size_t) i], 4 * h);
                lanes::store (product + 4 * h, lanes::select (lanes::soundingLanes (s.sounding, 4 * h, i), p,
                                                              lanes::splat<Float4> (-0.0f)));
            }
            float total = sum[i];
            for (int v = 0; v < numVoices; ++v)
                total += product[v];
            sum[i] = total;
        }
    }

    //==============================================================================
    bool SynthEngine::outputIsSilent (const float* sum, int numSamples) const noexcept
    {
        const bool chorusEmpty = chorusZeroWrites >= (std::int64_t) chorusBufferL.size();
        const bool delayEmpty = delayZeroWrites >= (std::int64_t) delayBufferL.size()
                                && lanes::isPositiveZero (delayDampL) && lanes::isPositiveZero (delayDampR);
        return chorusEmpty && delayEmpty && std::all_of (sum, sum + numSamples, lanes::isPositiveZero);
    }

    TARNOVELLE_PROCESSOR_VARIANTS
    void SynthEngine::processOutputRun (const float* sum, float* left, float* right, int numSamples,
                                        const OutputStageParams& params) noexcept
    {
        auto& s = scratch;
        const double chorusStep = chorus::rateHz / sampleRate;

        // Silence in, and lines holding only zeros: every tap reads zero, every write would
        // write zero and every output sample is zero, so only the positions and the chorus
        // phase move on, by the same steps. (With a level that is not a finite, non-negative
        // number, a zero can turn into -0 or NaN on its way, so such a block takes the full path.)
        const bool levelsKeepZero = std::isfinite (params.master) && ! std::signbit (params.master)
                                    && std::isfinite (params.chorus) && std::isfinite (params.delay)
                                    && std::isfinite (params.feedback);
        if (levelsKeepZero && outputIsSilent (sum, numSamples))
        {
            if (! chorusBufferL.empty())
            {
                for (int i = 0; i < numSamples; ++i)
                    chorusPhase = waveforms::advancePhase (chorusPhase, chorusStep);
                chorusWritePos = (chorusWritePos + numSamples) % (int) chorusBufferL.size();
                chorusZeroWrites += numSamples;
            }
            if (! delayBufferL.empty())
            {
                delayWritePos = (delayWritePos + numSamples) % (int) delayBufferL.size();
                delayZeroWrites += numSamples;
            }
            std::fill (left, left + numSamples, 0.0f);
            std::fill (right, right + numSamples, 0.0f);
            return;
        }

        // The saturation's tanh, the run's at once; the chorus's phase recursion, then its sines.
        for (int i = 0; i < numSamples; ++i)
            s.saturated[(size_t) i] = saturation::input (sum[i]);
        mathsKernels->tanhs (s.saturated.data(), s.saturated.data(), numSamples);
        for (int i = 0; i < numSamples; ++i)
            s.saturated[(size_t) i] = saturation::level (s.saturated[(size_t) i], params.master);
        const bool chorusOn = ! chorusBufferL.empty();
        if (chorusOn)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                chorusPhase = waveforms::advancePhase (chorusPhase, chorusStep);
                s.chorusPhase[(size_t) i] = chorusPhase;
            }
            for (int i = 0; i < numSamples; ++i)
                s.chorusSine[(size_t) i] = chorus::modulation (s.chorusPhase[(size_t) i]);
        }

        // The recursions' states and the positions are locals for the run: the lines' stores
        // could otherwise reach any float of the engine, and each sample would go through memory.
        float dampL = delayDampL, dampR = delayDampR;
        std::int32_t chorusWrite = chorusWritePos, delayWrite = delayWritePos;
        std::int64_t chorusZeros = chorusZeroWrites, delayZeros = delayZeroWrites;
        const OutputStageParams levels = params;
        const delay::State delayState { delayBufferL, delayBufferR, delayWrite, dampL, dampR };
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = s.saturated[(size_t) i];
            StereoSample out { x, x };

            if (chorusOn)
            {
                out = chorus::process (chorusBufferL, chorusBufferR, chorusWrite, x, s.chorusSine[(size_t) i],
                                       sampleRate, levels);
                chorusZeros = lanes::isPositiveZero (x) ? chorusZeros + 1 : 0;
            }

            if (! delayBufferL.empty())
            {
                bool wroteZeros = false;
                out = delay::process (delayState, out, levels, wroteZeros);
                delayZeros = wroteZeros ? delayZeros + 1 : 0;
            }

            left[i] = delay::clampUnit (out.left);
            right[i] = delay::clampUnit (out.right);
        }
        delayDampL = dampL;
        delayDampR = dampR;
        chorusWritePos = chorusWrite;
        delayWritePos = delayWrite;
        chorusZeroWrites = chorusZeros;
        delayZeroWrites = delayZeros;
    }

} // namespace tarnovelle
