// The editor's construction, layout and painting.
#include "editor/PluginEditor.h"

#include "processor/SoundSetting.h"
#include "sounds/FactoryLibrary.h"
#include "editor/Fonts.h"
#include "editor/PanelLayout.h"
#include "editor/PanelSettings.h"
#include "editor/PanelZoom.h"
#include "editor/UserPresets.h"

#include <algorithm>
#include <tuple>

namespace
{
    using namespace tarnovelle;
    using panel::KnobPlacement;

    const KnobPlacement* findKnobPlacement (const char* parameterID)
    {
        for (const auto& k : panel::knobTable)
            if (juce::StringRef (k.parameterID) == juce::StringRef (parameterID))
                return &k;
        return nullptr;
    }

    // A slider's value as a screen reader reads it: the value box's text and the unit.
    class KnobValueInterface final : public juce::AccessibilityValueInterface
    {
    public:
        explicit KnobValueInterface (KnobSlider& s) : slider (s) {}

        bool isReadOnly() const override { return false; }
        double getCurrentValue() const override { return slider.getValue(); }

        void setValue (double newValue) override
        {
            juce::Slider::ScopedDragNotification drag (slider);
            slider.setValue (newValue, juce::sendNotificationSync);
        }

        juce::String getCurrentValueAsString() const override
        {
            const auto text = slider.getTextFromValue (slider.getValue());
            return slider.unit.isEmpty() ? text : text + " " + slider.unit;
        }

        void setValueAsString (const juce::String& newValue) override
        {
            setValue (slider.getValueFromText (newValue.upToFirstOccurrenceOf (" ", false, false)));
        }

        AccessibleValueRange getRange() const override
        {
            return { { slider.getMinimum(), slider.getMaximum() }, slider.getInterval() };
        }

    private:
        KnobSlider& slider;
    };

    class SelectorValueInterface final : public juce::AccessibilityTextValueInterface
    {
    public:
        explicit SelectorValueInterface (juce::ComboBox& b) : box (b) {}

        bool isReadOnly() const override { return true; }
        juce::String getCurrentValueAsString() const override { return box.getText(); }
        void setValueAsString (const juce::String&) override {}

    private:
        juce::ComboBox& box;
    };

} // namespace

std::unique_ptr<juce::AccessibilityHandler> KnobSlider::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (
        *this, juce::AccessibilityRole::slider,
        juce::AccessibilityActions {}.addAction (juce::AccessibilityActionType::showMenu,
                                                 [this]
                                                 {
                                                     if (showMenu != nullptr)
                                                         showMenu();
                                                 }),
        juce::AccessibilityHandler::Interfaces { std::make_unique<KnobValueInterface> (*this) });
}

bool KnobSlider::keyPressed (const juce::KeyPress& key)
{
    // Keys with modifiers are the panel's (undo, the menu).
    if (key.getModifiers().isAnyModifierKeyDown())
        return false;

    const auto code = key.getKeyCode();
    if (code == juce::KeyPress::returnKey)
    {
        showTextBox();
        return true;
    }

    const auto range = getRange();
    double target = 0.0;
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        target = getValue() + getInterval();
    else if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        target = getValue() - getInterval();
    else if (code == juce::KeyPress::pageUpKey)
        target = getValue() + range.getLength() / 10.0;
    else if (code == juce::KeyPress::pageDownKey)
        target = getValue() - range.getLength() / 10.0;
    else if (code == juce::KeyPress::homeKey)
        target = range.getStart();
    else if (code == juce::KeyPress::endKey)
        target = range.getEnd();
    else
        return false;

    // One press is one change, as a host and the undo history count it; the slider keeps
    // the value on its range and its steps.
    ScopedDragNotification gesture (*this);
    setValue (target, juce::sendNotificationSync);
    return true;
}

