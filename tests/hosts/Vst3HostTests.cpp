// The VST3 bundle in a host built on JUCE's own VST3 hosting: name, parameters, a played
// note, state through the host, and the editor opened and closed in real windows.
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <iostream>

#include "../support/Pitch.h"
#include "../support/PublishedParameters.h"
#include "../support/PrivateConfigFolder.h"
#include "../support/ResidentMemory.h"
#include "../support/Signals.h"
#include "Vst3Soak.h"
#include "../../tools/presets/Vst3PresetFile.h"

#if JUCE_LINUX
#include "../support/XErrors.h"
#endif

namespace
{
    // The bundle under test: the build's own, or the one named by TARNOVELLE_VST3_BUNDLE
    // (the package test points it at the installed copy).
    juce::String bundlePath()
    {
        const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("TARNOVELLE_VST3_BUNDLE", {});
        return fromEnvironment.isNotEmpty() ? fromEnvironment : juce::String (TARNOVELLE_VST3_BUNDLE);
    }

    // The published parameter list: the source tree's, or the one named by
    // TARNOVELLE_PUBLISHED_PARAMETERS (the Windows build under Wine gets it that way).
    std::string publishedParametersPath()
    {
        return juce::SystemStats::getEnvironmentVariable ("TARNOVELLE_PUBLISHED_PARAMETERS",
                                                          TARNOVELLE_PUBLISHED_PARAMETERS)
            .toStdString();
    }

    std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double rate = 48000.0, int block = 512)
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundlePath());
        if (found.isEmpty())
            return nullptr;
        juce::String error;
        return format.createInstanceFromDescription (*found[0], rate, block, error);
    }

    juce::AudioProcessorParameter* findByName (juce::AudioPluginInstance& p, const juce::String& name)
    {
        for (auto* param : p.getParameters())
            if (param->getName (100) == name)
                return param;
        return nullptr;
    }
} // namespace

TEST (Vst3Host, LoadsWithNameAndParameters)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr) << "could not load " << bundlePath();
    EXPECT_EQ (juce::File (plugin->getPluginDescription().fileOrIdentifier), juce::File (bundlePath()));
    EXPECT_EQ (plugin->getPluginDescription().name, "Tarnovelle");
    EXPECT_TRUE (plugin->getPluginDescription().isInstrument);
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 0);

    // The synth's 24 parameters in order; a VST3 host may add its own bypass after them.
    const auto published = testsupport::readPublishedParameters (publishedParametersPath());
    const auto& params = plugin->getParameters();
    ASSERT_GE (params.size(), 24);
    for (int i = 0; i < 24; ++i)
    {
        const auto& e = published[(size_t) i];
        SCOPED_TRACE (e.name);
        EXPECT_EQ (params[i]->getName (100), juce::String (e.name));
        EXPECT_NEAR (params[i]->getDefaultValue(), e.defaultNormalised(), 2e-4f);
        EXPECT_EQ (params[i]->getCurrentValueAsText(), juce::String (e.defaultText));
        EXPECT_TRUE (params[i]->isAutomatable());
    }
    EXPECT_EQ (params[0]->getNumSteps(), 5);
    EXPECT_EQ (params[0]->getText (1.0f, 100), "Pulse");
    EXPECT_EQ (params[8]->getText (0.5f, 100), "9020");
}

TEST (Vst3Host, PlaysANote)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    findByName (*plugin, "Chorus Mix")->setValueNotifyingHost (0.0f);
    findByName (*plugin, "Delay Mix")->setValueNotifyingHost (0.0f);
    plugin->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 100);
    plugin->processBlock (buffer, midi);

    EXPECT_EQ (firstNonZero (buffer.getReadPointer (0), 512), 100);
    EXPECT_GT (buffer.getMagnitude (0, 0, 512), 0.01f);
    EXPECT_LE (buffer.getMagnitude (0, 512), 1.0f);
    plugin->releaseResources();
}

