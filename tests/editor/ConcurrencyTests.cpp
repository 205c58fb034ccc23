// The message thread against the audio thread: presets, attachments, state loads and
// saves, and on-screen keys, all while blocks are processed back to back. Run under
// ThreadSanitizer by scripts/sanitize.
#include "EditorTestHelpers.h"
#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
    // Processes blocks on its own thread until stopped; remembers any sample out of bounds.
    class AudioThread
    {
    public:
        // The thread is started in the body, after every member is initialised, so run() cannot
        // read running or the counters before they hold their values.
        explicit AudioThread (juce::AudioProcessor& p) : processor (p)
        {
            thread = std::thread ([this] { run(); });
        }

        // Joins on any early way out of a test too; destroying a std::thread that is still
        // joinable would end the program.
        ~AudioThread() { stop(); }

        // Called by the tests and again by the destructor: the second call finds nothing to join.
        // After the join no block is in flight, so the counters are final.
        void stop()
        {
            running = false;
            if (thread.joinable())
                thread.join();
        }

        std::atomic<long> blocks { 0 };
        std::atomic<long> badSamples { 0 };

    private:
        void run()
        {
            // 128 samples is the block size both tests pass to prepareToPlay; the two must agree.
            juce::AudioBuffer<float> buffer (2, 128);
            juce::MidiBuffer midi;
            midi.ensureSize (4096);
            while (running)
            {
                // Events left in the buffer by one block would otherwise be played again in the
                // next.
                midi.clear();
                processor.processBlock (buffer, midi);
                for (int c = 0; c < 2; ++c)
                    for (int n = 0; n < buffer.getNumSamples(); ++n)
                    {
                        const float v = buffer.getSample (c, n);
                        // Written as "not in range" so that a NaN, which fails every comparison,
                        // counts as bad.
                        if (! (std::isfinite (v) && v >= -1.0f && v <= 1.0f))
                            ++badSamples;
                    }
                ++blocks;
            }
        }

        juce::AudioProcessor& processor;
        std::atomic<bool> running { true };
        std::thread thread;
    };
} // namespace

TEST (Concurrency, MessageThreadAgainstAudioThread)
{
    // Declared first, so destroyed last: the editor and the audio thread both hold on to it.
    TarnovelleAudioProcessor processor;
    processor.prepareToPlay (48000.0, 128);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());

    const auto buttons = childrenOfType<juce::TextButton> (*editor);
    const auto sliders = childrenOfType<juce::Slider> (*editor);
    const auto boxes = childrenOfType<juce::ComboBox> (*editor);
    ASSERT_EQ (buttons.size(), 4u);
    ASSERT_EQ (sliders.size(), 22u);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    AudioThread audio (processor);
    // The seed fixes the sequence of draws; how many of them are used depends on the machine's
    // speed.
    juce::Random random (1234);
    const auto end = juce::Time::getMillisecondCounterHiRes() + 3000.0;
    int step = 0;

    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        switch (step++ % 6)
        {
            case 0: buttons[(size_t) random.nextInt (4)]->onClick(); break;
            case 1:
                // Draws from -10000 to 10000, mostly outside a knob's range, so the slider's own
                // clamping is exercised as well. The synchronous notification reaches the
                // parameter before setValue returns.
                sliders[(size_t) random.nextInt (22)]->setValue (random.nextDouble() * 20000.0 - 10000.0,
                                                                 juce::sendNotificationSync);
                break;
            case 2:
                boxes[(size_t) random.nextInt (2)]->setSelectedItemIndex (random.nextInt (5),
                                                                          juce::sendNotificationSync);
                break;
            case 3: processor.getStateInformation (saved); break;
            // Step 3 always comes just before this one, so the state loaded is the one saved a
            // step earlier.
            case 4: processor.setStateInformation (saved.getData(), (int) saved.getSize()); break;
            case 5:
            {
                // 36 to 96, the span of the on-screen keyboard.
                const int note = 36 + random.nextInt (61);
                if (random.nextBool())
                    processor.keyboardState.noteOn (1, note, random.nextFloat());
                else
                    processor.keyboardState.noteOff (1, note, 0.0f);
                break;
            }
        }
    }

    // The last load, still while audio runs.
    TarnovelleAudioProcessor source;
    for (auto* param : source.getParameters())
        param->setValueNotifyingHost (random.nextFloat());
    juce::MemoryBlock last;
    source.getStateInformation (last);
    processor.setStateInformation (last.getData(), (int) last.getSize());

    audio.stop();
    // Real time would be 48000 / 128 = 375 blocks a second, about 1125 in three seconds; 100
    // leaves room for a slow instrumented run.
    EXPECT_GT (audio.blocks.load(), 100);
    EXPECT_EQ (audio.badSamples.load(), 0);

    juce::MemoryBlock after;
    processor.getStateInformation (after);
    // Byte for byte: the last load replaced every value, with nothing left of the random moves
    // before it.
    EXPECT_EQ (after, last);
}

TEST (Concurrency, EditorOpenedAndClosedWhileAudioRuns)
{
    TarnovelleAudioProcessor processor;
    processor.prepareToPlay (44100.0, 128);
    AudioThread audio (processor);
    // Without a display the window is left out, but the editor is still built, shown and deleted.
    const bool haveDisplay = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;

    for (int i = 0; i < 200; ++i)
    {
        // As a host opens it: the processor knows its active editor until it is deleted.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        if (haveDisplay)
            editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        processor.keyboardState.noteOn (1, 48 + i % 24, 0.8f);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        processor.keyboardState.noteOff (1, 48 + i % 24, 0.0f);
        EXPECT_EQ (processor.getActiveEditor(), editor.get());
    }

    audio.stop();
    EXPECT_EQ (processor.getActiveEditor(), nullptr);
    EXPECT_EQ (audio.badSamples.load(), 0);
}
