// Undo and redo of the panel's changes, a knob back to its default, and the loaded sound's
// name. The gestures are made on the panel's own controls (mouse events on a knob, text in
// its value box, a selector's choice, a preset button, a menu's sound, a learned controller),
// and every undo and redo is checked against the 24 values the test saw before and after
// each gesture, to the bit.
#include "EditorTestHelpers.h"
#include "app/MidiLearn.h"
#include "editor/PluginEditor.h"
#include "editor/UserPresets.h"
#include "engine/ParameterGrid.h"
#include "sounds/FactoryLibrary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <thread>

namespace
{
    using Values = std::vector<std::uint32_t>; // the 24 values as they are played, as bits

    // Copies the bytes, so two floats compare equal only when each bit matches: 0.0f and -0.0f
    // differ here although == calls them equal. 1.0f becomes 0x3f800000.
    std::uint32_t bitsOf (float x)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        return bits;
    }

    // Turns the bits back into readable "id=value" text for failure messages. It relies on the
    // values standing in parameterTable's order, which is the order values() fills them in.
    juce::String describe (const Values& values)
    {
        juce::StringArray parts;
        for (size_t i = 0; i < values.size(); ++i)
        {
            float x;
            std::memcpy (&x, &values[i], sizeof x);
            parts.add (juce::String (tarnovelle::parameterTable[i].id) + "=" + juce::String (x, 6));
        }
        return parts.joinIntoString (" ");
    }

    // Builds an event to hand straight to a component's mouse methods, with no real pointer
    // involved. Both points are in the component's own coordinates, and a drag is measured from
    // downAt, so it must stay the same from press to release.
    juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at, juce::Point<float> downAt,
                              juce::ModifierKeys mods, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(),
                 at,
                 mods,
                 1.0f,
                 0,
                 0,
                 0,
                 0,
                 &c,
                 &c,
                 now,
                 downAt,
                 now,
                 clicks,
                 false };
    }

    class Undo : public ::testing::Test
    {
    protected:
        // The user's preset folder is emptied before each test, so a sound saved by an earlier one
        // can't appear in the menu or shift the numbering of the user's sounds.
        void SetUp() override
        {
            folder.deleteRecursively();
            learn.setProcessor (&processor);
        }

        // learn is declared last and so destroyed first, while the editor and processor still
        // exist. The panel therefore lets go of it here, before any member is destroyed.
        void TearDown() override
        {
            panel().setMidiLearn (nullptr);
            learn.setProcessor (nullptr);
            folder.deleteRecursively();
        }

        // The cast is to a reference, so an editor of another type throws std::bad_cast instead of
        // giving a null pointer.
        TarnovelleAudioProcessorEditor& panel() { return dynamic_cast<TarnovelleAudioProcessorEditor&> (*editor); }
        tarnovelle::SoundHistory& history() { return processor.soundHistory; }

        // Reads the parameters' current values in parameterTable's order, so index i means the
        // same parameter in every snapshot, in describe() and in the undo model.
        Values values()
        {
            Values v;
            for (const auto& info : tarnovelle::parameterTable)
                v.push_back (bitsOf (processor.parameters.getRawParameterValue (info.id)->load()));
            return v;
        }

        // An id missing from knobRows throws, so a misspelt id in a script fails its test instead
        // of being passed over.
        juce::Slider& knob (const std::string& id)
        {
            for (const auto& row : knobRows)
                if (id == row.id)
                    return *knobSlider (panel(), row);
            throw std::runtime_error ("no knob " + id);
        }

        // A drag upwards by `pixels`, a pixel at a time, as the mouse makes it.
        void drag (juce::Slider& slider, int pixels)
        {
            // Press, moves and release all share this start point. Screen y grows downwards, so 60
            // pixels up gives moves at y offsets -1 to -60 and a release at -60, while -25 gives
            // +1 to +25 and a release at +25.
            const auto start = slider.getLocalBounds().getCentre().toFloat();
            const auto left = juce::ModifierKeys::leftButtonModifier;
            slider.mouseDown (mouseAt (slider, start, start, left));
            for (int n = 1; n <= std::abs (pixels); ++n)
                slider.mouseDrag (
                    mouseAt (slider, start.translated (0.0f, pixels > 0 ? (float) -n : (float) n), start, left));
            slider.mouseUp (mouseAt (slider, start.translated (0.0f, (float) -pixels), start, {}));
        }

        // Text typed into the knob's value box and confirmed.
        void type (juce::Slider& slider, const juce::String& text)
        {
            // The value box is a Label inside the slider. With the synchronous notification its
            // listeners have run by the time setText returns, so the caller can read the new value
            // at once.
            for (auto* label : childrenOfType<juce::Label> (slider))
                label->setText (text, juce::sendNotificationSync);
        }

        void altClick (juce::Slider& slider)
        {
            const auto at = slider.getLocalBounds().getCentre().toFloat();
            slider.mouseDown (
                mouseAt (slider, at, at, juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier));
            // The left button is already up in the release event, so only Alt is left among the
            // modifiers.
            slider.mouseUp (mouseAt (slider, at, at, juce::ModifierKeys::altModifier));
        }

        void doubleClick (juce::Slider& slider)
        {
            // Only the double-click handler is called, with a click count of 2; no press or
            // release comes before it.
            const auto at = slider.getLocalBounds().getCentre().toFloat();
            slider.mouseDoubleClick (mouseAt (slider, at, at, juce::ModifierKeys::leftButtonModifier, 2));
        }

        // Oscillators count from 1, and the order in which childrenOfType finds the combo boxes
        // decides which is which. at() throws for a number with no box.
        juce::ComboBox& selector (int oscillator)
        {
            auto boxes = childrenOfType<juce::ComboBox> (panel());
            return *boxes.at ((size_t) oscillator - 1);
        }

        // Follows the item texts level by level and runs the last one's action directly, without
        // showing a menu. { "My sounds", "Night Drive" } first steps into the submenu, then calls
        // the action of the item in it. The menu is a local copy that lives for the whole call,
        // which keeps the pointers to its items valid.
        void chooseFromMenu (juce::PopupMenu menu, const juce::StringArray& path)
        {
            auto* current = &menu;
            for (int i = 0; i < path.size(); ++i)
            {
                juce::PopupMenu::Item* found = nullptr;
                // The iterator stays on the current level and doesn't stop at a match, so of two
                // items with the same text the later one is taken.
                for (juce::PopupMenu::MenuItemIterator it (*current); it.next();)
                    if (it.getItem().text == path[i])
                        found = &it.getItem();
                // A failed assertion returns from this helper only; the calling test carries on,
                // with the failure recorded.
                ASSERT_NE (found, nullptr) << path[i];
                if (i + 1 == path.size())
                {
                    ASSERT_TRUE (found->isEnabled) << path[i];
                    found->action();
                }
                else
                    current = found->subMenu.get();
            }
        }

        // Builds the menu afresh on each call, so the text and enabled state are those of the
        // moment. The iterator starts before the first item, hence position + 1 calls of next():
        // one for position 0.
        juce::String menuItem (int position)
        {
            auto menu = panel().createBackgroundMenu();
            juce::PopupMenu::MenuItemIterator it (menu);
            for (int i = 0; i <= position; ++i)
                it.next();
            return it.getItem().text + (it.getItem().isEnabled ? "" : " (disabled)");
        }

        const juce::File folder = tarnovelle::userpresets::folder();
        TarnovelleAudioProcessor processor;
        // Must be declared after the processor: its initialiser uses the processor, and members
        // are destroyed in reverse order, so the editor goes first.
        std::unique_ptr<juce::AudioProcessorEditor> editor { processor.createEditor() };
        tarnovelle::MidiLearn learn;
    };

    // One case: gestures, undos and redos, separated by semicolons.
    struct UndoCase
    {
        const char* name;
        const char* script;
    };

    // drag ID PIXELS | type ID TEXT | select OSC ITEM | button N | sound NAME... | mine NAME |
    // learn ID VALUE... (a controller's moves) | default ID (double-click) | alt ID (Alt+click) |
    // host ID NORMALISED (automation) | undo | redo
    const UndoCase undoCases[] = {
        { "a drag of many steps is one step", "drag cutoff 60; undo; redo; undo" },
        { "each gesture its own step",
          "drag res 20; type cutoff 1234; select 1 5; undo; undo; redo; redo; undo; undo; undo" },
        { "a preset, a knob, two undos", "button 3; drag drive 30; undo; undo; redo; redo" },
        { "a sound from the menu is one step", "drag cutoff 10; sound Acid Squelch; undo; undo; redo; redo" },
        { "undo after a loaded state",
          "drag cutoff -25; mine Night Drive; drag res 15; undo; undo; undo; redo; redo; redo" },
        { "a new change clears redo", "drag cutoff 40; drag res 40; undo; drag drive 10; redo; undo; undo" },
        { "a controller's moves are one step", "learn cutoff 10 20 30 90 127; undo; redo; undo" },
        { "a knob back to its default",
          "drag attack 50; default attack; undo; redo; drag attack 20; alt attack; undo" },
        { "host automation is not undone", "drag cutoff 40; host res 0.9; undo; redo" },
        { "an undo leaves a value the host moved", "drag cutoff 40; host cutoff 0.1; undo; redo" },
        { "a sound's parameters the host moved stay", "sound Acid Squelch; host res 0.3; undo; redo" },
        { "nothing to undo or redo", "undo; redo; type cutoff 4600; undo; undo" },
    };

    // GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
    // struct's raw bytes.
    void PrintTo (const UndoCase& c, std::ostream* os) { *os << c.name; }

    // Test names may hold only letters, digits and underscores, so "a sound from the menu is one
    // step" becomes "a_sound_from_the_menu_is_one_step". Two cases must not end up with the same
    // name after this replacement.
    std::string caseName (const ::testing::TestParamInfo<UndoCase>& info)
    {
        std::string name;
        // The cast matters because isalnum is undefined for negative char values.
        for (const char* c = info.param.name; *c != 0; ++c)
            name += std::isalnum ((unsigned char) *c) ? *c : '_';
        return name;
    }

    class UndoGestures : public Undo, public ::testing::WithParamInterface<UndoCase>
    {
    };
} // namespace