TEST (Vst3Host, PlaysAtThePitchOfTheNote)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    // One sawtooth alone: the second oscillator, the effects and the filter's sweep off.
    for (auto* name : { "OSC 2 Level", "Chorus Mix", "Delay Mix" })
        findByName (*plugin, name)->setValueNotifyingHost (0.0f);
    findByName (*plugin, "Filter Envelope Amount")->setValueNotifyingHost (0.5f); // 0 in its range
    plugin->prepareToPlay (48000.0, 512);

    // A4 for one second; its rising zero crossings over the last half second give 440 Hz.
    juce::AudioBuffer<float> block (2, 512);
    std::vector<float> left;
    for (int b = 0; b < 94; ++b)
    {
        juce::MidiBuffer midi;
        if (b == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);
        block.clear();
        plugin->processBlock (block, midi);
        left.insert (left.end(), block.getReadPointer (0), block.getReadPointer (0) + 512);
    }
    plugin->releaseResources();

    EXPECT_NEAR (
        testsupport::zeroCrossingFrequency (std::vector<float> (left.begin(), left.begin() + 48000), 48000.0, 24000),
        440.0, 4.0);
}

TEST (Vst3Host, StateRoundTripThroughTheHost)
{
    auto source = loadPlugin();
    ASSERT_NE (source, nullptr);
    juce::Random random (7);
    for (int i = 0; i < 24; ++i)
        source->getParameters()[i]->setValueNotifyingHost (random.nextFloat());

    juce::MemoryBlock state;
    source->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto target = loadPlugin();
    target->setStateInformation (state.getData(), (int) state.getSize());
    // The host keeps the positions it sent; the plug-in holds them snapped to each grid.
    for (int i = 0; i < 24; ++i)
    {
        auto* from = source->getParameters()[i];
        auto* to = target->getParameters()[i];
        EXPECT_EQ (to->getCurrentValueAsText(), from->getCurrentValueAsText()) << from->getName (100);
        EXPECT_NEAR (to->getValue(), from->getValue(), 0.13f) << from->getName (100); // choices: an eighth apart
    }

    juce::MemoryBlock again;
    target->getStateInformation (again);
    EXPECT_EQ (again, state);
}

#ifdef TARNOVELLE_VST3_PRESETS_DIR
namespace
{
    // A .vstpreset file given to a hosted VST3 plug-in by the SDK's own preset reader.
    bool loadVst3Preset (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& bytes)
    {
        struct Loader final : juce::ExtensionsVisitor
        {
            explicit Loader (const juce::MemoryBlock& b) : presetBytes (b) {}
            void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (presetBytes); }
            const juce::MemoryBlock& presetBytes;
            bool loaded = false;
        } loader (bytes);
        plugin.getExtensions (loader);
        return loader.loaded;
    }
} // namespace
#endif

// The VST3 presets (the build's, or the folder in TARNOVELLE_VST3_PRESETS), read by the
// VST3 SDK's own preset reader as a host reads them: each gives the plug-in the values its
// line in presets/library.tsv sets.
TEST (Vst3Host, FactoryPresetsGiveEachSoundItsValues)
{
#ifndef TARNOVELLE_VST3_PRESETS_DIR
    GTEST_SKIP() << "the factory presets are checked in the native build";
#else
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    const auto published = testsupport::readPublishedParameters (publishedParametersPath());
    const auto& params = plugin->getParameters();

    int presets = 0;
    for (const auto& fields : testsupport::readTsvRows (TARNOVELLE_LIBRARY_TABLE, 4))
    {
        SCOPED_TRACE (fields[1]);
        juce::MemoryBlock bytes;
        const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("TARNOVELLE_VST3_PRESETS", {});
        ASSERT_TRUE (
            juce::File (fromEnvironment.isNotEmpty() ? fromEnvironment : juce::String (TARNOVELLE_VST3_PRESETS_DIR))
                .getChildFile (juce::String (fields[0]) + " - " + juce::String (fields[1]) + ".vstpreset")
                .loadFileAsData (bytes));
        ASSERT_TRUE (loadVst3Preset (*plugin, bytes));
        ++presets;

        for (const auto& change : juce::StringArray::fromTokens (juce::String (fields[3]), " ", ""))
        {
            const auto id = change.upToFirstOccurrenceOf ("=", false, false).toStdString();
            const auto expected = change.fromFirstOccurrenceOf ("=", false, false).getFloatValue();
            const auto row =
                std::find_if (published.begin(), published.end(), [&id] (const auto& p) { return p.id == id; });
            ASSERT_NE (row, published.end()) << id;
            const auto value =
                row->minimum + params[(int) (row - published.begin())]->getValue() * (row->maximum - row->minimum);
            EXPECT_NEAR (value, expected, row->step * 0.51f) << id;
        }
    }
    EXPECT_GE (presets, 48);
#endif
}

