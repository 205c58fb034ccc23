// tarnovelle-render: plays a Standard MIDI File through the synthesizer offline and
// writes the result as a WAV file.
#include "engine/ParameterGrid.h"
#include "engine/blocks/maths/LibraryMaths.h"
#include "processor/OfflineRender.h"
#include "processor/ScalaFiles.h"
#include "processor/StateBlock.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#if JUCE_WINDOWS
#include <io.h>
// Progress uses this to ask whether descriptor 2, standard error, is a terminal. The C runtime on
// Windows has the same call in io.h under a leading underscore.
#define TARNOVELLE_ISATTY(fd) _isatty (fd)
#else
#include <unistd.h>
#define TARNOVELLE_ISATTY(fd) isatty (fd)
#endif

namespace
{
    const char* const usage =
        "usage: tarnovelle-render [options] INPUT.mid OUTPUT.wav\n"
        "       tarnovelle-render [options] --list-events INPUT.mid\n"
        "  --rate HZ          sample rate (default 48000)\n"
        "  --block N          block size in samples (default 512)\n"
        "  --channels 1|2     output channels (default 2)\n"
        "  --state FILE       load a saved state first (as written by \"Save current state...\")\n"
        "  --param ID=VALUE   set a parameter in its own units, after the state (repeatable)\n"
        "  --play NAME=VALUE  set a playing setting, after the state (repeatable): velocityToLevel=1,\n"
        "                     sustainPedal=on, voiceMode=mono, glideSeconds=0.2, bendUp=12 and so on\n"
        "  --scl FILE         tune to a Scala scale (after the state's own tuning)\n"
        "  --kbm FILE         with --scl, its Scala keyboard mapping (default: degree 0 on middle C)\n"
        "  --tail SECONDS     length rendered after the last event (default: the synth's tail)\n"
        "  --max-length SECONDS  refuse a render longer than this (default 86400, 24 hours)\n"
        "  --float            write 32-bit float samples (default: 24-bit PCM)\n"
        "  --list-events      print the render's length and each event's sample position and\n"
        "                     bytes in hexadecimal, one per line, instead of rendering\n"
        "  --version          print the version and how the voices' maths runs here\n"
        "Selectors take an item name or its index: --param wave1=Pulse or --param wave1=4.\n"
        "Exit status: 0 done, 1 refused or failed, 130 or 143 stopped by Ctrl+C or SIGTERM.\n";

    constexpr double defaultMaximumSeconds = 24.0 * 60.0 * 60.0;

    struct Options
    {
        juce::File input, output, state, scale, mapping;
        double sampleRate = 48000.0;
        int blockSize = 512;
        int channels = 2;
        std::optional<double> tailSeconds;
        double maximumSeconds = defaultMaximumSeconds;
        bool floatOutput = false;
        bool listEvents = false;
        std::vector<std::pair<juce::String, float>> parameters;
        std::vector<std::pair<juce::String, juce::String>> playing; // NAME=VALUE, checked as given
    };

    // Thrown by fail and caught in main, which prints the message and returns 1. Throwing instead
    // of exiting lets the unwinding through render delete the temporary file.
    struct Failure
    {
        juce::String message;
    };

    // Being noreturn, it lets a function end in a call to fail with no return after it, as the
    // choice branch of parameterValue does.
    [[noreturn]] void fail (const juce::String& message) { throw Failure { message }; }

    // Ctrl+C and SIGTERM stop a render between two blocks: the temporary file goes, and
    // an earlier output file stays as it was.
    std::atomic<int> stopSignal { 0 };
    // A signal handler may use an atomic only when it is lock-free; with a lock inside, the
    // handler could wait forever for the very thread it interrupted.
    static_assert (std::atomic<int>::is_always_lock_free);

    // Only records the number, since little else is allowed inside a signal handler; the block
    // callback in render reads it. Zero stands for "no signal", and a second signal replaces the
    // number of the first. C linkage suits a handler passed to std::signal.
    extern "C" void requestStop (int signalNumber) { stopSignal.store (signalNumber); }

