// The synthesis engine's arithmetic. Precision and the order of operations are fixed so
// that every sample is reproducible: rates, frequencies and phases in double, everything
// else in float with float constants.
#include "engine/SynthEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The rendering is compiled twice where the platform can choose at load time: for any
// x86-64, and for processors with SSE4.1 and up (x86-64-v2), where each floor is one
// instruction; there the phase recursion also takes two voices an instruction. Both give
// the same bits: floor is exact either way, and neither build contracts or reorders any
// arithmetic.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__ELF__) && ! defined(__clang__)
#define TARNOVELLE_CPU_CLONES __attribute__ ((target_clones ("default", "arch=x86-64-v2")))
#define TARNOVELLE_SSE41_PHASES 1
#define TARNOVELLE_SSE41 __attribute__ ((target ("sse4.1")))
#include <immintrin.h>
#else
#define TARNOVELLE_CPU_CLONES
#define TARNOVELLE_SSE41_PHASES 0
#endif

namespace tarnovelle
{
    namespace
    {
        constexpr double twoPi = 6.283185307179586;

        // Wraps a phase in cycles back into [0, 1).
        inline double wrapPhase (double phase) noexcept { return phase - std::floor (phase); }

        // Limits to [-1, 1]; the lower limit is tested first.
        inline float clampUnit (float v) noexcept { return v < -1.0f ? -1.0f : std::min (v, 1.0f); }

        inline bool isPositiveZero (float v) noexcept
        {
            std::uint32_t bits;
            std::memcpy (&bits, &v, sizeof bits);
            return bits == 0;
        }

        // Four voices' float values (two voices' doubles) handled by one operation where the
        // processor can; each lane is computed exactly as the same operation on one value.
        using Float4 = float __attribute__ ((vector_size (16)));
        using Float2 = float __attribute__ ((vector_size (8)));
        using Int4 = std::int32_t __attribute__ ((vector_size (16)));
        using Uint4 = std::uint32_t __attribute__ ((vector_size (16)));
        using Double2 = double __attribute__ ((vector_size (16)));
        using Long2 = std::int64_t __attribute__ ((vector_size (16)));

        template <typename Vector, typename T> inline Vector load (const T* p) noexcept
        {
            Vector v;
            std::memcpy (&v, p, sizeof v);
            return v;
        }

        inline Float4 loadFloat4 (const float* p) noexcept { return load<Float4> (p); }
        template <typename T, typename Vector> inline void store (T* p, Vector v) noexcept
        {
            std::memcpy (p, &v, sizeof v);
        }

        // a where the mask lane is all ones, b where it is zero.
        template <typename Vector, typename Mask> inline Vector select (Mask mask, Vector a, Vector b) noexcept
        {
            static_assert (sizeof (Vector) == sizeof (Mask));
            Mask bitsA, bitsB;
            std::memcpy (&bitsA, &a, sizeof a);
            std::memcpy (&bitsB, &b, sizeof b);
            const Mask bits = (bitsA & mask) | (bitsB & ~mask);
            Vector r;
            std::memcpy (&r, &bits, sizeof r);
            return r;
        }

        // Which of four voices, from the first given, still sound at a sample: all ones where
        // the voice does, zero where it does not.
        template <typename Counts> inline Int4 soundingLanes (const Counts& sounding, int first, int sample) noexcept
        {
            return Int4 { sample, sample, sample, sample } < load<Int4> (sounding.data() + first);
        }

        // Two pairs of doubles rounded to four floats, in order.
        inline Float4 toFloat4 (Double2 low, Double2 high) noexcept
        {
#if defined(__SSE2__)
            return (Float4) _mm_movelh_ps (_mm_cvtpd_ps ((__m128d) low), _mm_cvtpd_ps ((__m128d) high));
#else
            return __builtin_shufflevector (__builtin_convertvector(low, Float2), __builtin_convertvector(high, Float2),
                                            0, 1, 2, 3);
#endif
        }

