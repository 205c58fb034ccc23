// tarnovelle._tarnovelle: the synth for Python. The parameter table, a keyed sampler of
// parameter sets, and a batch renderer that plays every item on a fresh synth, through the
// same offline block loop as tarnovelle-render, on threads of its own with the GIL released.
// Python's headers name a global `digit`, which a local of a JUCE template shadows.
#pragma GCC diagnostic ignored "-Wshadow"

#include "engine/ParameterGrid.h"
#include "engine/blocks/maths/LibraryMaths.h"
#include "processor/OfflineRender.h"
#include "processor/ScalaFiles.h"
#include "processor/StateBlock.h"
#include "sounds/FactoryLibrary.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <map>
#include <thread>

namespace py = pybind11;

namespace
{
    using tarnovelle::numParameters;
    using tarnovelle::parameterTable;

    // Zeros are trimmed before the point, and the point stops the trimming: 20 becomes
    // "20.000000", then "20.", then "20", keeping its own zero, while 0.5 ends as "0.5".
    juce::String numberText (double v)
    {
        return juce::String (v, 6).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    }

    const char* scaleName (tarnovelle::Scale scale)
    {
        switch (scale)
        {
            case tarnovelle::Scale::logarithmic: return "logarithmic";
            case tarnovelle::Scale::cubic: return "cubic";
            case tarnovelle::Scale::linear: break;
        }
        return "linear";
    }

    py::list paramSpec()
    {
        py::list table;
        for (size_t i = 0; i < numParameters; ++i)
        {
            const auto& info = parameterTable[i];
            py::dict p;
            p["index"] = i;
            p["id"] = info.id;
            p["name"] = info.name;
            p["kind"] = info.isChoice ? "choice" : "float";
            p["min"] = info.minimum;
            p["max"] = info.maximum;
            p["step"] = info.step;
            p["default"] = tarnovelle::grid::heldDefault (i);
            p["unit"] = info.unit;
            p["scale"] = scaleName (info.scale);
            py::list choices;
            if (info.isChoice)
                for (auto* name : tarnovelle::waveformNames)
                    choices.append (name);
            p["choices"] = choices;
            table.append (p);
        }
        return table;
    }

    // Refuses a value the parameter cannot take, naming both.
    void checkValue (size_t index, double value)
    {
        const auto& info = parameterTable[index];
        const juce::String id (info.id);
        // This test must come before the range test: a NaN compares false with both ends and would
        // pass it.
        if (! std::isfinite (value))
            throw py::value_error ((id + " must be a finite number, got " + juce::String (value)).toStdString());
        if (value < info.minimum || value > info.maximum)
            throw py::value_error ((id + " must be from " + numberText (info.minimum) + " to "
                                    + numberText (info.maximum) + ", got " + juce::String (value, 9))
                                       .toStdString());
        // A selector's value is a position in its list of choices, so 1.5 is refused here instead
        // of being rounded.
        if (info.isChoice && value != std::floor (value))
            throw py::value_error ((id + " is a selector: a whole number from 0 to " + numberText (info.maximum)
                                    + ", got " + juce::String (value, 9))
                                       .toStdString());
    }

