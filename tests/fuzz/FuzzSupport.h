// Shared pieces of the fuzz targets: a byte reader, parameter helpers and a check that
// stops the run with a message.
#pragma once

#include "../support/ParameterValues.h"
#include "processor/PluginProcessor.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace fuzz
{

#define FUZZ_CHECK(condition, ...)                                                                                     \
    do                                                                                                                 \
    {                                                                                                                  \
        if (! (condition))                                                                                             \
        {                                                                                                              \
            std::fprintf (stderr, "fuzz check failed: %s: ", #condition);                                              \
            std::fprintf (stderr, __VA_ARGS__);                                                                        \
            std::fputc ('\n', stderr);                                                                                 \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)

    // Reads little pieces off the input; past the end everything reads as zero.
    class ByteReader
    {
    public:
        ByteReader (const std::uint8_t* d, size_t n) : data (d), size (n) {}

        std::uint8_t byte() { return position < size ? data[position++] : 0; }

        std::uint32_t u16() { return (std::uint32_t) byte() | ((std::uint32_t) byte() << 8); }

        std::uint32_t u32() { return u16() | (u16() << 16); }

        bool empty() const { return position >= size; }

    private:
        const std::uint8_t* data;
        size_t size;
        size_t position = 0;
    };

    inline std::vector<float> parameterValues (TarnovelleAudioProcessor& p) { return currentParameterValues (p); }

    // JUCE's message manager and timers exist once per process. The initialiser is kept
    // until the process ends: the fuzzing driver exits from inside its own loop, and tearing
    // JUCE down among the other static destructors would crash.
    inline void initialiseJuceOnce()
    {
        static auto* initialiser = new juce::ScopedJuceInitialiser_GUI();
        juce::ignoreUnused (initialiser);
    }

} // namespace fuzz
