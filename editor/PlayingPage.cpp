// The Playing page's controls, each bound to one playing setting.
#include "editor/PlayingPage.h"

#include "editor/Fonts.h"
#include "editor/PanelLayout.h"

namespace tarnovelle
{
    namespace
    {
        constexpr int margin = 20, titleHeight = 42, rowHeight = 31, captionWidth = 300, closeHeight = 28;

    } // namespace

    PlayingPage::PlayingPage (TarnovelleAudioProcessor& p) : processor (p)
    {
        setTitle ("Playing");
        setDescription ("How the synth is played: velocity, the sustain pedal, voices, glide and the bend's range");
        setWantsKeyboardFocus (true);
        setFocusContainerType (FocusContainerType::keyboardFocusContainer);

        using VoiceMode = PlayingSettings::VoiceMode;
        using GlideMode = PlayingSettings::GlideMode;
        addSlider ("Velocity to level", &PlayingSettings::velocityToLevel, 1.0, 0.01, {});
        addSlider ("Velocity to filter envelope", &PlayingSettings::velocityToFilter, 1.0, 0.01, {});
        addToggle ("Sustain pedal (controller 64)", &PlayingSettings::sustainPedal);
        addChoice (
            "Voices", { "Poly (eight voices)", "Mono", "Legato" },
            [this] { return (int) processor.getPlayingSettings().voiceMode; },
            [] (PlayingSettings& s, int index) { s.voiceMode = (VoiceMode) index; });
        addSlider ("Glide time", &PlayingSettings::glideSeconds, PlayingSettings::maximumGlideSeconds, 0.001, "s");
        addChoice (
            "Glide", { "Always", "Only between overlapping notes" },
            [this] { return (int) processor.getPlayingSettings().glideMode; },
            [] (PlayingSettings& s, int index) { s.glideMode = (GlideMode) index; });
        addSlider ("Bend up", &PlayingSettings::bendUp, PlayingSettings::maximumBend, 1.0, "semitones");
        addSlider ("Bend down", &PlayingSettings::bendDown, PlayingSettings::maximumBend, 1.0, "semitones");
        addToggle ("Program changes load the library's sounds", &PlayingSettings::programChange);
        addToggle ("MPE (lower zone: a note a channel from channel 2)", &PlayingSettings::mpe);
        addSlider ("MPE note bend range", &PlayingSettings::mpeBendRange, PlayingSettings::maximumMpeBend, 1.0,
                   "semitones");
        const juce::StringArray targets { "Nothing", "Level", "Cutoff" };
        addChoice (
            "MPE pressure moves", targets, [this] { return (int) processor.getPlayingSettings().mpePressure; },
            [] (PlayingSettings& s, int index) { s.mpePressure = (PlayingSettings::MpeTarget) index; });
        addChoice (
            "MPE slide (controller 74) moves", targets,
            [this] { return (int) processor.getPlayingSettings().mpeSlide; },
            [] (PlayingSettings& s, int index) { s.mpeSlide = (PlayingSettings::MpeTarget) index; });

        closeButton.setTitle ("Close the Playing page");
        closeButton.onClick = [this]
        {
            if (onClose != nullptr)
                onClose();
        };
        addAndMakeVisible (closeButton);

        setSize (width, height);
        showSettings();
        processor.playingListeners.addChangeListener (this);
    }

    PlayingPage::~PlayingPage() { processor.playingListeners.removeChangeListener (this); }

    void PlayingPage::addRow (const juce::String& title, std::unique_ptr<juce::Component> control)
    {
        auto row = std::make_unique<Row>();
        row->caption.setText (title, juce::dontSendNotification);
        row->caption.setFont (makeFont (15.0f, false));
        row->caption.setColour (juce::Label::textColourId, juce::Colour (panel::subtitleColour));
        row->caption.setAccessible (false); // each control says its own name
        control->setTitle (title);
        addAndMakeVisible (row->caption);
        addAndMakeVisible (*control);
        row->control = std::move (control);
        rows.push_back (std::move (row));
    }