        // Four unsigned 32-bit values as doubles, exactly: each is the signed value of its bits
        // with the top bit flipped, plus 2^31.
        inline void toDoubles (const std::uint32_t* p, Double2& low, Double2& high) noexcept
        {
            const Int4 flipped = load<Int4> (p) ^ std::numeric_limits<std::int32_t>::min();
            low = __builtin_convertvector(__builtin_shufflevector (flipped, flipped, 0, 1), Double2) + 2147483648.0;
            high = __builtin_convertvector(__builtin_shufflevector (flipped, flipped, 2, 3), Double2) + 2147483648.0;
        }

        inline Float4 splat4 (float x) noexcept { return Float4 { x, x, x, x }; }

        // The sine waveform at a phase in cycles.
        inline float sineWave (double phase) noexcept
        {
            const double t = phase - std::floor (phase);
            return (float) std::sin (twoPi * t);
        }

        // The other waveforms (1 Square, 2 Saw, 3 Triangle, 4 Pulse, anything else silent)
        // for two phases at once, in double up to the rounding to float.
        template <int shape> inline Double2 waveform2 (const double* phases) noexcept
        {
            // The phases here are the wrap's results, within [0, 1] (1 where the wrap rounded
            // up), so the floor is 1 at 1 and 0 below: the same as std::floor, without a call
            // or a rounding per lane (a NaN stays the same NaN either way).
            const Double2 phase = load<Double2> (phases);
            const Double2 whole = select (phase >= 1.0, Double2 { 1.0, 1.0 }, Double2 {});
            const Double2 t = phase - whole;

            if constexpr (shape == 1 || shape == 4)
                return select (t < (shape == 1 ? 0.5 : 0.25), Double2 { 1.0, 1.0 }, Double2 { -1.0, -1.0 });
            else if constexpr (shape == 2)
                return 2.0 * t - 1.0;
            else if constexpr (shape == 3)
            {
                constexpr auto magnitude = std::numeric_limits<std::int64_t>::max(); // all bits but the sign
                return 1.0 - 4.0 * select (Long2 { magnitude, magnitude }, t - 0.5, Double2 {}); // |t - 0.5|
            }
            else
                return Double2 {};
        }

        template <int shape> inline Float4 waveform4 (const double* phases) noexcept
        {
            return toFloat4 (waveform2<shape> (phases), waveform2<shape> (phases + 2));
        }

        // One oscillator of every voice at one sample, times the gain. The arithmetic shapes
        // are worked out for all eight lanes, four at once (a lane past its voice's last
        // sample gets a value nobody reads); the sine calls the library only for sounding lanes.
        template <int shape, typename Row, typename Counts>
        [[gnu::always_inline]] inline void oscillatorRow (const Row& phases, float gain, int sample,
                                                          const Counts& sounding, float* out) noexcept
        {
            static_assert (std::tuple_size_v<Row> == 8);
            if constexpr (shape == 0)
            {
                for (size_t v = 0; v < sounding.size(); ++v)
                    out[v] = sample < sounding[v] ? sineWave (phases[v]) * gain : 0.0f;
            }
            else
            {
                store (out, waveform4<shape> (phases.data()) * gain);
                store (out + 4, waveform4<shape> (phases.data() + 4) * gain);
            }
        }

        template <typename Row, typename Counts>
        [[gnu::always_inline]] inline void oscillatorRow (int shape, const Row& phases, float gain, int sample,
                                                          const Counts& sounding, float* out) noexcept
        {
            switch (shape)
            {
                case 0: return oscillatorRow<0> (phases, gain, sample, sounding, out);
                case 1: return oscillatorRow<1> (phases, gain, sample, sounding, out);
                case 2: return oscillatorRow<2> (phases, gain, sample, sounding, out);
                case 3: return oscillatorRow<3> (phases, gain, sample, sounding, out);
                case 4: return oscillatorRow<4> (phases, gain, sample, sounding, out);
                default: return oscillatorRow<-1> (phases, gain, sample, sounding, out);
            }
        }

        // The line position `distance` samples behind `position` (both within the line).
        inline int behind (int position, int distance, int length) noexcept
        {
            const int p = position - distance;
            return p < 0 ? p + length : p;
        }