    // Kept apart from Failure so that main can answer with 128 plus the signal number instead of
    // 1.
    struct Interrupted
    {
        int signalNumber;
    };

    void catchStopSignals()
    {
        std::signal (SIGINT, requestStop);
        std::signal (SIGTERM, requestStop);
#ifdef SIGHUP
        // Windows has no SIGHUP, hence the guard. Where it exists it is number 1, so a closed
        // terminal ends the render with status 129.
        std::signal (SIGHUP, requestStop);
#endif
    }

    // Two names of one file: the same path, or (through links, "./" and the like) the
    // same file on disk.
    bool isSameFile (const juce::File& a, const juce::File& b)
    {
        if (a == b)
            return true;
        // An output that does not exist yet has no identity on disk to compare, so with a
        // different path it counts as a different file.
        if (! a.existsAsFile() || ! b.existsAsFile())
            return false;
        const auto id = a.getFileIdentifier();
        // An identifier of 0 says nothing about a file, so two zeros are no match. Size and
        // modification time must agree as well before two paths count as one file.
        return id != 0 && id == b.getFileIdentifier() && a.getSize() == b.getSize()
               && a.getLastModificationTime() == b.getLastModificationTime();
    }

    // Writes six decimals, then drops trailing zeros, then a bare point: 0.95f gives "0.950000"
    // and then "0.95", while 100 goes through "100.000000" and "100." to "100". The order matters:
    // the first trim stops at the point, so the zeros of 100 itself survive.
    juce::String formatNumber (double v)
    {
        return juce::String (v, 6).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    }

    std::optional<double> parseNumber (const juce::String& text)
    {
        // Held in a local because strtod leaves end pointing into this text.
        const auto utf8 = text.trim().toStdString();
        if (utf8.empty())
            return std::nullopt;
        char* end = nullptr;
        const double value = std::strtod (utf8.c_str(), &end);
        // The whole text must be used up: "12abc" leaves end at the "a" and is refused. The finite
        // test turns away "inf", "nan" and "1e999", which overflows to infinity. Callers rely on
        // this, since a NaN would pass both of their range comparisons.
        if (end == nullptr || *end != '\0' || ! std::isfinite (value))
            return std::nullopt;
        return value;
    }

    // A number option within [minimum, maximum], or a one-line failure naming the rule.
    double numberInRange (const juce::String& text, double minimum, double maximum, const juce::String& rule)
    {
        const auto v = parseNumber (text);
        if (! v || *v < minimum || *v > maximum)
            fail (rule);
        return *v;
    }

    // A value for a parameter in its own units, or a selector's item by name or index;
    // anything outside the parameter's range is refused, naming the range.
    float parameterValue (const tarnovelle::ParameterInfo& info, const juce::String& text)
    {
        const juce::String id (info.id);
        // Names are tried first, ignoring case, and the value is the name's index in
        // waveformNames. Once the loop has run through, items holds every name for the error
        // message below.
        if (info.isChoice)
        {
            juce::StringArray items;
            for (int i = 0; i < (int) tarnovelle::waveformNames.size(); ++i)
            {
                items.add (tarnovelle::waveformNames[(size_t) i]);
                if (text.trim().equalsIgnoreCase (tarnovelle::waveformNames[(size_t) i]))
                    return (float) i;
            }
            const auto number = parseNumber (text);
            // An index has to be whole: "1.5" is refused, not rounded to a neighbouring item.
            if (number && *number == std::floor (*number) && *number >= info.minimum && *number <= info.maximum)
                return (float) *number;
            fail ("value for " + id + " must be one of " + items.joinIntoString (", ") + " (or 0 to "
                  + juce::String ((int) info.maximum) + "), got '" + text + "'");
        }

        const auto number = parseNumber (text);
        if (! number)
            fail ("value for " + id + " is not a number: '" + text + "'");
        // The range's ends as they are written ("0.95"), not the floats nearest to them
        // (0.949999988...), so that the written ends are accepted and nothing beyond them.
        const auto minimum = formatNumber (info.minimum), maximum = formatNumber (info.maximum);
        if (*number < minimum.getDoubleValue() || *number > maximum.getDoubleValue())
            fail ("value for " + id + " must be from " + minimum + " to " + maximum + ", got " + text.trim());
        return (float) *number;
    }

