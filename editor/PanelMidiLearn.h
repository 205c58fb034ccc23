// What the panel needs of MIDI learn: the standalone app provides it (app/MidiLearn.h),
// the plug-ins have none, since their hosts map controllers. Listeners hear of every change
// of the bindings or of the waiting, on the message thread.
#pragma once

#include <juce_events/juce_events.h>

namespace tarnovelle
{

    class PanelMidiLearn : public juce::ChangeBroadcaster
    {
    public:
        ~PanelMidiLearn() override = default;

        // The next learnable controller message binds its controller to the parameter.
        virtual void startLearning (const juce::String& parameterID) = 0;
        virtual void cancelLearning() = 0;
        // The parameter that waits for a controller, or empty.
        virtual juce::String getLearningParameter() const = 0;

        // The parameter's controller as menus show it ("Controller 74, any channel"), or
        // empty when it has none.
        virtual juce::String describeBinding (const juce::String& parameterID) const = 0;
        virtual void forget (const juce::String& parameterID) = 0;
    };

} // namespace tarnovelle