void KnobSlider::mouseDown (const juce::MouseEvent& e)
{
    altClicked =
        e.mods.isAltDown() && e.mods.isLeftButtonDown() && ! e.mods.isPopupMenu() && isDoubleClickReturnEnabled();
    if (! altClicked)
    {
        ClickTaking::mouseDown (e);
        return;
    }
    ScopedDragNotification gesture (*this);
    setValue (getDoubleClickReturnValue(), juce::sendNotificationSync);
}

void KnobSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (! altClicked)
        ClickTaking::mouseDrag (e);
}

void KnobSlider::mouseUp (const juce::MouseEvent& e)
{
    if (! altClicked)
        ClickTaking::mouseUp (e);
    altClicked = false;
}

// The slider makes its value box anew, and makes it editable again, on these two.
void KnobSlider::lookAndFeelChanged()
{
    ClickTaking::lookAndFeelChanged();
    keepValueBoxOutOfTabOrder();
}

void KnobSlider::enablementChanged()
{
    ClickTaking::enablementChanged();
    keepValueBoxOutOfTabOrder();
}

void KnobSlider::keepValueBoxOutOfTabOrder()
{
    for (auto* child : getChildren())
        if (auto* box = dynamic_cast<juce::Label*> (child))
        {
            box->setWantsKeyboardFocus (false);
            box->onEditorShow = [this, box]
            {
                if (auto* editor = box->getCurrentTextEditor())
                    editor->setTitle (getTitle() + " value");
            };
            box->onEditorHide = [knob = juce::Component::SafePointer<KnobSlider> (this)]
            {
                juce::MessageManager::callAsync (
                    [knob]
                    {
                        if (knob != nullptr && knob->isShowing())
                            knob->grabKeyboardFocus();
                    });
            };
        }
}

std::unique_ptr<juce::AccessibilityHandler> WaveformSelector::createAccessibilityHandler()
{
    const auto open = [this] { showPopup(); };
    return std::make_unique<juce::AccessibilityHandler> (
        *this, juce::AccessibilityRole::comboBox,
        juce::AccessibilityActions {}
            .addAction (juce::AccessibilityActionType::press, open)
            .addAction (juce::AccessibilityActionType::showMenu, open),
        juce::AccessibilityHandler::Interfaces { std::make_unique<SelectorValueInterface> (*this) });
}

