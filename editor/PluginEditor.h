// The synthesizer's panel: 22 knobs, two waveform selectors, four preset buttons and a
// 61-key on-screen keyboard, laid out at 1180 x 740 and scaled as one by the zoom.
#pragma once

#include "accessibility/AtspiBridge.h"
#include "editor/PanelLayout.h"
#include "editor/PanelKeyboard.h"
#include "editor/PanelMidiLearn.h"
#include "editor/PlayingPage.h"
#include "editor/PopupAccessibility.h"
#include "editor/TitledComboBox.h"
#include "processor/PluginProcessor.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>
#include <memory>
#include <vector>

// A control whose clicks the panel may take before the control sees them: in the app, a
// right-click opens the control's MIDI menu, and while the control waits for a controller
// any click cancels the wait. Without a taker (the plug-ins) the control is JUCE's own.
template <typename Control> class ClickTaking : public Control
{
public:
    // True when the click was taken; the drag and release that follow go with it.
    std::function<bool (const juce::MouseEvent&)> takeClick;

    void mouseDown (const juce::MouseEvent& e) override
    {
        clickTaken = takeClick != nullptr && takeClick (e);
        if (! clickTaken)
            Control::mouseDown (e);
    }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        if (! clickTaken)
            Control::mouseDrag (e);
    }

    void mouseUp (const juce::MouseEvent& e) override
    {
        if (! clickTaken)
            Control::mouseUp (e);
        clickTaken = false;
    }

private:
    bool clickTaken = false;
};

// A knob's slider that tells a screen reader its value the way the value box shows it,
// followed by its unit ("4500 Hz", "0.380 s"); the box itself shows the bare number.
// A double-click or an Alt+click sets it to the parameter's default, as one change. With
// the keyboard, the arrow keys move it by one step, Page Up and Page Down by a tenth of its
// range, Home and End to its ends, each press one change.
class KnobSlider : public ClickTaking<juce::Slider>
{
public:
    juce::String unit; // spoken after the value; empty for plain numbers
    // Opens the knob's menu (a screen reader's "show menu", the menu key).
    std::function<void()> showMenu;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    // The value box is no stop of its own for Tab: Return on the knob opens it for typing,
    // and Return or Escape there gives the keyboard back to the knob.
    void lookAndFeelChanged() override;
    void enablementChanged() override;

private:
    void keepValueBoxOutOfTabOrder();

    bool altClicked = false;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
};

// A waveform selector, announced by its own title ("Oscillator 1 waveform") with the chosen
// waveform as its value.
class WaveformSelector : public ClickTaking<tarnovelle::TitledComboBox>
{
};

// One class over several files, each named for its concern:
//   PluginEditor.cpp    the core: construction, layout, painting, the scale, the preset buttons
//   EditorControls.cpp  the knobs and selectors, and what a screen reader hears of them
//   EditorMenus.cpp     the menus: background, sounds, undo, zoom, a control's, save as
//   EditorKeys.cpp      the keys and the focus
class TarnovelleAudioProcessorEditor : public juce::AudioProcessorEditor, private juce::FocusChangeListener
{
public:
    //== Core (PluginEditor.cpp) ================================================
    explicit TarnovelleAudioProcessorEditor (TarnovelleAudioProcessor&);
    ~TarnovelleAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    // The host's content scale (VST3 content scaling, a monitor's DPI); the panel is drawn
    // at the host's scale times the zoom.
    void setScaleFactor (float newScale) override;

    // The zoom in percent (a step of zoom::steps, or a multiple of 5% that fits a screen).
    // setZoomPercent scales this panel only,
    // as the standalone does to fit a small screen; chooseZoom also remembers the step for
    // every new panel.
    int getZoomPercent() const { return zoomPercent; }
    void setZoomPercent (int percent);
    void chooseZoom (int percent);
    // "Fit to screen": the largest zoom (a multiple of 5%) at which the window around the
    // panel fits its display's work area; it is not remembered, a step chosen is.
    void fitToScreen();

    // One rotary control with its caption, placed on a 7 x 4 grid.
    struct Knob
    {
        KnobSlider slider;
        juce::Label label;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
        juce::String parameterID;
        int column = 0;
        int row = 0;
    };

    //== Menus (EditorMenus.cpp) ================================================
    // What a screen reader calls the panel's own menu (its sounds, undo, the Playing page
    // and the zoom).
    static constexpr const char* panelMenuTitle = "Sounds";

    // The zoom steps as a menu, the current one ticked: in the panel's own menu and in the
    // standalone's Options.
    juce::PopupMenu createZoomMenu();

    // The menu a right-click on the panel's background opens: undo and redo, the Playing
    // page, the sounds, then the zoom.
    juce::PopupMenu createBackgroundMenu();

    // The sounds, as the background's menu and the standalone's Options list them: the
    // factory library by category, the user's own sounds, "Save as preset...", and the
    // previous and next sound of the library and the user's sounds in that order.
    void addSoundItems (juce::PopupMenu&);

    // Loads the sound at a place of that order (factory sounds first); false past its ends.
    bool loadSound (int index);
    void stepSound (int delta);
    void askToSavePreset();

    void mouseDown (const juce::MouseEvent&) override;

    // The app's MIDI learn, or null (the plug-ins, whose hosts map controllers): with it,
    // each knob and selector has a menu to learn and forget its controller.
    void setMidiLearn (tarnovelle::PanelMidiLearn* learn);

