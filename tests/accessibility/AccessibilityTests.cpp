// The panel as a screen reader finds it through JUCE's accessibility tree: every control
// with its role, a title that names it, and a value that follows its parameter; the
// order the focus traverser walks. JUCE hands out accessibility handlers only to
// components in a window, so these run under a virtual display (app.editor_accessibility).
#include "../editor/EditorTestHelpers.h"
#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

// The panel's own parts the keyboard tests reach: the listener that hears every click.
struct EditorTestAccess
{
    static juce::MouseListener& clickWatch (TarnovelleAudioProcessorEditor& e) { return e.clickWatch; }
};

namespace
{
    bool haveDisplay() { return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr; }

    // The unit a knob's value is spoken with, read from the parameter's display name
    // ("Filter Cutoff Hz", "Amp Attack s", "OSC 2 Detune (semitones)").
    juce::String unitOfParameter (TarnovelleAudioProcessor& p, const char* id)
    {
        const auto name = p.parameters.getParameter (id)->getName (100);
        if (name.endsWith (" Hz"))
            return "Hz";
        if (name.endsWith (" s"))
            return "s";
        if (name.endsWith ("(semitones)"))
            return "semitones";
        return {};
    }

    // A spoken title read back as the panel's capitals with their abbreviations.
    juce::String asCaption (const juce::String& title)
    {
        return title.toUpperCase().replace ("OSCILLATOR", "OSC").replace ("ENVELOPE", "ENV");
    }

    class EditorAccessibility : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (! haveDisplay())
                GTEST_SKIP() << "needs a display (runs as app.editor_accessibility under a virtual display)";
            editor.reset (processor.createEditorIfNeeded());
            editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            editor->setVisible (true);
        }

        void TearDown() override { editor.reset(); }

        juce::AccessibilityHandler& handlerOf (juce::Component& c)
        {
            auto* handler = c.getAccessibilityHandler();
            if (handler == nullptr)
                throw std::runtime_error ("no accessibility handler");
            return *handler;
        }

        static juce::String valueText (juce::AccessibilityHandler& h)
        {
            auto* value = h.getValueInterface();
            return value != nullptr ? value->getCurrentValueAsString() : juce::String ("<no value>");
        }

        TarnovelleAudioProcessor processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
    };
} // namespace

TEST_F (EditorAccessibility, EveryControlHasRoleTitleDescriptionAndLiveValue)
{
    for (const auto& k : knobRows)
    {
        SCOPED_TRACE (k.id);
        auto* slider = knobSlider (*editor, k);
        ASSERT_NE (slider, nullptr);
        auto& h = handlerOf (*slider);
        EXPECT_EQ (h.getRole(), juce::AccessibilityRole::slider);
        EXPECT_EQ (asCaption (h.getTitle()), k.caption) << h.getTitle();
        EXPECT_TRUE (h.getDescription().endsWith (".")) << h.getDescription();

        // The value as the value box shows it, with the parameter's unit, following a
        // change made elsewhere (a host, a preset, a loaded state).
        const auto unit = unitOfParameter (processor, k.id);
        const auto& range = processor.parameters.getParameter (k.id)->getNormalisableRange();
        setParameter (processor, k.id, range.convertFrom0to1 (0.3f));
        const auto shown = slider->getTextFromValue (slider->getValue());
        EXPECT_EQ (valueText (h), unit.isEmpty() ? shown : shown + " " + unit);
        if (unit.isNotEmpty())
        {
            EXPECT_TRUE (h.getDescription().containsIgnoreCase (unit == "Hz"  ? "hertz"
                                                                : unit == "s" ? "seconds"
                                                                              : unit))
                << h.getDescription();
        }
    }
    setParameter (processor, "cutoff", 4500.0f);
    EXPECT_EQ (valueText (handlerOf (*knobSlider (*editor, knobRows[6]))), "4500 Hz");

    // The selectors: which oscillator, and the chosen waveform, also after a loaded state.
    const auto boxes = childrenOfType<juce::ComboBox> (*editor);
    ASSERT_EQ (boxes.size(), 2u);
    const char* const waveIDs[] = { "wave1", "wave2" };
    for (size_t i = 0; i < 2; ++i)
    {
        auto& h = handlerOf (*boxes[i]);
        EXPECT_EQ (h.getRole(), juce::AccessibilityRole::comboBox);
        EXPECT_EQ (h.getTitle(), "Oscillator " + juce::String ((int) i + 1) + " waveform");
        EXPECT_EQ (valueText (h), "Saw");
        setParameter (processor, waveIDs[i], 4.0f);
        EXPECT_EQ (valueText (h), "Pulse");
    }

    // The preset buttons say what they do, and a preset moves what the knobs say.
    for (auto* name : { "INIT", "WARM PAD", "BASS", "LEAD" })
    {
        auto* button = buttonWithText (*editor, name);
        ASSERT_NE (button, nullptr) << name;
        auto& h = handlerOf (*button);
        EXPECT_EQ (h.getRole(), juce::AccessibilityRole::button);
        EXPECT_EQ (h.getTitle(), juce::String ("Load the ") + name + " preset");
    }
    handlerOf (*buttonWithText (*editor, "BASS")).getActions().invoke (juce::AccessibilityActionType::press);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50); // a press is a posted click
    EXPECT_EQ (valueText (handlerOf (*knobSlider (*editor, knobRows[6]))), "500 Hz");

    // The keyboard names itself and the notes it spans.
    auto* keyboard = childrenOfType<juce::MidiKeyboardComponent> (*editor)[0];
    auto& keys = handlerOf (*keyboard);
    EXPECT_EQ (keys.getTitle(), "Keyboard");
    EXPECT_TRUE (keys.getDescription().contains ("C1 to C6")) << keys.getDescription();

    // Captions are not announced on their own: each control says its name. Nothing else
    // of the panel is a control a screen reader would stop at.
    for (auto* label : childrenOfType<juce::Label> (*editor))
        EXPECT_EQ (label->getAccessibilityHandler(), nullptr) << label->getText();
    EXPECT_EQ (editor->getNumChildComponents(), 22 * 2 + 2 * 2 + 4 + 1);
}