    void PlayingPage::addSlider (const juce::String& title, float PlayingSettings::*field, double maximum, double step,
                                 const juce::String& unit)
    {
        auto slider = std::make_unique<juce::Slider>();
        if (unit.isNotEmpty())
            slider->setTextValueSuffix (" " + unit); // shown and spoken after the value, as the knobs' units
        slider->setSliderStyle (juce::Slider::LinearHorizontal);
        slider->setTextBoxStyle (juce::Slider::TextBoxRight, false, 110, 24);
        slider->setRange (0.0, maximum, step);
        if (field == &PlayingSettings::glideSeconds)
            slider->setSkewFactorFromMidPoint (0.5);
        auto* s = slider.get();
        s->onDragStart = [this] { dragStart = processor.getPlayingSettings(); };
        s->onDragEnd = [this, title]
        { processor.soundHistory.playingChanged (title, dragStart, processor.getPlayingSettings()); };
        s->onValueChange = [this, s, field, title]
        {
            auto settings = processor.getPlayingSettings();
            settings.*field = (float) s->getValue();
            if (s->isMouseButtonDown())
                processor.setPlayingSettings (settings); // one step when the drag ends
            else
                change (title, [&] (PlayingSettings& p) { p = settings; });
        };
        shows.push_back ([s, field] (const PlayingSettings& p) { s->setValue (p.*field, juce::dontSendNotification); });
        addRow (title, std::move (slider));
    }

    void PlayingPage::addChoice (const juce::String& title, const juce::StringArray& items, std::function<int()> get,
                                 std::function<void (PlayingSettings&, int)> set)
    {
        auto box = std::make_unique<juce::ComboBox>();
        box->addItemList (items, 1);
        auto* b = box.get();
        b->onChange = [this, b, title, set]
        {
            const int index = b->getSelectedItemIndex();
            if (index >= 0)
                change (title, [&] (PlayingSettings& p) { set (p, index); });
        };
        shows.push_back ([b, get] (const PlayingSettings&)
                         { b->setSelectedItemIndex (get(), juce::dontSendNotification); });
        addRow (title, std::move (box));
    }

    void PlayingPage::addToggle (const juce::String& title, bool PlayingSettings::*field)
    {
        auto toggle = std::make_unique<juce::ToggleButton> (title);
        toggle->setColour (juce::ToggleButton::textColourId, juce::Colour (panel::subtitleColour));
        auto* t = toggle.get();
        t->onClick = [this, t, field, title]
        { change (title, [&] (PlayingSettings& p) { p.*field = t->getToggleState(); }); };
        shows.push_back ([t, field] (const PlayingSettings& p)
                         { t->setToggleState (p.*field, juce::dontSendNotification); });
        addRow ({}, std::move (toggle));
        rows.back()->control->setTitle (title);
    }

    void PlayingPage::change (const juce::String& title, const std::function<void (PlayingSettings&)>& changeIt)
    {
        const auto before = processor.getPlayingSettings();
        auto after = before;
        changeIt (after);
        if (after == before)
            return;
        processor.setPlayingSettings (after);
        processor.soundHistory.playingChanged (title, before, after);
    }

    void PlayingPage::showSettings()
    {
        const auto settings = processor.getPlayingSettings();
        for (auto& show : shows)
            show (settings);
    }

    void PlayingPage::paint (juce::Graphics& g)
    {
        g.fillAll (juce::Colour (panel::backgroundColour));
        g.setColour (juce::Colour (panel::accentColour));
        g.drawRect (getLocalBounds(), 2);
        g.setFont (makeFont (22.0f, true));
        g.drawText ("PLAYING", margin, 10, getWidth() - 2 * margin, titleHeight - 10, juce::Justification::left);
    }

    void PlayingPage::resized()
    {
        int y = titleHeight + 6;
        for (auto& row : rows)
        {
            row->caption.setBounds (margin, y, captionWidth, rowHeight - 6);
            const int x = row->caption.getText().isEmpty() ? margin : margin + captionWidth;
            row->control->setBounds (x, y, getWidth() - margin - x, rowHeight - 6);
            y += rowHeight;
        }
        closeButton.setBounds (getWidth() - margin - 100, getHeight() - margin - closeHeight, 100, closeHeight);
    }

    bool PlayingPage::keyPressed (const juce::KeyPress& key)
    {
        if (key == juce::KeyPress::escapeKey && onClose != nullptr)
        {
            onClose();
            return true;
        }
        return false;
    }

} // namespace tarnovelle
