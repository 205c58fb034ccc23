// The panel's controls: the knobs and the waveform selectors, how they answer the mouse,
// the keys and a screen reader, and the knobs built from the panel's table.
#include "editor/PluginEditor.h"

#include "editor/Fonts.h"
#include "editor/PanelLayout.h"

#include <algorithm>
#include <tuple>

using namespace tarnovelle;

namespace
{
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

    if (const auto* placement = panel::findKnob (parameterID))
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
