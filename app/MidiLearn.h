// MIDI learn for the standalone app (and nothing else: a plug-in's host maps controllers):
// hardware controllers bound to the synth's parameters.
// It sits in front of the processor: a bound controller's value becomes a parameter change
// made the way host automation makes one, and reaches the sound at the next block. The
// MIDI itself still goes to the processor unchanged.
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/PanelMidiLearn.h"

#include <optional>
#include <vector>

namespace tarnovelle
{

    struct ControllerBinding
    {
        int controller = 0; // 0..127
        int channel = 0;    // 1..16, or 0 for any channel
        juce::String parameterID;

        bool operator== (const ControllerBinding& other) const
        {
            return controller == other.controller && channel == other.channel && parameterID == other.parameterID;
        }
    };

    // Controllers the synth acts on itself (1, the mod wheel) and the channel mode messages
    // 120..127 (all sound off, reset, all notes off, ...) cannot be learned. The sustain
    // pedal, 64, can: the synth does not act on it.
    bool isLearnableController (int controller);

    // A controller's 0..127 over a parameter's whole normalised range, as the parameter's
    // knob covers it (the same skew; a selector's items in order).
    float normalisedFromControllerValue (int value);

    // A binding's controller as menus and lists show it: "Controller 74, any channel".
    juce::String describeController (const ControllerBinding&);

    // The bindings, at most one per controller and channel and one per parameter.
    class ControllerBindings
    {
    public:
        const std::vector<ControllerBinding>& all() const { return bindings; }

        // Adds a binding, dropping any earlier one of the same controller and channel or of
        // the same parameter: the later wins. False, and nothing changed, for a controller
        // that cannot be learned or a channel out of range.
        bool bind (ControllerBinding binding);

        void forget (const juce::String& parameterID);
        void forgetAll() { bindings.clear(); }

        // The binding a controller message on `channel` (1..16) meets: one for that channel,
        // else one for any channel.
        const ControllerBinding* find (int channel, int controller) const;
        const ControllerBinding* findParameter (const juce::String& parameterID) const;

        // <MIDICONTROLLERS><BINDING controller="74" channel="0" parameter="cutoff"/>...
        std::unique_ptr<juce::XmlElement> toXml() const;

        // Reads what toXml wrote. Entries that are damaged, refused or name a parameter not
        // not of the synth's are left out; the others are kept.
        static ControllerBindings fromXml (const juce::XmlElement* xml);

    private:
        std::vector<ControllerBinding> bindings;
    };

    // The learn itself, fed by the app's MIDI inputs (on their thread) and driven from the
    // panel (on the message thread). Listeners hear of every change of the bindings or of
    // the learn's waiting, on the message thread.
    class MidiLearn final : public juce::MidiInputCallback, public PanelMidiLearn, private juce::AsyncUpdater
    {
    public:
        MidiLearn() = default;

        // The processor whose parameters the controllers move; null while it is replaced.
        void setProcessor (juce::AudioProcessor* processor);

        // The next learnable controller message binds its controller to the parameter.
        void startLearning (const juce::String& parameterID) override;
        void cancelLearning() override;
        juce::String getLearningParameter() const override;
        juce::String describeBinding (const juce::String& parameterID) const override;

        ControllerBindings getBindings() const;
        void setBindings (ControllerBindings newBindings);
        void forget (const juce::String& parameterID) override;
        void forgetAll();

        void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

        // Gives the controllers' moves so far to the processor's undo history (on the
        // message thread; done soon after each move by itself).
        void passMovesToHistory();

    private:
        struct Move
        {
            juce::AudioProcessor* processor;
            int parameter;
            float before, after;
        };

        void handleAsyncUpdate() override { passMovesToHistory(); }

        juce::RangedAudioParameter* findParameter (const juce::String& parameterID) const;

        mutable juce::CriticalSection lock; // between the MIDI thread and the message thread
        juce::AudioProcessor* processor = nullptr;
        ControllerBindings bindings;
        juce::String learningParameter;
        std::vector<Move> moves; // made on the MIDI thread, not yet in the history
    };

} // namespace tarnovelle
