// The output stage: saturation and level, chorus taps, cross-feedback delay, clip.
#include "EngineTestHelpers.h"

using tarnovelle::OutputStageParams;
using tarnovelle::SynthEngine;
using namespace enginetest;

namespace
{
    OutputStageParams paramsFor (const SynthEngine& engine, float chorus, float delay, float feedback,
                                 float master = 1.0f, float delaytime = 0.34f)
    {
        auto s = defaultSnapshot();
        s.chorus = chorus;
        s.delay = delay;
        s.feedback = feedback;
        s.master = master;
        s.delaytime = delaytime;
        return engine.makeOutputStageParams (s);
    }

    // tanhf as the library computes it at run time (not folded by the compiler).
    float libraryTanh (float x)
    {
        volatile float v = x;
        return std::tanh ((float) v);
    }

    struct Recording
    {
        std::vector<float> left, right;
    };

    // An impulse of the given voice sum at sample 0, then silence.
    Recording impulse (SynthEngine& engine, const OutputStageParams& p, int length, float sum = 1.0f)
    {
        Recording r;
        for (int n = 0; n < length; ++n)
        {
            const auto out = outputSample (engine, n == 0 ? sum : 0.0f, p);
            r.left.push_back (out.left);
            r.right.push_back (out.right);
        }
        return r;
    }

    std::vector<int> nonZeroAt (const std::vector<float>& v)
    {
        std::vector<int> at;
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i] != 0.0f)
                at.push_back ((int) i);
        return at;
    }
} // namespace

TEST (OutputStage, DelaySamplesFollowTheRate)
{
    struct Case
    {
        double rate;
        float delaytime;
        int expected;
    };
    const Case cases[] = {
        { 44100.0, 0.34f, 14994 },
        { 48000.0, 0.34f, 16320 },
        // The float times sit just below their decimals: 0.08f x 44100 = 3527.99...
        { 44100.0, 0.08f, 3527 },
        { 192000.0, 0.9f, 172799 },
        { 10.0, 0.08f, 1 }, // below one sample: one sample
    };
    for (const auto& c : cases)
    {
        SynthEngine engine;
        engine.prepare (c.rate);
        EXPECT_EQ (paramsFor (engine, 0, 0, 0, 1, c.delaytime).delaySamples, c.expected) << c.rate;
    }

    SynthEngine tiny;
    tiny.prepare (1.0); // a four-sample line holds at most three samples of delay
    EXPECT_EQ (paramsFor (tiny, 0, 0, 0, 1, 0.9f).delaySamples, 1);
    auto s = defaultSnapshot();
    s.delaytime = 5.0f;
    EXPECT_EQ (tiny.makeOutputStageParams (s).delaySamples, 3);
}

TEST (OutputStage, EchoLandsDelaySamplesLaterOnTheSameSide)
{
    SynthEngine engine;
    engine.prepare (44100.0);
    const auto r = impulse (engine, paramsFor (engine, 0.0f, 0.5f, 0.0f), 40000);
    const float dry = libraryTanh (0.7f);
    EXPECT_EQ (r.left[0], dry);
    EXPECT_EQ (nonZeroAt (r.left), (std::vector<int> { 0, 14994 }));
    EXPECT_EQ (nonZeroAt (r.right), (std::vector<int> { 0, 14994 }));
    EXPECT_FLOAT_EQ (r.left[14994], dry * 0.5f);
}

TEST (OutputStage, FeedbackCrossesSidesAndIsDamped)
{
    SynthEngine engine;
    engine.prepare (44100.0);
    const auto p = paramsFor (engine, 0.0f, 0.8f, 0.5f);
    const auto d = (size_t) p.delaySamples;
    // Something on the left line only, where the first sample reads.
    engine.delayBufferL[engine.delayBufferL.size() - d] = 1.0f;
    engine.delayZeroWrites = 0; // the line no longer holds only zeros

    Recording r;
    for (size_t n = 0; n < 3 * d + 100; ++n)
    {
        const auto out = outputSample (engine, 0.0f, p);
        r.left.push_back (out.left);
        r.right.push_back (out.right);
    }

    EXPECT_FLOAT_EQ (r.left[0], 0.8f); // the first tap, undamped
    EXPECT_EQ (r.right[0], 0.0f);
    EXPECT_EQ (r.left[d], 0.0f);                              // the repeat crossed to the right ...
    EXPECT_FLOAT_EQ (r.right[d], 1.0f * 0.35f * 0.5f * 0.8f); // ... through the damping
    EXPECT_FLOAT_EQ (r.right[d + 1], 1.0f * 0.35f * 0.65f * 0.5f * 0.8f);
    EXPECT_GT (r.left[2 * d + 1], 0.0f); // and back to the left
    EXPECT_EQ (r.right[2 * d + 1], 0.0f);
}

