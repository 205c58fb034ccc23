// A soak run of the VST3 in a host made of JUCE's VST3 hosting: an audio thread plays
// random MIDI (notes, wheels, all-notes-off) block after block as fast as it can, another
// thread automates random parameters, and the message thread saves and loads states and
// opens and closes the editor. It reports resident memory, the worst block time against
// the block's real-time budget, and every sample that is not finite or leaves [-1, 1].
// Run by scripts/soak, not by the test suite.
#include "Vst3Soak.h"

#include "../support/ResidentMemory.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
    // The audio thread writes these figures. The atomic counters can be read while it runs, as the
    // progress report does with samplesDone. The plain fields have no such protection and must
    // wait until the thread has been joined.
    struct AudioFigures
    {
        std::atomic<long long> blocks { 0 };
        std::atomic<long long> samplesDone { 0 };
        std::atomic<long long> nonFinite { 0 };
        std::atomic<long long> outOfRange { 0 };
        std::atomic<long long> events { 0 };
        double worstBlockSeconds = 0.0;
        double totalBlockSeconds = 0.0;
        std::vector<long long> blocksPerTenMicroseconds = std::vector<long long> (100000); // up to 1 s
        long long overBudget = 0;

        // Walks the histogram from the fastest bucket until the wanted share of blocks is covered,
        // then returns that bucket's upper edge, so the result is rounded up to 10 us. With 11250
        // blocks and a fraction of 0.999, wanted is 11239, and if bucket 52 reaches it the answer
        // is 530 us. With no blocks at all the first bucket already satisfies the test and gives
        // 10 us.
        double percentileSeconds (double fraction) const
        {
            const auto wanted = (long long) std::ceil (fraction * (double) blocks.load());
            long long seen = 0;
            for (size_t i = 0; i < blocksPerTenMicroseconds.size(); ++i)
                if ((seen += blocksPerTenMicroseconds[i]) >= wanted)
                    return (double) (i + 1) * 1.0e-5;
            return worstBlockSeconds;
        }
    };

    // Adds up to four events at random positions in the block. The held array belongs to the
    // caller and carries the pressed keys from one block to the next, so that releases go to notes
    // started earlier.
    void playRandomMidi (juce::MidiBuffer& midi, std::mt19937& random, int blockSize, bool (&held)[128])
    {
        std::uniform_int_distribution<int> kind (0, 99), position (0, blockSize - 1), note (24, 108), value (0, 127);
        const int count = std::uniform_int_distribution<int> (0, 4) (random);
        for (int i = 0; i < count; ++i)
        {
            const int k = kind (random), at = position (random);
            if (k < 45)
            {
                const int n = note (random);
                // The channel is derived from the note, so the matching note-off below lands on
                // the same one: note 60 goes to channel 13 both times. The velocity stays within 1
                // to 127, because a note-on with velocity 0 means note-off in MIDI.
                midi.addEvent (juce::MidiMessage::noteOn (1 + (n % 16), n, (juce::uint8) (1 + value (random) % 127)),
                               at);
                held[n] = true;
            }
            else if (k < 88)
            {
                const int n = note (random);
                // A key that is not held sends nothing, so such a draw leaves the block with fewer
                // events than count.
                if (held[n])
                    midi.addEvent (juce::MidiMessage::noteOff (1 + (n % 16), n), at);
                held[n] = false;
            }
            else if (k < 94)
                midi.addEvent (juce::MidiMessage::pitchWheel (1, value (random) * 128 + value (random)), at);
            else if (k < 98)
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, value (random)), at);
            else
            {
                // Controller 120 is all sound off and 123 is all notes off. Both clear the held
                // keys, so no note-off is sent for a note until it has been played again.
                midi.addEvent (juce::MidiMessage::controllerEvent (1, k == 98 ? 120 : 123, 0), at);
                std::fill (std::begin (held), std::end (held), false);
            }
        }
    }
} // namespace