TarnovelleAudioProcessorEditor::TarnovelleAudioProcessorEditor (TarnovelleAudioProcessor& p)
    : AudioProcessorEditor (&p), processorRef (p),
      keyboard (p.keyboardState, juce::MidiKeyboardComponent::horizontalKeyboard)
{
    usePanelTypeface();
    setSize (panel::width, panel::height);

    addAndMakeVisible (keyboard);
    keyboard.setAvailableRange (panel::lowestKey, panel::highestKey);
    keyboard.setKeyWidth (panel::whiteKeyWidth);
    keyboard.setColour (juce::MidiKeyboardComponent::whiteNoteColourId, juce::Colour (panel::whiteKeyColour));
    keyboard.setColour (juce::MidiKeyboardComponent::keyDownOverlayColourId,
                        juce::Colour (panel::keyDownOverlayColour));

    // Item position 0..4 is the waveform's choice index; the attachments rely on it.
    for (int i = 0; i < (int) waveformNames.size(); ++i)
    {
        wave1Box.addItem (waveformNames[(size_t) i], i + 1);
        wave2Box.addItem (waveformNames[(size_t) i], i + 1);
    }

    addAndMakeVisible (wave1Box);
    addAndMakeVisible (wave2Box);

    auto& state = processorRef.parameters;
    wave1Attachment =
        std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (state, ParamID::wave1, wave1Box);
    wave2Attachment =
        std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (state, ParamID::wave2, wave2Box);

    wave1Label.setText (panel::wave1CaptionText, juce::dontSendNotification);
    wave2Label.setText (panel::wave2CaptionText, juce::dontSendNotification);

    for (auto* label : { &wave1Label, &wave2Label })
    {
        label->setColour (juce::Label::textColourId, juce::Colour (panel::accentColour));
        addAndMakeVisible (*label);
    }

    for (const auto& k : panel::knobTable)
        addKnob (k.parameterID, k.caption, k.column, k.row);

    const auto& panelSounds = tarnovelle::panelSounds();
    jassert (panelSounds.size() == presetButtons.size());
    for (size_t i = 0; i < presetButtons.size() && i < panelSounds.size(); ++i)
    {
        auto& button = presetButtons[i];
        button.setButtonText (panelSounds[i].name);
        addAndMakeVisible (button);
        button.setColour (juce::TextButton::buttonColourId, juce::Colour (panel::presetButtonColour));
        button.onClick = [this, i] { applyPreset ((int) i); };
    }

    // The captions are painted words: a right-click on them reaches the panel's menu.
    wave1Label.setInterceptsMouseClicks (false, false);
    wave2Label.setInterceptsMouseClicks (false, false);
    for (auto& knob : knobs)
        knob->label.setInterceptsMouseClicks (false, false);

    describeForScreenReaders();
    resized();

    // The keyboard reaches every control: the knobs take the focus too (the selectors, the
    // buttons and the keyboard always did), and a screen reader sees the controls as the
    // panel's own.
    for (auto& knob : knobs)
    {
        knob->slider.setWantsKeyboardFocus (true);
        knob->slider.showMenu = [this, slider = &knob->slider] { showMenuFor (slider); };
    }
    setFocusContainerType (FocusContainerType::focusContainer);
    addMouseListener (&clickWatch, true);
    juce::Desktop::getInstance().addFocusChangeListener (this);

    zoomPercent = PanelSettings().zoomPercent();
    if (zoomPercent != zoom::defaultPercent)
        applyScale();
}

TarnovelleAudioProcessorEditor::~TarnovelleAudioProcessorEditor()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    removeMouseListener (&clickWatch);
    if (auto* window = keyWindow.getComponent())
        window->removeKeyListener (&windowKeys);
}

// Titles, descriptions and the order a screen reader walks: the knob rows left to right
// and top to bottom, then the selectors, the presets and the keyboard. The captions are
// left out, since each control says its own name; the painted texts are no components.
void TarnovelleAudioProcessorEditor::describeForScreenReaders()
{
    setTitle ("Tarnovelle");
    setDescription ("Eight-voice virtual-analog synthesizer");

    int order = 1;
    std::vector<Knob*> readingOrder;
    for (auto& knob : knobs)
        readingOrder.push_back (knob.get());
    std::stable_sort (readingOrder.begin(), readingOrder.end(),
                      [] (const Knob* a, const Knob* b)
                      { return std::tie (a->row, a->column) < std::tie (b->row, b->column); });
    for (auto* knob : readingOrder)
        knob->slider.setExplicitFocusOrder (order++);

    const std::pair<WaveformSelector*, const char*> selectors[] = { { &wave1Box, "1" }, { &wave2Box, "2" } };
    for (auto [box, oscillator] : selectors)
    {
        box->setTitle (juce::String ("Oscillator ") + oscillator + " waveform");
        box->setDescription (juce::String ("Waveform of oscillator ") + oscillator
                             + ": Sine, Square, Saw, Triangle or Pulse.");
        box->setExplicitFocusOrder (order++);
    }
    wave1Label.setAccessible (false);
    wave2Label.setAccessible (false);

    for (auto& button : presetButtons)
    {
        button.setTitle ("Load the " + button.getButtonText() + " preset");
        button.setDescription ("Sets all 24 parameters to the " + button.getButtonText() + " sound.");
        button.setExplicitFocusOrder (order++);
    }

    keyboard.setTitle ("Keyboard");
    keyboard.setDescription ("On-screen keyboard of 61 keys, C1 to C6 (MIDI notes 36 to 96); the computer keys "
                             "A, W, S, E, D, F, T, G, Y, H, U, J, K, O, L, P and semicolon play from C4 up.");
    keyboard.setExplicitFocusOrder (order++);
}

