// The 24 parameters of the synthesizer: one table that the layout, the block callback's
// snapshot, the editor's controls and the factory presets all refer to.
#pragma once

#include "engine/Records.h"

#include <array>
#include <cstddef>

namespace tarnovelle
{

    // Parameter IDs as they appear in the parameter tree, the saved XML and the attachments.
    namespace ParamID
    {
        inline constexpr const char* wave1 = "wave1";
        inline constexpr const char* wave2 = "wave2";
        inline constexpr const char* osc1 = "osc1";
        inline constexpr const char* osc2 = "osc2";
        inline constexpr const char* mix = "mix";
        inline constexpr const char* detune = "detune";
        inline constexpr const char* noise = "noise";
        inline constexpr const char* sub = "sub";
        inline constexpr const char* cutoff = "cutoff";
        inline constexpr const char* res = "res";
        inline constexpr const char* filterenv = "filterenv";
        inline constexpr const char* attack = "attack";
        inline constexpr const char* decay = "decay";
        inline constexpr const char* sustain = "sustain";
        inline constexpr const char* release = "release";
        inline constexpr const char* lforate = "lforate";
        inline constexpr const char* lfopitch = "lfopitch";
        inline constexpr const char* lfofilter = "lfofilter";
        inline constexpr const char* drive = "drive";
        inline constexpr const char* chorus = "chorus";
        inline constexpr const char* delay = "delay";
        inline constexpr const char* delaytime = "delaytime";
        inline constexpr const char* feedback = "feedback";
        inline constexpr const char* master = "master";
    } // namespace ParamID

    // How a parameter's values are heard, and so how a search or a sweep should space them:
    // in even steps of the number, in even ratios (frequencies and times), or finely near
    // the middle and coarsely towards the ends (the detune: fine near unison, out to octaves).
    enum class Scale
    {
        linear,
        logarithmic,
        cubic
    };

    struct ParameterInfo
    {
        const char* id;
        const char* name; // display name shown by hosts
        bool isChoice;    // waveform selector: index 0..4 over waveformNames
        float minimum;
        float maximum;
        float step;
        float defaultValue; // in the parameter's own units (choice index for waveforms)
        const char* unit;   // shown after a value ("Hz", "s", "semitones"); "" for none
        Scale scale;
        float ParameterSnapshot::*field; // where the block callback keeps its value
    };

    // Waveform index order: the choice lists, the editor's selector items and the oscillators.
    inline constexpr std::array<const char*, 5> waveformNames { "Sine", "Square", "Saw", "Triangle", "Pulse" };

