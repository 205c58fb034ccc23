// The list of MIDI controller bindings, rebuilt whenever they change.
#include "ControllerList.h"

#include "engine/Parameters.h"

namespace
{
    // Shows the current bindings as rows of text and a button, and follows the learner it listens
    // to. The buttons change the learner and leave the rows alone; its change message then makes
    // rebuild discard the rows and make new ones from a copy of the bindings.
    constexpr int rowHeight = 30;
    constexpr int margin = 12;
} // namespace

ControllerList::ControllerList (tarnovelle::MidiLearn& l) : learn (l)
{
    empty.setText ("No controller is bound. Right-click a knob or a waveform selector and choose "
                   "\"Learn MIDI controller\", then move a knob of your MIDI controller.",
                   juce::dontSendNotification);
    empty.setJustificationType (juce::Justification::topLeft);
    addChildComponent (empty);

    forgetAll.onClick = [this] { learn.forgetAll(); };
    addAndMakeVisible (forgetAll);

    learn.addChangeListener (this);
    rebuild();
    setSize (460, 2 * margin + 6 * rowHeight + 40);
}

ControllerList::~ControllerList() { learn.removeChangeListener (this); }

void ControllerList::changeListenerCallback (juce::ChangeBroadcaster*) { rebuild(); }

void ControllerList::rebuild()
{
    rows.clear();
    const auto bindings = learn.getBindings();
    for (const auto& binding : bindings.all())
    {
        const auto* info = tarnovelle::findParameterInfo (binding.parameterID.toRawUTF8());
        const auto name = info != nullptr ? juce::String (info->name) : binding.parameterID;

        auto row = std::make_unique<Row>();
        row->text.setText (tarnovelle::describeController (binding) + ": " + name, juce::dontSendNotification);
        row->forget.setTitle ("Forget controller " + juce::String (binding.controller) + " on " + name);
        // The ID is captured by value because the bindings here are a local copy. The change
        // message arrives later, so this button is not destroyed inside its own click.
        row->forget.onClick = [this, id = binding.parameterID] { learn.forget (id); };
        addAndMakeVisible (row->text);
        addAndMakeVisible (row->forget);
        rows.push_back (std::move (row));
    }
    empty.setVisible (rows.empty());
    forgetAll.setEnabled (! rows.empty());

    // Room is kept for at least three rows: two rows give 24 + 90 + 40 = 154, five give 214.
    const auto height = 2 * margin + juce::jmax (3, (int) rows.size()) * rowHeight + 40;
    // The height is still 0 when the constructor calls this; the constructor then sets the first
    // size itself.
    if (getHeight() != 0 && getHeight() != height)
        setSize (getWidth(), height);
    // An unchanged size would trigger no layout, yet the new rows still need their bounds.
    resized();
}

void ControllerList::resized()
{
    auto area = getLocalBounds().reduced (margin);
    forgetAll.setBounds (area.removeFromBottom (28).removeFromRight (110));
    empty.setBounds (area);
    for (auto& row : rows)
    {
        auto line = area.removeFromTop (rowHeight);
        row->forget.setBounds (line.removeFromRight (80).reduced (0, 2));
        row->text.setBounds (line);
    }
}

void ControllerList::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}
