// How fast the engine renders eight sounding voices, next to a floor: the C library maths
// calls the engine itself makes in one block of the same scenario, with the very same
// arguments, and nothing else. The ratio of the two is the engine's own overhead.
// The calls are recorded from the engine when it is built (tarnovelle-maths-recorder), so
// a change in the voice changes the floor too.
#include "BenchScenario.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>

namespace
{
    namespace bench = tarnovelle::bench;
    using bench::MathsFunction;

    void setAudioCounters (benchmark::State& state)
    {
        const double audioSeconds = (double) state.iterations() * bench::blockSize / bench::sampleRate;
        state.counters["x_realtime"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
    }

    // Renders one block per iteration with the benchmark's sound and no MIDI.
    void renderBlocks (benchmark::State& state, tarnovelle::SynthEngine& engine)
    {
        juce::AudioBuffer<float> buffer (2, bench::blockSize);
        juce::MidiBuffer midi;
        const auto snapshot = bench::snapshot();

        for (auto _ : state)
        {
            engine.renderBlock (buffer, midi, snapshot);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            benchmark::ClobberMemory();
        }
        setAudioCounters (state);
    }

    void BM_EngineEightVoices (benchmark::State& state)
    {
        tarnovelle::SynthEngine engine;
        bench::start (engine);
        renderBlocks (state, engine);
    }

    // The same eight voices with the playing settings' per-voice work on: every voice
    // gliding (its pitch worked out anew each sample), or scaled by velocity (its level and
    // its filter envelope's depth). What those settings cost against BM_EngineEightVoices.
    void BM_EngineEightVoicesGliding (benchmark::State& state)
    {
        tarnovelle::SynthEngine engine;
        bench::start (engine);
        for (auto& voice : engine.voices)
        {
            voice.glideOffset = 12.0; // far from its note, and moving slowly enough to stay so
            voice.glideStep = 1.0e-9;
        }
        renderBlocks (state, engine);
    }

    void BM_EngineEightVoicesVelocity (benchmark::State& state)
    {
        tarnovelle::SynthEngine engine;
        bench::start (engine);
        for (auto& voice : engine.voices)
        {
            voice.levelGain = 0.5f;
            voice.filterEnvScale = 0.7f;
        }
        renderBlocks (state, engine);
    }

    // The clean oscillators: both oscillators and the sub read from the band-limited tables.
    void BM_EngineEightVoicesClean (benchmark::State& state)
    {
        tarnovelle::SynthEngine engine;
        bench::start (engine);
        engine.playing.cleanOscillators = true;
        renderBlocks (state, engine);
    }

    // No voice sounding and the effect lines empty: what an idle instance costs per block.
    void BM_EngineSilence (benchmark::State& state)
    {
        tarnovelle::SynthEngine engine;
        engine.prepare (bench::sampleRate);
        renderBlocks (state, engine);
    }

    // The recorded arguments, one list per function, in the engine's order.
    struct RecordedBlock
    {
        std::array<std::vector<double>, (size_t) MathsFunction::count> a, b;
        size_t calls = 0;
    };

    const RecordedBlock& recordedBlock()
    {
        static const RecordedBlock block = []
        {
            RecordedBlock r;
            for (const auto& call : bench::readCalls (TARNOVELLE_MATHS_CALLS))
            {
                r.a[(size_t) call.function].push_back (call.a);
                r.b[(size_t) call.function].push_back (call.b);
                ++r.calls;
            }
            return r;
        }();
        return block;
    }

    // Calls one function on every recorded argument, by the symbol the engine called.
    template <typename Function> double replay (const std::vector<double>& a, Function&& function)
    {
        double acc = 0.0;
        for (const double x : a)
            acc += (double) function (x);
        return acc;
    }

    template <typename Function>
    double replay (const std::vector<double>& a, const std::vector<double>& b, Function&& function)
    {
        double acc = 0.0;
        for (size_t i = 0; i < a.size(); ++i)
            acc += (double) function (a[i], b[i]);
        return acc;
    }

    double replayBlock (const RecordedBlock& r)
    {
        auto args = [&r] (MathsFunction f) -> const std::vector<double>& { return r.a[(size_t) f]; };
        auto second = [&r] (MathsFunction f) -> const std::vector<double>& { return r.b[(size_t) f]; };
        auto asFloat = [] (double x) { return (float) x; };

        double acc = 0.0;
        acc += replay (args (MathsFunction::sin), [] (double x) { return ::sin (x); });
        acc += replay (args (MathsFunction::sinf), [&] (double x) { return ::sinf (asFloat (x)); });
        acc += replay (args (MathsFunction::cos), [] (double x) { return ::cos (x); });
        acc += replay (args (MathsFunction::cosf), [&] (double x) { return ::cosf (asFloat (x)); });
        acc += replay (args (MathsFunction::tan), [] (double x) { return ::tan (x); });
        acc += replay (args (MathsFunction::tanf), [&] (double x) { return ::tanf (asFloat (x)); });
        acc += replay (args (MathsFunction::tanh), [] (double x) { return ::tanh (x); });
        acc += replay (args (MathsFunction::tanhf), [&] (double x) { return ::tanhf (asFloat (x)); });
        acc += replay (args (MathsFunction::pow), second (MathsFunction::pow),
                       [] (double x, double y) { return ::pow (x, y); });
        acc += replay (args (MathsFunction::powf), second (MathsFunction::powf),
                       [&] (double x, double y) { return ::powf (asFloat (x), asFloat (y)); });
        acc += replay (args (MathsFunction::exp), [] (double x) { return ::exp (x); });
        acc += replay (args (MathsFunction::expf), [&] (double x) { return ::expf (asFloat (x)); });
        acc += replay (args (MathsFunction::exp2), [] (double x) { return ::exp2 (x); });
        acc += replay (args (MathsFunction::exp2f), [&] (double x) { return ::exp2f (asFloat (x)); });
        acc += replay (args (MathsFunction::log), [] (double x) { return ::log (x); });
        acc += replay (args (MathsFunction::logf), [&] (double x) { return ::logf (asFloat (x)); });
        acc += replay (args (MathsFunction::log2), [] (double x) { return ::log2 (x); });
        acc += replay (args (MathsFunction::log2f), [&] (double x) { return ::log2f (asFloat (x)); });
        acc += replay (args (MathsFunction::floor), [] (double x) { return ::floor (x); });
        acc += replay (args (MathsFunction::floorf), [&] (double x) { return ::floorf (asFloat (x)); });
        return acc;
    }

    // One block's worth of the engine's own maths calls per iteration.
    void BM_LibraryCallFloor (benchmark::State& state)
    {
        const auto& block = recordedBlock();
        if (block.calls == 0)
        {
            state.SkipWithError ("no recorded maths calls: build the target tarnovelle-maths-calls");
            return;
        }
        for (auto _ : state)
            benchmark::DoNotOptimize (replayBlock (block));

        setAudioCounters (state);
        state.counters["calls_per_block"] = (double) block.calls;
    }
} // namespace

BENCHMARK (BM_EngineEightVoices);
BENCHMARK (BM_EngineEightVoicesGliding);
BENCHMARK (BM_EngineEightVoicesVelocity);
BENCHMARK (BM_EngineEightVoicesClean);
BENCHMARK (BM_EngineSilence);
BENCHMARK (BM_LibraryCallFloor);

BENCHMARK_MAIN();
