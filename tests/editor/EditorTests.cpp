// The editor, built headless: its children and their places, the bindings to the
// parameters, the preset buttons, and what it paints.
#include "EditorTestHelpers.h"
#include "app/MidiLearn.h"
#include "editor/Fonts.h"
#include "sounds/FactoryLibrary.h"
#include "editor/PanelSettings.h"
#include "editor/UserPresets.h"
#include "editor/PluginEditor.h"
#include "../support/FactoryPresets.h"

#include <gtest/gtest.h>

namespace
{
    using juce::Rectangle;

    // The first match among the direct children, or null; callers assert on the result before they
    // use it.
    juce::Label* labelWithText (juce::Component& parent, const juce::String& text)
    {
        for (auto* label : childrenOfType<juce::Label> (parent))
            if (label->getText() == text)
                return label;
        return nullptr;
    }

    // A menu's items as a person reads them, separators left out: "100% *" for a ticked
    // item, "(header)" and "(disabled)" after the items that cannot be chosen.
    juce::StringArray menuTexts (const juce::PopupMenu& menu)
    {
        // Top level only: the iterator does not enter submenus unless asked to, so a submenu
        // appears as its own item's text, such as "Bass".
        juce::StringArray texts;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (! item.isSeparator)
                texts.add (item.text + (item.isTicked ? " *" : "")
                           + (item.isSectionHeader ? " (header)"
                              : item.isEnabled     ? ""
                                                   : " (disabled)"));
        }
        return texts;
    }

    // The pointer leads into the menu itself, so the menu must outlive it. The text must match
    // exactly, without the marks menuTexts adds. Null when no item has it.
    juce::PopupMenu::Item* findItem (juce::PopupMenu& menu, const juce::String& text)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == text)
                return &it.getItem();
        return nullptr;
    }

    // The editor alone, with no window and no message loop. GoogleTest builds a new fixture for
    // each test, so each one starts from a fresh processor with default parameters.
    class Editor : public ::testing::Test
    {
    protected:
        TarnovelleAudioProcessor processor;
        // Declared after the processor it is bound to, so it is created after it and destroyed
        // before it.
        std::unique_ptr<juce::AudioProcessorEditor> editor { processor.createEditor() };
    };
} // namespace

TEST_F (Editor, FixedSizeAndFixedPlaces)
{
    EXPECT_EQ (editor->getWidth(), 1180);
    EXPECT_EQ (editor->getHeight(), 740);
    EXPECT_FALSE (editor->isResizable());

    const std::pair<const char*, Rectangle<int>> labels[] = {
        { "OSC 1 - WAVE", { 870, 100, 150, 22 } },
        { "OSC 2 - WAVE", { 870, 168, 150, 22 } },
    };
    for (const auto& [text, bounds] : labels)
    {
        auto* label = labelWithText (*editor, text);
        ASSERT_NE (label, nullptr) << text;
        EXPECT_EQ (label->getBounds(), bounds) << text;
        // Compares the whole ARGB value, so the colour has to be opaque as well.
        EXPECT_EQ (label->findColour (juce::Label::textColourId).getARGB(), 0xFF00FFFFu);
    }

    const auto boxes = childrenOfType<juce::ComboBox> (*editor);
    ASSERT_EQ (boxes.size(), 2u);
    // childrenOfType keeps the order of the children, so this index depends on the order in which
    // the editor adds its boxes. The other tests take 0 as oscillator 1 and 1 as oscillator 2 in
    // the same way.
    EXPECT_EQ (boxes[0]->getBounds(), Rectangle<int> (870, 126, 240, 32));
    EXPECT_EQ (boxes[1]->getBounds(), Rectangle<int> (870, 194, 240, 32));

    // A grid of two by two: columns 130 pixels apart, rows 42 apart.
    const std::pair<const char*, Rectangle<int>> buttons[] = {
        { "INIT", { 865, 265, 112, 32 } },
        { "WARM PAD", { 995, 265, 112, 32 } },
        { "BASS", { 865, 307, 112, 32 } },
        { "LEAD", { 995, 307, 112, 32 } },
    };
    for (const auto& [text, bounds] : buttons)
    {
        auto* button = buttonWithText (*editor, text);
        ASSERT_NE (button, nullptr) << text;
        EXPECT_EQ (button->getBounds(), bounds) << text;
        EXPECT_EQ (button->findColour (juce::TextButton::buttonColourId).getARGB(), 0xFF21363Fu);
        // The buttons fire once per click and hold no on/off state, so none stays lit as "the
        // current preset".
        EXPECT_FALSE (button->getClickingTogglesState());
    }

    const auto keyboards = childrenOfType<juce::MidiKeyboardComponent> (*editor);
    ASSERT_EQ (keyboards.size(), 1u);
    auto* keyboard = keyboards[0];
    EXPECT_EQ (keyboard->getBounds(), Rectangle<int> (22, 610, 1136, 112));
    // Notes 36 to 96 are 61 keys, 36 of them white. At 18 pixels each these take 648 pixels, which
    // with the keyboard's left edge at 22 gives the 670 checked below.
    EXPECT_EQ (keyboard->getRangeStart(), 36);
    EXPECT_EQ (keyboard->getRangeEnd(), 96);
    EXPECT_EQ (keyboard->getKeyWidth(), 18.0f);
    EXPECT_EQ (keyboard->getOrientation(), juce::MidiKeyboardComponent::horizontalKeyboard);
    EXPECT_EQ (keyboard->findColour (juce::MidiKeyboardComponent::whiteNoteColourId).getARGB(), 0xFFF5F5F5u);
    EXPECT_EQ (keyboard->findColour (juce::MidiKeyboardComponent::keyDownOverlayColourId).getARGB(), 0xB200FFFFu);
    // The last key (C7) ends at editor x = 670, leaving the right end free.
    EXPECT_EQ (keyboard->getRectangleForKey (96).getRight() + 22.0f, 670.0f);

    // 2 wave labels, 22 knob captions, 22 knob sliders, 2 boxes, 4 buttons, the keyboard.
    EXPECT_EQ (editor->getNumChildComponents(), 53);
}

