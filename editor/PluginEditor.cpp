// The editor's core: its construction, layout, painting, scale and the preset buttons.
#include "editor/PluginEditor.h"

#include "processor/SoundSetting.h"
#include "sounds/FactoryLibrary.h"
#include "editor/Fonts.h"
#include "editor/PanelLayout.h"
#include "editor/PanelSettings.h"
#include "editor/PanelZoom.h"

using namespace tarnovelle;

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

namespace
{
    juce::Rectangle<int> toRectangle (panel::Box b) { return { b.x, b.y, b.width, b.height }; }

    // Draws one of the layout's texts on a single line; a text too wide for its box is squeezed
    // and, if need be, shortened. It serves the title in paint() and the brand lines in
    // paintOverChildren().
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
        // Setting the size calls resized() again, this time with the right measures, and that
        // inner call does the layout; hence the return straight after. The recursion ends there
        // because the size then matches.
        setSize (panel::width, panel::height);
        return;
    }

    wave1Label.setBounds (toRectangle (panel::wave1Caption));
    wave1Box.setBounds (toRectangle (panel::wave1Selector));
    wave2Label.setBounds (toRectangle (panel::wave2Caption));
    wave2Box.setBounds (toRectangle (panel::wave2Selector));

    for (auto& knob : knobs)
    {
        // The offset of the knob's cell, added to the boxes measured in the first cell. Column 3,
        // row 1 gives (354, 118), so the knob's corner (25, 136) moves to (379, 254).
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
    // Inset by 22 px at both ends, in line with the keyboard: from x = 22 to 1158 on a panel 1180
    // wide. The 22 matches the keyboard box in the layout and has to change with it.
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
    // The base class is named outright because the override below calls this method; an
    // unqualified call would go round without end. A host scale of 1.5 at a zoom of 150% gives
    // 2.25.
    AudioProcessorEditor::setScaleFactor (hostScale * (float) zoomPercent / 100.0f);
}

void TarnovelleAudioProcessorEditor::setScaleFactor (float newScale)
{
    // Kept apart from the zoom, so that either can change without losing the other.
    hostScale = newScale;
    applyScale();
}

void TarnovelleAudioProcessorEditor::setZoomPercent (int percent)
{
    if (! zoom::isAllowed (percent) || percent == zoomPercent)
        return;

    zoomPercent = percent;
    applyScale();
}

void TarnovelleAudioProcessorEditor::chooseZoom (int percent)
{
    if (! zoom::isStep (percent))
        return;
    setZoomPercent (percent);
    PanelSettings().setZoomPercent (percent);
}