void TarnovelleAudioProcessorEditor::addKnob (const char* parameterID, const char* caption, int column, int row)
{
    auto knob = std::make_unique<Knob>();
    knob->parameterID = parameterID;
    knob->column = column;
    knob->row = row;

    auto& slider = knob->slider;
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, panel::knobTextBoxWidth, panel::knobTextBoxHeight);
    slider.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (panel::knobFillColour));
    slider.setColour (juce::Slider::thumbColourId, juce::Colour (panel::accentColour));
    slider.setColour (juce::Slider::textBoxTextColourId, juce::Colour (panel::knobTextColour));

    auto& label = knob->label;
    label.setText (caption, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setColour (juce::Label::textColourId, juce::Colour (panel::accentColour));
    label.setFont (makeFont (panel::knobCaptionFontHeight, false));

    addAndMakeVisible (label);
    addAndMakeVisible (slider);

    if (const auto* placement = findKnobPlacement (parameterID))
    {
        slider.setTitle (placement->spokenTitle);
        slider.setDescription (juce::String (panel::spokenDescription (*placement)));
        if (const auto* info = findParameterInfo (parameterID))
            slider.unit = info->unit;
    }
    label.setAccessible (false);

    // Gives the slider the parameter's range, step, value text and double-click default.
    knob->attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processorRef.parameters,
                                                                                               parameterID, slider);

    knobs.push_back (std::move (knob));
}

namespace
{
    juce::Rectangle<int> toRectangle (panel::Box b) { return { b.x, b.y, b.width, b.height }; }

    void drawFitted (juce::Graphics& g, const panel::PaintedText& t)
    {
        g.setColour (juce::Colour (t.colour));
        g.setFont (makeFont (t.fontHeight, t.bold));
        g.drawFittedText (t.text, toRectangle (t.box),
                          t.centred ? juce::Justification::centred : juce::Justification::left, 1);
    }
} // namespace

void TarnovelleAudioProcessorEditor::resized()
{
    // The layout is fixed. A host that rounds the panel's scaled size back into the
    // panel's own pixels (JUCE's VST3 wrapper, at a scale like 187.5%) asks for a pixel
    // more or less, which would otherwise stay and grow with every change of scale.
    if (getWidth() != panel::width || getHeight() != panel::height)
    {
        setSize (panel::width, panel::height);
        return;
    }

    wave1Label.setBounds (toRectangle (panel::wave1Caption));
    wave1Box.setBounds (toRectangle (panel::wave1Selector));
    wave2Label.setBounds (toRectangle (panel::wave2Caption));
    wave2Box.setBounds (toRectangle (panel::wave2Selector));

    for (auto& knob : knobs)
    {
        const auto cell = juce::Point<int> (panel::gridPitch * knob->column, panel::gridPitch * knob->row);
        knob->label.setBounds (toRectangle (panel::knobCaptionInCell) + cell);
        knob->slider.setBounds (toRectangle (panel::knobInCell) + cell);
    }

    for (size_t i = 0; i < presetButtons.size(); ++i)
        presetButtons[i].setBounds (toRectangle (panel::presetButtons[i]));

    keyboard.setBounds (toRectangle (panel::keyboard));
}

//==============================================================================
void TarnovelleAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (panel::backgroundColour));

    drawFitted (g, panel::title);

    // The subtitle is cut with an ellipsis rather than squeezed.
    const auto& subtitle = panel::subtitle;
    g.setColour (juce::Colour (subtitle.colour));
    g.setFont (makeFont (subtitle.fontHeight, subtitle.bold));
    g.drawText (subtitle.text, toRectangle (subtitle.box).toFloat(), juce::Justification::left, true);

    g.setColour (juce::Colour (panel::dividerColour));
    g.drawLine (22.0f, panel::dividerY, (float) (getWidth() - 22), panel::dividerY, panel::dividerThickness);
}

void TarnovelleAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    for (const auto& line : panel::brand)
        drawFitted (g, line);

    if (focusRingShown)
        if (const auto area = focusedControlArea(); ! area.isEmpty())
        {
            g.setColour (juce::Colour (panel::focusRingColour));
            g.drawRoundedRectangle (area.toFloat().expanded (panel::focusRingGap), panel::focusRingGap,
                                    panel::focusRingThickness);
        }

    // A control waiting for its MIDI controller is framed until one arrives.
    if (midiLearn != nullptr)
        if (const auto area = controlArea (midiLearn->getLearningParameter()); ! area.isEmpty())
        {
            g.setColour (juce::Colour (panel::accentColour));
            g.drawRect (area.expanded (3), 2);
        }
}

// A preset button: the base, then the button's changes, one undo step named after it.
// Any index past the four buttons sets the base alone, as INIT does.
void TarnovelleAudioProcessorEditor::applyPreset (int index)
{
    const auto& sounds = tarnovelle::panelSounds();
    const auto& sound = sounds[index > 0 && index < (int) sounds.size() ? (size_t) index : 0];
    processorRef.soundHistory.loadSound (sound.name, -1,
                                         [this, &sound]
                                         {
                                             tarnovelle::applyPanelSound (processorRef.parameters, sound);
                                             return true;
                                         });
}

//==============================================================================
// The whole panel is scaled by one transform on the editor, the zoom times the host's own
// scale; the layout inside stays 1180 x 740. The hosts' wrappers and the standalone
// window follow the editor's transformed size.
void TarnovelleAudioProcessorEditor::applyScale()
{
    AudioProcessorEditor::setScaleFactor (hostScale * (float) zoomPercent / 100.0f);
}

void TarnovelleAudioProcessorEditor::setScaleFactor (float newScale)
{
    hostScale = newScale;
    applyScale();
}

void TarnovelleAudioProcessorEditor::setZoomPercent (int percent)
{
    if (! zoom::isStep (percent) || percent == zoomPercent)
        return;

    zoomPercent = percent;
    applyScale();
}

void TarnovelleAudioProcessorEditor::chooseZoom (int percent)
{
    setZoomPercent (percent);
    PanelSettings().setZoomPercent (percent);
}

juce::PopupMenu TarnovelleAudioProcessorEditor::createZoomMenu()
{
    juce::PopupMenu menu;
    for (auto step : zoom::steps)
        menu.addItem (juce::String (step) + "%", true, step == zoomPercent,
                      whileOpen ([step] (TarnovelleAudioProcessorEditor& e) { e.chooseZoom (step); }));
    return menu;
}

std::function<void()>
TarnovelleAudioProcessorEditor::whileOpen (std::function<void (TarnovelleAudioProcessorEditor&)> action)
{
    return [editor = juce::Component::SafePointer<TarnovelleAudioProcessorEditor> (this), action = std::move (action)]
    {
        if (editor != nullptr)
            action (*editor);
    };
}

//==============================================================================
// Undo and redo of the sound's changes, from the keys and the panel's menus.
namespace
{
    // What a step is called in the menu: the sound it loaded, or the parameter it changed
    // as a screen reader names its control ("Cutoff", "Oscillator 1 waveform").
    juce::String stepName (const tarnovelle::SoundHistory::Step& step)
    {
        if (step.name.isNotEmpty() || step.parameter < 0 || step.parameter >= (int) tarnovelle::numParameters)
            return step.name;
        const auto* id = tarnovelle::parameterTable[(size_t) step.parameter].id;
        if (const auto* placement = findKnobPlacement (id))
            return placement->spokenTitle;
        return juce::String ("Oscillator ") + (juce::StringRef (id) == juce::StringRef (ParamID::wave1) ? "1" : "2")
               + " waveform";
    }
} // namespace

