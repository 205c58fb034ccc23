// The sound's history as the panel made it: undo and redo of every change of the sound
// made there, and the name of the sound last loaded, with whether it has changed since.
// One per processor (so that closing and opening the panel keeps it), never saved.
//
// What becomes a step:
// - a gesture on one parameter (a knob's whole drag, a typed value, a selector's choice,
//   a double-click to the default), heard from the parameter's begin and end of gesture;
// - a sound or state loaded (a menu's sound, a preset button, a user's sound, a state file),
//   the 24 values and the sound's name together;
// - the moves of a learned MIDI controller on one parameter, one step until it rests a second;
// - a change of a playing setting (the Playing page), named after the setting.
// What does not: a host's automation and any other change without a gesture.
//
// An undo sets back only the parameters a step changed, and only those that still hold what
// the step left: a parameter the host has moved since stays where the host put it, so that
// an undo never fights automation. Redo is the same the other way round.
//
// Everything here runs on the message thread; gestures begun on another thread are not heard.
#pragma once

#include "engine/Parameters.h"
#include "engine/PlayingSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <deque>
#include <functional>

namespace tarnovelle
{

    class SoundHistory final : private juce::AudioProcessorParameter::Listener
    {
    public:
        // The 24 parameters' values as they hold them, normalised, in host order.
        using Values = std::array<float, numParameters>;

        // The sound last loaded: its name ("" for none yet), its place in the menus' order
        // of sounds (-1 when it has none: a panel button, a state file) and its values then.
        struct LoadedSound
        {
            juce::String name;
            int place = -1;
            Values values {};
        };

        struct Change
        {
            int parameter = 0; // index in host order
            float before = 0.0f, after = 0.0f;
        };

        struct Step
        {
            juce::String name;  // a loaded sound's name, or "" for a change of one parameter
            int parameter = -1; // that parameter, for a step of one parameter
            std::vector<Change> changes;
            LoadedSound soundBefore, soundAfter; // for a loaded sound
            bool fromController = false;         // a learned controller's moves, which join while it turns
            double lastMoveMs = 0.0;
            juce::String playingName; // a playing setting's change: its name, and the settings around it
            PlayingSettings playingBefore, playingAfter;
        };

        // How many steps are kept; the oldest go first.
        static constexpr size_t maximumSteps = 200;

        // A learned controller's moves of one parameter join one step while no more than this
        // passes between them.
        static constexpr double controllerRestMs = 1000.0;

        explicit SoundHistory (juce::AudioProcessor&);
        ~SoundHistory() override;

        // Runs `load`, which changes any number of parameters, as one step named after the
        // sound; when it succeeds the sound becomes the one loaded. A load that fails (false)
        // leaves no step and no new name.
        bool loadSound (const juce::String& name, int place, const std::function<bool()>& load);

        // The sound as it is now becomes the one loaded, under that name (as when it was just
        // saved), with no step of its own.
        void nameSound (const juce::String& name, int place);

        // The sound loaded as a settings file remembered it (the app across a restart), with
        // no step: its changed mark then follows from the values it was loaded with.
        void restoreLoaded (const LoadedSound& sound) { loaded = sound; }

        // A learned controller moved a parameter (normalised, before and after).
        void controllerMoved (int parameter, float before, float after);

        // A playing setting changed (by the Playing page), as one step named after it; its
        // undo and redo set the settings through `setPlaying`, which the processor gives.
        void playingChanged (const juce::String& name, const PlayingSettings& before, const PlayingSettings& after);
        std::function<void (const PlayingSettings&)> setPlaying;

        bool canUndo() const { return ! undoSteps.empty(); }
        bool canRedo() const { return ! redoSteps.empty(); }
        const Step* nextUndo() const { return canUndo() ? &undoSteps.back() : nullptr; }
        const Step* nextRedo() const { return canRedo() ? &redoSteps.back() : nullptr; }
        bool undo();
        bool redo();

        const LoadedSound& loadedSound() const { return loaded; }

        // True when a sound was loaded and a value differs from what it loaded.
        bool isChanged() const;

        // The sound as a title shows it: "Acid Squelch", "Acid Squelch *" once changed,
        // "" before any sound was loaded.
        juce::String soundTitle() const;

        Values currentValues() const;

    private:
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

        void push (Step step);
        void apply (const Step& step, bool forwards);
        bool moveStep (std::deque<Step>& from, std::deque<Step>& to, bool forwards);

        juce::Array<juce::AudioProcessorParameter*> parameters;
        std::deque<Step> undoSteps, redoSteps;
        LoadedSound loaded;
        std::array<float, numParameters> gestureStart {};
        std::array<bool, numParameters> inGesture {};
        bool busy = false; // a load or an undo is changing parameters: their gestures are its own
    };

} // namespace tarnovelle
