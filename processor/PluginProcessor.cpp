// The processor's host contract, state hooks and block callback.
#include "processor/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "editor/UserPresets.h"
#include "processor/ScalaFiles.h"
#include "processor/SoundSetting.h"
#include "processor/StateBlock.h"
#include "sounds/FactoryLibrary.h"

const juce::Identifier TarnovelleAudioProcessor::stateType (tarnovelle::stateblock::treeType);

TarnovelleAudioProcessor::TarnovelleAudioProcessor()
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, stateType, createParameterLayout())
{
    for (std::size_t i = 0; i < tarnovelle::numParameters; ++i)
        rawValues[i] = parameters.getRawParameterValue (tarnovelle::parameterTable[i].id);
    soundHistory.setPlaying = [this] (const tarnovelle::PlayingSettings& s) { setPlayingSettings (s); };
    engine.programs = &tarnovelle::librarySnapshots();
}

void TarnovelleAudioProcessor::loadChosenProgram()
{
    if (int program = programOverride.load(); program >= 0)
    {
        const auto& sound = tarnovelle::factoryLibrary()[(size_t) program];
        soundHistory.loadSound (sound.name, program,
                                [this, &sound]
                                {
                                    tarnovelle::applySound (parameters, sound);
                                    return true;
                                });
        programOverride.compare_exchange_strong (program, -1);
    }
    if (const int program = userProgramAsked.exchange (-1); program >= 0)
    {
        const auto sounds = tarnovelle::userpresets::list (tarnovelle::userpresets::folder());
        if (program < sounds.size())
        {
            const auto& file = sounds.getReference (program);
            juce::String message;
            soundHistory.loadSound (file.getFileNameWithoutExtension(),
                                    (int) tarnovelle::factoryLibrary().size() + program,
                                    [&] { return tarnovelle::userpresets::load (*this, file, message); });
        }
    }
}

const juce::String TarnovelleAudioProcessor::getName() const { return "Tarnovelle MK"; }

void TarnovelleAudioProcessor::prepareToPlay (double sampleRate, int) { engine.prepare (sampleRate); }

void TarnovelleAudioProcessor::releaseResources() {}

double TarnovelleAudioProcessor::getTailLengthSeconds() const { return tarnovelle::SynthEngine::tailSeconds; }
bool TarnovelleAudioProcessor::acceptsMidi() const { return true; }
bool TarnovelleAudioProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* TarnovelleAudioProcessor::createEditor()
{
    return new TarnovelleAudioProcessorEditor (*this);
}

bool TarnovelleAudioProcessor::hasEditor() const { return true; }

// One unnamed program; factory sounds live in the editor's preset buttons.
int TarnovelleAudioProcessor::getNumPrograms() { return 1; }
int TarnovelleAudioProcessor::getCurrentProgram() { return 0; }
void TarnovelleAudioProcessor::setCurrentProgram (int) {}
const juce::String TarnovelleAudioProcessor::getProgramName (int) { return {}; }
void TarnovelleAudioProcessor::changeProgramName (int, const juce::String&) {}

bool TarnovelleAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    return output == juce::AudioChannelSet::stereo() || output == juce::AudioChannelSet::mono();
}

//==============================================================================
void TarnovelleAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (const auto xml = parameters.copyState().createXml())
    {
        tarnovelle::stateblock::writePlaying (*xml, getPlayingSettings(), tuningTexts);
        destData = tarnovelle::stateblock::write (*xml);
    }
}

juce::ValueTree TarnovelleAudioProcessor::readStateBlock (const void* data, int sizeInBytes)
{
    const auto xml = tarnovelle::stateblock::read (data, sizeInBytes);
    return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
}

void TarnovelleAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = tarnovelle::stateblock::read (data, sizeInBytes);
    if (xml == nullptr)
        return;
    setPlayingSettings (tarnovelle::stateblock::playingAfterLoading (*xml, getPlayingSettings()));
    if (const auto texts = tarnovelle::stateblock::tuningAfterLoading (*xml, tuningTexts); ! (texts == tuningTexts))
    {
        juce::String error; // a state's tuning that does not read keeps the one there is
        setTuning (texts, error);
    }
    applyState (juce::ValueTree::fromXml (*xml));
}