void TarnovelleAudioProcessorEditor::addUndoItems (juce::PopupMenu& menu)
{
    const auto& history = processorRef.soundHistory;
    const auto* undoStep = history.nextUndo();
    const auto* redoStep = history.nextRedo();
    menu.addItem (undoStep != nullptr ? "Undo \"" + stepName (*undoStep) + "\"" : juce::String ("Undo"),
                  undoStep != nullptr, false,
                  whileOpen ([] (TarnovelleAudioProcessorEditor& e) { e.processorRef.soundHistory.undo(); }));
    menu.addItem (redoStep != nullptr ? "Redo \"" + stepName (*redoStep) + "\"" : juce::String ("Redo"),
                  redoStep != nullptr, false,
                  whileOpen ([] (TarnovelleAudioProcessorEditor& e) { e.processorRef.soundHistory.redo(); }));
}

juce::PopupMenu TarnovelleAudioProcessorEditor::createBackgroundMenu()
{
    juce::PopupMenu menu;
    addUndoItems (menu);
    menu.addSeparator();
    addSoundItems (menu);
    menu.addSeparator();
    menu.addSubMenu ("Zoom", createZoomMenu());
    return menu;
}

//==============================================================================
// Sounds: the factory library and the user's own, loaded as a host loads a state.
void TarnovelleAudioProcessorEditor::addSoundItems (juce::PopupMenu& menu)
{
    const auto load = [this] (int index)
    { return whileOpen ([index] (TarnovelleAudioProcessorEditor& e) { e.loadSound (index); }); };

    const auto& library = tarnovelle::factoryLibrary();
    const auto userSounds = tarnovelle::userpresets::list (tarnovelle::userpresets::folder());
    const auto currentSound = placeOfLoadedSound (userSounds);
    for (const auto& category : tarnovelle::libraryCategories (library))
    {
        juce::PopupMenu sounds;
        for (int i = 0; i < (int) library.size(); ++i)
            if (library[(size_t) i].category == category)
                sounds.addItem (library[(size_t) i].name, true, i == currentSound, load (i));
        menu.addSubMenu (category, sounds);
    }

    juce::PopupMenu mine;
    for (int i = 0; i < userSounds.size(); ++i)
    {
        const auto index = (int) library.size() + i;
        mine.addItem (userSounds[i].getFileNameWithoutExtension(), true, index == currentSound, load (index));
    }
    if (userSounds.isEmpty())
        mine.addItem ("No sounds of your own yet", false, false, nullptr);
    menu.addSubMenu ("My sounds", mine);

    menu.addItem ("Save as preset...", whileOpen ([] (TarnovelleAudioProcessorEditor& e) { e.askToSavePreset(); }));
    menu.addItem ("Previous sound", whileOpen ([] (TarnovelleAudioProcessorEditor& e) { e.stepSound (-1); }));
    menu.addItem ("Next sound", whileOpen ([] (TarnovelleAudioProcessorEditor& e) { e.stepSound (1); }));
}

bool TarnovelleAudioProcessorEditor::loadSound (int index)
{
    return loadSound (index, tarnovelle::userpresets::list (tarnovelle::userpresets::folder()));
}

bool TarnovelleAudioProcessorEditor::loadSound (int index, const juce::Array<juce::File>& userSounds)
{
    auto& history = processorRef.soundHistory;
    const auto& library = tarnovelle::factoryLibrary();
    if (index >= 0 && index < (int) library.size())
    {
        const auto& sound = library[(size_t) index];
        return history.loadSound (sound.name, index,
                                  [this, &sound]
                                  {
                                      tarnovelle::applySound (processorRef.parameters, sound);
                                      return true;
                                  });
    }

    const auto userIndex = index - (int) library.size();
    if (userIndex < 0 || userIndex >= userSounds.size())
        return false;

    const auto& file = userSounds.getReference (userIndex);
    juce::String message;
    if (history.loadSound (file.getFileNameWithoutExtension(), index,
                           [this, &file, &message]
                           { return tarnovelle::userpresets::load (processorRef, file, message); }))
        return true;
    showMessage (message);
    return false;
}

