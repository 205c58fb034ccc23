// The synthesis engine's arithmetic. Precision and the order of operations are fixed so
// that every sample is reproducible: rates, frequencies and phases in double, everything
// else in float with float constants.
#include "engine/SynthEngine.h"

#include <algorithm>
#include <cmath>

namespace tarnovelle
{
    namespace
    {
        constexpr double twoPi = 6.283185307179586;

        // Wraps a phase in cycles back into [0, 1).
        inline double wrapPhase (double phase) noexcept { return phase - std::floor (phase); }

        // Limits to [-1, 1]; the lower limit is tested first.
        inline float clampUnit (float v) noexcept { return v < -1.0f ? -1.0f : std::min (v, 1.0f); }

        // 32-bit xorshift with shifts 13, 17, 5.
        inline std::uint32_t advanceNoise (std::uint32_t x) noexcept
        {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            return x;
        }
    } // namespace

    //==============================================================================
    void SynthEngine::prepare (double newSampleRate)
    {
        sampleRate = (newSampleRate > 0.0 && std::isfinite (newSampleRate)) ? newSampleRate : defaultSampleRate;
        voices.fill (Voice {});

        delayBufferL.assign ((std::size_t) (std::uint64_t) (2.0 * sampleRate) + 2, 0.0f);
        delayBufferR = delayBufferL;
        chorusBufferL.assign ((std::size_t) (std::uint64_t) (0.12 * sampleRate) + 2, 0.0f);
        chorusBufferR = chorusBufferL;

        delayWritePos = 0;
        chorusWritePos = 0;
        delayDampL = 0.0f;
        delayDampR = 0.0f;
    }

    //==============================================================================
    void SynthEngine::renderBlock (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi,
                                   const ParameterSnapshot& snapshot) noexcept
    {
        const auto voiceParams = makeVoiceRenderParams (snapshot);
        const auto outputParams = makeOutputStageParams (snapshot);

        const int numSamples = buffer.getNumSamples();
        if (numSamples <= 0)
            return;

        const bool hasRightChannel = buffer.getNumChannels() > 1;
        auto event = midi.cbegin();
        const auto end = midi.cend();

        for (int n = 0; n < numSamples; ++n)
        {
            for (; event != end && (*event).samplePosition <= n; ++event)
            {
                const auto meta = *event;

                // System messages (sysex included) are never acted on; skipping them here
                // also spares the copy of a long message out of the buffer.
                if (meta.numBytes > 0 && meta.data[0] < 0xf0)
                    handleMidiMessage (meta.getMessage());
            }

            const float sum = renderVoices (voiceParams);
            const auto out = processOutputSample (sum, outputParams);

            buffer.setSample (0, n, out.left);
            if (hasRightChannel)
                buffer.setSample (1, n, out.right);
        }
    }

    //==============================================================================
    void SynthEngine::handleMidiMessage (const juce::MidiMessage& message) noexcept
    {
        if (message.isNoteOn())
        {
            allocateVoice (message.getNoteNumber());
        }
        else if (message.isNoteOff())
        {
            releaseNote (message.getNoteNumber());
        }
        else if (message.isAllNotesOff() || message.isAllSoundOff())
        {
            for (auto& voice : voices)
                voice.released = true;
        }
        else if (message.isPitchWheel())
        {
            // (v - 8192) / 4096: two semitones down to just under two up.
            pitchBend = ((float) message.getPitchWheelValue() - 8192.0f) * 0.0001220703125f * 2.0f;
        }
        else if (message.isController() && message.getControllerNumber() == 1)
        {
            modWheel = (float) message.getControllerValue() / 127.0f;
        }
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

        auto& voice = voices[(size_t) chosen];
        voice = Voice {};
        voice.active = true;
        voice.note = note;
        ++noteCounter;
        voice.age = noteCounter;
        voice.noiseState = (std::uint32_t) note * 1987u + 123456789u + (std::uint32_t) noteCounter;
    }

    void SynthEngine::releaseNote (int note) noexcept
    {
        for (auto& voice : voices)
            if (voice.active && voice.note == note)
                voice.released = true;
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
        const double t = phase - std::floor (phase);

        switch (shape)
        {
            case 0: return (float) std::sin (twoPi * t);
            case 1: return t < 0.5 ? 1.0f : -1.0f;
            case 2: return (float) (2.0 * t - 1.0);
            case 3: return (float) (1.0 - 4.0 * std::abs (t - 0.5));
            case 4: return t < 0.25 ? 1.0f : -1.0f;
            default: return 0.0f;
        }
    }

    float SynthEngine::renderVoices (const VoiceRenderParams& params) noexcept
    {
        // The LFO runs whether or not a voice sounds; its phase advances before it is read.
        lfoPhase = wrapPhase (lfoPhase + (double) params.lforate / sampleRate);
        const float lfo = (float) std::sin (twoPi * lfoPhase);
        const float pitchLfo = lfo * params.lfopitch;
        const float filterLfo = (lfo * params.lfofilter) * 2.0f;

        float sum = 0.0f;
        for (auto& voice : voices)
            if (voice.active)
                sum += renderVoice (voice, params, pitchLfo, filterLfo);

        return sum;
    }