    //==============================================================================
    // The sampler: each value is a function of (seed, item, parameter) alone, through the
    // SplitMix64 finaliser over a counter, so that item i is the same in any batch, in any
    // order, on any worker.
    std::uint64_t mix (std::uint64_t z)
    {
        // The products wrap modulo 2^64, as unsigned arithmetic does. Each step can be reversed,
        // so two different inputs never give the same output. Changing a constant or a shift
        // changes every sampled set for a given seed.
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // A uniform double in [0, 1) for the counter (seed, item, parameter).
    double uniform (std::uint64_t seed, std::uint64_t item, std::uint64_t parameter)
    {
        // Seed, item and parameter enter one after another, each followed by a mix, so that
        // neighbouring counters give unrelated values. The added 1 keeps parameter 0 from
        // contributing nothing.
        auto z = mix (seed + 0x9E3779B97F4A7C15ull);
        z = mix (z ^ (item + 0x632BE59BD9B4E019ull));
        z = mix (z ^ (parameter * 0xD1B54A32D192ED03ull + 1));
        // The upper 53 bits fill a double's precision exactly. Scaled by 2^-53, the largest result
        // is 1 - 2^-53, so 1 itself is never reached.
        return (double) (z >> 11) * 0x1.0p-53;
    }

    // Returns one row per item and one column per parameter. Rows are numbered from start: with
    // start 100 and count 3 they are items 100, 101 and 102, equal to the rows at those places in
    // a run from 0 with the same seed and ranges.
    py::array_t<float> sampleParams (std::int64_t count, std::uint64_t seed, std::int64_t start,
                                     const std::vector<std::pair<double, double>>& ranges)
    {
        if (count < 0 || start < 0)
            throw py::value_error ("count and start must not be negative");
        // All ranges are checked before anything is allocated, even for a count of 0. Equal ends
        // are allowed and hold the parameter at that one value.
        for (size_t i = 0; i < numParameters; ++i)
        {
            const auto [low, high] = ranges[i];
            checkValue (i, low);
            checkValue (i, high);
            if (low > high)
                throw py::value_error ((juce::String (parameterTable[i].id) + ": the range's low end "
                                        + juce::String (low) + " is above its high end " + juce::String (high))
                                           .toStdString());
        }

        py::array_t<float> out ({ (py::ssize_t) count, (py::ssize_t) numParameters });
        auto view = out.mutable_unchecked<2>();
        for (std::int64_t n = 0; n < count; ++n)
            for (size_t i = 0; i < numParameters; ++i)
            {
                const auto [low, high] = ranges[i];
                const auto u = uniform (seed, (std::uint64_t) (start + n), i);
                double v;
                if (parameterTable[i].isChoice)
                {
                    // Both ends count, so each choice gets an equal share of u. For a range of 1
                    // to 3 there are 3 items, and u = 0.9 gives floor (2.7) = 2, hence the value
                    // 3. The min keeps a product rounded up to the item count inside the range.
                    const auto items = high - low + 1.0;
                    v = low + std::min (std::floor (u * items), items - 1.0);
                }
                else
                    v = low + u * (high - low);
                // On the grid, as the synth holds it.
                auto held = tarnovelle::grid::valueAfterSetting (i, (float) v);
                // Snapping to the grid can carry a value past a range end that lies between two
                // grid steps. The clamp puts it back on that end, so the range wins over the grid.
                held = std::clamp (held, (float) low, (float) high);
                view (n, (py::ssize_t) i) = held;
            }
        return out;
    }

    //==============================================================================
    namespace stateblock = tarnovelle::stateblock;

    // What one item's synth plays: its 24 values as the parameters hold them, and its
    // playing settings (a state's own, under the call's).
    struct ItemSettings
    {
        stateblock::Values values;
        tarnovelle::PlayingSettings playing;
        stateblock::TuningTexts tuning;
    };

    // What a saved state leaves on a new synth, or a ValueError.
    ItemSettings heldFromState (const std::string& bytes, const char* refusal)
    {
        const auto tree = stateblock::read (bytes.data(), (int) std::min<size_t> (bytes.size(), 1u << 30));
        if (tree == nullptr)
            throw py::value_error (refusal);
        return { stateblock::valuesAfterLoading (*tree, stateblock::heldDefaults()),
                 stateblock::playingAfterLoading (*tree, {}), stateblock::tuningAfterLoading (*tree, {}) };
    }

    // The call's playing settings, by the state's names ("voiceMode": "mono"), over each item's.
    using PlayingChanges = std::vector<std::pair<juce::String, juce::String>>;

    PlayingChanges readPlaying (const std::map<std::string, std::string>& playing)
    {
        PlayingChanges changes;
        for (const auto& [name, text] : playing)
        {
            tarnovelle::PlayingSettings check;
            const auto n = juce::String::fromUTF8 (name.c_str()), t = juce::String::fromUTF8 (text.c_str());
            if (! stateblock::readPlayingSetting (check, n, t))
                throw py::value_error (
                    ("playing setting " + n + "=" + t + " is not one of " + stateblock::playingSettingsHelp())
                        .toStdString());
            changes.emplace_back (n, t);
        }
        return changes;
    }

    // The match is exact, including case. The factory library is searched first, so its sound wins
    // if both lists hold the name. The pointer leads into the list itself and is not the caller's
    // to free.
    const tarnovelle::LibrarySound* findSound (const juce::String& name)
    {
        for (const auto* list : { &tarnovelle::factoryLibrary(), &tarnovelle::panelSounds() })
            for (const auto& sound : *list)
                if (sound.name == name)
                    return &sound;
        return nullptr;
    }

    std::vector<ItemSettings> readItems (const py::object& params)
    {
        std::vector<ItemSettings> items;
        if (py::isinstance<py::list> (params) || py::isinstance<py::tuple> (params))
        {
            for (const auto& item : params)
            {
                if (py::isinstance<py::str> (item))
                {
                    const auto name = juce::String::fromUTF8 (item.cast<std::string>().c_str());
                    const auto* sound = findSound (name);
                    if (sound == nullptr)
                        throw py::value_error (("unknown sound '" + name + "'").toStdString());
                    items.push_back ({ tarnovelle::grid::valuesAfterSetting (sound->values), {}, {} });
                }
                else if (py::isinstance<py::bytes> (item))
                {
                    items.push_back (
                        heldFromState (item.cast<std::string>(), "a state (bytes) is not a saved state of Tarnovelle"));
                }
                else
                    throw py::value_error ("a batch given as a list holds sound names (str) or states (bytes)");
            }
            return items;
        }

        const auto array = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure (params);
        if (! array || array.ndim() != 2 || array.shape (1) != (py::ssize_t) numParameters)
            throw py::value_error ("params must be an (n, 24) array of values, a list of sound names or a list of "
                                   "states");
        const auto view = array.unchecked<2>();
        for (py::ssize_t n = 0; n < array.shape (0); ++n)
        {
            std::array<float, numParameters> values {};
            for (size_t i = 0; i < numParameters; ++i)
            {
                const auto v = view (n, (py::ssize_t) i);
                try
                {
                    checkValue (i, v);
                }
                catch (const py::value_error& e)
                {
                    throw py::value_error ("item " + std::to_string (n) + ": " + e.what());
                }
                values[i] = (float) v;
            }
            items.push_back ({ tarnovelle::grid::valuesAfterSetting (values), {}, {} });
        }
        return items;
    }

    // Notes: a list of (pitch, velocity, start, end) in seconds, velocity 1..127, or the
    // events of a MIDI file already read (message bytes and time).
    std::vector<tarnovelle::TimedEvent> readNotes (const py::object& notes, double rate)
    {
        std::vector<tarnovelle::TimedEvent> events;
        if (py::isinstance<py::str> (notes)) // a MIDI file, read as tarnovelle-render reads it
        {
            juce::String error;
            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (
                juce::String::fromUTF8 (notes.cast<std::string>().c_str()));
            const auto sequence = tarnovelle::readMidiFile (file, error);
            if (! sequence)
                throw py::value_error (error.toStdString());
            for (const auto* e : *sequence)
                events.push_back ({ tarnovelle::sampleAt (e->message.getTimeStamp(), rate), e->message });
            return events;
        }

        for (const auto& entry : notes)
        {
            const auto t = entry.cast<py::tuple>();
            if (t.size() != 4)
                throw py::value_error ("a note is (pitch, velocity, start, end) in seconds");
            const auto pitch = t[0].cast<int>();
            const auto velocity = t[1].cast<int>();
            const auto on = t[2].cast<double>(), off = t[3].cast<double>();
            if (pitch < 0 || pitch > 127)
                throw py::value_error ("a note's pitch must be from 0 to 127, got " + std::to_string (pitch));
            if (velocity < 1 || velocity > 127)
                throw py::value_error ("a note's velocity must be from 1 to 127, got " + std::to_string (velocity));
            if (! std::isfinite (on) || ! std::isfinite (off) || on < 0.0 || off < on)
                throw py::value_error ("a note's start and end must be finite seconds, 0 <= start <= end");
            events.push_back (
                { tarnovelle::sampleAt (on, rate), juce::MidiMessage::noteOn (1, pitch, (juce::uint8) velocity) });
            events.push_back ({ tarnovelle::sampleAt (off, rate), juce::MidiMessage::noteOff (1, pitch) });
        }
        // In time order; at one sample, in the order given (a note's end before a later one's start).
        std::stable_sort (events.begin(), events.end(),
                          [] (const auto& a, const auto& b) { return a.sample < b.sample; });
        return events;
    }

    // The tuning of a scale's and a mapping's texts, or a ValueError naming the file at fault.
    tarnovelle::Tuning tuningOf (const stateblock::TuningTexts& texts)
    {
        const auto read = tarnovelle::scala::tuningOf (texts.scale, texts.mapping);
        if (! read.tuning)
            throw py::value_error (read.message().toStdString());
        return *read.tuning;
    }

    void renderItem (const ItemSettings& settings, const tarnovelle::Tuning& tuning, const PlayingChanges& changes,
                     const std::vector<tarnovelle::TimedEvent>& events, double rate, int block, int channels,
                     juce::int64 length, float* out)
    {
        auto playing = settings.playing;
        for (const auto& [name, text] : changes)
            stateblock::readPlayingSetting (playing, name, text);
        tarnovelle::renderOffline (
            settings.values, rate, block, channels, events, length,
            [&] (const juce::AudioBuffer<float>& buffer, int n, juce::int64 start)
            {
                for (int c = 0; c < channels; ++c)
                    std::copy_n (buffer.getReadPointer (c), n, out + c * length + start);
                return true;
            },
            playing, tuning);
    }

    py::array_t<float> render (const py::object& params, const py::object& notes, double seconds, double rate,
                               int block, int channels, int threads, const std::map<std::string, std::string>& playing,
                               const std::string& scale, const std::string& mapping)
    {
        if (! std::isfinite (rate) || rate < 1.0 || rate > 768000.0)
            throw py::value_error ("rate must be from 1 to 768000 Hz");
        if (block < 1 || block > 65536)
            throw py::value_error ("block must be from 1 to 65536 samples");
        if (channels != 1 && channels != 2)
            throw py::value_error ("channels must be 1 or 2");
        if (! std::isfinite (seconds) || seconds <= 0.0 || seconds > 3600.0)
            throw py::value_error ("seconds must be more than 0 and at most 3600");
        const auto items = readItems (params);
        const auto changes = readPlaying (playing);
        // Each item's tuning: the call's, or else its state's.
        const stateblock::TuningTexts given { juce::String::fromUTF8 (scale.c_str()),
                                              juce::String::fromUTF8 (mapping.c_str()) };
        std::vector<tarnovelle::Tuning> tunings;
        for (const auto& item : items)
            tunings.push_back (tuningOf (given.scale.isNotEmpty() ? given : item.tuning));
        const auto events = readNotes (notes, rate);
        const auto length = (juce::int64) std::llround (seconds * rate);
        if (threads <= 0)
            threads = (int) std::max (1u, std::thread::hardware_concurrency());

        py::array_t<float> out ({ (py::ssize_t) items.size(), (py::ssize_t) channels, (py::ssize_t) length });
        auto* data = out.mutable_data();
        {
            py::gil_scoped_release released;
            std::atomic<size_t> next { 0 };
            const auto work = [&]
            {
                for (size_t n; (n = next.fetch_add (1)) < items.size();)
                    renderItem (items[n], tunings[n], changes, events, rate, block, channels, length,
                                data + n * (size_t) channels * (size_t) length);
            };
            std::vector<std::thread> pool;
            for (int t = 1; t < std::min<int> (threads, (int) items.size()); ++t)
                pool.emplace_back (work);
            work();
            for (auto& t : pool)
                t.join();
        }
        return out;
    }

    // Lists the factory library only; render also accepts the names of the panel's sounds, which
    // findSound looks up as well.
    py::list librarySounds()
    {
        py::list names;
        for (const auto& sound : tarnovelle::factoryLibrary())
        {
            py::dict d;
            d["name"] = sound.name.toStdString();
            d["category"] = sound.category.toStdString();
            d["values"] = std::vector<float> (sound.values.begin(), sound.values.end());
            names.append (d);
        }
        return names;
    }

    // A saved state of the 24 values, as the app's "Save current state..." writes it.
    py::bytes stateOf (const std::vector<double>& values)
    {
        if (values.size() != numParameters)
            throw py::value_error ("a state needs 24 values");
        std::array<float, numParameters> held {};
        for (size_t i = 0; i < numParameters; ++i)
        {
            checkValue (i, values[i]);
            held[i] = (float) values[i];
        }
        const auto block = stateblock::write (*stateblock::treeOf (held));
        return py::bytes (static_cast<const char*> (block.getData()), block.getSize());
    }

    // The 24 values a state holds, or a ValueError for bytes that are not a state.
    std::vector<float> valuesOfState (const py::bytes& state)
    {
        const auto values = heldFromState (state.cast<std::string>(), "not a saved state of Tarnovelle").values;
        return { values.begin(), values.end() };
    }
} // namespace

PYBIND11_MODULE (_tarnovelle, m)
{
    m.doc() = "The Tarnovelle synthesizer: its parameters, a keyed sampler and a batch renderer.";
    m.attr ("version") = TARNOVELLE_VERSION;
    m.def ("param_spec", &paramSpec);
    m.def ("sample_params", &sampleParams, py::arg ("count"), py::arg ("seed"), py::arg ("start"), py::arg ("ranges"));
    m.def ("render", &render, py::arg ("params"), py::arg ("notes"), py::arg ("seconds"), py::arg ("rate"),
           py::arg ("block"), py::arg ("channels"), py::arg ("threads"), py::arg ("playing"), py::arg ("scale"),
           py::arg ("mapping"));
    m.def ("library_sounds", &librarySounds);
    m.def ("maths_path", [] { return tarnovelle::maths::describePath(); });
    m.def ("state_of", &stateOf);
    m.def ("values_of_state", &valuesOfState);
}