    // Host order (index 0..23), which is also the order of the block callback's snapshot.
    // The table's columns are aligned by hand.
    // clang-format off
inline constexpr std::array<ParameterInfo, 24> parameterTable { {
    { ParamID::wave1,     "OSC 1 Wave",                  true,  0.0f,     4.0f,     1.0f,   2.0f,     "",          Scale::linear,       &ParameterSnapshot::wave1 },
    { ParamID::wave2,     "OSC 2 Wave",                  true,  0.0f,     4.0f,     1.0f,   2.0f,     "",          Scale::linear,       &ParameterSnapshot::wave2 },
    { ParamID::osc1,      "OSC 1 Level",                 false, 0.0f,     1.0f,     0.001f, 0.75f,    "",          Scale::linear,       &ParameterSnapshot::osc1 },
    { ParamID::osc2,      "OSC 2 Level",                 false, 0.0f,     1.0f,     0.001f, 0.35f,    "",          Scale::linear,       &ParameterSnapshot::osc2 },
    { ParamID::mix,       "OSC Mix",                     false, 0.0f,     1.0f,     0.001f, 0.35f,    "",          Scale::linear,       &ParameterSnapshot::mix },
    { ParamID::detune,    "OSC 2 Detune (semitones)",    false, -12.0f,   12.0f,    0.01f,  0.07f,    "semitones", Scale::cubic,        &ParameterSnapshot::detune },
    { ParamID::noise,     "Noise Level",                 false, 0.0f,     1.0f,     0.001f, 0.0f,     "",          Scale::linear,       &ParameterSnapshot::noise },
    { ParamID::sub,       "Sub Oscillator",              false, 0.0f,     1.0f,     0.001f, 0.0f,     "",          Scale::linear,       &ParameterSnapshot::sub },
    { ParamID::cutoff,    "Filter Cutoff Hz",            false, 40.0f,    18000.0f, 1.0f,   4500.0f,  "Hz",        Scale::logarithmic,  &ParameterSnapshot::cutoff },
    { ParamID::res,       "Filter Resonance",            false, 0.0f,     0.95f,    0.001f, 0.18f,    "",          Scale::linear,       &ParameterSnapshot::res },
    { ParamID::filterenv, "Filter Envelope Amount",      false, -1.0f,    1.0f,     0.001f, 0.25f,    "",          Scale::linear,       &ParameterSnapshot::filterenv },
    { ParamID::attack,    "Amp Attack s",                false, 0.001f,   5.0f,     0.001f, 0.01f,    "s",         Scale::logarithmic,  &ParameterSnapshot::attack },
    { ParamID::decay,     "Amp Decay s",                 false, 0.005f,   5.0f,     0.001f, 0.28f,    "s",         Scale::logarithmic,  &ParameterSnapshot::decay },
    { ParamID::sustain,   "Amp Sustain",                 false, 0.0f,     1.0f,     0.001f, 0.72f,    "",          Scale::linear,       &ParameterSnapshot::sustain },
    { ParamID::release,   "Amp Release s",               false, 0.005f,   8.0f,     0.001f, 0.38f,    "s",         Scale::logarithmic,  &ParameterSnapshot::release },
    { ParamID::lforate,   "LFO Rate Hz",                 false, 0.05f,    15.0f,    0.001f, 3.2f,     "Hz",        Scale::logarithmic,  &ParameterSnapshot::lforate },
    { ParamID::lfopitch,  "LFO Pitch Depth (semitones)", false, 0.0f,     2.0f,     0.001f, 0.0f,     "semitones", Scale::linear,       &ParameterSnapshot::lfopitch },
    { ParamID::lfofilter, "LFO Filter Depth",            false, 0.0f,     1.0f,     0.001f, 0.0f,     "",          Scale::linear,       &ParameterSnapshot::lfofilter },
    { ParamID::drive,     "Drive",                       false, 0.0f,     1.0f,     0.001f, 0.12f,    "",          Scale::linear,       &ParameterSnapshot::drive },
    { ParamID::chorus,    "Chorus Mix",                  false, 0.0f,     1.0f,     0.001f, 0.12f,    "",          Scale::linear,       &ParameterSnapshot::chorus },
    { ParamID::delay,     "Delay Mix",                   false, 0.0f,     0.8f,     0.001f, 0.14f,    "",          Scale::linear,       &ParameterSnapshot::delay },
    { ParamID::delaytime, "Delay Time s",                false, 0.08f,    0.9f,     0.001f, 0.34f,    "s",         Scale::logarithmic,  &ParameterSnapshot::delaytime },
    { ParamID::feedback,  "Delay Feedback",              false, 0.0f,     0.8f,     0.001f, 0.32f,    "",          Scale::linear,       &ParameterSnapshot::feedback },
    { ParamID::master,    "Master Volume",               false, 0.0f,     1.0f,     0.001f, 0.65f,    "",          Scale::linear,       &ParameterSnapshot::master },
} };
    // clang-format on

    inline constexpr std::size_t numParameters = parameterTable.size();

    // The row for an ID, or nullptr.
    const ParameterInfo* findParameterInfo (const char* id) noexcept;

    // The block's snapshot of 24 values in their own units, in host order.
    inline ParameterSnapshot snapshotOf (const std::array<float, 24>& values) noexcept
    {
        ParameterSnapshot snapshot {};
        for (size_t i = 0; i < values.size(); ++i)
            snapshot.*parameterTable[i].field = values[i];
        return snapshot;
    }

    // Every parameter at its default, as a block would read a fresh processor.
    inline ParameterSnapshot defaultParameterSnapshot() noexcept
    {
        ParameterSnapshot snapshot {};
        for (const auto& info : parameterTable)
            snapshot.*info.field = info.defaultValue;
        return snapshot;
    }

} // namespace tarnovelle