    float SynthEngine::renderVoice (Voice& voice, const VoiceRenderParams& params, float pitchLfo,
                                    float filterLfo) noexcept
    {
        if (! voice.active)
            return 0.0f;

        const float rate = (float) sampleRate;

        // Envelope: linear attack to 1, linear decay to sustain, release taking 1/n of the
        // level per sample (at least 0.000001) until it drops below 0.00015.
        if (voice.released)
        {
            const float n = std::max (rate * params.release, 1.0f);
            const float step = std::max (voice.envLevel / n, 0.000001f);
            voice.envLevel = voice.envLevel - step;

            if (voice.envLevel < 0.00015f)
            {
                voice.active = false;
                return 0.0f;
            }
        }
        else if (voice.decaying)
        {
            const float n = std::max (rate * params.decay, 1.0f);
            voice.envLevel = std::max (voice.envLevel - (1.0f - params.sustain) / n, params.sustain);
        }
        else
        {
            const float n = std::max (rate * params.attack, 1.0f);
            voice.envLevel = std::min (voice.envLevel + 1.0f / n, 1.0f);

            if (voice.envLevel >= 1.0f)
                voice.decaying = true;
        }

        // Pitch: equal temperament around A4 = 440 Hz; the mod wheel doubles the LFO depth.
        const double baseFrequency = 440.0 * std::pow (2.0, (double) (voice.note - 69) / 12.0);
        const double offset = (double) ((modWheel + 1.0f) * pitchLfo + pitchBend);
        const double frequency1 = std::pow (2.0, offset / 12.0) * baseFrequency;
        const double frequency2 = std::pow (2.0, ((double) params.detune + offset) / 12.0) * baseFrequency;

        voice.phase1 = wrapPhase (frequency1 / sampleRate + voice.phase1);
        voice.phase2 = wrapPhase (frequency2 / sampleRate + voice.phase2);
        voice.subPhase = wrapPhase (frequency1 / (sampleRate * 2.0) + voice.subPhase);

        // Sources.
        voice.noiseState = advanceNoise (voice.noiseState);
        const float noise = (float) ((double) voice.noiseState * 4.656612873077393e-10 - 1.0);
        const float sub = voice.subPhase < 0.5 ? 1.0f : -1.0f;
        const float osc2 = renderWaveform (params.waveShape2, voice.phase2) * params.osc2Gain;
        const float osc1 = renderWaveform (params.waveShape1, voice.phase1) * params.osc1Gain;
        const float input = (osc2 + osc1 + params.subGain * sub + params.noiseGain * noise) * 0.3f;

        // Cutoff follows the envelope (4 octaves per unit) and the LFO, kept within
        // 35 Hz .. 0.18 x rate so that the coefficient stays below sin(0.18 pi). Below a
        // rate of 194.4 Hz the two limits cross, and the upper one wins: 35 Hz would be past
        // the Nyquist frequency there, and the filter would run away to infinity and NaN.
        float cutoff = std::pow (2.0f, params.filterenv * voice.envLevel * 4.0f + filterLfo) * params.cutoff;
        if (cutoff < 35.0f)
            cutoff = 35.0f;
        cutoff = std::min (cutoff, (float) (sampleRate * 0.18));

        // Two passes of a Chamberlin state-variable filter sharing input and coefficient.
        const float g = std::sin (cutoff * 3.1415927f / rate);
        const float q = params.filterDamping;
        float low = voice.filterLow;
        float band = voice.filterBand;

        for (int pass = 0; pass < 2; ++pass)
        {
            low = low + g * band;
            const float high = input - low - q * band;
            band = band + g * high;
        }

        voice.filterLow = low;
        voice.filterBand = band;

        // Drive before the envelope, so it shapes the waveform, not the level.
        return std::tanh (params.driveGain * low) * voice.envLevel;
    }

    //==============================================================================
    StereoSample SynthEngine::processOutputSample (float sum, const OutputStageParams& params) noexcept
    {
        const float x = std::tanh (sum * 0.7f) * params.master;
        float left = x;
        float right = x;

        // Chorus: two taps 18 ms +- 4 ms behind the write position, moved in opposite phase
        // by a 0.28 Hz sine. The lines store the dry mono signal.
        if (! chorusBufferL.empty())
        {
            chorusPhase = wrapPhase (0.28 / sampleRate + chorusPhase);
            const float c = (float) std::sin (twoPi * chorusPhase);

            const int length = (int) chorusBufferL.size();
            const int w = chorusWritePos;
            const int delayLeft = (int) ((double) (0.018f + 0.004f * c) * sampleRate);
            const int delayRight = (int) ((double) (0.018f - 0.004f * c) * sampleRate);
            const float tapLeft = chorusBufferL[(size_t) ((w - delayLeft + length) % length)];
            const float tapRight = chorusBufferR[(size_t) ((w - delayRight + length) % length)];

            left = params.chorus * tapLeft + params.chorusDry * x;
            right = params.chorusDry * x + params.chorus * tapRight;

            chorusBufferL[(size_t) w] = x;
            chorusBufferR[(size_t) w] = x;
            chorusWritePos = (w + 1) % length;
        }

        // Delay: each line is fed the other side's damped tap, so repeats change sides; the
        // heard echoes are the undamped taps, added on top of the dry signal.
        if (! delayBufferL.empty())
        {
            const int length = (int) delayBufferL.size();
            const int w = delayWritePos;
            const int r = (w - params.delaySamples + length) % length;
            const float tapLeft = delayBufferL[(size_t) r];
            const float tapRight = delayBufferR[(size_t) r];

            delayDampL = delayDampL * 0.65f + tapLeft * 0.35f;
            delayDampR = delayDampR * 0.65f + tapRight * 0.35f;

            delayBufferL[(size_t) w] = clampUnit (left + delayDampR * params.feedback);
            delayBufferR[(size_t) w] = clampUnit (right + delayDampL * params.feedback);

            left = left + tapLeft * params.delay;
            right = right + tapRight * params.delay;
            delayWritePos = (w + 1) % length;
        }

        return { clampUnit (left), clampUnit (right) };
    }

} // namespace tarnovelle