TEST (Vst3Host, EditorOpensAndClosesFiftyTimes)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs a display (run under tests/app/with_display.sh)";

    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());

    long afterWarmUp = 0;
    for (int i = 0; i < 50; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 1180);
        EXPECT_EQ (editor->getHeight(), 740);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        editor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        if (i == 9)
            afterWarmUp = residentKiB();
    }
    EXPECT_EQ (plugin->getActiveEditor(), nullptr);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer's allocator keeps freed memory back (AddressSanitizer's quarantine,
    // ThreadSanitizer's caches and the shadow of every address used), so the resident size
    // says nothing here; AddressSanitizer's leak checker examines this run at exit instead.
    juce::ignoreUnused (afterWarmUp);
#else
    // Forty more windows must not keep memory: allow some slack for caches, not 40 editors.
    EXPECT_LT (residentKiB() - afterWarmUp, 8 * 1024);
#endif
}

// A host that scales its plug-ins' views (VST3 content scaling: a HiDPI monitor, or the
// host's own zoom) gets the panel at its size times the scale and the panel's own zoom,
// here the 150% a user chose earlier.
TEST (Vst3Host, EditorFollowsTheHostsScale)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs a display (run under tests/app/with_display.sh)";

    const auto panelSettings = PrivateConfigFolder::settingsFolder().getChildFile ("Tarnovelle/Panel.settings");
    ASSERT_TRUE (panelSettings.getParentDirectory().createDirectory());
    ASSERT_TRUE (panelSettings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                                "<PROPERTIES><VALUE name=\"zoom\" val=\"150\"/></PROPERTIES>\n"));

    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (1770, 1110));
    for (float scale : { 1.5f, 2.0f, 1.25f, 1.0f })
    {
        SCOPED_TRACE (scale);
        editor->setScaleFactor (scale);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        // A scaled size that is not whole (1180 x 1.875) may round either way.
        EXPECT_NEAR (editor->getWidth(), 1180 * 1.5f * scale, 0.5f);
        EXPECT_NEAR (editor->getHeight(), 740 * 1.5f * scale, 0.5f);
    }
    // Back at the host's 100%, not a pixel gained on the way.
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (1770, 1110));
    editor.reset();
    panelSettings.deleteFile();
}

