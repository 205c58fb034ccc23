// Reading Scala scales and keyboard mappings, and the tuning they make.
#include "processor/ScalaFiles.h"

#include <cmath>

namespace tarnovelle::scala
{
    namespace
    {
        // A line longer than this is refused: no scale or mapping needs one, and a file that
        // has one is most likely not a Scala file at all.
        constexpr int longestLine = 1000;
        constexpr int mostDegrees = 1024;

        // The lines a reader reads, each with its number: every line but comments ('!' first)
        // and blank lines, a scale's first (its description, which may be blank) kept.
        struct Lines
        {
            juce::StringArray text;
            std::vector<int> numbers;
            juce::String error;
        };

        Lines linesOf (const juce::String& file, bool keepFirstBlank)
        {
            Lines lines;
            int number = 0;
            for (const auto& line : juce::StringArray::fromLines (file))
            {
                ++number;
                if (line.trim().isEmpty() && ! (keepFirstBlank && lines.text.isEmpty()))
                    continue;
                if (line.length() > longestLine)
                {
                    lines.error = "line " + juce::String (number) + " is longer than " + juce::String (longestLine)
                                  + " characters";
                    return lines;
                }
                if (line.startsWithChar ('!'))
                    continue;
                lines.text.add (line);
                lines.numbers.push_back (number);
            }
            return lines;
        }

        juce::String at (int line, const juce::String& why) { return "line " + juce::String (line) + ": " + why; }

        // The first word of a line (blanks before it skipped), which a reader reads; the rest
        // of the line is a comment.
        juce::String firstWord (const juce::String& line)
        {
            return line.trimStart()
                .upToFirstOccurrenceOf (" ", false, false)
                .upToFirstOccurrenceOf ("\t", false, false);
        }

        std::optional<long long> wholeNumber (const juce::String& word)
        {
            if (word.isEmpty() || word.length() > 9 || ! word.containsOnly ("0123456789"))
                return std::nullopt;
            return word.getLargeIntValue();
        }

        std::optional<double> decimal (const juce::String& word)
        {
            auto digits = word.startsWithChar ('-') || word.startsWithChar ('+') ? word.substring (1) : word;
            if (digits.isEmpty() || ! digits.containsOnly ("0123456789.")
                || digits.indexOfChar ('.') != digits.lastIndexOfChar ('.') || digits == ".")
                return std::nullopt;
            const double value = word.getDoubleValue();
            return std::isfinite (value) ? std::optional<double> (value) : std::nullopt;
        }

        // A pitch line: cents when it holds a dot, otherwise a ratio "a/b" or a whole number "a".
        std::optional<double> pitchCents (const juce::String& word, juce::String& why)
        {
            if (word.containsChar ('.'))
            {
                const auto cents = decimal (word);
                if (! cents)
                    why = "'" + word + "' is no number of cents";
                return cents;
            }
            const auto numerator = wholeNumber (word.upToFirstOccurrenceOf ("/", false, false));
            const auto denominator = word.containsChar ('/')
                                         ? wholeNumber (word.fromFirstOccurrenceOf ("/", false, false))
                                         : std::optional<long long> (1);
            if (! numerator || ! denominator)
            {
                why = "'" + word + "' is no ratio (a/b, or a whole number) and no cents (with a dot)";
                return std::nullopt;
            }
            if (*numerator == 0 || *denominator == 0)
            {
                why = "the ratio '" + word + "' has a zero in it";
                return std::nullopt;
            }
            return 1200.0 * std::log2 ((double) *numerator / (double) *denominator);
        }
    } // namespace

    Read<Scale> readScale (const juce::String& file)
    {
        const auto lines = linesOf (file, true);
        if (lines.error.isNotEmpty())
            return { std::nullopt, lines.error };
        if (lines.text.size() < 2)
            return { std::nullopt, "a scale needs a description line and a line with its number of degrees" };

        Scale scale;
        scale.description = lines.text[0].trim();
        const auto count = wholeNumber (firstWord (lines.text[1]));
        if (! count)
            return { std::nullopt, at (lines.numbers[1], "the number of degrees '" + firstWord (lines.text[1])
                                                             + "' is no whole number") };
        if (*count < 1 || *count > mostDegrees)
            return { std::nullopt, at (lines.numbers[1], "a scale has from 1 to " + juce::String (mostDegrees)
                                                             + " degrees, this one says " + juce::String (*count)) };
        if (lines.text.size() - 2 < *count)
            return { std::nullopt,
                     at (lines.numbers.back(), "the scale says " + juce::String (*count) + " degrees but lists "
                                                   + juce::String (lines.text.size() - 2)) };

        for (int i = 0; i < (int) *count; ++i)
        {
            const int line = lines.numbers[(size_t) i + 2];
            juce::String why;
            const auto cents = pitchCents (firstWord (lines.text[i + 2]), why);
            if (! cents)
                return { std::nullopt, at (line, why) };
            scale.cents.push_back (*cents);
        }
        if (scale.cents.back() <= 0.0)
            return { std::nullopt,
                     at (lines.numbers[(size_t) *count + 1], "the period (the last degree) must be above the "
                                                             "first, not "
                                                                 + juce::String (scale.cents.back()) + " cents") };
        return { scale, {} };
    }

