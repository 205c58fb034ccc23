// Helpers for driving the engine directly: parameter snapshots and measurements.
#pragma once

#include "engine/SynthEngine.h"
#include "engine/Parameters.h"
#include "../support/Pitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace enginetest
{

    inline tarnovelle::ParameterSnapshot defaultSnapshot() { return tarnovelle::defaultParameterSnapshot(); }

    // A plain, steady tone: oscillator 1 alone as a sine, open filter, no drive or effects.
    inline tarnovelle::ParameterSnapshot pureSineSnapshot()
    {
        auto s = defaultSnapshot();
        s.wave1 = 0;
        s.wave2 = 0;
        s.mix = 0.0f;
        s.osc1 = 1.0f;
        s.cutoff = 18000.0f;
        s.res = 0.0f;
        s.filterenv = 0.0f;
        s.drive = 0.0f;
        s.sustain = 1.0f;
        s.chorus = 0.0f;
        s.delay = 0.0f;
        s.feedback = 0.0f;
        return s;
    }

    // Frequency from rising zero crossings, interpolated between samples.
    inline double measureFrequency (const std::vector<float>& signal, double sampleRate, int skip = 0)
    {
        return testsupport::zeroCrossingFrequency (signal, sampleRate, (size_t) skip);
    }

    inline std::vector<float> renderVoiceSum (tarnovelle::SynthEngine& engine,
                                              const tarnovelle::ParameterSnapshot& snapshot, int numSamples)
    {
        const auto params = engine.makeVoiceRenderParams (snapshot);
        std::vector<float> out ((size_t) numSamples);
        engine.renderVoices (out.data(), numSamples, params);
        return out;
    }

    // One sample of the voice sum, for tests that look at the voices between samples.
    inline float renderVoiceSample (tarnovelle::SynthEngine& engine, const tarnovelle::VoiceRenderParams& params)
    {
        float sum = 0.0f;
        engine.renderVoices (&sum, 1, params);
        return sum;
    }

    // One sample through the output stage.
    inline tarnovelle::StereoSample outputSample (tarnovelle::SynthEngine& engine, float sum,
                                                  const tarnovelle::OutputStageParams& params)
    {
        tarnovelle::StereoSample out {};
        engine.processOutput (&sum, &out.left, &out.right, 1, params);
        return out;
    }

} // namespace enginetest