TEST_F (EditorAccessibility, FocusWalksThePanelInReadingOrder)
{
    // Knob rows left to right, top to bottom; then the selectors, the presets, the keyboard.
    std::vector<juce::Component*> expected;
    std::vector<const KnobRow*> rows;
    for (const auto& k : knobRows)
        rows.push_back (&k);
    std::stable_sort (rows.begin(), rows.end(),
                      [] (auto* a, auto* b) { return std::tie (a->row, a->column) < std::tie (b->row, b->column); });
    for (auto* k : rows)
        expected.push_back (knobSlider (*editor, *k));
    for (auto* box : childrenOfType<juce::ComboBox> (*editor))
        expected.push_back (box);
    for (auto* name : { "INIT", "WARM PAD", "BASS", "LEAD" })
        expected.push_back (buttonWithText (*editor, name));
    expected.push_back (childrenOfType<juce::MidiKeyboardComponent> (*editor)[0]);
    ASSERT_EQ (expected.size(), 22u + 2 + 4 + 1);

    std::vector<juce::Component*> visited;
    juce::FocusTraverser traverser;
    for (auto* c : traverser.getAllComponents (editor.get()))
        if (std::find (expected.begin(), expected.end(), c) != expected.end())
            visited.push_back (c);
    EXPECT_EQ (visited, expected);

    // Tab walks the same controls in the same order, and nothing else of the panel.
    std::vector<juce::Component*> tabbed;
    juce::KeyboardFocusTraverser keys;
    for (auto* c : keys.getAllComponents (editor.get()))
        tabbed.push_back (c);
    EXPECT_EQ (tabbed, expected);

    // The same order one step at a time, as a screen reader moves.
    auto* current = expected.front();
    for (size_t i = 1; i < expected.size(); ++i)
    {
        do
            current = traverser.getNextComponent (current);
        while (current != nullptr && std::find (expected.begin(), expected.end(), current) == expected.end());
        ASSERT_EQ (current, expected[i]) << "step " << i;
    }
}

namespace
{
    struct KeyStep
    {
        int key;
        double expected; // the parameter's value after the key, in its own units
    };
} // namespace