// Walks every row of knobRows: place, look, range and default first, then the binding in both
// directions.
TEST_F (Editor, KnobsSitOnTheGridAndFollowTheirParameters)
{
    for (const auto& k : knobRows)
    {
        SCOPED_TRACE (k.id);
        // Cells are 118 pixels square. CUTOFF in column 0, row 1 has x = 0 and y = 118, so its
        // slider is at (25, 254); other tests use that rectangle directly.
        const int x = 118 * k.column, y = 118 * k.row;
        auto* caption = labelWithText (*editor, k.caption);
        ASSERT_NE (caption, nullptr);
        EXPECT_EQ (caption->getBounds(), Rectangle<int> (x + 20, y + 112, 112, 22));
        EXPECT_EQ (caption->getFont().getHeight(), 12.0f);
        EXPECT_EQ (caption->getJustificationType(), juce::Justification::centred);

        auto* slider = sliderAt (*editor, { x + 25, y + 136, 102, 86 });
        // Found by exact bounds, so a knob that is moved or resized by a pixel fails here and the
        // remaining checks for this test are not run.
        ASSERT_NE (slider, nullptr);
        EXPECT_EQ (slider->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (slider->getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_EQ (slider->findColour (juce::Slider::rotarySliderFillColourId).getARGB(), 0xFF00BFFFu);

        auto* param = processor.parameters.getParameter (k.id);
        const auto& range = param->getNormalisableRange();
        EXPECT_EQ (slider->getMinimum(), range.start);
        EXPECT_EQ (slider->getMaximum(), range.end);
        // The parameter keeps its default as 0 to 1, the slider works in real units, hence the
        // conversion.
        EXPECT_DOUBLE_EQ (slider->getDoubleClickReturnValue(), range.convertFrom0to1 (param->getDefaultValue()));

        // Both ways: parameter to slider, slider to parameter.
        const float target = range.convertFrom0to1 (0.62f);
        setParameter (processor, k.id, target);
        // Compared with what the parameter holds and not with target, because the parameter may
        // have snapped target to its step.
        EXPECT_NEAR (slider->getValue(), valueOf (processor, k.id), 1e-6);
        // The synchronous notification lets the attachment write the parameter inside this call;
        // no message loop runs here to deliver it later.
        slider->setValue (range.convertFrom0to1 (0.2f), juce::sendNotificationSync);
        // The expected value is snapped by the same range, since 0.2 of the way along need not
        // fall on a legal step.
        EXPECT_NEAR (valueOf (processor, k.id), range.snapToLegalValue (range.convertFrom0to1 (0.2f)), 1e-5);
    }
}

TEST_F (Editor, WaveformSelectorsMapItemsToChoiceIndices)
{
    const auto boxes = childrenOfType<juce::ComboBox> (*editor);
    ASSERT_EQ (boxes.size(), 2u);
    for (auto* box : boxes)
    {
        ASSERT_EQ (box->getNumItems(), 5);
        const char* names[] = { "Sine", "Square", "Saw", "Triangle", "Pulse" };
        for (int i = 0; i < 5; ++i)
        {
            EXPECT_EQ (box->getItemText (i), names[i]);
            // ComboBox keeps id 0 for "nothing selected", so ids run one ahead of the choice
            // index: Saw is index 2, id 3.
            EXPECT_EQ (box->getItemId (i), i + 1);
        }
        EXPECT_EQ (box->getText(), "Saw");
    }

    boxes[1]->setSelectedItemIndex (4, juce::sendNotificationSync);
    EXPECT_EQ (valueOf (processor, "wave2"), 4.0f);
    // Still the default, index 2 (Saw): the second box must not move the first oscillator.
    EXPECT_EQ (valueOf (processor, "wave1"), 2.0f);

    // The other direction: a parameter set from outside moves the box at once.
    setParameter (processor, "wave1", 0.0f);
    EXPECT_EQ (boxes[0]->getText(), "Sine");
}

TEST_F (Editor, ANewEditorShowsCurrentValues)
{
    setParameter (processor, "cutoff", 1234.0f);
    setParameter (processor, "wave2", 3.0f);
    // The old editor has to go first. With the second reset alone, createEditor would run before
    // the old one is deleted, and two editors would be bound to the processor at the same time.
    editor.reset();
    editor.reset (processor.createEditor());

    // The CUTOFF knob's place: column 0, row 1.
    EXPECT_EQ (sliderAt (*editor, { 25, 254, 102, 86 })->getValue(), 1234.0);
    EXPECT_EQ (childrenOfType<juce::ComboBox> (*editor)[1]->getText(), "Triangle");
}

//==============================================================================
namespace
{
    // Read once during static initialisation, before any test runs. The order matters: a test
    // below takes index 2 as BASS.
    const std::vector<testsupport::FactoryPreset> presetCases =
        testsupport::readFactoryPresets (TARNOVELLE_TEST_DATA_DIR "/factory-presets-1.0.0.tsv");

    // Expects the values in the order of getParameters(). The ASSERT leaves only this function
    // when the counts differ, which keeps the loop from indexing past the end; the calling test
    // goes on, already marked as failed.
    void expectValues (TarnovelleAudioProcessor& p, const std::vector<float>& expected)
    {
        const auto& params = p.getParameters();
        ASSERT_EQ (params.size(), (int) expected.size());
        for (int i = 0; i < params.size(); ++i)
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
            // The tolerance grows with the value: 2900 may be off by 0.029, while anything up to
            // 1, negative values included, may be off by 0.00001.
            EXPECT_NEAR (valueOf (p, ranged->getParameterID().toRawUTF8()), expected[(size_t) i],
                         1e-5f * std::max (1.0f, expected[(size_t) i]))
                << ranged->getParameterID();
        }
    }
} // namespace

TEST_F (Editor, PresetButtonsSetEveryParameter)
{
    for (const auto& preset : presetCases)
    {
        SCOPED_TRACE (preset.button);
        // Start from a scrambled sound, so that every value has to be set.
        for (auto* param : processor.getParameters())
            param->setValueNotifyingHost (0.987f);
        // Calls the handler directly, so the preset is applied before the next line without a
        // message loop.
        buttonWithText (*editor, preset.button.c_str())->onClick();
        expectValues (processor, preset.values);
    }

    // BASS after WARM PAD restores detune and chorus through the base.
    buttonWithText (*editor, "WARM PAD")->onClick();
    // WARM PAD is loaded first so that a value BASS fails to set would show up as a leftover of
    // that preset.
    buttonWithText (*editor, "BASS")->onClick();
    expectValues (processor, presetCases[2].values);

    // With the editor open, the controls follow at once.
    buttonWithText (*editor, "LEAD")->onClick();
    auto boxes = childrenOfType<juce::ComboBox> (*editor);
    EXPECT_EQ (boxes[0]->getText(), "Saw");
    EXPECT_EQ (boxes[1]->getText(), "Pulse");
    // Again the CUTOFF knob, so the sliders are seen to follow a preset as well as the boxes.
    EXPECT_EQ (sliderAt (*editor, { 25, 254, 102, 86 })->getValue(), 2900.0);
}

namespace
{
    // What a host hears of the parameters: each change with its value, and each gesture.
    struct HostLog final : juce::AudioProcessorListener
    {
        juce::StringArray changes; // "cutoff=0.5", normalised
        int gestures = 0;

        void audioProcessorParameterChanged (juce::AudioProcessor* p, int index, float value) override
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p->getParameters()[index]);
            changes.add (ranged->getParameterID() + "=" + juce::String (value, 6));
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++gestures; }
    };

    // Each button's changes after the base, in the order the factory sounds define them.
    struct ButtonChanges
    {
        const char* button;
        const char* changes; // id=value in the parameters' own units
    };

    const ButtonChanges buttonChanges[] = {
        { "INIT", "" },
        { "WARM PAD", "wave1=3 wave2=2 detune=0.14 cutoff=1700 attack=0.9 release=2.2 chorus=0.48 delay=0.22" },
        { "BASS",
          "wave1=1 wave2=2 cutoff=500 res=0.28 sub=0.7 attack=0.004 decay=0.2 sustain=0.45 release=0.12 drive=0.3 "
          "delay=0" },
        { "LEAD", "wave1=2 wave2=4 mix=0.45 cutoff=2900 res=0.38 attack=0.008 sustain=0.9 release=0.18 lfopitch=0.18 "
                  "delay=0.24" },
    };
} // namespace