    // The menu a right-click on the control of a parameter opens in the app.
    juce::PopupMenu createControlMenu (const juce::String& parameterID);

    // The right-click menu of a control of the panel (its MIDI menu in the app), or the
    // panel's own menu for anything else: what the menu key and Shift+F10 open.
    void showMenuFor (juce::Component* control);

    // Undo and redo of the sound's changes, named ("Undo \"Cutoff\""), as the panel's
    // menus list them.
    void addUndoItems (juce::PopupMenu&);

    // The Playing page over the panel, from its menu and the app's Options; null while shut.
    void showPlayingPage();
    tarnovelle::PlayingPage* getPlayingPage() const { return playingPage.get(); }

    //== Keys and focus (EditorKeys.cpp) ========================================
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void parentHierarchyChanged() override;

private:
    friend struct EditorTestAccess;

    //== Core ====================================================================
    void applyPreset (int index);
    void applyScale();

    //== Controls (EditorControls.cpp) ===========================================
    void addKnob (const char* parameterID, const char* caption, int column, int row);
    void describeForScreenReaders();

    //== Menus ===================================================================
    // loadSound with the user's sounds as they were just listed.
    bool loadSound (int index, const juce::Array<juce::File>& userSounds);
    int placeOfLoadedSound (const juce::Array<juce::File>& userSounds) const;
    // A menu item's action that runs only while this panel is open: a menu can outlive it.
    std::function<void()> whileOpen (std::function<void (TarnovelleAudioProcessorEditor&)> action);
    void showMessage (const juce::String& message);
    void saveAs (const juce::String& name, bool replace);
    bool takeControlClick (const juce::MouseEvent&, const juce::String& parameterID);
    void learnChanged();
    juce::Rectangle<int> controlArea (const juce::String& parameterID) const;

    // Hears the learn's changes for the panel (the waiting frame, the focus for Escape),
    // from attaching until the panel goes.
    struct LearnListener final : juce::ChangeListener
    {
        explicit LearnListener (TarnovelleAudioProcessorEditor& e) : editor (e) {}
        ~LearnListener() override { attach (nullptr); }

        void attach (tarnovelle::PanelMidiLearn* newLearn)
        {
            if (learn != nullptr)
                learn->removeChangeListener (this);
            learn = newLearn;
            if (learn != nullptr)
                learn->addChangeListener (this);
        }

        void changeListenerCallback (juce::ChangeBroadcaster*) override { editor.learnChanged(); }

        TarnovelleAudioProcessorEditor& editor;
        tarnovelle::PanelMidiLearn* learn = nullptr;
    };

    //== Keys and focus ==========================================================
    bool takeUndoKey (const juce::KeyPress&);
    // Tab, the menu keys and Space on a button: the keyboard's way through the panel.
    bool takeNavigationKey (const juce::KeyPress&);
    bool isMenuKeyDown() const;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    // The focus ring: shown around the focused control once Tab has moved the focus, until
    // the next click, so the panel at rest and under the mouse is drawn as it always was.
    void showFocusRing (bool shown);
    juce::Rectangle<int> focusedControlArea() const;
    void globalFocusChanged (juce::Component*) override;

    struct WindowKeys final : juce::KeyListener
    {
        explicit WindowKeys (TarnovelleAudioProcessorEditor& e) : editor (e) {}
        bool keyPressed (const juce::KeyPress&, juce::Component*) override;
        bool keyStateChanged (bool isKeyDown, juce::Component*) override;
        TarnovelleAudioProcessorEditor& editor;
    };

    struct ClickWatch final : juce::MouseListener
    {
        explicit ClickWatch (TarnovelleAudioProcessorEditor& e) : editor (e) {}
        void mouseDown (const juce::MouseEvent&) override { editor.showFocusRing (false); }
        TarnovelleAudioProcessorEditor& editor;
    };

    //== State ===================================================================
    TarnovelleAudioProcessor& processorRef;
    // Screen readers on Linux hear the panel (and the app's window, its menus and dialogs)
    // while any panel of the process is open.
    juce::SharedResourcePointer<tarnovelle::AtspiBridge> atspiBridge;
    // Menus named and the focus told again after each popup, on every platform.
    juce::SharedResourcePointer<tarnovelle::popups::Keeper> popupKeeper;
    WindowKeys windowKeys { *this };
    ClickWatch clickWatch { *this };
    bool focusRingShown = false;
    juce::Component::SafePointer<juce::Component> keyWindow; // the top-level that hears windowKeys
    int zoomPercent = 100;
    float hostScale = 1.0f;
    tarnovelle::PanelMidiLearn* midiLearn = nullptr;
    std::unique_ptr<juce::AlertWindow> saveDialog;
    std::unique_ptr<tarnovelle::PlayingPage> playingPage;
    LearnListener learnListener { *this };
    tarnovelle::PanelKeyboard keyboard;
    std::vector<std::unique_ptr<Knob>> knobs;
    WaveformSelector wave1Box, wave2Box;
    juce::Label wave1Label, wave2Label;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> wave1Attachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> wave2Attachment;
    // The panel's sounds (INIT, WARM PAD, BASS, LEAD), named by the factory table.
    std::array<juce::TextButton, tarnovelle::panel::presetButtons.size()> presetButtons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnovelleAudioProcessorEditor)
};