bool TarnovelleAudioProcessor::setTuning (const tarnovelle::stateblock::TuningTexts& texts, juce::String& error)
{
    const auto read = tarnovelle::scala::tuningOf (texts.scale, texts.mapping);
    if (! read.tuning)
    {
        error = read.message();
        return false;
    }
    const auto& made = *read.tuning;
    {
        const juce::SpinLock::ScopedLockType lock (playingLock);
        tuning = made;
        ++tuningVersion;
    }
    tuningTexts = texts.scale.isNotEmpty() ? texts : tarnovelle::stateblock::TuningTexts {};
    playingListeners.sendChangeMessage();
    return true;
}

tarnovelle::PlayingSettings TarnovelleAudioProcessor::getPlayingSettings() const
{
    const juce::SpinLock::ScopedLockType lock (playingLock);
    return playingSettings;
}

void TarnovelleAudioProcessor::setPlayingSettings (const tarnovelle::PlayingSettings& settings)
{
    {
        const juce::SpinLock::ScopedLockType lock (playingLock);
        playingSettings = settings;
    }
    playingListeners.sendChangeMessage();
}

void TarnovelleAudioProcessor::applyState (juce::ValueTree tree)
{
    static const juce::Identifier idKey ("id");
    static const juce::Identifier valueKey ("value");

    // A parameter that the state does not name keeps its current value. The tree would
    // otherwise append an empty child for it and fall back to the default, so the child
    // is appended here, in ID order, carrying the current value.
    for (const auto* id : tarnovelle::stateblock::idsInByteOrder())
    {
        if (! tree.getChildWithProperty (idKey, juce::String (id)).isValid())
        {
            juce::ValueTree child ("PARAM");
            child.setProperty (idKey, juce::String (id), nullptr);
            child.setProperty (valueKey, (double) parameters.getRawParameterValue (id)->load(), nullptr);
            tree.appendChild (child, nullptr);
        }
    }

    parameters.replaceState (tree);
}

//==============================================================================
tarnovelle::ParameterSnapshot TarnovelleAudioProcessor::readParameterSnapshot() const noexcept
{
    tarnovelle::ParameterSnapshot snapshot {};

    for (std::size_t i = 0; i < tarnovelle::numParameters; ++i)
        snapshot.*tarnovelle::parameterTable[i].field = rawValues[i]->load();

    return snapshot;
}

void TarnovelleAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    // Flush denormals for the whole callback; the guard restores the caller's mode.
    juce::ScopedNoDenormals noDenormals;

    buffer.clear();

    if (engine.sampleRate <= 0.0)
        return;

    // From here on, on-screen keys are ordinary MIDI events of this block.
    keyboardState.processNextMidiBuffer (midiMessages, 0, buffer.getNumSamples(), true);

    if (const juce::SpinLock::ScopedTryLockType lock (playingLock); lock.isLocked())
    {
        engine.playing = playingSettings;
        if (engineTuningVersion != tuningVersion)
        {
            engine.tuning = tuning;
            engineTuningVersion = tuningVersion;
        }
    }

    // The host's tempo, for the settings in time with it.
    engine.hostTempo = 0.0;
    if (engine.playing.lfoSync > 0 || engine.playing.delaySync > 0)
        if (auto* head = getPlayHead())
            if (const auto position = head->getPosition())
                if (const auto bpm = position->getBpm())
                    engine.hostTempo = *bpm;

    auto snapshot = readParameterSnapshot();
    if (const int program = programOverride.load(); program >= 0)
        snapshot = tarnovelle::librarySnapshots()[(size_t) program];

    engine.renderBlock (buffer, midiMessages, snapshot);

    if (engine.programChosen >= 0)
        programOverride.store (engine.programChosen);
    if (engine.userProgram >= 0)
        userProgramAsked.store (engine.userProgram);
    if (engine.programChosen >= 0 || engine.userProgram >= 0)
        programLoader.triggerAsyncUpdate();
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new TarnovelleAudioProcessor(); }