// The arrows move a focused knob one step, Page Up and Down a tenth of its range, Home and
// End to its ends (the ranges and steps are the published ones), each press one undo step.
TEST_F (EditorAccessibility, KeysMoveAFocusedKnobByItsStepsAndToItsEnds)
{
    using K = juce::KeyPress;
    const std::pair<const char*, std::vector<KeyStep>> cases[] = {
        // 40 to 18000 Hz by 1 Hz, from 4500: a tenth is 1796 Hz.
        { "cutoff",
          { { K::upKey, 4501 },
            { K::rightKey, 4502 },
            { K::downKey, 4501 },
            { K::leftKey, 4500 },
            { K::pageUpKey, 6296 },
            { K::pageDownKey, 4500 },
            { K::endKey, 18000 },
            { K::homeKey, 40 } } },
        // 0.001 to 5 s by 0.001 s, from 0.010: a tenth, 0.4999 s, lands on the step 0.510.
        { "attack", { { K::upKey, 0.011 }, { K::pageUpKey, 0.511 }, { K::homeKey, 0.001 }, { K::endKey, 5.0 } } },
        // -12 to 12 semitones by 0.01, from 0.07.
        { "detune", { { K::downKey, 0.06 }, { K::pageDownKey, -2.34 }, { K::homeKey, -12.0 } } },
    };
    for (const auto& [id, steps] : cases)
    {
        SCOPED_TRACE (id);
        const KnobRow* row = nullptr;
        for (const auto& k : knobRows)
            if (juce::StringRef (k.id) == juce::StringRef (id))
                row = &k;
        ASSERT_NE (row, nullptr);
        auto* knob = knobSlider (*editor, *row);
        ASSERT_NE (knob, nullptr);
        ASSERT_TRUE (knob->getWantsKeyboardFocus());
        knob->grabKeyboardFocus();
        const auto before = processor.parameters.getRawParameterValue (id)->load();

        for (const auto& step : steps)
        {
            SCOPED_TRACE (K (step.key).getTextDescription());
            EXPECT_TRUE (knob->keyPressed (K (step.key)));
            EXPECT_NEAR (processor.parameters.getRawParameterValue (id)->load(), step.expected,
                         1e-6 * std::max (1.0, std::abs (step.expected)));
        }
        // One press, one step: as many undos bring the knob back, and no further.
        for (size_t i = 0; i < steps.size(); ++i)
            processor.soundHistory.undo();
        EXPECT_EQ (processor.parameters.getRawParameterValue (id)->load(), before);
        EXPECT_FALSE (processor.soundHistory.canUndo());
        // Keys with modifiers are the panel's, not the knob's.
        EXPECT_FALSE (knob->keyPressed (K (K::upKey, juce::ModifierKeys::commandModifier, 0)));
    }
}

// The focus ring is drawn once Tab has moved the focus, around the focused knob only, and
// goes with the next click: at rest and under the mouse the panel is as it always was.
TEST_F (EditorAccessibility, FocusRingOnlyWhileTheKeyboardIsUsed)
{
    const auto snapshot = [this] { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); };
    const auto differingArea = [] (const juce::Image& a, const juce::Image& b)
    {
        juce::Rectangle<int> area;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    area = area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : area.getUnion ({ x, y, 1, 1 });
        return area;
    };
    auto* first = knobSlider (*editor, knobRows[0]);
    ASSERT_NE (first, nullptr);

    // A knob given the keyboard by a click shows nothing.
    const auto atRest = snapshot();
    first->grabKeyboardFocus();
    EXPECT_TRUE (differingArea (atRest, snapshot()).isEmpty());

    // Tab moves on to the next knob and rings it: the ring lies around that knob and its
    // caption (the panel's 118-pixel grid: the second cell of the first row).
    auto* second = knobSlider (*editor, knobRows[1]);
    editor->keyPressed (juce::KeyPress (juce::KeyPress::tabKey));
    first->moveKeyboardFocusToSibling (true); // what JUCE does with the Tab nobody took
    ASSERT_TRUE (second->hasKeyboardFocus (false));
    const auto ringed = differingArea (atRest, snapshot());
    EXPECT_FALSE (ringed.isEmpty());
    const juce::Rectangle<int> secondCell (118 + 20, 112, 112, 22 + 2 + 86 + 4);
    EXPECT_TRUE (secondCell.expanded (8).contains (ringed)) << ringed.toString();

    // A click anywhere takes the ring away.
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent click (juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 5.0f },
                                  juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, editor.get(),
                                  editor.get(), now, { 5.0f, 5.0f }, now, 1, false);
    EditorTestAccess::clickWatch (dynamic_cast<TarnovelleAudioProcessorEditor&> (*editor)).mouseDown (click);
    EXPECT_TRUE (differingArea (atRest, snapshot()).isEmpty());
}