    Read<Mapping> readMapping (const juce::String& file)
    {
        const auto lines = linesOf (file, false);
        if (lines.error.isNotEmpty())
            return { std::nullopt, lines.error };
        const char* const fields[] = { "the size of the map", "the first note to retune", "the last note to retune",
                                       "the middle note",     "the reference note",       "the reference frequency",
                                       "the formal octave" };
        if (lines.text.size() < 7)
            return { std::nullopt, "a keyboard mapping needs seven lines before its map, this one has "
                                       + juce::String (lines.text.size()) };

        Mapping m;
        int values[7] {};
        for (int i = 0; i < 7; ++i)
        {
            if (i == 5)
                continue;
            const auto value = wholeNumber (firstWord (lines.text[i]));
            if (! value)
                return { std::nullopt,
                         at (lines.numbers[(size_t) i],
                             juce::String (fields[i]) + " '" + firstWord (lines.text[i]) + "' is no whole number") };
            values[i] = (int) *value;
        }
        const auto frequency = decimal (firstWord (lines.text[5]));
        if (! frequency || *frequency <= 0.0)
            return { std::nullopt, at (lines.numbers[5], "the reference frequency '" + firstWord (lines.text[5])
                                                             + "' is no number of hertz above 0") };
        for (int i : { 1, 2, 3, 4 })
            if (values[i] > 127)
                return { std::nullopt,
                         at (lines.numbers[(size_t) i], juce::String (fields[i]) + " must be a MIDI note, 0 to 127") };
        if (values[0] > mostDegrees)
            return { std::nullopt,
                     at (lines.numbers[0], "the map may have at most " + juce::String (mostDegrees) + " keys") };

        m.firstNote = values[1];
        m.lastNote = values[2];
        m.middleNote = values[3];
        m.referenceNote = values[4];
        m.referenceFrequency = *frequency;
        m.formalOctave = values[6];
        // The map's entries; lines it does not give leave their keys unmapped.
        for (int k = 0; k < values[0]; ++k)
        {
            if (k + 7 >= lines.text.size())
            {
                m.degrees.push_back (-1);
                continue;
            }
            const auto word = firstWord (lines.text[k + 7]);
            if (word == "x" || word == "X")
            {
                m.degrees.push_back (-1);
                continue;
            }
            const auto degree = wholeNumber (word);
            if (! degree)
                return { std::nullopt,
                         at (lines.numbers[(size_t) k + 7], "the map's entry '" + word + "' is no degree and no 'x'") };
            m.degrees.push_back ((int) *degree);
        }
        return { m, {} };
    }

    Read<Tuning> tuningOf (const Scale& scale, const Mapping& mapping)
    {
        const int count = (int) scale.cents.size();
        const int octave = mapping.formalOctave > 0 ? mapping.formalOctave : count;
        const double period = scale.cents.back();
        // A degree's pitch in cents above degree 0, any number of periods up or down.
        const auto centsOf = [&] (long long degree)
        {
            const long long periods = degree >= 0 ? degree / count : -((-degree + count - 1) / count);
            const auto step = (int) (degree - periods * count);
            return (double) periods * period + (step == 0 ? 0.0 : scale.cents[(size_t) step - 1]);
        };
        // The degree a key plays, or nothing for an unmapped key.
        const auto degreeOf = [&] (int key) -> std::optional<long long>
        {
            const int offset = key - mapping.middleNote;
            if (mapping.degrees.empty())
                return offset;
            const int size = (int) mapping.degrees.size();
            const int repeats = offset >= 0 ? offset / size : -((-offset + size - 1) / size);
            const int entry = mapping.degrees[(size_t) (offset - repeats * size)];
            if (entry < 0)
                return std::nullopt;
            return (long long) entry + (long long) repeats * octave;
        };

        const auto reference = degreeOf (mapping.referenceNote);
        if (! reference)
            return { std::nullopt, "the reference note " + juce::String (mapping.referenceNote) + " is unmapped" };

        Tuning tuning;
        tuning.equalTemperament = false;
        for (int key = 0; key < 128; ++key)
        {
            const auto degree = degreeOf (key);
            tuning.mapped[(size_t) key] = degree.has_value() && key >= mapping.firstNote && key <= mapping.lastNote;
            if (tuning.mapped[(size_t) key])
                tuning.frequency[(size_t) key] =
                    mapping.referenceFrequency * std::pow (2.0, (centsOf (*degree) - centsOf (*reference)) / 1200.0);
        }
        return { tuning, {} };
    }

    TuningRead tuningOf (const juce::String& scaleText, const juce::String& mappingText)
    {
        using Fault = TuningRead::Fault;
        if (scaleText.isEmpty())
            return { Tuning {}, Fault::none, {} };
        const auto scale = readScale (scaleText);
        if (! scale.value)
            return { std::nullopt, Fault::scale, scale.error };
        Mapping mapping;
        if (mappingText.isNotEmpty())
        {
            const auto read = readMapping (mappingText);
            if (! read.value)
                return { std::nullopt, Fault::mapping, read.error };
            mapping = *read.value;
        }
        const auto tuning = tuningOf (*scale.value, mapping);
        if (! tuning.value)
            return { std::nullopt, Fault::tuning, tuning.error };
        return { tuning.value, Fault::none, {} };
    }

    juce::String TuningRead::message() const
    {
        switch (fault)
        {
            case Fault::scale: return "the scale: " + error;
            case Fault::mapping: return "the keyboard mapping: " + error;
            case Fault::tuning:
            case Fault::none: break;
        }
        return error;
    }

    Read<juce::String> textOf (const juce::MemoryBlock& bytes)
    {
        const auto* data = static_cast<const char*> (bytes.getData());
        for (size_t i = 0; i < bytes.getSize(); ++i)
        {
            const auto c = (unsigned char) data[i];
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                return { std::nullopt, "it holds bytes that are no text (a binary file?)" };
        }
        if (! juce::CharPointer_UTF8::isValidString (data, (int) bytes.getSize()))
            return { std::nullopt, "it is not UTF-8 text" };
        return { juce::String::fromUTF8 (data, (int) bytes.getSize()), {} };
    }
} // namespace tarnovelle::scala
