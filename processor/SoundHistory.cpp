// Undo, redo and the loaded sound's name.
#include "processor/SoundHistory.h"

#include <cstring>

namespace tarnovelle
{
    namespace
    {
        // Compares bit patterns, with no tolerance: the smallest difference counts as a change, a
        // NaN equals itself, and 0.0 differs from -0.0.
        bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; }

        // With no message manager in being the answer is false, and asking does not create one.
        bool onMessageThread()
        {
            auto* manager = juce::MessageManager::getInstanceWithoutCreating();
            return manager != nullptr && manager->isThisTheMessageThread();
        }
    } // namespace

    // The parameter list is copied here, so the processor must have all its parameters by now.
    // They are there because its history member is declared after its parameter tree.
    SoundHistory::SoundHistory (juce::AudioProcessor& processor) : parameters (processor.getParameters())
    {
        jassert (parameters.size() == (int) numParameters);
        for (auto* parameter : parameters)
            parameter->addListener (this);
    }

    SoundHistory::~SoundHistory()
    {
        // The parameters hold plain pointers to this listener and outlive it, so each must let go
        // of it here.
        for (auto* parameter : parameters)
            parameter->removeListener (this);
    }

    SoundHistory::Values SoundHistory::currentValues() const
    {
        Values values {};
        for (size_t i = 0; i < values.size() && (int) i < parameters.size(); ++i)
            values[i] = parameters[(int) i]->getValue();
        return values;
    }

    // The start of a gesture stores the value and the end turns the pair into a step. The thread
    // test comes first, so that a gesture on another thread touches none of the unlocked fields.
    void SoundHistory::parameterGestureChanged (int index, bool starting)
    {
        if (! onMessageThread() || busy || index < 0 || index >= (int) numParameters)
            return;

        const auto i = (size_t) index;
        if (starting)
        {
            gestureStart[i] = parameters[index]->getValue();
            inGesture[i] = true;
            return;
        }
        // An end whose start was not heard, for example one that fell while busy was set, has no
        // value to go back to.
        if (! inGesture[i])
            return;
        inGesture[i] = false;

        // A knob dragged away and back to the same value makes no step, and so leaves the redo
        // steps alone.
        const auto after = parameters[index]->getValue();
        if (sameBits (after, gestureStart[i]))
            return;

        Step step;
        step.parameter = index;
        step.changes.push_back ({ index, gestureStart[i], after });
        push (std::move (step));
    }

    bool SoundHistory::loadSound (const juce::String& name, int place, const std::function<bool()>& load)
    {
        const auto before = currentValues();
        // Gestures that the load makes would otherwise push steps of their own besides the one
        // built below.
        busy = true;
        const auto loadedIt = load();
        busy = false;
        if (! loadedIt)
            return false;

        // This step is pushed even when no value differs, because undoing it must still bring back
        // the earlier name. The old sound is copied before loaded is overwritten.
        Step step;
        step.name = name;
        step.soundBefore = loaded;
        step.soundAfter = { name, place, currentValues() };
        for (size_t i = 0; i < numParameters; ++i)
            if (! sameBits (before[i], step.soundAfter.values[i]))
                step.changes.push_back ({ (int) i, before[i], step.soundAfter.values[i] });

        loaded = step.soundAfter;
        push (std::move (step));
        return true;
    }

    void SoundHistory::nameSound (const juce::String& name, int place) { loaded = { name, place, currentValues() }; }

    void SoundHistory::controllerMoved (int index, float before, float after)
    {
        if (index < 0 || index >= (int) numParameters || sameBits (before, after))
            return;

        const auto now = juce::Time::getMillisecondCounterHiRes();
        // A move joins the last step only while nothing can be redone; otherwise it must go
        // through push, which clears the redo steps. Moves 0.2 to 0.3 and, 400 ms later, 0.3 to
        // 0.5 become one step from 0.2 to 0.5.
        if (! undoSteps.empty() && redoSteps.empty())
        {
            auto& last = undoSteps.back();
            if (last.fromController && last.parameter == index && now - last.lastMoveMs <= controllerRestMs)
            {
                // A controller's step has exactly one change. Its before value stays, and the
                // renewed time lets a long turn remain one step.
                last.changes.front().after = after;
                last.lastMoveMs = now;
                return;
            }
        }

        Step step;
        step.parameter = index;
        step.changes.push_back ({ index, before, after });
        step.fromController = true;
        step.lastMoveMs = now;
        push (std::move (step));
    }

    void SoundHistory::playingChanged (const juce::String& name, const PlayingSettings& before,
                                       const PlayingSettings& after)
    {
        if (before == after)
            return;
        Step step;
        step.playingName = name;
        step.playingBefore = before;
        step.playingAfter = after;
        push (std::move (step));
    }

    void SoundHistory::push (Step step)
    {
        // A new change starts a new future, so the undone steps no longer fit the values they were
        // recorded against.
        redoSteps.clear();
        undoSteps.push_back (std::move (step));
        while (undoSteps.size() > maximumSteps)
            undoSteps.pop_front();
    }

    // Sets the step's parameters that still hold what the step (or its undo) left.
    void SoundHistory::apply (const Step& step, bool forwards)
    {
        busy = true;
        const auto count = step.changes.size();
        for (size_t n = 0; n < count; ++n)
        {
            const auto& change = step.changes[forwards ? n : count - 1 - n];
            auto* parameter = parameters[change.parameter];
            const auto from = forwards ? change.before : change.after;
            const auto to = forwards ? change.after : change.before;
            if (! sameBits (parameter->getValue(), from))
                continue;
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (to);
            parameter->endChangeGesture();
        }
        busy = false;
        if (step.name.isNotEmpty())
            loaded = forwards ? step.soundAfter : step.soundBefore;
        if (step.playingName.isNotEmpty() && setPlaying != nullptr)
            setPlaying (forwards ? step.playingAfter : step.playingBefore);
    }

    bool SoundHistory::undo() { return moveStep (undoSteps, redoSteps, false); }

    bool SoundHistory::redo() { return moveStep (redoSteps, undoSteps, true); }

    // Takes back (or makes again) the last step of `from` and keeps it on `to`.
    bool SoundHistory::moveStep (std::deque<Step>& from, std::deque<Step>& to, bool forwards)
    {
        if (from.empty())
            return false;
        // The step is moved out before the pop destroys its slot. It goes straight to the other
        // deque, since push would clear the redo steps; the total stays the same, so the limit
        // still holds.
        auto step = std::move (from.back());
        from.pop_back();
        apply (step, forwards);
        step.fromController = false; // a controller's step, once undone, takes no more moves
        to.push_back (std::move (step));
        return true;
    }

    // Compares values instead of keeping a flag, so a knob turned back to its loaded value makes
    // the sound unchanged again.
    bool SoundHistory::isChanged() const
    {
        if (loaded.name.isEmpty())
            return false;
        const auto now = currentValues();
        for (size_t i = 0; i < numParameters; ++i)
            if (! sameBits (now[i], loaded.values[i]))
                return true;
        return false;
    }

    juce::String SoundHistory::soundTitle() const
    {
        if (loaded.name.isEmpty())
            return {};
        return isChanged() ? loaded.name + " *" : loaded.name;
    }

} // namespace tarnovelle
