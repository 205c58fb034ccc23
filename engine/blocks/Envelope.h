// The amplitude envelope, one voice at a time: a linear attack to 1, a linear decay to the
// sustain level, and a release taking 1/n of the level per sample (at least 0.000001)
// until the level drops below 0.00015, where the voice stops.
#pragma once

#include "engine/Records.h"
#include "engine/blocks/Lanes.h"

#include <algorithm>

namespace tarnovelle::envelope
{
    // The steps of a block, from the times in seconds and the rate.
    struct Steps
    {
        float attack;         // level added per sample in the attack
        float decay;          // level taken per sample in the decay
        float releaseSamples; // n of the release's 1/n, at least 1
        float sustain;

        static Steps make (float rate, const VoiceRenderParams& params) noexcept
        {
            Steps s;
            s.releaseSamples = std::max (rate * params.release, 1.0f);
            s.decay = (1.0f - params.sustain) / std::max (rate * params.decay, 1.0f);
            s.attack = 1.0f / std::max (rate * params.attack, 1.0f);
            s.sustain = params.sustain;
            return s;
        }
    };

    // Renders a sounding voice's envelope for up to numSamples samples, each level handed to
    // write (sample, level), and returns the samples the voice sounds: numSamples, or the
    // sample where its release ended. Each stage is a loop of its own: the stage holds for
    // the run, apart from the turn from attack to decay.
    template <typename Write>
    TARNOVELLE_INLINE int render (Voice& voice, const Steps& steps, int numSamples, Write&& write) noexcept
    {
        float level = voice.envLevel;
        int sounding = numSamples;
        int i = 0;
        if (voice.released)
        {
            for (; i < numSamples; ++i)
            {
                level = level - std::max (level / steps.releaseSamples, 0.000001f);
                if (level < 0.00015f)
                {
                    sounding = i;
                    break;
                }
                write (i, level);
            }
        }
        else
        {
            for (; i < numSamples && ! voice.decaying; ++i)
            {
                level = std::min (level + steps.attack, 1.0f);
                voice.decaying = level >= 1.0f;
                write (i, level);
            }
            // The decay, until it settles: a step that gives the very level it started from
            // gives it again at every later sample, and the rest of the run is that level.
            for (; i < numSamples; ++i)
            {
                const float next = std::max (level - steps.decay, steps.sustain);
                const bool settled = lanes::sameBits (next, level);
                level = next;
                write (i, level);
                if (settled)
                {
                    for (++i; i < numSamples; ++i)
                        write (i, level);
                    break;
                }
            }
        }
        voice.envLevel = level;
        return sounding;
    }
} // namespace tarnovelle::envelope