    Options parseArguments (const juce::StringArray& args)
    {
        Options options;
        juce::StringArray positional;

        for (int i = 0; i < args.size(); ++i)
        {
            const auto& arg = args[i];
            auto nextValue = [&]() -> juce::String
            {
                if (i + 1 >= args.size())
                    fail ("option " + arg + " needs a value");
                return args[++i];
            };

            if (arg == "--help" || arg == "-h")
            {
                std::fputs (usage, stdout);
                std::exit (0);
            }
            else if (arg == "--version")
            {
                std::printf ("tarnovelle-render %s\nmaths: %s\n", TARNOVELLE_VERSION,
                             tarnovelle::maths::describePath().c_str());
                std::exit (0);
            }
            else if (arg == "--rate")
            {
                options.sampleRate =
                    numberInRange (nextValue(), 1.0, 768000.0, "--rate must be a number of hertz from 1 to 768000");
            }
            else if (arg == "--block")
            {
                const juce::String rule ("--block must be a whole number from 1 to 65536");
                const double v = numberInRange (nextValue(), 1.0, 65536.0, rule);
                if (v != std::floor (v))
                    fail (rule);
                options.blockSize = (int) v;
            }
            else if (arg == "--channels")
            {
                const auto v = nextValue();
                if (v != "1" && v != "2")
                    fail ("--channels must be 1 or 2");
                options.channels = v.getIntValue();
            }
            else if (arg == "--state")
            {
                options.state = juce::File::getCurrentWorkingDirectory().getChildFile (nextValue());
            }
            else if (arg == "--param")
            {
                const auto v = nextValue();
                const auto id = v.upToFirstOccurrenceOf ("=", false, false).trim();
                const auto valueText = v.fromFirstOccurrenceOf ("=", false, false);
                if (! v.contains ("="))
                    fail ("--param needs ID=VALUE, got '" + v + "'");
                const auto* info = tarnovelle::findParameterInfo (id.toRawUTF8());
                if (info == nullptr)
                    fail ("unknown parameter ID '" + id + "'");
                options.parameters.emplace_back (id, parameterValue (*info, valueText));
            }
            else if (arg == "--play")
            {
                const auto v = nextValue();
                const auto name = v.upToFirstOccurrenceOf ("=", false, false).trim();
                const auto valueText = v.fromFirstOccurrenceOf ("=", false, false).trim();
                tarnovelle::PlayingSettings check;
                if (! v.contains ("=") || ! tarnovelle::stateblock::readPlayingSetting (check, name, valueText))
                    fail ("--play needs NAME=VALUE, one of " + tarnovelle::stateblock::playingSettingsHelp() + "; got '"
                          + v + "'");
                options.playing.emplace_back (name, valueText);
            }
            else if (arg == "--scl" || arg == "--kbm")
            {
                (arg == "--scl" ? options.scale : options.mapping) =
                    juce::File::getCurrentWorkingDirectory().getChildFile (nextValue());
            }
            else if (arg == "--tail")
            {
                options.tailSeconds =
                    numberInRange (nextValue(), 0.0, 3600.0, "--tail must be a number of seconds from 0 to 3600");
            }
            else if (arg == "--max-length")
            {
                options.maximumSeconds =
                    numberInRange (nextValue(), 1.0, 1.0e9, "--max-length must be a number of seconds from 1 to 1e9");
            }
            else if (arg == "--float")
            {
                options.floatOutput = true;
            }
            else if (arg == "--list-events")
            {
                options.listEvents = true;
            }
            else if (arg.startsWith ("--"))
            {
                fail ("unknown option " + arg);
            }
            else
            {
                positional.add (arg);
            }
        }

        if (options.listEvents)
        {
            if (positional.size() != 1)
                fail ("--list-events expects an input MIDI file and no output file (see --help)");
            options.input = juce::File::getCurrentWorkingDirectory().getChildFile (positional[0]);
            return options;
        }

        if (positional.size() != 2)
            fail ("expected an input MIDI file and an output WAV file (see --help)");

        options.input = juce::File::getCurrentWorkingDirectory().getChildFile (positional[0]);
        options.output = juce::File::getCurrentWorkingDirectory().getChildFile (positional[1]);

        // The output replaces its file only when complete, but never one of the inputs.
        if (isSameFile (options.output, options.input))
            fail ("the output " + options.output.getFullPathName()
                  + " is the input MIDI file; choose another output file");
        if (options.state != juce::File() && isSameFile (options.output, options.state))
            fail ("the output " + options.output.getFullPathName() + " is the state file; choose another output file");
        return options;
    }