// The model: a step changes the parameters whose values differ before and after its gesture;
// its undo sets each of them that still holds its value after back to the value before, and
// its redo the other way round. Host changes make no step.
TEST_P (UndoGestures, EveryUndoAndRedoGivesTheValuesBack)
{
    using tarnovelle::userpresets::SaveResult;
    juce::String message;
    setParameter (processor, "cutoff", 777.0f);
    setParameter (processor, "wave2", 3.0f);
    ASSERT_EQ (tarnovelle::userpresets::save (processor, folder, "Night Drive", false, message), SaveResult::saved);
    // Cutoff and wave2 now differ from what was saved as "Night Drive", so loading that sound has
    // something to change. These settings must leave no undo step, as the model starts with both
    // stacks empty.
    setParameter (processor, "cutoff", 4500.0f);
    setParameter (processor, "wave2", 2.0f);
    // Starts without any learned controller, so the only binding in a case is the one its own
    // script makes.
    learn.setBindings ({});
    panel().setMidiLearn (&learn);

    struct Done
    {
        Values before, after;
    };
    // The test's own undo and redo stacks, newest step last. The history is compared with them at
    // each undo and redo.
    std::vector<Done> undoable, redoable;

    std::istringstream lines (GetParam().script);
    std::string line;
    // Splits the script at the semicolons and drops the blanks after them: "drag cutoff 60; undo"
    // gives "drag cutoff 60" and then "undo".
    while (std::getline (lines >> std::ws, line, ';'))
    {
        SCOPED_TRACE (line);
        std::istringstream words (line);
        std::string op, id;
        words >> op;
        // Taken before the command runs, as both the recorded step and the expected result of an
        // undo start from it.
        const auto before = values();
        bool isStep = true;

        if (op == "drag")
        {
            int pixels;
            words >> id >> pixels;
            drag (knob (id), pixels);
        }
        else if (op == "type")
        {
            std::string text;
            words >> id >> text;
            type (knob (id), text);
        }
        else if (op == "select")
        {
            int oscillator, item;
            words >> oscillator >> item;
            // The number is the item's ID, not its index: "select 1 5" picks the item with ID 5 in
            // the first oscillator's box.
            selector (oscillator).setSelectedId (item, juce::sendNotificationSync);
        }
        else if (op == "button")
        {
            int n;
            words >> n;
            // Buttons count from 1 in the script, so "button 3" looks up panelSounds() at index 2
            // and clicks the button carrying that sound's name.
            buttonWithText (panel(), tarnovelle::panelSounds().at ((size_t) n - 1).name)->onClick();
        }
        else if (op == "sound")
        {
            std::string name;
            // Takes the rest of the line, because sound names contain spaces.
            std::getline (words >> std::ws, name);
            const auto& library = tarnovelle::factoryLibrary();
            const auto it =
                std::find_if (library.begin(), library.end(), [&] (auto& s) { return s.name == name.c_str(); });
            ASSERT_NE (it, library.end());
            chooseFromMenu (panel().createBackgroundMenu(), { it->category, it->name });
        }
        else if (op == "mine")
        {
            std::string name;
            std::getline (words >> std::ws, name);
            chooseFromMenu (panel().createBackgroundMenu(), { "My sounds", name.c_str() });
        }
        else if (op == "learn")
        {
            words >> id;
            // Learning is armed first, so the controller messages that follow are tied to this
            // parameter.
            learn.startLearning (id);
            int value;
            while (words >> value)
                learn.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, 74, value));
            // Called once, after the last move, so 10 20 30 90 127 are expected to make a single
            // step from the value before 10 to the value after 127.
            learn.passMovesToHistory();
        }
        else if (op == "default")
        {
            words >> id;
            doubleClick (knob (id));
        }
        else if (op == "alt")
        {
            words >> id;
            altClick (knob (id));
        }
        else if (op == "host")
        {
            float normalised;
            words >> id >> normalised;
            // The value is normalised, 0 to 1, and set without a begin or end of a gesture, as
            // automation arrives. Neither of the model's stacks changes, so a redo that was
            // possible before stays possible.
            processor.parameters.getParameter (id)->setValueNotifyingHost (normalised);
            isStep = false;
        }
        else if (op == "undo" || op == "redo")
        {
            const bool isUndo = op == "undo";
            // Undo and redo are the same move in opposite directions: a step leaves one stack and
            // lands on the other.
            auto& from = isUndo ? undoable : redoable;
            auto& to = isUndo ? redoable : undoable;
            EXPECT_EQ (isUndo ? history().canUndo() : history().canRedo(), ! from.empty());
            // The panel must report the key as handled even when there is nothing to undo or redo.
            // commandModifier is Cmd on macOS and Ctrl elsewhere.
            EXPECT_TRUE (panel().keyPressed (
                isUndo ? juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0)
                       : juce::KeyPress ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier,
                                         0)));
            // Starts from the values as they are now, so with an empty stack the key press is
            // expected to change nothing.
            auto expected = before;
            if (! from.empty())
            {
                // A copy, not a reference, since pop_back destroys the element on the next line.
                const auto step = from.back();
                from.pop_back();
                const auto& was = isUndo ? step.after : step.before;
                const auto& goesTo = isUndo ? step.before : step.after;
                // In "drag cutoff 40; host cutoff 0.1; undo; redo" the host's value is neither the
                // step's after nor its before, so undo and redo both leave cutoff alone. With
                // "host res 0.3" after a sound, only res stays and the sound's other changed
                // parameters go back.
                for (size_t i = 0; i < expected.size(); ++i)
                    if (step.before[i] != step.after[i] && expected[i] == was[i])
                        expected[i] = goesTo[i];
                // The step changes stacks even if the host had moved each of its parameters and no
                // value went back.
                to.push_back (step);
            }
            EXPECT_EQ (values(), expected)
                << "now      " << describe (values()) << "\nexpected " << describe (expected);
            // Skips the check below that something changed, because an undo or redo may rightly
            // change nothing.
            continue;
        }
        else
            FAIL() << "unknown step " << op;

        // A gesture without effect would put an empty step into the model and let the undos after
        // it pass without testing anything.
        ASSERT_NE (values(), before) << "the gesture changed nothing";
        if (isStep)
        {
            undoable.push_back ({ before, values() });
            // A new step drops what could be redone. In "drag cutoff 40; drag res 40; undo; drag
            // drive 10; redo" the redo finds an empty stack, and the two undos after it take back
            // drive and then cutoff.
            redoable.clear();
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Table, UndoGestures, ::testing::ValuesIn (undoCases), caseName);