// The loaded sound's place in the menus' order: a library sound's own, a user's sound's
// found again by its name (the folder may have changed since), or -1.
int TarnovelleAudioProcessorEditor::placeOfLoadedSound (const juce::Array<juce::File>& userSounds) const
{
    const auto& loaded = processorRef.soundHistory.loadedSound();
    const auto librarySize = (int) tarnovelle::factoryLibrary().size();
    if (loaded.place < librarySize)
        return loaded.place;
    for (int i = 0; i < userSounds.size(); ++i)
        if (userSounds[i].getFileNameWithoutExtension() == loaded.name)
            return librarySize + i;
    return -1;
}

void TarnovelleAudioProcessorEditor::stepSound (int delta)
{
    const auto userSounds = tarnovelle::userpresets::list (tarnovelle::userpresets::folder());
    const auto count = (int) tarnovelle::factoryLibrary().size() + userSounds.size();
    if (count == 0)
        return;
    const auto currentSound = placeOfLoadedSound (userSounds);
    const auto from = currentSound < 0 ? (delta > 0 ? -1 : 0) : currentSound;
    loadSound (((from + delta) % count + count) % count, userSounds);
}

void TarnovelleAudioProcessorEditor::showMessage (const juce::String& message)
{
    // Without a display (a panel built by a headless host or a test) there is no one to tell.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return;
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Tarnovelle", message, "OK", this);
}

void TarnovelleAudioProcessorEditor::askToSavePreset()
{
    saveDialog = std::make_unique<juce::AlertWindow> ("Save as preset",
                                                      "The sound's name:", juce::MessageBoxIconType::NoIcon, this);
    saveDialog->addTextEditor ("name", {}, {});
    saveDialog->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    saveDialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    juce::Component::SafePointer<TarnovelleAudioProcessorEditor> editor (this);
    saveDialog->enterModalState (true,
                                 juce::ModalCallbackFunction::create (
                                     [editor] (int result)
                                     {
                                         if (editor == nullptr || editor->saveDialog == nullptr)
                                             return;
                                         const auto name = editor->saveDialog->getTextEditorContents ("name");
                                         editor->saveDialog = nullptr;
                                         if (result == 1)
                                             editor->saveAs (name, false);
                                     }),
                                 false);
    if (auto* field = saveDialog->getTextEditor ("name"))
        field->grabKeyboardFocus();
}

void TarnovelleAudioProcessorEditor::saveAs (const juce::String& name, bool replace)
{
    using tarnovelle::userpresets::SaveResult;
    juce::String message;
    const auto result =
        tarnovelle::userpresets::save (processorRef, tarnovelle::userpresets::folder(), name, replace, message);
    if (result == SaveResult::exists)
    {
        juce::Component::SafePointer<TarnovelleAudioProcessorEditor> editor (this);
        juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Save as preset",
                                            message + " Replace it?", "Replace", "Cancel", this,
                                            juce::ModalCallbackFunction::create (
                                                [editor, name] (int answer)
                                                {
                                                    if (editor != nullptr && answer == 1)
                                                        editor->saveAs (name, true);
                                                }));
        return;
    }
    if (result != SaveResult::saved)
    {
        showMessage (message);
        return;
    }
    // The sound is now the user's sound of that name, unchanged.
    const auto librarySize = (int) tarnovelle::factoryLibrary().size();
    processorRef.soundHistory.nameSound (name.trim(), librarySize);
}

void TarnovelleAudioProcessorEditor::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        createBackgroundMenu().showMenuAsync (
            juce::PopupMenu::Options().withTargetComponent (this).withMousePosition());
}

