// The editor's construction, layout and painting.
#include "editor/PluginEditor.h"

#include "editor/Fonts.h"

#include <algorithm>
#include <tuple>

namespace
{
    using namespace tarnovelle;

    struct KnobPlacement
    {
        const char* parameterID;
        const char* caption;
        int column;
        int row;
        // What a screen reader says: the caption in words, with no abbreviation a
        // speech synthesiser would stumble on; one sentence on what the knob does; the
        // unit spoken after its value.
        const char* spokenTitle;
        const char* description;
        const char* unit;
    };

    // Rows: oscillators, filter and output, amplitude envelope, modulation and effects.
    // The table's columns are aligned by hand.
    // clang-format off
    constexpr KnobPlacement knobTable[] = {
        { ParamID::osc1,      "OSC 1 LEVEL", 0, 0, "Oscillator 1 level", "Level of oscillator 1, from 0 to 1.", "" },
        { ParamID::osc2,      "OSC 2 LEVEL", 1, 0, "Oscillator 2 level", "Level of oscillator 2, from 0 to 1.", "" },
        { ParamID::mix,       "OSC MIX",     2, 0, "Oscillator mix", "Balance from oscillator 1 to oscillator 2, from 0 to 1.", "" },
        { ParamID::detune,    "DETUNE",      3, 0, "Detune", "Pitch of oscillator 2 against oscillator 1, from -12 to 12 semitones.", "semitones" },
        { ParamID::noise,     "NOISE",       4, 0, "Noise", "Level of the noise source, from 0 to 1.", "" },
        { ParamID::sub,       "SUB OSC",     5, 0, "Sub oscillator", "Level of the square wave an octave below oscillator 1, from 0 to 1.", "" },
        { ParamID::cutoff,    "CUTOFF",      0, 1, "Cutoff", "Cutoff frequency of the low-pass filter, from 40 to 18000 hertz.", "Hz" },
        { ParamID::res,       "RESONANCE",   1, 1, "Resonance", "Resonance of the filter, from 0 to 0.95.", "" },
        { ParamID::filterenv, "FILTER ENV",  2, 1, "Filter envelope", "How far the envelope moves the filter cutoff, from -1 to 1.", "" },
        { ParamID::drive,     "DRIVE",       3, 1, "Drive", "Saturation of each voice after its filter, from 0 to 1.", "" },
        { ParamID::master,    "MASTER",      4, 1, "Master", "Master volume, from 0 to 1.", "" },
        { ParamID::attack,    "ATTACK",      0, 2, "Attack", "Attack time of the amplitude envelope, from 0.001 to 5 seconds.", "s" },
        { ParamID::decay,     "DECAY",       1, 2, "Decay", "Decay time of the amplitude envelope, from 0.005 to 5 seconds.", "s" },
        { ParamID::sustain,   "SUSTAIN",     2, 2, "Sustain", "Sustain level of the amplitude envelope, from 0 to 1.", "" },
        { ParamID::release,   "RELEASE",     3, 2, "Release", "Release time of the amplitude envelope, from 0.005 to 8 seconds.", "s" },
        { ParamID::lforate,   "LFO RATE",    0, 3, "LFO rate", "Speed of the LFO, from 0.05 to 15 hertz.", "Hz" },
        { ParamID::lfopitch,  "LFO PITCH",   1, 3, "LFO pitch", "Vibrato depth of the LFO, from 0 to 2 semitones.", "semitones" },
        { ParamID::lfofilter, "LFO FILTER",  2, 3, "LFO filter", "How far the LFO moves the filter cutoff, from 0 to 1.", "" },
        { ParamID::chorus,    "CHORUS",      3, 3, "Chorus", "Mix of the stereo chorus, from 0 to 1.", "" },
        { ParamID::delay,     "DELAY",       4, 3, "Delay", "Mix of the delay echoes, from 0 to 0.8.", "" },
        { ParamID::delaytime, "DELAY TIME",  5, 3, "Delay time", "Time between delay echoes, from 0.08 to 0.9 seconds.", "s" },
        { ParamID::feedback,  "FEEDBACK",    6, 3, "Feedback", "How much of each echo is fed back into the delay, from 0 to 0.8.", "" },
    };
    // clang-format on