// A button reaches the host as the base's 24 changes in host order, then its own, each a
// change of its own with no gesture: 24, 32, 35 and 34 changes, and the same when pressed again.
TEST_F (Editor, PresetButtonsReachTheHostValueByValue)
{
    const auto normalised = [this] (const juce::String& id, float value)
    {
        auto* parameter = processor.parameters.getParameter (id);
        return id + "=" + juce::String (parameter->convertTo0to1 (value), 6);
    };
    juce::StringArray base;
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        base.add (normalised (ranged->getParameterID(), ranged->convertFrom0to1 (ranged->getDefaultValue())));
    }

    HostLog log;
    processor.addListener (&log);
    for (const auto& button : buttonChanges)
    {
        auto expected = base;
        for (const auto& change : juce::StringArray::fromTokens (button.changes, " ", ""))
            expected.add (normalised (change.upToFirstOccurrenceOf ("=", false, false),
                                      change.fromFirstOccurrenceOf ("=", false, false).getFloatValue()));

        for (int press = 0; press < 2; ++press)
        {
            SCOPED_TRACE (juce::String (button.button) + ", press " + juce::String (press + 1));
            log.changes.clear();
            buttonWithText (*editor, button.button)->onClick();
            EXPECT_EQ (log.changes.joinIntoString (" "), expected.joinIntoString (" "));
            EXPECT_EQ (log.gestures, 0);
        }
    }
    processor.removeListener (&log);

    // Still one step each to undo: LEAD's second press changed nothing, so its undo leaves
    // LEAD, and the next brings back BASS.
    processor.soundHistory.undo();
    processor.soundHistory.undo();
    EXPECT_NEAR (valueOf (processor, "sub"), 0.7f, 1e-6f);
}

// A preset changes parameters only: the note held through the change keeps its voice and is not
// started again.
TEST_F (Editor, PresetsLeaveSoundingNotesAlone)
{
    processor.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    processor.processBlock (buffer, midi);

    buttonWithText (*editor, "BASS")->onClick();
    // Without this the note-on would be sent a second time and the counter checked below would no
    // longer be 1.
    midi.clear();
    processor.processBlock (buffer, midi);
    const auto& voice = processor.getEngine().voices[0];
    EXPECT_TRUE (voice.active);
    // Together with active this tells a note that is still held from one that is fading out after
    // its release.
    EXPECT_FALSE (voice.released);
    // One note started in all, so the preset did not retrigger it on another voice either.
    EXPECT_EQ (processor.getEngine().noteCounter, 1u);
}

//==============================================================================
namespace
{
    // Each channel may differ by up to the tolerance, inclusive; alpha is not looked at. The
    // channels widen to int before the subtraction, so a darker first colour gives a negative
    // difference and not a wrapped one.
    bool isClose (juce::Colour a, juce::uint32 argb, int tolerance = 2)
    {
        const juce::Colour b (argb);
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
               && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }

    // Right and bottom edges are exclusive: { 23, 598, 1134, 1 } covers x from 23 to 1156 on the
    // single row 598.
    int countPixels (const juce::Image& image, Rectangle<int> area, std::function<bool (juce::Colour)> test)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += test (image.getPixelAt (x, y)) ? 1 : 0;
        return count;
    }
} // namespace