    // All tracks merged, with times in seconds (tempo changes applied); meta events dropped.
    juce::MidiMessageSequence readMidiFile (const juce::File& file)
    {
        juce::String error;
        auto events = tarnovelle::readMidiFile (file, error);
        if (! events)
            fail (error);
        return std::move (*events);
    }

    // The values after loading the state file over `values`, and its playing settings over `playing`.
    // A Scala file's text, or a refusal naming the file.
    juce::String scalaText (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        if (! file.existsAsFile() || file.getSize() > (1 << 20) || ! file.loadFileAsData (bytes))
            fail ("cannot read " + file.getFullPathName() + " (a Scala file of at most 1 MB)");
        const auto text = tarnovelle::scala::textOf (bytes);
        if (! text.value)
            fail (file.getFullPathName() + " is no Scala file: " + text.error);
        return *text.value;
    }

    // The tuning of the texts, or a refusal naming the file and its line.
    tarnovelle::Tuning tuningOf (const tarnovelle::stateblock::TuningTexts& texts, const juce::String& scaleName,
                                 const juce::String& mappingName)
    {
        using Fault = tarnovelle::scala::TuningRead::Fault;
        const auto read = tarnovelle::scala::tuningOf (texts.scale, texts.mapping);
        if (! read.tuning)
            fail ((read.fault == Fault::scale ? scaleName : mappingName) + ": " + read.error);
        return *read.tuning;
    }

    tarnovelle::stateblock::Values loadState (const juce::File& file, const tarnovelle::stateblock::Values& values,
                                              tarnovelle::PlayingSettings& playing,
                                              tarnovelle::stateblock::TuningTexts& tuning)
    {
        juce::MemoryBlock block;
        if (! file.existsAsFile() || ! file.loadFileAsData (block))
            fail ("cannot read state file " + file.getFullPathName());

        // Loading ignores what is not a state of this synth; here that is an error, not
        // a reason to render the default sound.
        const auto tree =
            tarnovelle::stateblock::read (block.getData(), (int) std::min<size_t> (block.getSize(), 1u << 30));
        bool namesAParameter = false;
        if (tree != nullptr)
            for (const auto* child : tree->getChildIterator())
                namesAParameter =
                    namesAParameter
                    || tarnovelle::findParameterInfo (child->getStringAttribute ("id").toRawUTF8()) != nullptr;
        if (! namesAParameter)
            fail (file.getFullPathName() + " is not a saved state of Tarnovelle");

        playing = tarnovelle::stateblock::playingAfterLoading (*tree, playing);
        tuning = tarnovelle::stateblock::tuningAfterLoading (*tree, tuning);
        return tarnovelle::stateblock::valuesAfterLoading (*tree, values);
    }