    const KnobPlacement* findKnobPlacement (const char* parameterID)
    {
        for (const auto& k : knobTable)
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

    constexpr int gridPitch = 118;

    constexpr juce::uint32 knobFillColour = 0xFF00BFFF;
    constexpr juce::uint32 knobTextColour = 0xFFFFFFFF;
    constexpr juce::uint32 presetButtonColour = 0xFF21363F;
    constexpr juce::uint32 whiteKeyColour = 0xFFF5F5F5;
    constexpr juce::uint32 keyDownOverlayColour = 0xB200FFFF;

    constexpr juce::uint32 backgroundColour = 0xFF151C27;
    constexpr juce::uint32 subtitleColour = 0xFFD3D3D3;
    constexpr juce::uint32 dividerColour = 0x8000FFFF;
    constexpr juce::uint32 brandLine1Colour = 0xFF172534;
    constexpr juce::uint32 brandLine2Colour = 0xFF008E9A;
    constexpr juce::uint32 brandLine3Colour = 0xFF657580;
} // namespace

std::unique_ptr<juce::AccessibilityHandler> KnobSlider::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (
        *this, juce::AccessibilityRole::slider, juce::AccessibilityActions {},
        juce::AccessibilityHandler::Interfaces { std::make_unique<KnobValueInterface> (*this) });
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
    setSize (1180, 740);

    // 61 keys, C2 to C7, 18 px per white key: the keys end at x = 670.
    addAndMakeVisible (keyboard);
    keyboard.setAvailableRange (36, 96);
    keyboard.setKeyWidth (18.0f);
    keyboard.setColour (juce::MidiKeyboardComponent::whiteNoteColourId, juce::Colour (whiteKeyColour));
    keyboard.setColour (juce::MidiKeyboardComponent::keyDownOverlayColourId, juce::Colour (keyDownOverlayColour));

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

    wave1Label.setText ("OSC 1 - WAVE", juce::dontSendNotification);
    wave2Label.setText ("OSC 2 - WAVE", juce::dontSendNotification);

    for (auto* label : { &wave1Label, &wave2Label })
    {
        label->setColour (juce::Label::textColourId, juce::Colour (accentColour));
        addAndMakeVisible (*label);
    }

    for (const auto& k : knobTable)
        addKnob (k.parameterID, k.caption, k.column, k.row);

    for (auto* button : { &initButton, &warmPadButton, &bassButton, &leadButton })
    {
        addAndMakeVisible (*button);
        button->setColour (juce::TextButton::buttonColourId, juce::Colour (presetButtonColour));
    }

    initButton.onClick = [this] { applyPreset (0); };
    warmPadButton.onClick = [this] { applyPreset (1); };
    bassButton.onClick = [this] { applyPreset (2); };
    leadButton.onClick = [this] { applyPreset (3); };

    describeForScreenReaders();
    resized();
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

    for (auto* button : { &initButton, &warmPadButton, &bassButton, &leadButton })
    {
        button->setTitle ("Load the " + button->getButtonText() + " preset");
        button->setDescription ("Sets all 24 parameters to the " + button->getButtonText() + " sound.");
        button->setExplicitFocusOrder (order++);
    }

    keyboard.setTitle ("Keyboard");
    keyboard.setDescription ("On-screen keyboard of 61 keys, C1 to C6 (MIDI notes 36 to 96); the computer keys "
                             "A, W, S, E, D, F, T, G, Y, H, U, J, K, O, L, P and semicolon play from C4 up.");
    keyboard.setExplicitFocusOrder (order++);
}