TEST_F (Editor, PaintsBackgroundTitleDividerAndBrand)
{
    // The scale is fixed at 1, so picture coordinates are editor coordinates whatever display the
    // machine has.
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    ASSERT_EQ (image.getWidth(), 1180);

    // Kept in the build folder for a person to look at.
    {
        juce::FileOutputStream out (juce::File (TARNOVELLE_TEST_OUTPUT_DIR).getChildFile ("editor-snapshot.png"));
        // JUCE opens an existing file for appending. Going back to the start and cutting it there
        // replaces the picture of an earlier run.
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    // Background where no child stands.
    for (auto [x, y] : { std::pair { 5, 5 }, { 1000, 450 }, { 1170, 400 }, { 800, 90 }, { 10, 730 } })
        EXPECT_EQ (image.getPixelAt (x, y).getARGB(), 0xFF151C27u) << x << "," << y;

    // The divider: half-transparent accent on row 598 from x = 22 to 1158, nothing past it.
    auto isDivider = [] (juce::Colour c) { return c.getGreen() > 0x60 && c.getBlue() > 0x70 && c.getRed() < 0x20; };
    // Half accent over the background gives about red 10, green 141, blue 147, well inside the
    // limits of 32, 96 and 112, while the bare background's green of 28 fails. Every pixel must
    // pass, so a gap in the line is caught.
    EXPECT_EQ (countPixels (image, { 23, 598, 1134, 1 }, isDivider), 1134);
    EXPECT_EQ (image.getPixelAt (15, 598).getARGB(), 0xFF151C27u);
    EXPECT_EQ (image.getPixelAt (1165, 598).getARGB(), 0xFF151C27u);
    // Four rows above the line, to show that it is thin and not a band.
    EXPECT_EQ (image.getPixelAt (600, 594).getARGB(), 0xFF151C27u);

    // Title in the accent colour, inside its box only.
    auto isAccent = [] (juce::Colour c) { return isClose (c, 0xFF00FFFF); };
    // A lower limit and not an exact count, because the number of fully covered pixels depends on
    // how the glyphs are rasterised.
    EXPECT_GT (countPixels (image, { 25, 15, 550, 45 }, isAccent), 300);
    EXPECT_EQ (countPixels (image, { 0, 0, 1180, 14 }, isAccent), 0);

    // Subtitle in light grey below it.
    auto isSubtitle = [] (juce::Colour c) { return isClose (c, 0xFFD3D3D3); };
    EXPECT_GT (countPixels (image, { 27, 61, 700, 24 }, isSubtitle), 50);

    // White keys, and the brand block on the keyboard's free right end. The white pixel is
    // on the first D key between its two black neighbours, where no note label (in any
    // typeface the machine has) can reach.
    EXPECT_TRUE (isClose (image.getPixelAt (49, 640), 0xFFF5F5F5));
    auto isBrand1 = [] (juce::Colour c) { return isClose (c, 0xFF172534, 6); };
    auto isBrand2 = [] (juce::Colour c) { return isClose (c, 0xFF008E9A, 6); };
    // The 11-pixel line is thin: count pixels that lean towards its grey-blue.
    auto isBrand3 = [] (juce::Colour c) { return c.getBrightness() < 0.75f && c.getBlue() > c.getRed(); };
    // The three areas start at x = 680, past the last key's edge at 670, so no key can add to the
    // counts.
    EXPECT_GT (countPixels (image, { 680, 610, 480, 45 }, isBrand1), 100);
    EXPECT_GT (countPixels (image, { 680, 657, 480, 23 }, isBrand2), 20);
    EXPECT_GT (countPixels (image, { 680, 688, 480, 18 }, isBrand3), 10);

    // The keys look exactly as the keyboard draws them: the brand block covers none.
    auto* keyboard = childrenOfType<juce::MidiKeyboardComponent> (*editor)[0];
    // Only the 648 pixels the 36 white keys take up. The rest of the keyboard's 1136 is the free
    // end, where the two pictures are meant to differ.
    const auto keys = keyboard->createComponentSnapshot ({ 0, 0, 648, 112 }, true, 1.0f);
    // The keyboard stands at (22, 610) in the editor, which is the offset between the two
    // pictures; a single differing pixel fails.
    int differing = 0;
    for (int y = 0; y < 112; ++y)
        for (int x = 0; x < 648; ++x)
            differing += keys.getPixelAt (x, y) != image.getPixelAt (22 + x, 610 + y) ? 1 : 0;
    EXPECT_EQ (differing, 0);

    // Painting again gives the same picture.
    const auto again = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    // The test accepts every pixel, so the count is simply the area: this checks the size of the
    // second picture.
    EXPECT_EQ (countPixels (again, again.getBounds(), [] (juce::Colour) { return true; }), 1180 * 740);
    int changed = 0;
    // Every third pixel both ways, about one in nine of the picture.
    for (int y = 0; y < 740; y += 3)
        for (int x = 0; x < 1180; x += 3)
            changed += again.getPixelAt (x, y) != image.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (changed, 0);
}

#if JUCE_LINUX
// The panel's typeface is part of the product: DejaVu Sans on every Linux machine that has
// it, whatever other sans-serif typefaces are installed (JUCE's own choice would take
// Liberation Sans, Verdana and others first). The test suite's machines have Liberation
// Sans too (scripts/setup test), so this holds on a musician's desktop, not only on a bare one.
TEST_F (Editor, DrawsInDejaVuSansWhateverElseIsInstalled)
{
    if (! juce::Font::findAllTypefaceNames().contains ("DejaVu Sans"))
        GTEST_SKIP() << "DejaVu Sans is not installed: scripts/setup installs fonts-dejavu-core";

    for (bool bold : { false, true })
    {
        const auto font = tarnovelle::makeFont (12.0f, bold);
        ASSERT_NE (font.getTypefacePtr(), nullptr);
        // Asks the typeface the font resolved to, and not the font for its name, which may be no
        // more than a request. Both weights are checked because each is looked up separately.
        EXPECT_EQ (font.getTypefacePtr()->getName(), "DejaVu Sans") << (bold ? "bold" : "regular");
    }
}
#endif

// Each round must leave the processor with no active editor. createEditorIfNeeded returns the one
// it knows about, so a deleted editor it still remembered would be handed out again in the next
// round.
TEST (EditorLifecycle, CreatedAndDeletedManyTimes)
{
    TarnovelleAudioProcessor processor;
    for (int i = 0; i < 20; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        EXPECT_EQ (editor->getWidth(), 1180);
        EXPECT_EQ (processor.getActiveEditor(), editor.get());
        editor->setVisible (true);
    }
    EXPECT_EQ (processor.getActiveEditor(), nullptr);
}

//==============================================================================
// The zoom: the whole panel scaled as one, its layout unchanged inside.
namespace
{
    // The zoom is kept in a file on disk, which outlives a panel and a test. The tests write that
    // file or choose from the menu, then open panels and check what they come up with.
    class EditorZoom : public ::testing::Test
    {
    protected:
        // The file must not reach the next test, which would otherwise open its panel at this
        // test's zoom.
        void TearDown() override { settings.getFile().deleteFile(); }

        // Puts any text in the settings file, well formed or not, as if an earlier run had left it
        // there. The folder may not exist yet, so it is made first.
        void rememberText (const char* text)
        {
            settings.getFile().getParentDirectory().createDirectory();
            settings.getFile().replaceWithText (text);
        }

        // createEditor returns the base class; the cast gives access to the zoom and menu calls.
        std::unique_ptr<TarnovelleAudioProcessorEditor> openEditor()
        {
            return std::unique_ptr<TarnovelleAudioProcessorEditor> (
                dynamic_cast<TarnovelleAudioProcessorEditor*> (processor.createEditor()));
        }

        // The zoom is a transform: the editor's own coordinates stay 1180 x 740 and only its
        // bounds in the parent change. At 75% these are 885 x 555. Steps of 25% divide both sides
        // exactly, so the integer division loses nothing.
        static void expectPanelAt (TarnovelleAudioProcessorEditor& editor, int percent)
        {
            EXPECT_EQ (editor.getZoomPercent(), percent);
            EXPECT_EQ (editor.getLocalBounds(), Rectangle<int> (0, 0, 1180, 740));
            EXPECT_EQ (editor.getBoundsInParent(), Rectangle<int> (0, 0, 1180 * percent / 100, 740 * percent / 100));
        }

        tarnovelle::PanelSettings settings; // the file every new panel reads
        TarnovelleAudioProcessor processor;
    };

    // The text of a settings file holding one zoom value, given as a string so that values which
    // are not numbers can be written too.
    juce::String zoomFile (const char* value)
    {
        return juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"zoom\" val=\"")
               + value + "\"/>\n</PROPERTIES>\n";
    }
} // namespace