        // 32-bit xorshift with shifts 13, 17, 5 (of one value, or of four side by side).
        template <typename Bits> inline Bits advanceNoise (Bits x) noexcept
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
        chorusZeroWrites = (std::int64_t) chorusBufferL.size();
        delayZeroWrites = (std::int64_t) delayBufferL.size();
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

        float* left = buffer.getWritePointer (0);
        float* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;
        auto event = midi.cbegin();
        const auto end = midi.cend();

        for (int start = 0; start < numSamples; start += runLength)
        {
            const int length = std::min (runLength, numSamples - start);
            float* sum = scratch.sum.data();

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
                        handleMidiMessage (meta.getMessage());
                }

                const int next = event != end ? std::min (length, (*event).samplePosition - start) : length;
                renderVoiceRun (sum + n, next - n, voiceParams);
                n = next;
            }

            processOutputRun (sum, left + start, right != nullptr ? right + start : scratch.unusedRight.data(), length,
                              outputParams);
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
        // The voices' own code, on the phase wrapped as theirs always are.
        const double phases[2] = { wrapPhase (phase), 0.0 };
        switch (shape)
        {
            case 0: return sineWave (phases[0]);
            case 1: return (float) waveform2<1> (phases)[0];
            case 2: return (float) waveform2<2> (phases)[0];
            case 3: return (float) waveform2<3> (phases)[0];
            case 4: return (float) waveform2<4> (phases)[0];
            default: return (float) waveform2<-1> (phases)[0];
        }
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

    TARNOVELLE_CPU_CLONES
    void SynthEngine::renderVoiceRun (float* sum, int numSamples, const VoiceRenderParams& params) noexcept
    {
        // The LFO runs whether or not a voice sounds; its phase advances before it is read.
        const double lfoStep = (double) params.lforate / sampleRate;
        double phase = lfoPhase;
        std::fill (sum, sum + numSamples, 0.0f);
        if (std::none_of (voices.begin(), voices.end(), [] (const Voice& v) { return v.active; }))
        {
            for (int i = 0; i < numSamples; ++i)
                phase = wrapPhase (phase + lfoStep);
            lfoPhase = phase;
            return;
        }

        // (The phase recursion beside the sines, which do not wait for one another.)
        for (int i = 0; i < numSamples; ++i)
        {
            phase = wrapPhase (phase + lfoStep);
            const float lfo = (float) std::sin (twoPi * phase);
            scratch.pitchLfo[(size_t) i] = lfo * params.lfopitch;
            scratch.filterLfo[(size_t) i] = (lfo * params.lfofilter) * 2.0f;
        }
        lfoPhase = phase;

        renderVoiceStages (sum, numSamples, params);
    }

    // One phase of every voice over a run: the phase moves on by its step and wraps into
    // [0, 1).
    void SynthEngine::advancePhases (Lanes<double>& phases, const Lanes<double>& steps, int numSamples,
                                     double Voice::*member) noexcept
    {
        alignas (16) double phase[numVoices];
        for (int v = 0; v < numVoices; ++v)
            phase[v] = voices[(size_t) v].*member;
#if TARNOVELLE_SSE41_PHASES
        if (__builtin_cpu_supports ("sse4.1"))
            wrapPhasesSse41 (phases, steps, phase, numSamples);
        else
#endif
            wrapPhases (phases, steps, phase, numSamples);
    }

    // The recursion itself, voice by voice: the step is added, then the whole cycles go.
    void SynthEngine::wrapPhases (Lanes<double>& phases, const Lanes<double>& steps, double* phase,
                                  int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const double* step = steps[(size_t) i].data();
            double* out = phases[(size_t) i].data();
            for (int v = 0; v < numVoices; ++v)
            {
                phase[v] = wrapPhase (step[v] + phase[v]);
                out[v] = phase[v];
            }
        }
    }

