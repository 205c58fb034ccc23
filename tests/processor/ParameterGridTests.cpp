// The parameters' grid as the engine library writes it (the web page's module calls the same
// functions) against the plug-in's own parameters: every value, set as the panel and hosts
// set it, plays as the grid says, to the bit.
#include "TestHelpers.h"
#include "engine/ParameterGrid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace
{
    std::uint32_t bitsOf (float x)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        return bits;
    }
} // namespace

TEST (ParameterGrid, EveryValuePlaysAsThePluginsParameterHoldsIt)
{
    TarnovelleAudioProcessor processor;
    std::mt19937 random (24);
    const float infinity = std::numeric_limits<float>::infinity();

    for (size_t i = 0; i < tarnovelle::numParameters; ++i)
    {
        const auto& info = tarnovelle::parameterTable[i];
        SCOPED_TRACE (info.id);
        auto& parameter = testhelpers::parameter (processor, info.id);
        const auto* raw = processor.parameters.getRawParameterValue (info.id);
        const float span = info.maximum - info.minimum;

        std::vector<float> values { info.minimum,
                                    info.maximum,
                                    info.defaultValue,
                                    info.minimum - span,
                                    info.maximum + span,
                                    -infinity,
                                    infinity,
                                    0.0f,
                                    -0.0f };
        std::uniform_real_distribution<float> around (info.minimum - 0.1f * span, info.maximum + 0.1f * span);
        for (int n = 0; n < 2000; ++n)
            values.push_back (around (random));
        // Every point of the grid and the midpoints between them.
        for (float k = 0; k <= span / info.step && k <= 20000; k += 0.5f)
            values.push_back (info.minimum + k * info.step);

        EXPECT_EQ (bitsOf (tarnovelle::grid::heldDefault (i)),
                   bitsOf (parameter.convertFrom0to1 (parameter.getDefaultValue())));
        for (float v : values)
        {
            SCOPED_TRACE (v);
            const float normalised = parameter.convertTo0to1 (v);
            ASSERT_EQ (bitsOf (tarnovelle::grid::toNormalised (i, v)), bitsOf (normalised));
            ASSERT_EQ (bitsOf (tarnovelle::grid::fromNormalised (i, normalised)),
                       bitsOf (parameter.convertFrom0to1 (normalised)));
            parameter.setValueNotifyingHost (normalised);
            ASSERT_EQ (bitsOf (tarnovelle::grid::valueAfterSetting (i, v)), bitsOf (raw->load()));
        }

        // Normalised values as hosts and MIDI learn send them (a controller's n/127 among them).
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        std::vector<float> normalised { 0.0f, 1.0f, -0.5f, 1.5f };
        for (int n = 0; n <= 127; ++n)
            normalised.push_back ((float) n / 127.0f);
        for (int n = 0; n < 1000; ++n)
            normalised.push_back (unit (random));
        for (float n : normalised)
        {
            SCOPED_TRACE (n);
            parameter.setValueNotifyingHost (n);
            ASSERT_EQ (bitsOf (tarnovelle::grid::valueAfterSettingNormalised (i, n)), bitsOf (raw->load()));
        }
    }
}
