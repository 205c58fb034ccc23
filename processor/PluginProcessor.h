// The plug-in processor: what hosts and the standalone shell see, the parameter tree,
// the saved state, and the block callback that drives the engine.
#pragma once

#include "engine/SynthEngine.h"
#include "engine/Parameters.h"
#include "processor/SoundHistory.h"
#include "processor/StateBlock.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

class TarnovelleAudioProcessor : public juce::AudioProcessor
{
public:
    TarnovelleAudioProcessor();

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    using AudioProcessor::processBlock; // only float processing is offered
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // The parameter tree that a saved state block holds, as loading takes it, or an
    // invalid tree when the bytes are not a state block of this synth.
    static juce::ValueTree readStateBlock (const void* data, int sizeInBytes);

    // Makes a tree that readStateBlock gave the parameter tree's state, as loading does.
    void applyState (juce::ValueTree tree);

    // The type of the parameter tree and the root tag of its saved XML.
    static const juce::Identifier stateType;

    // How the synth is played (velocity, the pedal, voice mode, glide, the bend's range): no
    // host parameters, saved with the state when one differs from its default. Set on the
    // message thread; a block takes them at its start.
    tarnovelle::PlayingSettings getPlayingSettings() const;
    void setPlayingSettings (const tarnovelle::PlayingSettings&);
    // Tells a Playing page open on the settings that they changed (a state, an undo).
    juce::ChangeBroadcaster playingListeners;

    // A Scala tuning from its files' texts (a mapping may be empty: the default one), or
    // the design's equal temperament with both empty. A bad file changes nothing and says
    // why, naming its line. Kept in the state. On the message thread.
    bool setTuning (const tarnovelle::stateblock::TuningTexts&, juce::String& error);
    tarnovelle::stateblock::TuningTexts getTuningTexts() const { return tuningTexts; }

    // The 24 current values, read once each (done at the start of every block).
    tarnovelle::ParameterSnapshot readParameterSnapshot() const noexcept;

    // Engine state, for tests and tools that look inside; only the audio thread writes it
    // once the device runs.
    const tarnovelle::SynthEngine& getEngine() const noexcept { return engine; }

    juce::MidiKeyboardState keyboardState;
    juce::AudioProcessorValueTreeState parameters;

    // Undo and redo of the panel's changes and the name of the sound loaded, kept as long
    // as this instance, while panels open and close.
    tarnovelle::SoundHistory soundHistory { *this };

private:
    tarnovelle::SynthEngine engine;

    // Each parameter's value in the tree, in the table's order: found by ID once here, so
    // that a block reads the values without looking them up.
    std::array<std::atomic<float>*, tarnovelle::numParameters> rawValues {};

    // The playing settings, and the lock a block only tries: when the message thread holds
    // it, the block plays on with the settings it had.
    tarnovelle::PlayingSettings playingSettings;
    tarnovelle::Tuning tuning; // handed over with the playing settings, when it has changed
    int tuningVersion = 0, engineTuningVersion = 0;
    tarnovelle::stateblock::TuningTexts tuningTexts;
    mutable juce::SpinLock playingLock;

    // Program changes: the engine plays a library sound from the event's sample on; this
    // block and the next go on with it (programOverride) until the message thread has made
    // the parameters hold it, as one step to undo. Bank 1, the player's own sounds, is
    // loaded from their files there, and plays from the block after.
    struct ProgramLoader final : juce::AsyncUpdater
    {
        explicit ProgramLoader (TarnovelleAudioProcessor& p) : processor (p) {}
        void handleAsyncUpdate() override { processor.loadChosenProgram(); }
        TarnovelleAudioProcessor& processor;
    };
    void loadChosenProgram();
    std::atomic<int> programOverride { -1 };
    std::atomic<int> userProgramAsked { -1 };
    ProgramLoader programLoader { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnovelleAudioProcessor)
};