namespace
{
    // Runs the screen reader's check of the open panels (TARNOVELLE_SCREEN_READER_CHECK, a
    // Python script) while this host keeps its message loop going, as a host does; its exit
    // status, or -1 when it could not start or did not end within a minute.
    int runScreenReaderCheck (const juce::String& script, int expectedPanels)
    {
        juce::ChildProcess check;
        if (! check.start (juce::StringArray { "/usr/bin/python3", script, juce::String (expectedPanels) },
                           juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return -1;
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;
        while (check.isRunning() && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        if (check.isRunning())
        {
            check.kill();
            return -1;
        }
        std::cout << check.readAllProcessOutput();
        return (int) check.getExitCode();
    }
} // namespace

// Two instances' panels open at once in this host, each heard as a window of its own by a
// screen reader on the Linux accessibility bus; the bridge unregisters with the last one.
// (Both panels close together: JUCE 7.0.5's VST3 wrapper takes every descriptor of the
// plug-in off a run loop that two views share as soon as one of them closes.)
TEST (Vst3Host, EditorsAreHeardByScreenReaders)
{
    const auto script = juce::SystemStats::getEnvironmentVariable ("TARNOVELLE_SCREEN_READER_CHECK", {});
    if (script.isEmpty() || juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "run by tests/app/plugin_screen_reader.sh, on a private display and accessibility bus";

    auto first = loadPlugin();
    auto second = loadPlugin();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> firstEditor (first->createEditorIfNeeded());
    std::unique_ptr<juce::AudioProcessorEditor> secondEditor (second->createEditorIfNeeded());
    ASSERT_NE (firstEditor, nullptr);
    ASSERT_NE (secondEditor, nullptr);
    for (auto* editor : { firstEditor.get(), secondEditor.get() })
    {
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

    EXPECT_EQ (runScreenReaderCheck (script, 2), 0) << "two panels";
    secondEditor.reset();
    firstEditor.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (runScreenReaderCheck (script, 0), 0) << "no panel left";
}

namespace
{
    // The plug-in plays a MIDI file (at 48 kHz, in 512-sample blocks, the chorus and the
    // LFO as they are) into a 32-bit float WAV file: the same phrase through the Linux and
    // the Windows plug-in can then be compared.
    int renderPhrase (const juce::File& midiFile, const juce::File& out)
    {
        juce::MidiFile file;
        juce::FileInputStream in (midiFile);
        if (! in.openedOk() || ! file.readFrom (in))
            return (std::cerr << "cannot read " << midiFile.getFullPathName() << "\n", 1);
        file.convertTimestampTicksToSeconds();
        juce::MidiMessageSequence events;
        for (int t = 0; t < file.getNumTracks(); ++t)
            events.addSequence (*file.getTrack (t), 0.0);
        events.updateMatchedPairs();

        auto plugin = loadPlugin();
        if (plugin == nullptr)
            return (std::cerr << "cannot load " << bundlePath() << "\n", 1);
        const double rate = 48000.0;
        const int block = 512;
        plugin->prepareToPlay (rate, block);
        // As long as the offline renderer's output: the last event, two seconds, one sample.
        const auto total = (juce::int64) std::llround (events.getEndTime() * rate) + (juce::int64) (2 * rate) + 1;

        out.deleteFile();
        std::unique_ptr<juce::OutputStream> stream (out.createOutputStream());
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (stream.get(), rate, 2, 32, {}, 0));
        if (writer == nullptr)
            return (std::cerr << "cannot write " << out.getFullPathName() << "\n", 1);
        stream.release();

        juce::AudioBuffer<float> buffer (2, block);
        int next = 0;
        for (juce::int64 start = 0; start < total; start += block)
        {
            const int length = (int) std::min<juce::int64> (block, total - start);
            juce::MidiBuffer midi;
            for (; next < events.getNumEvents(); ++next)
            {
                const auto& message = events.getEventPointer (next)->message;
                const auto at = (juce::int64) std::llround (message.getTimeStamp() * rate);
                if (at >= start + length)
                    break;
                if (! message.isMetaEvent())
                    midi.addEvent (message, (int) (at - start));
            }
            buffer.setSize (2, length, false, false, true);
            buffer.clear();
            plugin->processBlock (buffer, midi);
            writer->writeFromAudioSampleBuffer (buffer, 0, length);
        }
        plugin->releaseResources();
        return 0;
    }

    // A state block handed to the VST3 as a host hands over a preset (its component's
    // state), and the component's state it then gives back, written out: how the CLAP
    // host's test moves a state through the VST3 edition.
    int stateThrough (const juce::File& in, const juce::File& out)
    {
        juce::MemoryBlock state;
        if (! in.loadFileAsData (state))
            return (std::cerr << "cannot read " << in.getFullPathName() << "\n", 1);
        auto plugin = loadPlugin();
        if (plugin == nullptr)
            return (std::cerr << "cannot load " << bundlePath() << "\n", 1);
        struct Through final : juce::ExtensionsVisitor
        {
            explicit Through (const juce::MemoryBlock& s) : state (s) {}
            void visitVST3Client (const VST3Client& client) override
            {
                if (client.setPreset (tarnovelle::vst3preset::write (state)))
                    result = tarnovelle::vst3preset::componentState (client.getPreset());
            }
            const juce::MemoryBlock& state;
            juce::MemoryBlock result;
        } through (state);
        plugin->getExtensions (through);
        if (through.result.isEmpty() || ! out.replaceWithData (through.result.getData(), through.result.getSize()))
            return (std::cerr << "the VST3 gave no state back\n", 1);
        return 0;
    }
} // namespace

// With --soak MINUTES [BUNDLE], a soak run instead of the tests (scripts/soak); with
// --render-phrase MIDI OUT.wav, the phrase played through the plug-in; with --state-through
// IN OUT, the state block IN loaded into the VST3 and its state as it gives it back.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
#if JUCE_LINUX
    ignoreXErrorsLikeAHost();
#endif
    PrivateConfigFolder configFolder;
    juce::ScopedJuceInitialiser_GUI juce;
    if (argc >= 3 && juce::String (argv[1]) == "--soak")
        return runVst3Soak (argc >= 4 ? juce::String (argv[3]) : juce::String (TARNOVELLE_VST3_BUNDLE),
                            juce::String (argv[2]).getDoubleValue());
    if (argc == 4 && juce::String (argv[1]) == "--state-through")
        return stateThrough (juce::File (juce::String (argv[2])), juce::File (juce::String (argv[3])));
    if (argc == 4 && juce::String (argv[1]) == "--render-phrase")
        return renderPhrase (juce::File (juce::String (argv[2])), juce::File (juce::String (argv[3])));
    return RUN_ALL_TESTS();
}
