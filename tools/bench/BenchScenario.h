// What the benchmark plays: eight held voices at 48 kHz in blocks of 256 samples, with
// the LFO modulating pitch and filter as in a played patch. The maths-call recorder plays
// the very same, so that the library-call floor replays what the engine benchmark calls.
#pragma once

#include "engine/SynthEngine.h"
#include "engine/Parameters.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tarnovelle::bench
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    constexpr int voices = 8;

    inline ParameterSnapshot snapshot()
    {
        auto s = defaultParameterSnapshot();
        s.sustain = 1.0f;  // all eight voices keep sounding
        s.lfopitch = 0.5f; // modulation on, as in a played patch
        s.lfofilter = 0.3f;
        return s;
    }

    inline void start (SynthEngine& engine)
    {
        engine.prepare (sampleRate);
        for (int i = 0; i < voices; ++i)
            engine.allocateVoice (48 + 5 * i);
    }

    // The C library functions the engine may call per sample. The recorder wraps each of
    // them at link time; the floor calls each by the same symbol.
    enum class MathsFunction : int
    {
        sin,
        sinf,
        cos,
        cosf,
        tan,
        tanf,
        tanh,
        tanhf,
        pow,
        powf,
        exp,
        expf,
        exp2,
        exp2f,
        log,
        logf,
        log2,
        log2f,
        floor,
        floorf,
        count
    };

    constexpr const char* mathsFunctionNames[] = { "sin",   "sinf", "cos",  "cosf",  "tan",   "tanf",  "tanh",
                                                   "tanhf", "pow",  "powf", "exp",   "expf",  "exp2",  "exp2f",
                                                   "log",   "logf", "log2", "log2f", "floor", "floorf" };
    static_assert (std::size (mathsFunctionNames) == (size_t) MathsFunction::count);

    // One recorded call: the function and its arguments (the second unused for one-argument
    // functions; float arguments are stored exactly as doubles).
    struct MathsCall
    {
        MathsFunction function;
        double a, b;
    };

    // The recording is a file of the build: a count, then per call the function as a
    // 32-bit integer and the two arguments, in this machine's byte order.
    inline bool writeCalls (const std::string& path, const std::vector<MathsCall>& calls)
    {
        std::ofstream out (path, std::ios::binary | std::ios::trunc);
        const auto count = (std::uint64_t) calls.size();
        out.write (reinterpret_cast<const char*> (&count), sizeof count);
        for (const auto& call : calls)
        {
            const auto function = (std::int32_t) call.function;
            out.write (reinterpret_cast<const char*> (&function), sizeof function);
            out.write (reinterpret_cast<const char*> (&call.a), sizeof call.a);
            out.write (reinterpret_cast<const char*> (&call.b), sizeof call.b);
        }
        return (bool) out;
    }

    // Empty when the file is missing or damaged.
    inline std::vector<MathsCall> readCalls (const std::string& path)
    {
        std::ifstream in (path, std::ios::binary);
        std::uint64_t count = 0;
        if (! in.read (reinterpret_cast<char*> (&count), sizeof count) || count > 100'000'000)
            return {};
        std::vector<MathsCall> calls ((size_t) count);
        for (auto& call : calls)
        {
            std::int32_t function = 0;
            in.read (reinterpret_cast<char*> (&function), sizeof function);
            in.read (reinterpret_cast<char*> (&call.a), sizeof call.a);
            in.read (reinterpret_cast<char*> (&call.b), sizeof call.b);
            if (! in || function < 0 || function >= (std::int32_t) MathsFunction::count)
                return {};
            call.function = (MathsFunction) function;
        }
        return calls;
    }
} // namespace tarnovelle::bench