TEST_F (EditorZoom, ANewPanelOpensAtTheRememberedStep)
{
    // A value that is not a step falls back to 100 and is not rounded to the nearest one: 130
    // opens at 100, not at 125.
    const std::pair<juce::String, int> cases[] = {
        { {}, 100 },                                      // nothing remembered
        { zoomFile ("150"), 150 },                        //
        { zoomFile ("50"), 50 },                          //
        { zoomFile ("200"), 200 },                        //
        { zoomFile ("130"), 100 },                        // not a step
        { zoomFile ("-75"), 100 },                        //
        { zoomFile ("zoom"), 100 },                       //
        { "<PROPERTIES><VALUE name=\"zoom\" val=", 100 }, // cut short
        { "\x01\x02\xff\xfe binary noise", 100 },         //
    };
    for (const auto& [text, percent] : cases)
    {
        SCOPED_TRACE (text);
        // Starts every case from no file, so the empty case really means that nothing is
        // remembered.
        settings.getFile().deleteFile();
        if (text.isNotEmpty())
            rememberText (text.toRawUTF8());
        auto editor = openEditor();
        expectPanelAt (*editor, percent);
    }
}

TEST_F (EditorZoom, AStepChosenFromTheMenuIsRememberedAndFittingIsNot)
{
    auto editor = openEditor();
    auto menu = editor->createZoomMenu();

    EXPECT_EQ (menuTexts (menu).joinIntoString (","), "50%,75%,100% *,125%,150%,175%,200%,Fit to screen");
    findItem (menu, "150%")->action();
    expectPanelAt (*editor, 150);
    EXPECT_EQ (settings.zoomPercent(), 150);
    EXPECT_EQ (openEditor()->getZoomPercent(), 150);

    // Fitting a small screen scales this panel only, to any multiple of 5%.
    editor->setZoomPercent (90);
    expectPanelAt (*editor, 90);
    EXPECT_EQ (settings.zoomPercent(), 150);
    editor->setZoomPercent (92);
    expectPanelAt (*editor, 90);
    editor->setZoomPercent (75);
    expectPanelAt (*editor, 75);
    EXPECT_EQ (settings.zoomPercent(), 150);

    // What is not a step changes nothing.
    editor->chooseZoom (60);
    expectPanelAt (*editor, 75);
    EXPECT_EQ (settings.zoomPercent(), 150);

    // The background's menu ends with the zoom.
    auto background = editor->createBackgroundMenu();
    juce::PopupMenu::MenuItemIterator it (background);
    juce::PopupMenu::Item* last = nullptr;
    while (it.next())
        last = &it.getItem();
    ASSERT_NE (last, nullptr);
    EXPECT_EQ (last->text, "Zoom");
    EXPECT_NE (last->subMenu, nullptr);
}

TEST_F (EditorZoom, TheHostsScaleMultipliesTheZoom)
{
    rememberText (zoomFile ("150").toRawUTF8());
    auto editor = openEditor();
    // 1.5 times 2 is 3, hence 3540 x 2220.
    editor->setScaleFactor (2.0f);
    EXPECT_EQ (editor->getBoundsInParent(), Rectangle<int> (0, 0, 3540, 2220));
    // The host's factor has to survive a change of zoom: 0.5 times 2 gives the plain size again.
    editor->chooseZoom (50);
    EXPECT_EQ (editor->getBoundsInParent(), Rectangle<int> (0, 0, 1180, 740));
    editor->setScaleFactor (1.0f);
    // Back at a host scale of 1, the 50% chosen above shows on its own.
    EXPECT_EQ (editor->getBoundsInParent(), Rectangle<int> (0, 0, 590, 370));
}

// The panel drawn at 200% and brought back to 1180 x 740 by averaging each 2 x 2 block is
// the 100% panel: the same shapes in the same places, sharper, not a stretched picture.
// What may differ is the anti-aliasing along edges (a box filter of four samples against
// exact coverage) and the fonts' glyph shapes, which are hinted for their pixel size: these
// move single pixels by a fraction of a grey step, never a whole control.
TEST_F (EditorZoom, TwoHundredPercentScaledDownByTwoIsTheHundredPercentPanel)
{
    auto editor = openEditor();
    // Taken before the editor is zoomed or given a parent.
    const auto reference = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);

    // A snapshot of the editor itself would leave out the editor's own transform; as a child of
    // this holder it is drawn with it. The holder does not own the editor and, declared later, is
    // destroyed first.
    juce::Component holder;
    holder.addAndMakeVisible (*editor);
    editor->chooseZoom (200);
    // Sized after the zoom, so the holder is as large as the scaled panel, 2360 x 1480.
    holder.setSize (editor->getBoundsInParent().getWidth(), editor->getBoundsInParent().getHeight());
    const auto large = holder.createComponentSnapshot (holder.getLocalBounds(), true, 1.0f);
    ASSERT_EQ (large.getWidth(), 2360);
    ASSERT_EQ (large.getHeight(), 1480);

    {
        juce::FileOutputStream out (juce::File (TARNOVELLE_TEST_OUTPUT_DIR).getChildFile ("editor-snapshot-200.png"));
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (large, out);
    }

    // The 200% picture averaged over each 2 x 2 block, one channel at a time.
    const auto halved = [&large] (int x, int y, auto channel)
    {
        // Four samples of 10, 10, 20 and 20 give 15. Dividing by 4.0 keeps the quarters, which an
        // integer division would drop before the differences are added up.
        int total = 0;
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx)
                total += (large.getPixelAt (2 * x + dx, 2 * y + dy).*channel)();
        return total / 4.0;
    };
    // Pointers to the three getters, so that one loop can treat red, green and blue alike. Alpha
    // is left out.
    const std::array<juce::uint8 (juce::Colour::*)() const noexcept, 3> channels { &juce::Colour::getRed,
                                                                                   &juce::Colour::getGreen,
                                                                                   &juce::Colour::getBlue };

    // Per pixel, the largest channel difference, averaged over the panel: 0.88 grey
    // levels measured, held to 1.5. Over 8 x 8 areas, each channel's mean: 21 levels at
    // the worst glyph measured, held to 32; the same panel 2 pixels out of place gives 61.
    double sum = 0, worstArea = 0;
    for (int y = 0; y < 740; ++y)
        for (int x = 0; x < 1180; ++x)
        {
            // The worst of the three channels, so a shift in one colour is not thinned out by the
            // two that match.
            double worst = 0;
            for (auto channel : channels)
                worst = std::max (worst, std::abs (halved (x, y, channel) - (reference.getPixelAt (x, y).*channel)()));
            sum += worst;
        }
    // Whole 8 x 8 areas only: 740 and 1180 both leave 4 over, so the last four rows and columns
    // count in the per-pixel average alone.
    for (int top = 0; top + 8 <= 740; top += 8)
        for (int left = 0; left + 8 <= 1180; left += 8)
            for (auto channel : channels)
            {
                // Signed on purpose: along an edge, lighter and darker pixels cancel out, while a
                // shape out of place leaves its area lighter or darker as a whole. The sign is
                // dropped only after the sum.
                double difference = 0;
                for (int y = top; y < top + 8; ++y)
                    for (int x = left; x < left + 8; ++x)
                        difference += halved (x, y, channel) - (reference.getPixelAt (x, y).*channel)();
                worstArea = std::max (worstArea, std::abs (difference) / 64.0);
            }
    // The sum divided by the number of pixels, so the limit does not depend on the panel's size.
    EXPECT_LT (sum / (1180.0 * 740.0), 1.5);
    EXPECT_LT (worstArea, 32.0);
}