TEST (OutputStage, ChorusTapsSitBetween14And22Milliseconds)
{
    SynthEngine engine;
    engine.prepare (44100.0);
    const auto r = impulse (engine, paramsFor (engine, 1.0f, 0.0f, 0.0f), 5000);

    // Only the taps are heard; they lie 617..970 samples behind, the left one further
    // back while the modulation is positive.
    const auto left = nonZeroAt (r.left);
    const auto right = nonZeroAt (r.right);
    ASSERT_FALSE (left.empty());
    ASSERT_FALSE (right.empty());
    for (int at : left)
        EXPECT_TRUE (at >= 617 && at <= 970) << at;
    for (int at : right)
        EXPECT_TRUE (at >= 617 && at <= 970) << at;
    EXPECT_GT (left.front(), 793);
    EXPECT_LT (right.front(), 793);
}

TEST (OutputStage, ChorusOffStillWritesItsLines)
{
    SynthEngine engine;
    engine.prepare (44100.0);
    const auto r = impulse (engine, paramsFor (engine, 0.0f, 0.0f, 0.0f), 10);
    EXPECT_EQ (nonZeroAt (r.left), (std::vector<int> { 0 }));
    EXPECT_EQ (engine.chorusBufferL[0], libraryTanh (0.7f));
    EXPECT_EQ (engine.chorusWritePos, 10);
    EXPECT_GT (engine.chorusPhase, 0.0);
}

TEST (OutputStage, MasterZeroLeavesEchoesAudible)
{
    SynthEngine engine;
    engine.prepare (44100.0);
    const auto loud = paramsFor (engine, 0.0f, 0.5f, 0.3f, 1.0f);
    const auto muted = paramsFor (engine, 0.0f, 0.5f, 0.3f, 0.0f);
    outputSample (engine, 1.0f, loud);

    std::vector<float> left;
    for (int n = 1; n < 20000; ++n)
        left.push_back (outputSample (engine, 1.0f, muted).left);
    EXPECT_EQ (nonZeroAt (left).front(), 14994 - 1);

    // Raising the delay level later makes the circulating echoes heard at once.
    SynthEngine quiet;
    quiet.prepare (44100.0);
    outputSample (quiet, 1.0f, paramsFor (quiet, 0.0f, 0.0f, 0.3f));
    for (int n = 1; n < 14994; ++n)
        outputSample (quiet, 0.0f, paramsFor (quiet, 0.0f, 0.0f, 0.3f));
    EXPECT_GT (outputSample (quiet, 0.0f, paramsFor (quiet, 0.0f, 0.8f, 0.3f)).left, 0.0f);
}

TEST (OutputStage, OutputAndStoredValuesAreClipped)
{
    SynthEngine engine;
    engine.prepare (48000.0);
    const auto p = paramsFor (engine, 0.0f, 0.8f, 0.8f);
    float highest = 0.0f, lowest = 0.0f;
    for (int n = 0; n < 200000; ++n)
    {
        const float sum = (n / 1000) % 2 == 0 ? 100.0f : -100.0f;
        const auto out = outputSample (engine, sum, p);
        highest = std::max ({ highest, out.left, out.right });
        lowest = std::min ({ lowest, out.left, out.right });
    }
    EXPECT_EQ (highest, 1.0f);
    EXPECT_EQ (lowest, -1.0f);
    for (float v : engine.delayBufferL)
        ASSERT_TRUE (v >= -1.0f && v <= 1.0f);

    EXPECT_LT (libraryTanh (0.7f * 8.0f), 1.0f); // eight voices at full level stay below the clip
}

TEST (OutputStage, EmptyLinesBypassTheirEffects)
{
    SynthEngine engine; // never prepared
    const auto p = paramsFor (engine, 0.7f, 0.8f, 0.8f, 0.5f);
    for (float sum : { 0.3f, -2.0f, 40.0f })
    {
        const auto out = outputSample (engine, sum, p);
        EXPECT_EQ (out.left, libraryTanh (sum * 0.7f) * 0.5f);
        EXPECT_EQ (out.right, out.left);
    }
    EXPECT_EQ (engine.chorusPhase, 0.0);
}