#if TARNOVELLE_SSE41_PHASES
    // The same recursion, two voices an instruction: the same additions, floors (rounding
    // towards minus infinity, exact as floor is) and subtractions, so the same bits.
    TARNOVELLE_SSE41
    void SynthEngine::wrapPhasesSse41 (Lanes<double>& phases, const Lanes<double>& steps, double* phase,
                                       int numSamples) noexcept
    {
        static_assert (numVoices == 8);
        constexpr int down = _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC;
        __m128d p0 = _mm_load_pd (phase), p1 = _mm_load_pd (phase + 2);
        __m128d p2 = _mm_load_pd (phase + 4), p3 = _mm_load_pd (phase + 6);
        for (int i = 0; i < numSamples; ++i)
        {
            const double* step = steps[(size_t) i].data();
            double* out = phases[(size_t) i].data();
            p0 = _mm_add_pd (_mm_loadu_pd (step), p0);
            p1 = _mm_add_pd (_mm_loadu_pd (step + 2), p1);
            p2 = _mm_add_pd (_mm_loadu_pd (step + 4), p2);
            p3 = _mm_add_pd (_mm_loadu_pd (step + 6), p3);
            p0 = _mm_sub_pd (p0, _mm_round_pd (p0, down));
            p1 = _mm_sub_pd (p1, _mm_round_pd (p1, down));
            p2 = _mm_sub_pd (p2, _mm_round_pd (p2, down));
            p3 = _mm_sub_pd (p3, _mm_round_pd (p3, down));
            _mm_storeu_pd (out, p0);
            _mm_storeu_pd (out + 2, p1);
            _mm_storeu_pd (out + 4, p2);
            _mm_storeu_pd (out + 6, p3);
        }
    }