//==============================================================================
// MIDI learn on the panel, as the app offers it: each control's menu, the waiting frame.
TEST_F (Editor, MidiLearnMenusAndTheWaitingFrame)
{
    // The cast to a reference throws if the editor is of another type, which fails the test at
    // this point.
    auto& panel = dynamic_cast<TarnovelleAudioProcessorEditor&> (*editor);
    const auto atRest = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);

    // The plug-ins have no learn: their controls have no such menu.
    EXPECT_EQ (panel.createControlMenu ("cutoff").getNumItems(), 0);

    tarnovelle::MidiLearn learn;
    // learn is local to this test while the panel belongs to the fixture and lives longer, so it
    // has to be detached again at the end.
    learn.setProcessor (&processor);
    panel.setMidiLearn (&learn);
    const auto sameImage = [] (const juce::Image& a, const juce::Image& b)
    {
        // Stops at the first difference. The bounds come from the first picture, so both must be
        // the same size.
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };
    EXPECT_TRUE (sameImage (atRest, panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f)))
        << "the panel at rest is unchanged by the learn";

    auto menu = panel.createControlMenu ("cutoff");
    // Nothing is bound and nothing has been moved, so learning is the only thing on offer.
    EXPECT_EQ (menuTexts (menu).joinIntoString (","),
               "Learn MIDI controller,Forget MIDI controller (disabled),Undo (disabled),Redo (disabled)");
    findItem (menu, "Learn MIDI controller")->action();
    EXPECT_EQ (learn.getLearningParameter(), "cutoff");

    // The CUTOFF knob (caption and knob, grid cell 0, 1) is framed in the accent colour.
    const auto waiting = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
    auto isAccent = [] (juce::Colour c) { return isClose (c, 0xFF00FFFF); };
    // The caption of this cell starts at (20, 230), so the strip of 118 x 3 pixels lies just above
    // and to the left of it. A frame line one pixel thick is enough for more than 100.
    EXPECT_GT (countPixels (waiting, { 14, 225, 118, 3 }, isAccent), 100) << "the frame's top";
    // The same strip without the frame holds no accent colour, so the count above can only come
    // from the frame.
    EXPECT_EQ (countPixels (atRest, { 14, 225, 118, 3 }, isAccent), 0);

    // Escape cancels; so does a second click on the waiting control.
    EXPECT_TRUE (panel.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (learn.getLearningParameter(), "");
    learn.startLearning ("cutoff");
    auto* slider = knobSlider (panel, knobRows[6]);
    ASSERT_NE (slider, nullptr);
    // Kept to show that the click which cancels is not taken as the start of a drag as well.
    const auto before = slider->getValue();
    const auto centre = slider->getLocalBounds().getCentre().toFloat();
    // A single left click in the knob's centre, built by hand: the press position equals the
    // current one and no drag is flagged.
    slider->mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), centre,
                                         juce::ModifierKeys::leftButtonModifier, 1.0f, 0, 0, 0, 0, slider, slider,
                                         juce::Time::getCurrentTime(), centre, juce::Time::getCurrentTime(), 1, false));
    EXPECT_EQ (learn.getLearningParameter(), "");
    EXPECT_EQ (slider->getValue(), before);

    // Bound: the menu names the controller and offers to forget it.
    learn.startLearning ("cutoff");
    learn.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, 74, 127));
    // No message loop runs here, so the steps are called by hand and in order: the message comes
    // in, is dispatched to the parameter, and the move is passed to the history. That last step is
    // what gives the menu its Undo "Cutoff".
    learn.dispatchPendingMessages();
    learn.passMovesToHistory();
    // Controller value 127, the highest there is, takes the knob to 18000.
    EXPECT_EQ (slider->getValue(), 18000.0);
    menu = panel.createControlMenu ("cutoff");
    // The message came on channel 1, yet the binding holds for any channel.
    EXPECT_EQ (menuTexts (menu).joinIntoString (","), "Controller 74, any channel (header),Learn MIDI controller,"
                                                      "Forget MIDI controller,Undo \"Cutoff\",Redo (disabled)");
    findItem (menu, "Forget MIDI controller")->action();
    EXPECT_TRUE (learn.getBindings().all().empty());

    const auto bound = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (countPixels (bound, { 14, 225, 118, 3 }, isAccent), 0) << "no frame once bound";
    // Must come before learn goes out of scope, or the panel would keep a pointer to a destroyed
    // object.
    panel.setMidiLearn (nullptr);
}

//==============================================================================
// Sounds from the panel's menu: the factory library, the user's own, saving one.
namespace
{
    // Works in the folder the panel itself reads its user sounds from, so a file saved there by a
    // test appears in the panel's menu.
    class EditorSounds : public ::testing::Test
    {
    protected:
        // Cleared before and after: a sound left by one test would add an entry to another's menu
        // and change where stepping through the sounds wraps round.
        void SetUp() override { folder.deleteRecursively(); }
        void TearDown() override { folder.deleteRecursively(); }

        TarnovelleAudioProcessorEditor& panel() { return dynamic_cast<TarnovelleAudioProcessorEditor&> (*editor); }

