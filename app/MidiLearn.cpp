// MIDI learn: the bindings, their file form, and the learn fed from the MIDI inputs.
#include "app/MidiLearn.h"

#include "processor/PluginProcessor.h"

#include "engine/Parameters.h"

#include <algorithm>

namespace tarnovelle
{

    // Turns controller messages into parameter changes through a table of bindings, which can also
    // be written to XML and read back. A message first completes a waiting learn, if it can, and
    // is then looked up in the table to move a parameter. One lock guards the processor, the
    // bindings, the waiting parameter and the recorded moves, because the MIDI and message threads
    // share them. Moves are queued under that lock and handed to the undo history later, on the
    // message thread.
    bool isLearnableController (int controller) { return controller >= 0 && controller < 120 && controller != 1; }

    // Clamping keeps the result within 0 to 1. The ends are exact, but 64 gives about 0.504, so no
    // controller value lands on precisely 0.5.
    float normalisedFromControllerValue (int value) { return (float) juce::jlimit (0, 127, value) / 127.0f; }

    juce::String describeController (const ControllerBinding& b)
    {
        return "Controller " + juce::String (b.controller) + ", "
               + (b.channel == 0 ? juce::String ("any channel") : "channel " + juce::String (b.channel));
    }

    //==============================================================================
    bool ControllerBindings::bind (ControllerBinding binding)
    {
        // Checked before anything is erased, so a refused binding leaves the existing ones in
        // place.
        if (! isLearnableController (binding.controller) || binding.channel < 0 || binding.channel > 16
            || binding.parameterID.isEmpty())
            return false;

        // One call can drop two bindings: with 74 bound to A and 71 to B, both on any channel,
        // binding 74 to B on any channel removes both and leaves one. Channels are compared
        // exactly, so 74 on any channel and 74 on channel 3 can coexist.
        bindings.erase (std::remove_if (bindings.begin(), bindings.end(),
                                        [&binding] (const ControllerBinding& b)
                                        {
                                            return (b.controller == binding.controller && b.channel == binding.channel)
                                                   || b.parameterID == binding.parameterID;
                                        }),
                        bindings.end());
        bindings.push_back (std::move (binding));
        return true;
    }

    void ControllerBindings::forget (const juce::String& parameterID)
    {
        bindings.erase (std::remove_if (bindings.begin(), bindings.end(),
                                        [&parameterID] (const ControllerBinding& b)
                                        { return b.parameterID == parameterID; }),
                        bindings.end());
    }

    const ControllerBinding* ControllerBindings::find (int channel, int controller) const
    {
        // The any-channel match is only remembered, since an exact one may come later in the list.
        // The returned pointer points into the vector and is good only until the bindings change.
        const ControllerBinding* anyChannel = nullptr;
        for (const auto& b : bindings)
            if (b.controller == controller)
            {
                if (b.channel == channel)
                    return &b;
                if (b.channel == 0)
                    anyChannel = &b;
            }
        return anyChannel;
    }

    const ControllerBinding* ControllerBindings::findParameter (const juce::String& parameterID) const
    {
        for (const auto& b : bindings)
            if (b.parameterID == parameterID)
                return &b;
        return nullptr;
    }

    namespace
    {
        const juce::Identifier listTag { "MIDICONTROLLERS" };
        const juce::Identifier bindingTag { "BINDING" };

        // A small whole number written in digits only; anything else is no number.
        std::optional<int> readNumber (const juce::XmlElement& e, const char* name)
        {
            const auto text = e.getStringAttribute (name);
            // A missing attribute reads as empty and is rejected, as is "-1". Three digits cannot
            // overflow an int; "999" passes here and is left to bind to refuse.
            if (text.isEmpty() || text.length() > 3 || ! text.containsOnly ("0123456789"))
                return std::nullopt;
            return text.getIntValue();
        }
    } // namespace

    std::unique_ptr<juce::XmlElement> ControllerBindings::toXml() const
    {
        auto xml = std::make_unique<juce::XmlElement> (listTag);
        for (const auto& b : bindings)
        {
            auto* e = xml->createNewChildElement (bindingTag);
            e->setAttribute ("controller", b.controller);
            e->setAttribute ("channel", b.channel);
            e->setAttribute ("parameter", b.parameterID);
        }
        return xml;
    }

    ControllerBindings ControllerBindings::fromXml (const juce::XmlElement* xml)
    {
        ControllerBindings result;
        // Null gives an empty set of bindings, not an error.
        if (xml == nullptr || ! xml->hasTagName (listTag))
            return result;

        for (auto* e : xml->getChildWithTagNameIterator (bindingTag))
        {
            const auto controller = readNumber (*e, "controller");
            const auto channel = readNumber (*e, "channel");
            const auto parameterID = e->getStringAttribute ("parameter");
            // Going through bind applies the same range checks as learning, and of two conflicting
            // entries the later one is kept.
            if (controller && channel && findParameterInfo (parameterID.toRawUTF8()) != nullptr)
                result.bind ({ *controller, *channel, parameterID });
        }
        return result;
    }