//==============================================================================
// MIDI learn, in the app: each control's menu, the waiting frame, Escape to cancel.
void TarnovelleAudioProcessorEditor::setMidiLearn (tarnovelle::PanelMidiLearn* learn)
{
    midiLearn = learn;
    learnListener.attach (learn);

    const auto taker = [this, learn] (const juce::String& parameterID)
    {
        return learn == nullptr ? std::function<bool (const juce::MouseEvent&)>()
                                : [this, parameterID] (const juce::MouseEvent& e)
        { return takeControlClick (e, parameterID); };
    };
    for (auto& knob : knobs)
        knob->slider.takeClick = taker (knob->parameterID);
    wave1Box.takeClick = taker (ParamID::wave1);
    wave2Box.takeClick = taker (ParamID::wave2);
    learnChanged();
}

juce::Rectangle<int> TarnovelleAudioProcessorEditor::controlArea (const juce::String& parameterID) const
{
    if (parameterID.isEmpty())
        return {};
    if (parameterID == ParamID::wave1)
        return wave1Box.getBounds();
    if (parameterID == ParamID::wave2)
        return wave2Box.getBounds();
    for (const auto& knob : knobs)
        if (knob->parameterID == parameterID)
            return knob->label.getBounds().getUnion (knob->slider.getBounds());
    return {};
}

bool TarnovelleAudioProcessorEditor::takeControlClick (const juce::MouseEvent& e, const juce::String& parameterID)
{
    if (midiLearn == nullptr)
        return false;

    // A second click on the waiting control cancels the wait.
    if (midiLearn->getLearningParameter() == parameterID)
    {
        midiLearn->cancelLearning();
        return true;
    }

    if (! e.mods.isPopupMenu())
        return false;

    createControlMenu (parameterID)
        .showMenuAsync (juce::PopupMenu::Options().withTargetComponent (e.eventComponent).withMousePosition());
    return true;
}

juce::PopupMenu TarnovelleAudioProcessorEditor::createControlMenu (const juce::String& parameterID)
{
    juce::PopupMenu menu;
    if (midiLearn == nullptr)
        return menu;

    const auto binding = midiLearn->describeBinding (parameterID);
    if (binding.isNotEmpty())
        menu.addSectionHeader (binding);

    // The learn may have gone (the app replacing its panel) by the time an item is chosen.
    menu.addItem ("Learn MIDI controller", whileOpen (
                                               [parameterID] (TarnovelleAudioProcessorEditor& e)
                                               {
                                                   if (e.midiLearn != nullptr)
                                                       e.midiLearn->startLearning (parameterID);
                                               }));
    menu.addItem ("Forget MIDI controller", binding.isNotEmpty(), false,
                  whileOpen (
                      [parameterID] (TarnovelleAudioProcessorEditor& e)
                      {
                          if (e.midiLearn != nullptr)
                              e.midiLearn->forget (parameterID);
                      }));
    menu.addSeparator();
    addUndoItems (menu);
    return menu;
}

void TarnovelleAudioProcessorEditor::showMenuFor (juce::Component* control)
{
    const auto options = juce::PopupMenu::Options();
    if (control != nullptr && isParentOf (control))
    {
        if (midiLearn != nullptr)
        {
            juce::String parameterID;
            for (const auto& knob : knobs)
                if (&knob->slider == control)
                    parameterID = knob->parameterID;
            if (control == &wave1Box)
                parameterID = ParamID::wave1;
            if (control == &wave2Box)
                parameterID = ParamID::wave2;
            if (parameterID.isNotEmpty())
            {
                createControlMenu (parameterID).showMenuAsync (options.withTargetComponent (control));
                return;
            }
        }
        createBackgroundMenu().showMenuAsync (options.withTargetComponent (control));
        return;
    }
    // The panel's own menu, at its top left corner as a right-click there would open it.
    const auto corner = localAreaToGlobal (juce::Rectangle<int> (20, 20, 1, 1));
    createBackgroundMenu().showMenuAsync (options.withTargetScreenArea (corner));
}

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
