// The one reader of Scala files, for every edition: a scale (.scl) and a keyboard mapping
// (.kbm), read to the letter of the Scala format, and the tuning they make. The files come
// from outside, so a bad one is refused with the line at fault and changes nothing.
#pragma once

#include "engine/Tuning.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace tarnovelle::scala
{
    // A scale: its description and each degree's pitch in cents above the first (1/1, 0
    // cents, not listed), the last of them the period (an octave, 1200 cents, in most).
    struct Scale
    {
        juce::String description;
        std::vector<double> cents;
    };

    // A keyboard mapping. `degrees` maps the keys from `middleNote` on, a pattern of
    // `degrees.size()` keys repeating every `formalOctave` degrees; -1 leaves a key unmapped.
    // An empty pattern maps key k to degree k - middleNote. Keys outside first..last play nothing.
    struct Mapping
    {
        int firstNote = 0, lastNote = 127, middleNote = 60, referenceNote = 60;
        double referenceFrequency = 261.6255653005986; // A4 = 440 Hz in twelve equal steps
        int formalOctave = 0;                          // 0: the scale's degree count
        std::vector<int> degrees;
    };

    // What a reader gives: the file read, or the reason it was refused ("line 3: ...").
    template <typename T> struct Read
    {
        std::optional<T> value;
        juce::String error;
    };

    Read<Scale> readScale (const juce::String& text);
    Read<Mapping> readMapping (const juce::String& text);

    // The tuning a scale makes with a mapping (the default mapping: degree 0 on middle C,
    // which sounds at 261.6256 Hz); an error when the mapping's reference key is unmapped.
    Read<Tuning> tuningOf (const Scale&, const Mapping& = {});

    // The tuning of a scale's text and a mapping's, both read here: an empty scale is the
    // design's equal temperament, an empty mapping the default one. When refused, `fault`
    // says which was at fault (the tuning itself: a mapping's unmapped reference key) and
    // `error` why, by line.
    struct TuningRead
    {
        enum class Fault
        {
            none,
            scale,
            mapping,
            tuning
        };
        std::optional<Tuning> tuning;
        Fault fault = Fault::none;
        juce::String error;

        // The refusal as a player reads it: "the scale: line 3: ...".
        juce::String message() const;
    };
    TuningRead tuningOf (const juce::String& scaleText, const juce::String& mappingText);

    // A file's bytes as text for the readers, or an error for bytes that are no text
    // (not UTF-8, or holding a zero byte or other control characters than tabs and line ends).
    Read<juce::String> textOf (const juce::MemoryBlock& bytes);
} // namespace tarnovelle::scala
