// The panel's layout, colours and painted texts, in one place: the editor is built from
// them, and so is the web edition's panel (through tarnovelle-web-data). Plain data, no
// JUCE: sizes in pixels, colours as 0xAARRGGBB.
#pragma once

#include "engine/Parameters.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tarnovelle::panel
{

    struct Box
    {
        int x, y, width, height;
    };

    inline constexpr int width = 1180;
    inline constexpr int height = 740;

    struct KnobPlacement
    {
        const char* parameterID;
        const char* caption;
        int column;
        int row;
        // What a screen reader says: the caption in words, with no abbreviation a
        // speech synthesiser would stumble on, and what the knob does (spokenDescription
        // adds the parameter's range in words). The unit is the parameter's own.
        const char* spokenTitle;
        const char* description;
    };

    // Rows: oscillators, filter and output, amplitude envelope, modulation and effects.
    // The table's columns are aligned by hand.
    // clang-format off
    inline constexpr KnobPlacement knobTable[] = {
        { ParamID::osc1,      "OSC 1 LEVEL", 0, 0, "Oscillator 1 level", "Level of oscillator 1" },
        { ParamID::osc2,      "OSC 2 LEVEL", 1, 0, "Oscillator 2 level", "Level of oscillator 2" },
        { ParamID::mix,       "OSC MIX",     2, 0, "Oscillator mix", "Balance from oscillator 1 to oscillator 2" },
        { ParamID::detune,    "DETUNE",      3, 0, "Detune", "Pitch of oscillator 2 against oscillator 1" },
        { ParamID::noise,     "NOISE",       4, 0, "Noise", "Level of the noise source" },
        { ParamID::sub,       "SUB OSC",     5, 0, "Sub oscillator", "Level of the square wave an octave below oscillator 1" },
        { ParamID::cutoff,    "CUTOFF",      0, 1, "Cutoff", "Cutoff frequency of the low-pass filter" },
        { ParamID::res,       "RESONANCE",   1, 1, "Resonance", "Resonance of the filter" },
        { ParamID::filterenv, "FILTER ENV",  2, 1, "Filter envelope", "How far the envelope moves the filter cutoff" },
        { ParamID::drive,     "DRIVE",       3, 1, "Drive", "Saturation of each voice after its filter" },
        { ParamID::master,    "MASTER",      4, 1, "Master", "Master volume" },
        { ParamID::attack,    "ATTACK",      0, 2, "Attack", "Attack time of the amplitude envelope" },
        { ParamID::decay,     "DECAY",       1, 2, "Decay", "Decay time of the amplitude envelope" },
        { ParamID::sustain,   "SUSTAIN",     2, 2, "Sustain", "Sustain level of the amplitude envelope" },
        { ParamID::release,   "RELEASE",     3, 2, "Release", "Release time of the amplitude envelope" },
        { ParamID::lforate,   "LFO RATE",    0, 3, "LFO rate", "Speed of the LFO" },
        { ParamID::lfopitch,  "LFO PITCH",   1, 3, "LFO pitch", "Vibrato depth of the LFO" },
        { ParamID::lfofilter, "LFO FILTER",  2, 3, "LFO filter", "How far the LFO moves the filter cutoff" },
        { ParamID::chorus,    "CHORUS",      3, 3, "Chorus", "Mix of the stereo chorus" },
        { ParamID::delay,     "DELAY",       4, 3, "Delay", "Mix of the delay echoes" },
        { ParamID::delaytime, "DELAY TIME",  5, 3, "Delay time", "Time between delay echoes" },
        { ParamID::feedback,  "FEEDBACK",    6, 3, "Feedback", "How much of each echo is fed back into the delay" },
    };
    // clang-format on

    // The knob of a parameter, or nullptr (the selectors have none).
    inline const KnobPlacement* findKnob (const char* parameterID)
    {
        for (const auto& k : knobTable)
            if (std::string (k.parameterID) == parameterID)
                return &k;
        return nullptr;
    }

    // A unit as it is spoken after a number.
    inline std::string unitInWords (const char* unit)
    {
        const std::string u (unit);
        return u == "Hz" ? "hertz" : u == "s" ? "seconds" : u;
    }

    // A range's end as it is written: at most three decimals, no trailing zeros.
    inline std::string rangeNumber (float value)
    {
        char text[32];
        std::snprintf (text, sizeof text, "%.3f", (double) value);
        std::string number (text);
        number.erase (number.find_last_not_of ('0') + 1);
        if (number.back() == '.')
            number.pop_back();
        return number;
    }

    // What a knob does, then its range in words: "Speed of the LFO, from 0.05 to 15 hertz."
    inline std::string spokenDescription (const KnobPlacement& knob)
    {
        const auto* info = findParameterInfo (knob.parameterID);
        if (info == nullptr)
            return knob.description;
        const auto unit = unitInWords (info->unit);
        return std::string (knob.description) + ", from " + rangeNumber (info->minimum) + " to "
               + rangeNumber (info->maximum) + (unit.empty() ? "" : " " + unit) + ".";
    }

    // Knobs sit on a grid of 118 px cells: caption and rotary control within each cell.
    inline constexpr int gridPitch = 118;
    inline constexpr Box knobCaptionInCell { 20, 112, 112, 22 };
    inline constexpr Box knobInCell { 25, 136, 102, 86 };
    inline constexpr int knobTextBoxWidth = 94, knobTextBoxHeight = 20;
    inline constexpr float knobCaptionFontHeight = 12.0f;

    inline constexpr Box wave1Caption { 870, 100, 150, 22 };
    inline constexpr Box wave1Selector { 870, 126, 240, 32 };
    inline constexpr Box wave2Caption { 870, 168, 150, 22 };
    inline constexpr Box wave2Selector { 870, 194, 240, 32 };
    inline constexpr const char* wave1CaptionText = "OSC 1 - WAVE";
    inline constexpr const char* wave2CaptionText = "OSC 2 - WAVE";

    // The preset buttons: INIT, WARM PAD, BASS, LEAD (the panel sounds of presets/library.tsv).
    inline constexpr std::array<Box, 4> presetButtons {
        { { 865, 265, 112, 32 }, { 995, 265, 112, 32 }, { 865, 307, 112, 32 }, { 995, 307, 112, 32 } }
    };

    // 61 keys, C2 to C7 in MIDI note names 36 to 96, 18 px per white key: the keys end at
    // x = 670, and the brand block sits on the keyboard's free right end.
    inline constexpr Box keyboard { 22, 610, width - 44, 112 };
    inline constexpr int lowestKey = 36, highestKey = 96;
    inline constexpr float whiteKeyWidth = 18.0f;
    // The computer keys that play the keyboard (JUCE's keyboard component's own mapping):
    // one octave and a fourth from C4 up, MIDI note 72.
    inline constexpr const char* computerKeys = "awsedftgyhujkolp;";
    inline constexpr int computerKeysFirstNote = 72;

    // Divider 12 px above the keyboard, 22 px below the last knob row.
    inline constexpr float dividerY = 598.0f, dividerThickness = 1.5f;

    inline constexpr std::uint32_t accentColour = 0xFF00FFFF;
    inline constexpr std::uint32_t knobFillColour = 0xFF00BFFF;
    inline constexpr std::uint32_t knobTextColour = 0xFFFFFFFF;
    inline constexpr std::uint32_t presetButtonColour = 0xFF21363F;
    inline constexpr std::uint32_t whiteKeyColour = 0xFFF5F5F5;
    inline constexpr std::uint32_t keyDownOverlayColour = 0xB200FFFF;
    inline constexpr std::uint32_t backgroundColour = 0xFF151C27;
    inline constexpr std::uint32_t subtitleColour = 0xFFD3D3D3;
    inline constexpr std::uint32_t dividerColour = 0x8000FFFF;
    // The keyboard's focus ring, drawn only while the keyboard moves through the panel.
    inline constexpr std::uint32_t focusRingColour = 0xFFFFD24A;
    inline constexpr float focusRingGap = 4.0f, focusRingThickness = 2.0f;
    inline constexpr std::uint32_t brandLine1Colour = 0xFF172534;
    inline constexpr std::uint32_t brandLine2Colour = 0xFF008E9A;
    inline constexpr std::uint32_t brandLine3Colour = 0xFF657580;

    // The painted texts: where, how big, and in which colour.
    struct PaintedText
    {
        const char* text;
        Box box;
        float fontHeight;
        bool bold;
        std::uint32_t colour;
        bool centred; // else left-aligned
    };

    inline constexpr PaintedText title { "TARNOVELLE MK", { 25, 15, 550, 45 }, 33.0f, false, accentColour, false };
    inline constexpr PaintedText subtitle {
        "VIRTUAL ANALOG POLYPHONIC SYNTHESIZER  |  8 VOICES", { 27, 61, 700, 24 }, 14.0f, false, subtitleColour, false
    };
    // Painted over the keyboard's free end.
    inline constexpr std::array<PaintedText, 3> brand { {
        { "O R V A N E L ", { 680, height - 130, width - 700, 45 }, 34.0f, true, brandLine1Colour, true },
        { "S Y N T H E S I Z E R S", { 680, height - 83, width - 700, 23 }, 14.0f, true, brandLine2Colour, true },
        { "TARNOVELLE MK  |  VIRTUAL ANALOG",
          { 680, height - 52, width - 700, 18 },
          11.0f,
          false,
          brandLine3Colour,
          true },
    } };

} // namespace tarnovelle::panel