        // Compares real values and not the 0 to 1 form. values and parameterTable run in parallel,
        // so index i means the same parameter in both.
        void expectSound (const tarnovelle::LibrarySound& sound)
        {
            for (size_t i = 0; i < tarnovelle::numParameters; ++i)
            {
                const auto& info = tarnovelle::parameterTable[i];
                // A parameter snaps to its step, so a library value between two steps may land up
                // to half a step away.
                EXPECT_NEAR (processor.parameters.getRawParameterValue (info.id)->load(), sound.values[i],
                             info.step * 0.5f)
                    << sound.name << " " << info.id;
            }
        }

        const juce::File folder = tarnovelle::userpresets::folder();
        TarnovelleAudioProcessor processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor { processor.createEditor() };
    };
} // namespace

TEST_F (EditorSounds, TheBackgroundMenuLoadsEveryFactorySound)
{
    auto menu = panel().createBackgroundMenu();
    EXPECT_EQ (menuTexts (menu).joinIntoString (","),
               "Undo (disabled),Redo (disabled),Playing...,Bass,Lead,Pad,Keys,Pluck,Brass and Strings,Effects and "
               "Noise,Sequence,My sounds,Save as preset...,Previous sound,Next sound,Zoom");

    const auto& library = tarnovelle::factoryLibrary();
    size_t loaded = 0;
    for (juce::PopupMenu::MenuItemIterator category (menu); category.next();)
        if (auto* sounds = category.getItem().subMenu.get();
            sounds != nullptr && category.getItem().text != "Zoom" && category.getItem().text != "My sounds")
            for (juce::PopupMenu::MenuItemIterator item (*sounds); item.next();)
            {
                const auto& it = item.getItem();
                const auto sound =
                    std::find_if (library.begin(), library.end(), [&] (const auto& s) { return s.name == it.text; });
                ASSERT_NE (sound, library.end()) << it.text;
                EXPECT_EQ (sound->category, category.getItem().text);
                it.action();
                expectSound (*sound);
                ++loaded;
            }
    EXPECT_EQ (loaded, library.size());

    // Next after the last factory sound (no sounds of the user's own) is the first again.
    panel().stepSound (1);
    expectSound (library.front());
    panel().stepSound (-1);
    expectSound (library.back());
}

TEST (UserPresetNames, OnlyNamesSafeOnEveryPlatformBecomeFiles)
{
    // A null second value means the name must be refused. Spaces at the ends are trimmed, so a
    // name of spaces alone counts as empty. Windows reserves con and LPT1 as device names in
    // either case, even with an extension, and drops a trailing dot.
    const std::pair<const char*, const char*> cases[] = {
        { "Glass Choir", "Glass Choir.state" },
        { "  Late Night Bass  ", "Late Night Bass.state" },
        { "Ümlaut Pad", "Ümlaut Pad.state" },
        { "", nullptr },
        { "   ", nullptr },
        { "../../etc/passwd", nullptr },
        { "a/b", nullptr },
        { "a\\b", nullptr },
        { "what?", nullptr },
        { "pipe|dream", nullptr },
        { "con", nullptr },
        { "LPT1.txt", nullptr },
        { "trailing.", nullptr },
        { "tab\there", nullptr },
    };
    for (const auto& [name, expected] : cases)
    {
        SCOPED_TRACE (name);
        juce::String why;
        // The names are UTF-8 bytes, and the plain String constructor takes only ASCII; the umlaut
        // would not survive it.
        const auto fileName = tarnovelle::userpresets::fileNameFor (juce::String::fromUTF8 (name), why);
        if (expected == nullptr)
        {
            EXPECT_FALSE (fileName.has_value());
            // A refusal has to bring a reason with it, for the panel to show.
            EXPECT_TRUE (why.isNotEmpty());
        }
        else
        {
            ASSERT_TRUE (fileName.has_value()) << why;
            EXPECT_EQ (*fileName, juce::String::fromUTF8 (expected));
        }
    }
    juce::String why;
    // 101 plain letters: the length alone is what gets this name refused.
    EXPECT_FALSE (tarnovelle::userpresets::fileNameFor (juce::String::repeatedString ("x", 101), why).has_value());
}

TEST_F (EditorSounds, SavedSoundsAreListedKeptAndNeverOverwrittenUnasked)
{
    using tarnovelle::userpresets::SaveResult;
    juce::String message;
    // 0.25, 0.75 and 0.5 are positions on the 0 to 1 scale, not hertz. The different values tell
    // apart which save a later load brings back.
    processor.parameters.getParameter ("cutoff")->setValueNotifyingHost (0.25f);
    ASSERT_EQ (tarnovelle::userpresets::save (processor, folder, "My Lead", false, message), SaveResult::saved)
        << message;
    const auto file = folder.getChildFile ("My Lead.state");
    ASSERT_TRUE (file.existsAsFile());
    const auto firstBytes = file.getSize();

    // The same name again: asked first, nothing written until the answer is yes.
    processor.parameters.getParameter ("cutoff")->setValueNotifyingHost (0.75f);
    // The false argument means "do not overwrite"; the result exists is the cue to ask the user.
    EXPECT_EQ (tarnovelle::userpresets::save (processor, folder, "My Lead", false, message), SaveResult::exists);
    // A second processor does the reading, so its value can only come from the file and not from
    // the sound still set in the first.
    TarnovelleAudioProcessor other;
    ASSERT_TRUE (tarnovelle::userpresets::load (other, file, message));
    EXPECT_FLOAT_EQ (other.parameters.getParameter ("cutoff")->getValue(), 0.25f);
    EXPECT_EQ (file.getSize(), firstBytes);
    // The same call with the answer yes: now the file is replaced.
    EXPECT_EQ (tarnovelle::userpresets::save (processor, folder, "My Lead", true, message), SaveResult::saved);
    ASSERT_TRUE (tarnovelle::userpresets::load (other, file, message));
    EXPECT_FLOAT_EQ (other.parameters.getParameter ("cutoff")->getValue(), 0.75f);

    // A refused name writes nothing.
    EXPECT_EQ (tarnovelle::userpresets::save (processor, folder, "../escape", false, message), SaveResult::refusedName);
    // Directories and other files count too, so a temporary file left behind by a save would show
    // up here.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    // "../escape" would have landed one folder up, so that is where to look.
    EXPECT_FALSE (folder.getParentDirectory().getChildFile ("escape.state").exists());

    // The menu lists it, and loading it from there gives its sound.
    auto menu = panel().createBackgroundMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == "My sounds")
        {
            juce::PopupMenu::MenuItemIterator mine (*it.getItem().subMenu);
            ASSERT_TRUE (mine.next());
            EXPECT_EQ (mine.getItem().text, "My Lead");
            // Moves the knob away first, so the 0.75 read below must have been loaded by the menu
            // entry.
            processor.parameters.getParameter ("cutoff")->setValueNotifyingHost (0.5f);
            mine.getItem().action();
            EXPECT_FLOAT_EQ (processor.parameters.getParameter ("cutoff")->getValue(), 0.75f);
        }
}