void TarnovelleAudioProcessorEditor::addKnob (const char* parameterID, const char* caption, int column, int row)
{
    auto knob = std::make_unique<Knob>();
    knob->column = column;
    knob->row = row;

    auto& slider = knob->slider;
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 94, 20);
    slider.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (knobFillColour));
    slider.setColour (juce::Slider::thumbColourId, juce::Colour (accentColour));
    slider.setColour (juce::Slider::textBoxTextColourId, juce::Colour (knobTextColour));

    auto& label = knob->label;
    label.setText (caption, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setColour (juce::Label::textColourId, juce::Colour (accentColour));
    label.setFont (makeFont (12.0f, false));

    addAndMakeVisible (label);
    addAndMakeVisible (slider);

    if (const auto* placement = findKnobPlacement (parameterID))
    {
        slider.setTitle (placement->spokenTitle);
        slider.setDescription (placement->description);
        slider.unit = placement->unit;
    }
    label.setAccessible (false);

    // Gives the slider the parameter's range, step, value text and double-click default.
    knob->attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processorRef.parameters,
                                                                                               parameterID, slider);

    knobs.push_back (std::move (knob));
}

void TarnovelleAudioProcessorEditor::resized()
{
    wave1Label.setBounds (870, 100, 150, 22);
    wave1Box.setBounds (870, 126, 240, 32);
    wave2Label.setBounds (870, 168, 150, 22);
    wave2Box.setBounds (870, 194, 240, 32);

    for (auto& knob : knobs)
    {
        const int x = gridPitch * knob->column;
        const int y = gridPitch * knob->row;
        knob->label.setBounds (x + 20, y + 112, 112, 22);
        knob->slider.setBounds (x + 25, y + 136, 102, 86);
    }

    initButton.setBounds (865, 265, 112, 32);
    warmPadButton.setBounds (995, 265, 112, 32);
    bassButton.setBounds (865, 307, 112, 32);
    leadButton.setBounds (995, 307, 112, 32);

    keyboard.setBounds (22, 610, getWidth() - 44, 112);
}

//==============================================================================
void TarnovelleAudioProcessorEditor::paint (juce::Graphics& g)
{
    const int width = getWidth();

    g.fillAll (juce::Colour (backgroundColour));

    g.setColour (juce::Colour (accentColour));
    g.setFont (makeFont (33.0f, false));
    g.drawFittedText ("TARNOVELLE MK", 25, 15, 550, 45, juce::Justification::left, 1);

    g.setColour (juce::Colour (subtitleColour));
    g.setFont (makeFont (14.0f, false));
    g.drawText ("VIRTUAL ANALOG POLYPHONIC SYNTHESIZER  |  8 VOICES",
                juce::Rectangle<float> (27.0f, 61.0f, 700.0f, 24.0f), juce::Justification::left, true);

    // Divider 12 px above the keyboard, 22 px below the last knob row.
    g.setColour (juce::Colour (dividerColour));
    g.drawLine (22.0f, 598.0f, (float) (width - 22), 598.0f, 1.5f);
}

void TarnovelleAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    // The brand block sits on the keyboard's free right end, past its last key.
    const int width = getWidth();
    const int height = getHeight();

    g.setColour (juce::Colour (brandLine1Colour));
    g.setFont (makeFont (34.0f, true));
    g.drawFittedText ("O R V A N E L ", 680, height - 130, width - 700, 45, juce::Justification::centred, 1);

    g.setColour (juce::Colour (brandLine2Colour));
    g.setFont (makeFont (14.0f, true));
    g.drawFittedText ("S Y N T H E S I Z E R S", 680, height - 83, width - 700, 23, juce::Justification::centred, 1);

    g.setColour (juce::Colour (brandLine3Colour));
    g.setFont (makeFont (11.0f, false));
    g.drawFittedText ("TARNOVELLE MK  |  VIRTUAL ANALOG", 680, height - 52, width - 700, 18,
                      juce::Justification::centred, 1);
}

// The preset buttons: the base sound, then the preset's changes over it.
void TarnovelleAudioProcessorEditor::applyPreset (int index)
{
    // Each value reaches the host as a single change, without a gesture around it.
    auto setValue = [this] (const tarnovelle::PresetValue& v)
    {
        if (auto* parameter = processorRef.parameters.getParameter (v.parameterID))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (v.value));
    };

    for (const auto& v : tarnovelle::presetBaseValues())
        setValue (v);

    for (const auto& v : tarnovelle::presetChanges (index))
        setValue (v);
}
