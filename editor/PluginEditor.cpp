// The editor's construction, layout and painting.
#include "editor/PluginEditor.h"

#include "editor/Fonts.h"

namespace
{
    using namespace tarnovelle;

    struct KnobPlacement
    {
        const char* parameterID;
        const char* caption;
        int column;
        int row;
    };

    // Rows: oscillators, filter and output, amplitude envelope, modulation and effects.
    constexpr KnobPlacement knobTable[] = {
        { ParamID::osc1,      "OSC 1 LEVEL", 0, 0 },
        { ParamID::osc2,      "OSC 2 LEVEL", 1, 0 },
        { ParamID::mix,       "OSC MIX",     2, 0 },
        { ParamID::detune,    "DETUNE",      3, 0 },
        { ParamID::noise,     "NOISE",       4, 0 },
        { ParamID::sub,       "SUB OSC",     5, 0 },
        { ParamID::cutoff,    "CUTOFF",      0, 1 },
        { ParamID::res,       "RESONANCE",   1, 1 },
        { ParamID::filterenv, "FILTER ENV",  2, 1 },
        { ParamID::drive,     "DRIVE",       3, 1 },
        { ParamID::master,    "MASTER",      4, 1 },
        { ParamID::attack,    "ATTACK",      0, 2 },
        { ParamID::decay,     "DECAY",       1, 2 },
        { ParamID::sustain,   "SUSTAIN",     2, 2 },
        { ParamID::release,   "RELEASE",     3, 2 },
        { ParamID::lforate,   "LFO RATE",    0, 3 },
        { ParamID::lfopitch,  "LFO PITCH",   1, 3 },
        { ParamID::lfofilter, "LFO FILTER",  2, 3 },
        { ParamID::chorus,    "CHORUS",      3, 3 },
        { ParamID::delay,     "DELAY",       4, 3 },
        { ParamID::delaytime, "DELAY TIME",  5, 3 },
        { ParamID::feedback,  "FEEDBACK",    6, 3 },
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

TarnovelleAudioProcessorEditor::TarnovelleAudioProcessorEditor (TarnovelleAudioProcessor& p)
    : AudioProcessorEditor (&p),
      processorRef (p),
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
    wave1Attachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (state, ParamID::wave1, wave1Box);
    wave2Attachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (state, ParamID::wave2, wave2Box);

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

    resized();
}

void TarnovelleAudioProcessorEditor::addKnob (const juce::String& parameterID, const juce::String& caption,
                                              int column, int row)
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

    // Gives the slider the parameter's range, step, value text and double-click default.
    knob->attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        processorRef.parameters, parameterID, slider);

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
    g.drawFittedText ("TARNOVELLE MK  |  VIRTUAL ANALOG", 680, height - 52, width - 700, 18, juce::Justification::centred, 1);
}