int runVst3Soak (const juce::String& bundle, double audioMinutes)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    const double budgetSeconds = blockSize / rate;
    // One minute gives 2,880,000 samples, which is exactly 11250 blocks. A length that is not a
    // multiple of the block size is rounded up to a whole block by the audio loop.
    const auto totalSamples = (long long) (audioMinutes * 60.0 * rate);

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle);
    if (found.isEmpty())
    {
        std::fprintf (stderr, "soak: no VST3 plug-in in %s\n", bundle.toRawUTF8());
        return 1;
    }
    juce::String error;
    auto plugin = format.createInstanceFromDescription (*found[0], rate, blockSize, error);
    if (plugin == nullptr)
    {
        std::fprintf (stderr, "soak: could not load the plug-in: %s\n", error.toRawUTF8());
        return 1;
    }

    plugin->prepareToPlay (rate, blockSize);
    const bool hasDisplay = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
    // Taken after loading and preparing, so the cost of both is in the baseline. The histogram in
    // AudioFigures, about 780 KiB, is allocated afterwards and counts as growth.
    const long residentAtStart = residentKiB();
    long residentPeak = residentAtStart;

    AudioFigures figures;
    // The audio thread alone decides how long the run lasts: it clears this flag after its last
    // block, which ends both the automation thread and the message loop below.
    std::atomic<bool> running { true };

    std::thread audio (
        [&]
        {
            // A fixed seed repeats the same MIDI sequence on each run. How it lines up with
            // automation and state loads still depends on thread timing.
            std::mt19937 random (1);
            bool held[128] = {};
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            for (long long done = 0; done < totalSamples; done += blockSize)
            {
                midi.clear();
                playRandomMidi (midi, random, blockSize, held);
                // Counted before processing, since the plug-in is handed the same buffer and may
                // change its contents.
                figures.events += midi.getNumEvents();

                // The clock covers processBlock alone, so neither making the MIDI nor checking the
                // samples is charged to the plug-in.
                const auto start = std::chrono::steady_clock::now();
                plugin->processBlock (buffer, midi);
                const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
                figures.worstBlockSeconds = std::max (figures.worstBlockSeconds, seconds);
                figures.totalBlockSeconds += seconds;
                // A block of 2.734 ms goes to bucket 273. Anything of a second or longer is held
                // in the last bucket, which keeps the index in range.
                ++figures.blocksPerTenMicroseconds[std::min<size_t> ((size_t) (seconds * 1.0e5),
                                                                     figures.blocksPerTenMicroseconds.size() - 1)];
                figures.overBudget += seconds > budgetSeconds ? 1 : 0;

                for (int c = 0; c < buffer.getNumChannels(); ++c)
                {
                    const float* samples = buffer.getReadPointer (c);
                    for (int n = 0; n < blockSize; ++n)
                    {
                        const float s = samples[n];
                        // The finite test has to come first: NaN compares false with both limits
                        // and would otherwise pass as in range.
                        if (! std::isfinite (s))
                            ++figures.nonFinite;
                        else if (s < -1.0f || s > 1.0f)
                            ++figures.outOfRange;
                    }
                }
                ++figures.blocks;
                figures.samplesDone = done + blockSize;
            }
            running = false;
        });

    std::thread automation (
        [&]
        {
            std::mt19937 random (2);
            const auto& parameters = plugin->getParameters();
            // The indices run from 0 to 23, so the plug-in must expose at least 24 parameters.
            std::uniform_int_distribution<int> which (0, 23);
            std::uniform_real_distribution<float> position (0.0f, 1.0f);
            while (running)
            {
                parameters[which (random)]->setValueNotifyingHost (position (random));
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });

    int stateRoundTrips = 0, editorCycles = 0;
    juce::MemoryBlock earlierState;
    auto lastReport = std::chrono::steady_clock::now();
    while (running)
    {
        // A save, and a load of the state saved on the previous pass.
        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        // The first pass has nothing to load yet. Later passes put back older values while audio
        // and automation are running, so the state code is exercised against both threads.
        if (earlierState.getSize() > 0)
            plugin->setStateInformation (earlierState.getData(), (int) earlierState.getSize());
        earlierState = state;
        ++stateRoundTrips;

        if (hasDisplay)
        {
            // The caller owns the editor that createEditorIfNeeded returns, hence the unique_ptr.
            // It has to be gone before the next pass asks for a new one.
            std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
            if (editor != nullptr)
            {
                editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
                editor->setVisible (true);
                juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
                editor.reset();
                ++editorCycles;
            }
        }
        // Runs after the editor is closed, so messages left over from its teardown are handled
        // before memory is read.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

        // Memory is sampled once per pass, so a spike that comes and goes between two passes does
        // not show in the peak.
        residentPeak = std::max (residentPeak, residentKiB());
        if (std::chrono::steady_clock::now() - lastReport > std::chrono::seconds (10))
        {
            lastReport = std::chrono::steady_clock::now();
            std::printf ("soak: %.1f of %.1f min of audio, resident %ld KiB\n",
                         (double) figures.samplesDone.load() / rate / 60.0, audioMinutes, residentKiB());
            std::fflush (stdout);
        }
    }

    // Joining comes first: it makes the plain fields of figures readable here, and it ensures that
    // no thread is still using the plug-in when its resources are released.
    audio.join();
    automation.join();
    plugin->releaseResources();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    const long residentAtEnd = residentKiB();

    // A run of zero minutes processes no block, and the lower limit of 1 keeps the division
    // defined.
    const double meanBlock = figures.totalBlockSeconds / (double) std::max (1LL, figures.blocks.load());
    std::printf ("soak: %.1f min of audio at %.0f Hz in %d-sample blocks (%lld blocks, %lld MIDI events)\n",
                 (double) totalSamples / rate / 60.0, rate, blockSize, figures.blocks.load(), figures.events.load());
    std::printf ("soak: block time mean %.1f us, 99.9%% within %.0f us, worst %.1f us, budget %.1f us (worst at %.1f%% "
                 "of the budget)\n",
                 meanBlock * 1e6, figures.percentileSeconds (0.999) * 1e6, figures.worstBlockSeconds * 1e6,
                 budgetSeconds * 1e6, 100.0 * figures.worstBlockSeconds / budgetSeconds);
    std::printf ("soak: %lld blocks over the budget\n", figures.overBudget);
    std::printf ("soak: resident memory %ld KiB at start, %ld KiB at end, %ld KiB at most\n", residentAtStart,
                 residentAtEnd, residentPeak);
    std::printf ("soak: %d state saves and loads, %d editor open/close cycles%s\n", stateRoundTrips, editorCycles,
                 hasDisplay ? "" : " (no display)");
    std::printf ("soak: %lld samples not finite, %lld outside [-1, 1]\n", figures.nonFinite.load(),
                 figures.outOfRange.load());

    // Samples alone decide the result. Blocks over the budget and memory growth are printed for
    // the reader but do not fail the run.
    return figures.nonFinite == 0 && figures.outOfRange == 0 ? 0 : 1;
}
