// The keyboard's way through the panel and the focus: Tab and the arrows, the menu keys,
// undo and redo, the focus ring, and the keys that reach the window.
#include "editor/PluginEditor.h"

#include "editor/PanelLayout.h"

using namespace tarnovelle;

std::unique_ptr<juce::AccessibilityHandler> TarnovelleAudioProcessorEditor::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (
        *this, juce::AccessibilityRole::group,
        juce::AccessibilityActions {}.addAction (juce::AccessibilityActionType::showMenu,
                                                 [this] { showMenuFor (nullptr); }));
}

void TarnovelleAudioProcessorEditor::showFocusRing (bool shown)
{
    if (focusRingShown == shown)
        return;
    focusRingShown = shown;
    repaint();
}

void TarnovelleAudioProcessorEditor::globalFocusChanged (juce::Component*)
{
    if (focusRingShown)
        repaint();
}

// The focused control's area in the panel: a knob with its caption, any other control alone.
juce::Rectangle<int> TarnovelleAudioProcessorEditor::focusedControlArea() const
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused == nullptr || ! isParentOf (focused))
        return {};
    for (const auto& knob : knobs)
        if (&knob->slider == focused || knob->slider.isParentOf (focused))
            return controlArea (knob->parameterID);
    return getLocalArea (focused, focused->getLocalBounds());
}

bool TarnovelleAudioProcessorEditor::isMenuKeyDown() const
{
#if JUCE_LINUX || JUCE_BSD
    // The menu key reaches JUCE's X11 windows only as a key going down (XK_Menu, 0xff67).
    return juce::KeyPress::isKeyCurrentlyDown (0x67 | 0x10000000);
#else
    return false;
#endif
}

bool TarnovelleAudioProcessorEditor::takeNavigationKey (const juce::KeyPress& key)
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (key.isKeyCode (juce::KeyPress::tabKey))
    {
        showFocusRing (true);
        auto* window = getTopLevelComponent();
        if (focused != nullptr && focused != window)
            return false; // JUCE moves the focus on from there
        // No control has the keyboard yet (the window has just opened): Tab starts at the
        // window's first control, Shift+Tab at its last.
        if (auto traverser = window->createKeyboardFocusTraverser())
        {
            const auto all = traverser->getAllComponents (window);
            if (! all.empty())
                (key.getModifiers().isShiftDown() ? all.back() : all.front())->grabKeyboardFocus();
        }
        return true;
    }
    if (key == juce::KeyPress (juce::KeyPress::F10Key, juce::ModifierKeys::shiftModifier, 0))
    {
        showMenuFor (focused);
        return true;
    }
    // Space presses any button of the window (the app's Options among them).
    if (key == juce::KeyPress::spaceKey && focused != nullptr && getTopLevelComponent()->isParentOf (focused))
    {
        if (auto* button = dynamic_cast<juce::Button*> (focused))
        {
            button->triggerClick();
            return true;
        }
        if (auto* box = dynamic_cast<juce::ComboBox*> (focused))
        {
            box->showPopup();
            return true;
        }
    }
    return false;
}

bool TarnovelleAudioProcessorEditor::keyStateChanged (bool isKeyDown)
{
    if (isKeyDown && isMenuKeyDown())
    {
        showMenuFor (juce::Component::getCurrentlyFocusedComponent());
        return true;
    }
    return false;
}

void TarnovelleAudioProcessorEditor::learnChanged()
{
    const auto waiting = midiLearn != nullptr && midiLearn->getLearningParameter().isNotEmpty();
    setWantsKeyboardFocus (waiting);
    if (waiting && isShowing())
        grabKeyboardFocus();
    repaint();
}

bool TarnovelleAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey && midiLearn != nullptr && midiLearn->getLearningParameter().isNotEmpty())
    {
        midiLearn->cancelLearning();
        return true;
    }
    return takeNavigationKey (key) || takeUndoKey (key);
}

// Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo (Cmd on a Mac).
bool TarnovelleAudioProcessorEditor::takeUndoKey (const juce::KeyPress& key)
{
    const auto command = juce::ModifierKeys::commandModifier;
    const auto code = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode());
    const auto mods = key.getModifiers().getRawFlags()
                      & (command | juce::ModifierKeys::shiftModifier | juce::ModifierKeys::altModifier);
    auto& history = processorRef.soundHistory;
    if (code == 'Z' && mods == command)
        history.undo();
    else if ((code == 'Z' && mods == (command | juce::ModifierKeys::shiftModifier)) || (code == 'Y' && mods == command))
        history.redo();
    else
        return false;
    return true; // taken, whether or not there was a step to undo or redo
}

// Keys that reach the window but no control of the panel (nothing has the keyboard yet, or
// the window itself has it) come here, so that undo works after a click anywhere.
bool TarnovelleAudioProcessorEditor::WindowKeys::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    return editor.takeNavigationKey (key) || editor.takeUndoKey (key);
}

bool TarnovelleAudioProcessorEditor::WindowKeys::keyStateChanged (bool isKeyDown, juce::Component*)
{
    return editor.keyStateChanged (isKeyDown);
}

void TarnovelleAudioProcessorEditor::parentHierarchyChanged()
{
    auto* top = getTopLevelComponent();
    if (top == keyWindow.getComponent())
        return;
    if (auto* previous = keyWindow.getComponent())
        previous->removeKeyListener (&windowKeys);
    keyWindow = top != this ? top : nullptr;
    if (auto* window = keyWindow.getComponent())
        window->addKeyListener (&windowKeys);
}
