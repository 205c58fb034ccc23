// Records the C library maths calls the engine makes in one block of the benchmark's
// scenario, with their arguments, into a file that the benchmark's floor replays.
// Linked with the linker's --wrap for each function of MathsFunction, so every call
// the engine makes (by whatever symbol the compiler chose) passes through a recording
// wrapper here; the engine itself is the benchmark's, unchanged.
// usage: tarnovelle-maths-recorder OUTPUT
#include "BenchScenario.h"

#include <cstdio>

using tarnovelle::bench::MathsCall;
using tarnovelle::bench::MathsFunction;

namespace
{
    bool recording = false;
    std::vector<MathsCall> calls;

    void record (MathsFunction function, double a, double b = 0.0)
    {
        if (recording)
            calls.push_back ({ function, a, b });
    }
} // namespace

// One wrapper per function, two functions to a row.
// clang-format off
#define TARNOVELLE_WRAP1(name, type) \
    extern "C" type __real_##name (type); \
    extern "C" type __wrap_##name (type x) { record (MathsFunction::name, (double) x); return __real_##name (x); }
#define TARNOVELLE_WRAP2(name, type) \
    extern "C" type __real_##name (type, type); \
    extern "C" type __wrap_##name (type x, type y) { record (MathsFunction::name, (double) x, (double) y); return __real_##name (x, y); }

TARNOVELLE_WRAP1 (sin, double)    TARNOVELLE_WRAP1 (sinf, float)
TARNOVELLE_WRAP1 (cos, double)    TARNOVELLE_WRAP1 (cosf, float)
TARNOVELLE_WRAP1 (tan, double)    TARNOVELLE_WRAP1 (tanf, float)
TARNOVELLE_WRAP1 (tanh, double)   TARNOVELLE_WRAP1 (tanhf, float)
TARNOVELLE_WRAP2 (pow, double)    TARNOVELLE_WRAP2 (powf, float)
TARNOVELLE_WRAP1 (exp, double)    TARNOVELLE_WRAP1 (expf, float)
TARNOVELLE_WRAP1 (exp2, double)   TARNOVELLE_WRAP1 (exp2f, float)
TARNOVELLE_WRAP1 (log, double)    TARNOVELLE_WRAP1 (logf, float)
TARNOVELLE_WRAP1 (log2, double)   TARNOVELLE_WRAP1 (log2f, float)
TARNOVELLE_WRAP1 (floor, double)  TARNOVELLE_WRAP1 (floorf, float)
    // clang-format on

    int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: tarnovelle-maths-recorder OUTPUT\n");
        return 2;
    }

    namespace bench = tarnovelle::bench;
    tarnovelle::SynthEngine engine;
    bench::start (engine);
    juce::AudioBuffer<float> buffer (2, bench::blockSize);
    juce::MidiBuffer midi;
    const auto snapshot = bench::snapshot();

    // Past the attack, into the held sound the benchmark mostly measures.
    constexpr int blocksBefore = 16;
    for (int i = 0; i < blocksBefore; ++i)
        engine.renderBlock (buffer, midi, snapshot);

    recording = true;
    engine.renderBlock (buffer, midi, snapshot);
    recording = false;

    if (calls.empty())
    {
        std::fprintf (stderr, "tarnovelle-maths-recorder: the engine made no maths call that is wrapped\n");
        return 1;
    }
    if (! bench::writeCalls (argv[1], calls))
    {
        std::fprintf (stderr, "tarnovelle-maths-recorder: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