    // 24-bit samples for the WAV writer, rounded to nearest (ties to even) and clipped, as
    // the Python package's datasets quantise them: full scale is 2^23, and the writer takes
    // the top 24 bits of each 32-bit integer. (The writer's own conversion of floats would
    // drop the low bits, rounding toward minus infinity.)
    class IntegerSamples
    {
    public:
        IntegerSamples (int channels, int blockSize) : samples ((size_t) channels), pointers ((size_t) channels + 1)
        {
            for (size_t c = 0; c < samples.size(); ++c)
            {
                samples[c].resize ((size_t) blockSize);
                pointers[c] = samples[c].data();
            }
        }

        const int** of (const juce::AudioBuffer<float>& buffer, int length)
        {
            for (size_t c = 0; c < samples.size(); ++c)
            {
                const auto* in = buffer.getReadPointer ((int) c);
                for (int i = 0; i < length; ++i)
                {
                    const auto q = std::clamp (std::nearbyint ((double) in[i] * 8388608.0), -8388608.0, 8388607.0);
                    samples[c][(size_t) i] = (int) q * 256;
                }
            }
            return pointers.data(); // null-terminated, as the writer reads the channels
        }

    private:
        std::vector<std::vector<int>> samples;
        std::vector<const int*> pointers;
    };

    // Reports on standard error, as a bar redrawn in place on a terminal or as separate lines in a
    // log. Renders of ten seconds or less, 480000 samples at 48000 Hz, report nothing.
    class Progress
    {
    public:
        Progress (juce::int64 totalSamples, double sampleRate)
            : total (totalSamples), show (totalSamples > (juce::int64) (10.0 * sampleRate)),
              terminal (TARNOVELLE_ISATTY (2) != 0)
        {
        }

        void update (juce::int64 done)
        {
            if (! show)
                return;
            const int percent = (int) (100 * done / std::max<juce::int64> (total, 1));
            // Blocks are usually far shorter than one percent, so most calls end here. lastPercent
            // starts at -1 so that 0 percent is still shown.
            if (percent == lastPercent)
                return;
            lastPercent = percent;

            if (terminal)
            {
                // The bar is 40 characters wide: 37 percent gives 37 * 40 / 100 = 14 marks and 26
                // dots. The carriage return draws it over the previous one, and the newline comes
                // only at 100.
                const int filled = percent * 40 / 100;
                std::fprintf (stderr, "\r[%s%s] %3d%%", std::string ((size_t) filled, '#').c_str(),
                              std::string ((size_t) (40 - filled), '.').c_str(), percent);
                if (percent == 100)
                    std::fputc ('\n', stderr);
            }
            else if (percent % 10 == 0)
            {
                std::fprintf (stderr, "render: %d%%\n", percent);
            }
        }

    private:
        juce::int64 total;
        bool show, terminal;
        int lastPercent = -1;
    };