#endif

    TARNOVELLE_CPU_CLONES
    void SynthEngine::renderVoiceStages (float* sum, int numSamples, const VoiceRenderParams& params) noexcept
    {
        auto& s = scratch;
        const float rate = (float) sampleRate;

        // Envelope: linear attack to 1, linear decay to sustain, release taking 1/n of the
        // level per sample (at least 0.000001) until it drops below 0.00015, where the voice
        // stops: that sample and the rest of the run add nothing. Voices not sounding at the
        // start of the run sound for no sample of it.
        const float releaseSamples = std::max (rate * params.release, 1.0f);
        const float decayStep = (1.0f - params.sustain) / std::max (rate * params.decay, 1.0f);
        const float attackStep = 1.0f / std::max (rate * params.attack, 1.0f);

        // A voice at a time: its stage holds for the run, apart from the turn from attack to
        // decay, so each loop below runs without a branch on the stage.
        for (int v = 0; v < numVoices; ++v)
        {
            auto& voice = voices[(size_t) v];
            int sounding = voice.active ? numSamples : 0;
            float level = voice.envLevel;
            int i = 0;
            if (sounding > 0 && voice.released)
            {
                for (; i < numSamples; ++i)
                {
                    level = level - std::max (level / releaseSamples, 0.000001f);
                    if (level < 0.00015f)
                    {
                        sounding = i;
                        break;
                    }
                    s.envelope[(size_t) i][(size_t) v] = level;
                }
            }
            else if (sounding > 0)
            {
                for (; i < numSamples && ! voice.decaying; ++i)
                {
                    level = std::min (level + attackStep, 1.0f);
                    voice.decaying = level >= 1.0f;
                    s.envelope[(size_t) i][(size_t) v] = level;
                }
                for (; i < numSamples; ++i)
                {
                    level = std::max (level - decayStep, params.sustain);
                    s.envelope[(size_t) i][(size_t) v] = level;
                }
            }
            voice.envLevel = level;
            s.sounding[(size_t) v] = sounding;
        }

        // Past the samples a voice sounds, its phases hold still.
        for (int v = 0; v < numVoices; ++v)
        {
            for (int i = s.sounding[(size_t) v]; i < numSamples; ++i)
            {
                s.step1[(size_t) i][(size_t) v] = 0.0;
                s.step2[(size_t) i][(size_t) v] = 0.0;
                s.subStep[(size_t) i][(size_t) v] = 0.0;
            }
        }

        // Pitch: equal temperament around A4 = 440 Hz; the mod wheel doubles the LFO depth.
        // The exponents of the bend and the LFO are the same for every voice, so each
        // sample's are worked out once, before the powers of every voice.
        for (int i = 0; i < numSamples; ++i)
        {
            const double offset = (double) ((modWheel + 1.0f) * s.pitchLfo[(size_t) i] + pitchBend);
            s.pitchExponent1[(size_t) i] = offset / 12.0;
            s.pitchExponent2[(size_t) i] = ((double) params.detune + offset) / 12.0;
        }
        // Each oscillator's phase moves on by its frequency over the rate (the sub oscillator's
        // over twice the rate); the cutoff follows the envelope (4 octaves per unit) and the
        // LFO. A voice's powers of a sample sit together, the divisions beside them, so that
        // they all run while the next power is worked out.
        const double subDivisor = sampleRate * 2.0;
        for (int v = 0; v < numVoices; ++v)
        {
            const double noteExponent = (double) (voices[(size_t) v].note - 69) / 12.0;
            for (int i = 0; i < s.sounding[(size_t) v]; ++i)
            {
                const double baseFrequency = 440.0 * std::pow (2.0, noteExponent);
                const double frequency1 = std::pow (2.0, s.pitchExponent1[(size_t) i]) * baseFrequency;
                const double frequency2 = std::pow (2.0, s.pitchExponent2[(size_t) i]) * baseFrequency;
                s.step1[(size_t) i][(size_t) v] = frequency1 / sampleRate;
                s.step2[(size_t) i][(size_t) v] = frequency2 / sampleRate;
                s.subStep[(size_t) i][(size_t) v] = frequency1 / subDivisor;
                s.coefficient[(size_t) i][(size_t) v] = std::pow (
                    2.0f, params.filterenv * s.envelope[(size_t) i][(size_t) v] * 4.0f + s.filterLfo[(size_t) i]);
            }
        }

        // The cutoff is kept within 35 Hz .. 0.18 x rate so that the coefficient stays below
        // sin(0.18 pi). Below a rate of 194.4 Hz the two limits cross, and the upper one wins:
        // 35 Hz would be past the Nyquist frequency there, and the filter would run away to
        // infinity and NaN. The limits and the sines' arguments for all lanes, four at once (a
        // lane past its voice's last sample gets 0, and keeps it through the filter).
        const float upper = (float) (sampleRate * 0.18);
        for (int i = 0; i < numSamples; ++i)
        {
            for (int h = 0; h < 2; ++h)
            {
                float* row = s.coefficient[(size_t) i].data() + 4 * h;
                Float4 cutoff = loadFloat4 (row) * params.cutoff;
                cutoff = select (cutoff < 35.0f, splat4 (35.0f), cutoff);
                cutoff = select (upper < cutoff, splat4 (upper), cutoff); // std::min (cutoff, upper)
                store (row, select (soundingLanes (s.sounding, 4 * h, i), cutoff * 3.1415927f / rate, Float4 {}));
            }
        }

        // Phases and noise, all voices side by side.
        advancePhases (s.phase1, s.step1, numSamples, &Voice::phase1);
        advancePhases (s.phase2, s.step2, numSamples, &Voice::phase2);
        advancePhases (s.subPhase, s.subStep, numSamples, &Voice::subPhase);
        {
            Uint4 noise[2];
            for (int v = 0; v < numVoices; ++v)
                noise[v / 4][v % 4] = voices[(size_t) v].noiseState;
            for (int i = 0; i < numSamples; ++i)
            {
                for (int h = 0; h < 2; ++h)
                {
                    noise[h] = advanceNoise (noise[h]);
                    store (s.noise[(size_t) i].data() + 4 * h, noise[h]);
                }
            }
        }

        // Two passes of a Chamberlin state-variable filter sharing input and coefficient,
        // four voices an operation: each lane does the very operations of one voice.
        const float q = params.filterDamping;
        Float4 low[2], band[2];
        for (int h = 0; h < 2; ++h)
        {
            for (int k = 0; k < 4; ++k)
            {
                low[h][k] = voices[(size_t) (4 * h + k)].filterLow;
                band[h][k] = voices[(size_t) (4 * h + k)].filterBand;
            }
        }
        auto filterRow = [&] (int i)
        {
            for (int h = 0; h < 2; ++h)
            {
                const Float4 g = loadFloat4 (s.coefficient[(size_t) i].data() + 4 * h);
                const Float4 input = loadFloat4 (s.input[(size_t) i].data() + 4 * h);
                Float4 l = low[h];
                Float4 b = band[h];
                for (int pass = 0; pass < 2; ++pass)
                {
                    l = l + g * b;
                    const Float4 high = input - l - q * b;
                    b = b + g * high;
                }
                low[h] = l;
                band[h] = b;
                store (s.low[(size_t) i].data() + 4 * h, l);
                store (s.band[(size_t) i].data() + 4 * h, b);
            }
        };

        // Sources and filter, a sample of all voices at a time: the mix for all lanes at once
        // (a lane past its voice's last sample gets no input), the filter coefficient's sines,
        // and the filter one sample behind, so that its recursion runs while the sines of the
        // next sample are worked out.
        for (int i = 0; i < numSamples; ++i)
        {
            alignas (16) float osc1[numVoices], osc2[numVoices];
            oscillatorRow (params.waveShape2, s.phase2[(size_t) i], params.osc2Gain, i, s.sounding, osc2);
            oscillatorRow (params.waveShape1, s.phase1[(size_t) i], params.osc1Gain, i, s.sounding, osc1);
            for (int h = 0; h < 2; ++h)
            {
                Double2 stateLow, stateHigh;
                toDoubles (s.noise[(size_t) i].data() + 4 * h, stateLow, stateHigh);
                const Float4 noise =
                    toFloat4 (stateLow * 4.656612873077393e-10 - 1.0, stateHigh * 4.656612873077393e-10 - 1.0);
                const double* subPhase = s.subPhase[(size_t) i].data() + 4 * h;
                const Double2 one { 1.0, 1.0 }, minusOne { -1.0, -1.0 };
                const Float4 sub = toFloat4 (select (load<Double2> (subPhase) < 0.5, one, minusOne),
                                             select (load<Double2> (subPhase + 2) < 0.5, one, minusOne));
                const Float4 input = (loadFloat4 (osc2 + 4 * h) + loadFloat4 (osc1 + 4 * h) + params.subGain * sub
                                      + params.noiseGain * noise)
                                     * 0.3f;
                store (s.input[(size_t) i].data() + 4 * h,
                       select (soundingLanes (s.sounding, 4 * h, i), input, Float4 {}));
            }
            for (int v = 0; v < numVoices; ++v)
                if (i < s.sounding[(size_t) v])
                    s.coefficient[(size_t) i][(size_t) v] = std::sin (s.coefficient[(size_t) i][(size_t) v]);
            if (i > 0)
                filterRow (i - 1);
        }
        filterRow (numSamples - 1);

        // Each voice keeps its state as of its last sounding sample.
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

        // Drive before the envelope, so it shapes the waveform, not the level; the voices
        // add into each sample's sum in index order.
        for (int v = 0; v < numVoices; ++v)
            for (int i = 0; i < s.sounding[(size_t) v]; ++i)
                s.driven[(size_t) i][(size_t) v] = std::tanh (params.driveGain * s.low[(size_t) i][(size_t) v]);
        // The products four voices at once; a lane past its voice's last sample adds -0,
        // which leaves any sum as it is.
        for (int i = 0; i < numSamples; ++i)
        {
            alignas (16) float product[numVoices];
            for (int h = 0; h < 2; ++h)
            {
                const Float4 p = loadFloat4 (s.driven[(size_t) i].data() + 4 * h)
                                 * loadFloat4 (s.envelope[(size_t) i].data() + 4 * h);
                store (product + 4 * h, select (soundingLanes (s.sounding, 4 * h, i), p, splat4 (-0.0f)));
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
        const bool delayEmpty = delayZeroWrites >= (std::int64_t) delayBufferL.size() && isPositiveZero (delayDampL)
                                && isPositiveZero (delayDampR);
        return chorusEmpty && delayEmpty && std::all_of (sum, sum + numSamples, isPositiveZero);
    }

    TARNOVELLE_CPU_CLONES
    void SynthEngine::processOutputRun (const float* sum, float* left, float* right, int numSamples,
                                        const OutputStageParams& params) noexcept
    {
        auto& s = scratch;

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
                const double step = 0.28 / sampleRate;
                for (int i = 0; i < numSamples; ++i)
                    chorusPhase = wrapPhase (step + chorusPhase);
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

        // Chorus: two taps 18 ms +- 4 ms behind the write position, moved in opposite phase
        // by a 0.28 Hz sine. The lines store the dry mono signal. (Its phase recursion runs
        // beside the saturation's calls, which do not wait for it.)
        const bool chorusOn = ! chorusBufferL.empty();
        const double chorusStep = 0.28 / sampleRate;
        for (int i = 0; i < numSamples; ++i)
        {
            s.saturated[(size_t) i] = std::tanh (sum[i] * 0.7f) * params.master;
            if (chorusOn)
            {
                chorusPhase = wrapPhase (chorusStep + chorusPhase);
                s.chorusPhase[(size_t) i] = chorusPhase;
            }
        }
        if (chorusOn)
            for (int i = 0; i < numSamples; ++i)
                s.chorusSine[(size_t) i] = (float) std::sin (twoPi * s.chorusPhase[(size_t) i]);

        for (int i = 0; i < numSamples; ++i)
        {
            const float x = s.saturated[(size_t) i];
            float outLeft = x;
            float outRight = x;

            if (chorusOn)
            {
                const float c = s.chorusSine[(size_t) i];
                const int length = (int) chorusBufferL.size();
                const int w = chorusWritePos;
                const int delayLeft = (int) ((double) (0.018f + 0.004f * c) * sampleRate);
                const int delayRight = (int) ((double) (0.018f - 0.004f * c) * sampleRate);
                const float tapLeft = chorusBufferL[(size_t) behind (w, delayLeft, length)];
                const float tapRight = chorusBufferR[(size_t) behind (w, delayRight, length)];

                outLeft = params.chorus * tapLeft + params.chorusDry * x;
                outRight = params.chorusDry * x + params.chorus * tapRight;

                chorusBufferL[(size_t) w] = x;
                chorusBufferR[(size_t) w] = x;
                chorusWritePos = w + 1 < length ? w + 1 : 0;
                chorusZeroWrites = isPositiveZero (x) ? chorusZeroWrites + 1 : 0;
            }

            // Delay: each line is fed the other side's damped tap, so repeats change sides; the
            // heard echoes are the undamped taps, added on top of the dry signal.
            if (! delayBufferL.empty())
            {
                const int length = (int) delayBufferL.size();
                const int w = delayWritePos;
                const int r = behind (w, params.delaySamples, length);
                const float tapLeft = delayBufferL[(size_t) r];
                const float tapRight = delayBufferR[(size_t) r];

                delayDampL = delayDampL * 0.65f + tapLeft * 0.35f;
                delayDampR = delayDampR * 0.65f + tapRight * 0.35f;

                const float writeLeft = clampUnit (outLeft + delayDampR * params.feedback);
                const float writeRight = clampUnit (outRight + delayDampL * params.feedback);
                delayBufferL[(size_t) w] = writeLeft;
                delayBufferR[(size_t) w] = writeRight;
                delayZeroWrites = isPositiveZero (writeLeft) && isPositiveZero (writeRight) ? delayZeroWrites + 1 : 0;

                outLeft = outLeft + tapLeft * params.delay;
                outRight = outRight + tapRight * params.delay;
                delayWritePos = w + 1 < length ? w + 1 : 0;
            }

            left[i] = clampUnit (outLeft);
            right[i] = clampUnit (outRight);
        }
    }

} // namespace tarnovelle