TEST_F (EditorSounds, ADamagedSoundFileIsRefusedByNameAndChangesNothing)
{
    // SetUp has removed the folder, and nothing is saved here that would create it again.
    ASSERT_TRUE (folder.createDirectory());
    // The first entry passes its length because it contains zero bytes: without it the string
    // would end at the first of them.
    const std::pair<const char*, std::string> files[] = {
        { "Broken.state", std::string ("VC2!\x10\0\0\0<PARAMETERS><PA", 22) },
        { "Text.state", "cutoff=100" },
        { "Empty.state", "" },
    };
    // The whole state as text, so that a change to any parameter is noticed and not just one to
    // the cutoff.
    const auto before = processor.parameters.copyState().toXmlString();
    for (const auto& [name, bytes] : files)
    {
        SCOPED_TRACE (name);
        const auto file = folder.getChildFile (name);
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        juce::String message;
        EXPECT_FALSE (tarnovelle::userpresets::load (processor, file, message));
        // With several sounds in the folder, the user has to be told which one is damaged.
        EXPECT_TRUE (message.contains (name)) << message;
        EXPECT_EQ (processor.parameters.copyState().toXmlString(), before);
    }
    // This index is one past the last factory sound, and the folder holds only damaged files, so
    // the load through the panel must fail as well and leave the state alone.
    EXPECT_FALSE (panel().loadSound ((int) tarnovelle::factoryLibrary().size()));
    EXPECT_EQ (processor.parameters.copyState().toXmlString(), before);
}

// A knob's spoken description ends in its parameter's range and unit in words, as the
// panel has always said them.
TEST (SpokenDescriptions, TheRangeInWordsFromTheParameterTable)
{
    const std::pair<const char*, const char*> expected[] = {
        { "cutoff", "Cutoff frequency of the low-pass filter, from 40 to 18000 hertz." },
        { "detune", "Pitch of oscillator 2 against oscillator 1, from -12 to 12 semitones." },
        { "attack", "Attack time of the amplitude envelope, from 0.001 to 5 seconds." },
        { "lforate", "Speed of the LFO, from 0.05 to 15 hertz." },
        { "res", "Resonance of the filter, from 0 to 0.95." },
        { "filterenv", "How far the envelope moves the filter cutoff, from -1 to 1." },
        { "delaytime", "Time between delay echoes, from 0.08 to 0.9 seconds." },
    };
    for (const auto& [id, text] : expected)
    {
        const auto* knob = tarnovelle::panel::findKnob (id);
        ASSERT_NE (knob, nullptr) << id;
        EXPECT_EQ (tarnovelle::panel::spokenDescription (*knob), text);
    }
}

// The Playing page, opened from the panel's menu: every control named for a screen reader,
// each change a setting of the processor and a step to undo, Escape shuts it.
TEST_F (Editor, ThePlayingPageSetsTheSettingsOneStepAtATime)
{
    auto& panel = dynamic_cast<TarnovelleAudioProcessorEditor&> (*editor);
    auto menu = panel.createBackgroundMenu();
    auto* item = findItem (menu, "Playing...");
    ASSERT_NE (item, nullptr);
    item->action();
    auto* page = panel.getPlayingPage();
    ASSERT_NE (page, nullptr);
    EXPECT_TRUE (page->isVisible());

    juce::StringArray titles;
    for (auto* child : page->getChildren())
        if (child->isAccessible() && child->getTitle().isNotEmpty())
            titles.add (child->getTitle());
    EXPECT_EQ (
        titles.joinIntoString ("|"),
        "Velocity to level|Velocity to filter envelope|Sustain pedal (controller 64)|Voices|Glide time|Glide|"
        "Bend up|Bend down|Program changes load the library's sounds|MPE (lower zone: a note a channel from "
        "channel 2)|MPE note bend range|MPE pressure moves|MPE slide (controller 74) moves|LFO in time with the "
        "tempo|Delay in time with the tempo|Tempo where the host gives none|Clean oscillators (band-limited square, "
        "saw, pulse and sub)|Tuning|Load a Scala scale (.scl)|Load a "
        "Scala keyboard mapping (.kbm)|Back to twelve equal steps|Close the Playing page");

    // Kept in the build folder for a person to look at: the panel with the page open.
    {
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        juce::FileOutputStream out (juce::File (TARNOVELLE_TEST_OUTPUT_DIR).getChildFile ("playing-page.png"));
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    auto boxes = childrenOfType<juce::ComboBox> (*page);
    ASSERT_EQ (boxes.size(), 6u);
    boxes[0]->setSelectedItemIndex (2, juce::sendNotificationSync); // Legato
    auto toggles = childrenOfType<juce::ToggleButton> (*page);
    ASSERT_EQ (toggles.size(), 4u);
    toggles[0]->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    auto sliders = childrenOfType<juce::Slider> (*page);
    ASSERT_EQ (sliders.size(), 7u);
    sliders[3]->setValue (12.0, juce::sendNotificationSync); // Bend up, as the arrow keys set it

    const auto set = processor.getPlayingSettings();
    EXPECT_EQ (set.voiceMode, tarnovelle::PlayingSettings::VoiceMode::legato);
    EXPECT_TRUE (set.sustainPedal);
    EXPECT_EQ (set.bendUp, 12.0f);
    EXPECT_EQ (sliders[3]->getTextFromValue (12.0), "12 semitones");

    // Three steps, each named after its setting, undone one by one.
    auto undoMenu = panel.createBackgroundMenu();
    EXPECT_NE (findItem (undoMenu, "Undo \"Bend up\""), nullptr);
    processor.soundHistory.undo();
    EXPECT_EQ (processor.getPlayingSettings().bendUp, 2.0f);
    EXPECT_TRUE (processor.getPlayingSettings().sustainPedal);
    processor.soundHistory.undo();
    processor.soundHistory.undo();
    EXPECT_TRUE (processor.getPlayingSettings().isDefault());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (boxes[0]->getSelectedItemIndex(), 0); // the page follows

    EXPECT_TRUE (page->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (panel.getPlayingPage(), nullptr);
}