    void render (const Options& options)
    {
        const auto events = readMidiFile (options.input);

        // The values as a new synth's parameters hold them, the state loaded over them, then
        // each --param set as the parameter itself would take it.
        auto values = tarnovelle::stateblock::heldDefaults();
        tarnovelle::PlayingSettings playing;
        tarnovelle::stateblock::TuningTexts tuningTexts;
        if (options.state != juce::File())
            values = loadState (options.state, values, playing, tuningTexts);
        auto scaleName = options.state.getFullPathName(), mappingName = scaleName;
        if (options.scale != juce::File())
        {
            tuningTexts = { scalaText (options.scale),
                            options.mapping != juce::File() ? scalaText (options.mapping) : juce::String() };
            scaleName = options.scale.getFullPathName();
            mappingName = options.mapping.getFullPathName();
        }
        else if (options.mapping != juce::File())
            fail ("--kbm needs --scl: a keyboard mapping maps a scale");
        const auto tuning = tuningOf (tuningTexts, scaleName, mappingName);
        for (const auto& [name, text] : options.playing)
            tarnovelle::stateblock::readPlayingSetting (playing, name, text);
        for (const auto& [id, value] : options.parameters)
        {
            const auto index =
                (size_t) (tarnovelle::findParameterInfo (id.toRawUTF8()) - tarnovelle::parameterTable.data());
            values[index] = tarnovelle::grid::valueAfterSetting (index, value);
        }

        // Refused before anything is written: a render longer than the limit.
        const double tail = options.tailSeconds.value_or (tarnovelle::SynthEngine::tailSeconds);
        const double lastEventSeconds = events.getNumEvents() == 0 ? 0.0 : std::max (0.0, events.getEndTime());
        if (lastEventSeconds + tail > options.maximumSeconds)
            fail (options.input.getFullPathName() + " asks for " + formatNumber (lastEventSeconds + tail)
                  + " s of audio (" + formatNumber ((lastEventSeconds + tail) / 3600.0)
                  + " hours), more than the limit of " + formatNumber (options.maximumSeconds)
                  + " s; raise it with --max-length");

        // Every event lands on the sample nearest to its time.
        std::vector<tarnovelle::TimedEvent> timed;
        for (const auto* e : events)
            timed.push_back ({ tarnovelle::sampleAt (e->message.getTimeStamp(), options.sampleRate), e->message });

        const juce::int64 lastEvent = timed.empty() ? 0 : timed.back().sample + 1;
        const juce::int64 totalSamples = lastEvent + (juce::int64) std::ceil (tail * options.sampleRate);

        if (options.listEvents)
        {
            std::printf ("length %lld\n", (long long) totalSamples);
            for (const auto& [position, message] : timed)
                std::printf ("%lld %s\n", (long long) position,
                             juce::String::toHexString (message.getRawData(), message.getRawDataSize(), 0).toRawUTF8());
            return;
        }

        // Written to a temporary file beside the output, which replaces it only when complete.
        juce::TemporaryFile temp (options.output);
        {
            auto stream = temp.getFile().createOutputStream();
            if (stream == nullptr || ! stream->openedOk())
                fail ("cannot write " + options.output.getFullPathName());

            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (stream.get(), options.sampleRate, (unsigned int) options.channels,
                                     options.floatOutput ? 32 : 24, {}, 0));
            if (writer == nullptr)
                fail ("cannot write a WAV file at " + juce::String (options.sampleRate) + " Hz");
            stream.release(); // now owned by the writer

            Progress progress (totalSamples, options.sampleRate);
            IntegerSamples integers (options.channels, options.blockSize);
            tarnovelle::renderOffline (
                values, options.sampleRate, options.blockSize, options.channels, timed, totalSamples,
                [&] (const juce::AudioBuffer<float>& buffer, int length, juce::int64 start)
                {
                    const bool written = options.floatOutput ? writer->writeFromAudioSampleBuffer (buffer, 0, length)
                                                             : writer->write (integers.of (buffer, length), length);
                    if (! written)
                        fail ("cannot write " + options.output.getFullPathName());
                    progress.update (start + length);
                    if (const int signalNumber = stopSignal.load(); signalNumber != 0)
                        throw Interrupted { signalNumber };
                    return true;
                },
                playing, tuning);

            if (! writer->flush())
                fail ("cannot write " + options.output.getFullPathName());
        }

        if (! temp.overwriteTargetFileWithTemporary())
            fail ("cannot write " + options.output.getFullPathName());
    }
} // namespace

int main (int argc, char** argv)
{
    catchStopSignals();

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        render (parseArguments (args));
    }
    catch (const Failure& f)
    {
        std::fprintf (stderr, "tarnovelle-render: %s\n", f.message.toRawUTF8());
        return 1;
    }
    catch (const Interrupted& i)
    {
        std::fprintf (stderr, "tarnovelle-render: stopped by signal %d; nothing was written\n", i.signalNumber);
        return 128 + i.signalNumber;
    }
    return 0;
}
