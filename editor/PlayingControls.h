// The Playing page's controls, one row a setting, in the page's order: the setting's name
// (as a state and the renderer's --play name it), what a player reads and hears, and how
// its value is chosen. The desktop page and the web page are both built from this table.
#pragma once

#include "engine/PlayingSettings.h"

#include <array>

namespace tarnovelle::playing
{
    enum class Kind
    {
        number,   // a slider from 0 to `maximum` in steps of `step`, with `unit`
        toggle,   // on or off
        choice,   // one of `choices`, each the setting's word and what the player reads
        noteValue // off or a note value (noteValues), for tempo sync
    };

    struct Choice
    {
        const char* word;
        const char* label;
    };

    struct Control
    {
        const char* name;
        const char* title;
        Kind kind;
        float maximum = 0.0f, step = 0.0f;
        const char* unit = "";
        std::array<Choice, 3> choices {};
        float minimum = 0.0f;
    };

    inline constexpr Control controls[] = {
        { "velocityToLevel", "Velocity to level", Kind::number, 1.0f, 0.01f },
        { "velocityToFilter", "Velocity to filter envelope", Kind::number, 1.0f, 0.01f },
        { "sustainPedal", "Sustain pedal (controller 64)", Kind::toggle },
        { "voiceMode",
          "Voices",
          Kind::choice,
          0.0f,
          0.0f,
          "",
          { { { "poly", "Poly (eight voices)" }, { "mono", "Mono" }, { "legato", "Legato" } } } },
        { "glideSeconds", "Glide time", Kind::number, PlayingSettings::maximumGlideSeconds, 0.001f, "s" },
        { "glideMode",
          "Glide",
          Kind::choice,
          0.0f,
          0.0f,
          "",
          { { { "always", "Always" }, { "overlapping", "Only between overlapping notes" }, { nullptr, nullptr } } } },
        { "bendUp", "Bend up", Kind::number, PlayingSettings::maximumBend, 1.0f, "semitones" },
        { "bendDown", "Bend down", Kind::number, PlayingSettings::maximumBend, 1.0f, "semitones" },
        { "programChange", "Program changes load the library's sounds", Kind::toggle },
        { "mpe", "MPE (lower zone: a note a channel from channel 2)", Kind::toggle },
        { "mpeBendRange", "MPE note bend range", Kind::number, PlayingSettings::maximumMpeBend, 1.0f, "semitones" },
        { "mpePressure",
          "MPE pressure moves",
          Kind::choice,
          0.0f,
          0.0f,
          "",
          { { { "none", "Nothing" }, { "level", "Level" }, { "cutoff", "Cutoff" } } } },
        { "mpeSlide",
          "MPE slide (controller 74) moves",
          Kind::choice,
          0.0f,
          0.0f,
          "",
          { { { "none", "Nothing" }, { "level", "Level" }, { "cutoff", "Cutoff" } } } },
        { "lfoSync", "LFO in time with the tempo", Kind::noteValue },
        { "delaySync", "Delay in time with the tempo", Kind::noteValue },
        { "syncTempo",
          "Tempo where the host gives none",
          Kind::number,
          PlayingSettings::maximumTempo,
          0.1f,
          "BPM",
          {},
          PlayingSettings::minimumTempo },
        { "cleanOscillators", "Clean oscillators (band-limited square, saw, pulse and sub)", Kind::toggle },
    };
    // Calls choose (word, label) for each choice of a choice or note-value row, in order.
    template <typename Choose> void forEachChoice (const Control& control, Choose&& choose)
    {
        if (control.kind == Kind::noteValue)
            for (const auto& value : noteValues)
                choose (value.word, value.label);
        else
            for (const auto& choice : control.choices)
                if (choice.word != nullptr)
                    choose (choice.word, choice.label);
    }
} // namespace tarnovelle::playing
