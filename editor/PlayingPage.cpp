// The Playing page's controls, each bound to one playing setting.
#include "editor/PlayingPage.h"

#include "editor/Fonts.h"
#include "editor/PanelLayout.h"
#include "editor/TitledComboBox.h"
#include "processor/ScalaFiles.h"
#include "processor/StateBlock.h"

namespace tarnovelle
{
    namespace
    {
        constexpr int margin = 20, titleHeight = 42, rowHeight = 28, captionWidth = 300, closeHeight = 26;

    } // namespace

    PlayingPage::PlayingPage (TarnovelleAudioProcessor& p) : processor (p)
    {
        setTitle ("Playing");
        setDescription ("How the synth is played: velocity, the sustain pedal, voices, glide, the bend's range, MPE, "
                        "tempo sync, clean oscillators and the tuning");
        setWantsKeyboardFocus (true);
        setFocusContainerType (FocusContainerType::keyboardFocusContainer);

        for (const auto& control : playing::controls)
            addControl (control);

        tuningCaption.setText ("Tuning", juce::dontSendNotification);
        tuningCaption.setAccessible (false);
        for (auto* label : { &tuningCaption, &tuningName })
        {
            label->setFont (makeFont (15.0f, false));
            label->setColour (juce::Label::textColourId, juce::Colour (panel::subtitleColour));
            addAndMakeVisible (*label);
        }
        tuningName.setTitle ("Tuning");
        scaleButton.setTitle ("Load a Scala scale (.scl)");
        mappingButton.setTitle ("Load a Scala keyboard mapping (.kbm)");
        equalButton.setTitle ("Back to twelve equal steps");
        scaleButton.onClick = [this] { chooseScalaFile (true); };
        mappingButton.onClick = [this] { chooseScalaFile (false); };
        equalButton.onClick = [this]
        {
            juce::String error;
            processor.setTuning ({}, error);
            showTuning();
        };
        for (auto* button : { &scaleButton, &mappingButton, &equalButton })
            addAndMakeVisible (*button);
        showTuning();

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

    void PlayingPage::addRow (const juce::String& caption, std::unique_ptr<juce::Component> control,
                              const juce::String& title)
    {
        auto row = std::make_unique<Row>();
        row->caption.setText (caption, juce::dontSendNotification);
        row->caption.setFont (makeFont (15.0f, false));
        row->caption.setColour (juce::Label::textColourId, juce::Colour (panel::subtitleColour));
        row->caption.setAccessible (false); // each control says its own name
        control->setTitle (title);
        addAndMakeVisible (row->caption);
        addAndMakeVisible (*control);
        row->control = std::move (control);
        rows.push_back (std::move (row));
    }

    void PlayingPage::addControl (const playing::Control& c)
    {
        const juce::String name (c.name), title (c.title);
        const auto set = [this, name, title] (const juce::String& text)
        { change (title, [&] (PlayingSettings& p) { stateblock::readPlayingSetting (p, name, text); }); };
        const auto textOf = [name] (const PlayingSettings& p) { return stateblock::playingSettingText (p, name); };

        if (c.kind == playing::Kind::number)
        {
            auto slider = std::make_unique<juce::Slider>();
            if (juce::String (c.unit).isNotEmpty())
                slider->setTextValueSuffix (" " + juce::String (c.unit)); // shown and spoken, as the knobs' units
            slider->setSliderStyle (juce::Slider::LinearHorizontal);
            slider->setTextBoxStyle (juce::Slider::TextBoxRight, false, 110, 20);
            slider->setRange (c.minimum, c.maximum, c.step);
            if (name == "glideSeconds")
                slider->setSkewFactorFromMidPoint (0.5);
            auto* s = slider.get();
            s->onDragStart = [this] { dragStart = processor.getPlayingSettings(); };
            s->onDragEnd = [this, title]
            { processor.soundHistory.playingChanged (title, dragStart, processor.getPlayingSettings()); };
            s->onValueChange = [this, s, name, set]
            {
                const auto text = juce::String (s->getValue());
                if (! s->isMouseButtonDown())
                    return set (text);
                auto settings = processor.getPlayingSettings(); // one step when the drag ends
                stateblock::readPlayingSetting (settings, name, text);
                processor.setPlayingSettings (settings);
            };
            shows.push_back ([s, textOf] (const PlayingSettings& p)
                             { s->setValue (textOf (p).getDoubleValue(), juce::dontSendNotification); });
            addRow (title, std::move (slider), title);
        }
        else if (c.kind == playing::Kind::toggle)
        {
            auto toggle = std::make_unique<juce::ToggleButton> (title);
            toggle->setColour (juce::ToggleButton::textColourId, juce::Colour (panel::subtitleColour));
            auto* t = toggle.get();
            t->onClick = [t, set] { set (t->getToggleState() ? "on" : "off"); };
            shows.push_back ([t, textOf] (const PlayingSettings& p)
                             { t->setToggleState (textOf (p) == "on", juce::dontSendNotification); });
            addRow ({}, std::move (toggle), title);
        }
        else
        {
            auto box = std::make_unique<TitledComboBox>();
            juce::StringArray words;
            playing::forEachChoice (c,
                                    [&] (const char* word, const char* label)
                                    {
                                        words.add (word);
                                        box->addItem (label, words.size());
                                    });
            auto* b = box.get();
            b->onChange = [b, words, set]
            {
                if (const int index = b->getSelectedItemIndex(); index >= 0)
                    set (words[index]);
            };
            shows.push_back ([b, words, textOf] (const PlayingSettings& p)
                             { b->setSelectedItemIndex (words.indexOf (textOf (p)), juce::dontSendNotification); });
            addRow (title, std::move (box), title);
        }
    }

    void PlayingPage::showTuning()
    {
        const auto texts = processor.getTuningTexts();
        auto name = juce::String ("Twelve equal steps (A4 = 440 Hz)");
        if (texts.scale.isNotEmpty())
        {
            const auto scale = scala::readScale (texts.scale);
            name = (scale.value && scale.value->description.isNotEmpty() ? scale.value->description : "A Scala scale")
                   + (texts.mapping.isNotEmpty() ? ", mapped" : "");
        }
        tuningName.setText (name, juce::dontSendNotification);
        mappingButton.setEnabled (texts.scale.isNotEmpty());
        equalButton.setEnabled (texts.scale.isNotEmpty());
    }

    // A file from the player's own choice; a bad one changes nothing and says why, by line.
    void PlayingPage::chooseScalaFile (bool scale)
    {
        chooser = std::make_unique<juce::FileChooser> (scale ? "Load a Scala scale" : "Load a Scala keyboard mapping",
                                                       juce::File(), scale ? "*.scl" : "*.kbm");
        chooser->launchAsync (
            juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
            [this, scale, page = juce::Component::SafePointer<PlayingPage> (this)] (const juce::FileChooser& c)
            {
                const auto file = c.getResult();
                if (page == nullptr || file == juce::File())
                    return;
                juce::MemoryBlock bytes;
                juce::String error;
                auto texts = processor.getTuningTexts();
                const auto text = file.getSize() <= (1 << 20) && file.loadFileAsData (bytes)
                                      ? scala::textOf (bytes)
                                      : scala::Read<juce::String> { {}, "it cannot be read" };
                if (! text.value)
                    error = text.error;
                else
                {
                    (scale ? texts.scale : texts.mapping) = *text.value;
                    processor.setTuning (texts, error);
                }
                if (error.isNotEmpty())
                    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Tarnovelle",
                                                            file.getFileName() + " is not loaded: " + error);
                showTuning();
            });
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
        tuningCaption.setBounds (margin, y, 70, rowHeight - 6);
        tuningName.setBounds (margin + 70, y, captionWidth - 40, rowHeight - 6);
        int x = margin + captionWidth + 30;
        for (auto* button : { &scaleButton, &mappingButton, &equalButton })
        {
            button->setBounds (x, y, 76, rowHeight - 6);
            x += 80;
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