TEST_F (Undo, TheMenuNamesTheStepsAndKeepsAtLeastAHundred)
{
    EXPECT_EQ (menuItem (0), "Undo (disabled)");
    EXPECT_EQ (menuItem (1), "Redo (disabled)");

    const auto start = values();
    auto& cutoff = knob ("cutoff");
    // Each edit gives a new value, 1000 to 1149, and each must remain a step of its own although
    // all are on the same knob.
    for (int n = 0; n < 150; ++n)
        type (cutoff, juce::String (1000 + n));
    selector (2).setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (menuItem (0), "Undo \"Oscillator 2 waveform\"");
    chooseFromMenu (panel().createBackgroundMenu(), { "Undo \"Oscillator 2 waveform\"" });
    EXPECT_EQ (menuItem (0), "Undo \"Cutoff\"");
    EXPECT_EQ (menuItem (1), "Redo \"Oscillator 2 waveform\"");
    // Ctrl+Y or Cmd+Y redoes as well, beside the shifted Z. It brings the waveform step back, so
    // the full count of steps can be undone below.
    EXPECT_TRUE (panel().keyPressed (juce::KeyPress ('y', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ (menuItem (1), "Redo (disabled)");

    // 150 typed values and one waveform choice make 151 steps. A history that merged or dropped
    // some of them would run out before the loop ends.
    for (int n = 0; n < 151; ++n)
        ASSERT_TRUE (history().undo()) << n;
    EXPECT_EQ (values(), start);
}

TEST_F (Undo, DoubleClickAndAltClickSetEachKnobToItsDefault)
{
    for (const auto& row : knobRows)
    {
        SCOPED_TRACE (row.id);
        const auto index = (size_t) processor.parameters.getParameter (row.id)->getParameterIndex();
        // The expected value is the default as the parameter grid holds it, compared to the bit.
        const auto held = bitsOf (tarnovelle::grid::heldDefault (index));
        auto& slider = knob (row.id);
        for (bool alt : { false, true })
        {
            // Moves the knob to its maximum first, so the reset has something to do; the assertion
            // below stops the test if the maximum is itself the default.
            type (slider, juce::String (slider.getMaximum()));
            ASSERT_NE (bitsOf (valueOf (processor, row.id)), held);
            alt ? altClick (slider) : doubleClick (slider);
            EXPECT_EQ (bitsOf (valueOf (processor, row.id)), held);
            // One undo must return to the maximum exactly, which shows that the reset made one
            // step, separate from the typed value.
            ASSERT_TRUE (history().undo());
            EXPECT_EQ (valueOf (processor, row.id), (float) slider.getMaximum());
        }
    }
}

// The sound's name, as the app's title shows it, the menu's tick and where Next goes on.
TEST_F (Undo, TheLoadedSoundIsNamedAndMarkedOnceChanged)
{
    EXPECT_EQ (history().soundTitle(), "");
    const auto& library = tarnovelle::factoryLibrary();
    // The library must hold at least nine sounds, since place + 1, index 8, is used as well.
    const auto place = 7;
    chooseFromMenu (panel().createBackgroundMenu(), { library[place].category, library[place].name });
    EXPECT_EQ (history().soundTitle(), library[place].name);

    drag (knob ("cutoff"), 20);
    EXPECT_EQ (history().soundTitle(), library[place].name + " *");
    history().undo();
    EXPECT_EQ (history().soundTitle(), library[place].name) << "the mark goes when the values are back";

    // The menu ticks it; Next continues from it.
    juce::StringArray ticked;
    auto menu = panel().createBackgroundMenu();
    // The second argument makes the iterator go into submenus too, so ticks at every level are
    // collected.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().isTicked && ! it.getItem().text.endsWith ("%")) // the zoom's step aside
            ticked.add (it.getItem().text);
    // Joining the texts also checks the count: a second ticked item would add a comma and another
    // name.
    EXPECT_EQ (ticked.joinIntoString (","), library[place].name);
    panel().stepSound (1);
    EXPECT_EQ (history().soundTitle(), library[place + 1].name);

    // A panel button, and a sound saved under a name of the user's.
    buttonWithText (panel(), "BASS")->onClick();
    EXPECT_EQ (history().soundTitle(), "BASS");
    drag (knob ("res"), 10);
    juce::String message;
    ASSERT_EQ (tarnovelle::userpresets::save (processor, folder, "Late Bass", false, message),
               tarnovelle::userpresets::SaveResult::saved);
    // Indices from library.size() on are the user's sounds. The folder was emptied before the
    // test, so the first of them is the one just saved.
    panel().loadSound ((int) library.size());
    EXPECT_EQ (history().soundTitle(), "Late Bass");

    // Undoing the loads gives the names back in turn, to none at all.
    history().undo();
    // Only the load is undone. The earlier drag of res still stands, so BASS comes back with its
    // mark.
    EXPECT_EQ (history().soundTitle(), "BASS *");
    // The first of these undoes the drag of res and the second the BASS button, which leads back
    // to the sound that Next had loaded.
    history().undo();
    history().undo();
    EXPECT_EQ (history().soundTitle(), library[place + 1].name);
    // The last two take back Next and then the first choice from the menu. The first cutoff drag
    // needs none, as it was undone above.
    history().undo();
    history().undo();
    EXPECT_EQ (history().soundTitle(), "");
}

// A gesture from another thread than the panel's (a host's own) makes no step.
TEST_F (Undo, GesturesOffTheMessageThreadAreNotSteps)
{
    auto* cutoff = processor.parameters.getParameter ("cutoff");
    std::thread host (
        [cutoff]
        {
            cutoff->beginChangeGesture();
            cutoff->setValueNotifyingHost (0.2f);
            cutoff->endChangeGesture();
        });
    // Waits until the whole gesture is over, so the history is read after it and not during it.
    host.join();
    EXPECT_FALSE (history().canUndo());
}
