// How fast the engine renders eight sounding voices, next to a floor: the C library
// calls that every voice-sample and every sample must make, with inputs of the same
// magnitudes and nothing else. The ratio of the two is the engine's own overhead.
#include "engine/SynthEngine.h"
#include "processor/Parameters.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    constexpr int voices = 8;

    tarnovelle::ParameterSnapshot benchSnapshot()
    {
        auto s = tarnovelle::defaultParameterSnapshot();
        s.sustain = 1.0f;     // all eight voices keep sounding
        s.lfopitch = 0.5f;    // modulation on, as in a played patch
        s.lfofilter = 0.3f;
        return s;
    }

    void setAudioCounters (benchmark::State& state)
    {
        const double audioSeconds = (double) state.iterations() * blockSize / sampleRate;
        state.counters["x_realtime"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
    }

    void BM_EngineEightVoices (benchmark::State& state)
    {
        tarnovelle::SynthEngine engine;
        engine.prepare (sampleRate);
        for (int i = 0; i < voices; ++i)
            engine.allocateVoice (48 + 5 * i);

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        const auto snapshot = benchSnapshot();

        for (auto _ : state)
        {
            engine.renderBlock (buffer, midi, snapshot);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            benchmark::ClobberMemory();
        }
        setAudioCounters (state);
    }

    // Per voice-sample: three double pow, powf, sinf, tanhf, and the floors of the three
    // phase wraps and the two waveform reads. Per sample: the LFO and chorus sines with
    // their floors, and the output tanhf.
    void BM_LibraryCallFloor (benchmark::State& state)
    {
        double phases[voices] {};
        double lfoPhase = 0.0, chorusPhase = 0.0;
        float acc = 0.0f;

        for (auto _ : state)
        {
            for (int n = 0; n < blockSize; ++n)
            {
                lfoPhase += 3.2 / sampleRate;
                lfoPhase -= std::floor (lfoPhase);
                const float lfo = (float) std::sin (6.283185307179586 * lfoPhase);

                float sum = 0.0f;
                for (int v = 0; v < voices; ++v)
                {
                    const double base = std::pow (2.0, (double) (48 + 5 * v - 69) / 12.0);
                    const double f1 = std::pow (2.0, (double) lfo / 24.0) * base;
                    const double f2 = std::pow (2.0, (0.07 + (double) lfo) / 12.0) * base;
                    double& p = phases[v];
                    p += f1 * 440.0 / sampleRate;
                    p -= std::floor (p);
                    const double p2 = p + f2 * 1e-6;
                    const double p3 = p * 0.5;
                    const double wraps = std::floor (p2) + std::floor (p3) + std::floor (p + 0.25) + std::floor (p2 + 0.5);
                    const float cutoff = std::pow (2.0f, 0.25f * (float) p + 0.6f * lfo) * 4500.0f;
                    const float g = std::sin (cutoff * 3.1415927f / 48000.0f);
                    sum += std::tanh (g * (float) (p - 0.5 + wraps)) * 0.7f;
                }

                chorusPhase += 0.28 / sampleRate;
                chorusPhase -= std::floor (chorusPhase);
                const float c = (float) std::sin (6.283185307179586 * chorusPhase);
                acc += std::tanh (sum * 0.7f) * c;
            }
            benchmark::DoNotOptimize (acc);
        }
        setAudioCounters (state);
    }
} // namespace

BENCHMARK (BM_EngineEightVoices);
BENCHMARK (BM_LibraryCallFloor);

BENCHMARK_MAIN();
