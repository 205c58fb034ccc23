// The panel as a screen reader finds it through JUCE's accessibility tree: every control
// with its role, a title that names it, and a value that follows its parameter; the
// order the focus traverser walks. JUCE hands out accessibility handlers only to
// components in a window, so these run under a virtual display (app.editor_accessibility).
#include "EditorTestHelpers.h"
#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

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