    //==============================================================================
    void MidiLearn::setProcessor (juce::AudioProcessor* newProcessor)
    {
        // The MIDI callback holds this lock for the whole parameter change, so once this returns
        // no callback is still using the previous processor.
        const juce::ScopedLock sl (lock);
        processor = newProcessor;
    }

    void MidiLearn::startLearning (const juce::String& parameterID)
    {
        {
            const juce::ScopedLock sl (lock);
            learningParameter = parameterID;
        }
        sendChangeMessage();
    }

    // An empty ID is the state of not waiting for a controller.
    void MidiLearn::cancelLearning() { startLearning ({}); }

    juce::String MidiLearn::getLearningParameter() const
    {
        const juce::ScopedLock sl (lock);
        return learningParameter;
    }

    juce::String MidiLearn::describeBinding (const juce::String& parameterID) const
    {
        const juce::ScopedLock sl (lock);
        const auto* binding = bindings.findParameter (parameterID);
        return binding != nullptr ? describeController (*binding) : juce::String();
    }

    ControllerBindings MidiLearn::getBindings() const
    {
        const juce::ScopedLock sl (lock);
        // A copy, so the caller can walk the bindings without holding the lock.
        return bindings;
    }

    void MidiLearn::setBindings (ControllerBindings newBindings)
    {
        {
            const juce::ScopedLock sl (lock);
            bindings = std::move (newBindings);
        }
        sendChangeMessage();
    }

    void MidiLearn::forget (const juce::String& parameterID)
    {
        {
            const juce::ScopedLock sl (lock);
            bindings.forget (parameterID);
        }
        sendChangeMessage();
    }

    void MidiLearn::forgetAll()
    {
        {
            const juce::ScopedLock sl (lock);
            bindings.forgetAll();
        }
        sendChangeMessage();
    }

    // The caller must hold the lock, as this reads the processor. Parameters that are not ranged
    // are skipped, and null means no processor or no such ID.
    juce::RangedAudioParameter* MidiLearn::findParameter (const juce::String& parameterID) const
    {
        if (processor != nullptr)
            for (auto* p : processor->getParameters())
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                    if (ranged->getParameterID() == parameterID)
                        return ranged;
        return nullptr;
    }

    void MidiLearn::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
    {
        if (! message.isController())
            return;

        const auto controller = message.getControllerNumber();
        bool changed = false;
        {
            const juce::ScopedLock sl (lock);
            // All three conditions must hold, otherwise the learn keeps waiting: moving controller
            // 1 is refused by bind and does not use it up. Channel 0 makes the new binding answer
            // on any channel.
            if (learningParameter.isNotEmpty() && findParameter (learningParameter) != nullptr
                && bindings.bind ({ controller, 0, learningParameter }))
            {
                learningParameter = {};
                changed = true;
            }

            // Not an alternative to the learn above: the message that creates a binding normally
            // moves its parameter too. An existing binding for the message's exact channel still
            // takes precedence.
            if (const auto* binding = bindings.find (message.getChannel(), controller))
                if (auto* parameter = findParameter (binding->parameterID))
                {
                    const auto before = parameter->getValue();
                    parameter->setValueNotifyingHost (normalisedFromControllerValue (message.getControllerValue()));
                    // The value is read back because a stepped parameter may settle elsewhere than
                    // the value it was given.
                    moves.push_back ({ processor, parameter->getParameterIndex(), before, parameter->getValue() });
                    // Several triggers may merge into one update, which is why moves are collected
                    // in a list.
                    triggerAsyncUpdate();
                }
        }
        // Sent after the lock is released, as in the other methods that change the bindings.
        if (changed)
            sendChangeMessage();
    }

    // A learned controller's moves are the musician's own changes of the sound, as the
    // panel's are: they become steps to undo.
    void MidiLearn::passMovesToHistory()
    {
        std::vector<Move> made;
        juce::AudioProcessor* current = nullptr;
        {
            const juce::ScopedLock sl (lock);
            // Swapping empties the shared list at once, so the MIDI thread is not held up while
            // the history is being updated.
            made.swap (moves);
            current = processor;
        }
        auto* synth = dynamic_cast<TarnovelleAudioProcessor*> (current);
        // Moves already taken from the list are dropped when there is no synth to receive them.
        if (synth == nullptr)
            return;
        for (const auto& move : made)
            if (move.processor == current)
                synth->soundHistory.controllerMoved (move.parameter, move.before, move.after);
    }

} // namespace tarnovelle
