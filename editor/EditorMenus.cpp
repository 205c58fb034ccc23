// The panel's menus: the background's (the sounds, undo and redo, the zoom), a control's
// (MIDI learn, in the app), the sounds' loading and stepping, and "Save as preset...".
#include "editor/PluginEditor.h"

#include "processor/SoundSetting.h"
#include "sounds/FactoryLibrary.h"
#include "editor/PanelLayout.h"
#include "editor/PanelZoom.h"
#include "editor/UserPresets.h"

using namespace tarnovelle;

juce::PopupMenu TarnovelleAudioProcessorEditor::createZoomMenu()
{
    juce::PopupMenu menu;
    for (auto step : zoom::steps)
        menu.addItem (juce::String (step) + "%", true, step == zoomPercent,
                      whileOpen ([step] (TarnovelleAudioProcessorEditor& e) { e.chooseZoom (step); }));
    menu.addSeparator();
    menu.addItem ("Fit to screen", whileOpen ([] (TarnovelleAudioProcessorEditor& e) { e.fitToScreen(); }));
    return menu;
}

// The largest zoom at which the window around the panel (the app's, or a host's) fits the
// work area of the display it is on, up to the largest step; the remembered zoom stays.
void TarnovelleAudioProcessorEditor::fitToScreen()
{
    auto* window = getTopLevelComponent();
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window->getScreenBounds());
    if (display == nullptr)
        return;
    const auto panelArea = window->getLocalArea (this, getLocalBounds());
    const auto chromeWidth = window->getWidth() - panelArea.getWidth();
    const auto chromeHeight = window->getHeight() - panelArea.getHeight();
    // The window's size at this zoom is the panel's at it and the host's scale.
    const auto width = (int) std::floor ((float) display->userArea.getWidth() / hostScale);
    const auto height = (int) std::floor ((float) display->userArea.getHeight() / hostScale);
    setZoomPercent (zoom::fittingPercent (zoom::steps.back(), panel::width, panel::height,
                                          (int) ((float) chromeWidth / hostScale),
                                          (int) ((float) chromeHeight / hostScale), width, height));
}

std::function<void()>
TarnovelleAudioProcessorEditor::whileOpen (std::function<void (TarnovelleAudioProcessorEditor&)> action)
{
    return [editor = juce::Component::SafePointer<TarnovelleAudioProcessorEditor> (this), action = std::move (action)]
    {
        if (editor != nullptr)
            action (*editor);
    };
}

//==============================================================================
// Undo and redo of the sound's changes, from the keys and the panel's menus.
namespace
{
    // What a step is called in the menu: the sound it loaded, or the parameter it changed
    // as a screen reader names its control ("Cutoff", "Oscillator 1 waveform").
    juce::String stepName (const tarnovelle::SoundHistory::Step& step)
    {
        if (step.playingName.isNotEmpty())
            return step.playingName;
        if (step.name.isNotEmpty() || step.parameter < 0 || step.parameter >= (int) tarnovelle::numParameters)
            return step.name;
        const auto* id = tarnovelle::parameterTable[(size_t) step.parameter].id;
        if (const auto* placement = panel::findKnob (id))
            return placement->spokenTitle;
        return juce::String ("Oscillator ") + (juce::StringRef (id) == juce::StringRef (ParamID::wave1) ? "1" : "2")
               + " waveform";
    }
} // namespace

void TarnovelleAudioProcessorEditor::addUndoItems (juce::PopupMenu& menu)
{
    const auto& history = processorRef.soundHistory;
    const auto* undoStep = history.nextUndo();
    const auto* redoStep = history.nextRedo();
    menu.addItem (undoStep != nullptr ? "Undo \"" + stepName (*undoStep) + "\"" : juce::String ("Undo"),
                  undoStep != nullptr, false,
                  whileOpen ([] (TarnovelleAudioProcessorEditor& e) { e.processorRef.soundHistory.undo(); }));
    menu.addItem (redoStep != nullptr ? "Redo \"" + stepName (*redoStep) + "\"" : juce::String ("Redo"),
                  redoStep != nullptr, false,
                  whileOpen ([] (TarnovelleAudioProcessorEditor& e) { e.processorRef.soundHistory.redo(); }));
}

juce::PopupMenu TarnovelleAudioProcessorEditor::createBackgroundMenu()
{
    juce::PopupMenu menu;
    addUndoItems (menu);
    menu.addSeparator();
    menu.addItem ("Playing...", whileOpen ([] (TarnovelleAudioProcessorEditor& e) { e.showPlayingPage(); }));
    menu.addSeparator();
    addSoundItems (menu);
    menu.addSeparator();
    menu.addSubMenu ("Zoom", createZoomMenu());
    return menu;
}

void TarnovelleAudioProcessorEditor::showPlayingPage()
{
    if (playingPage == nullptr)
    {
        playingPage = std::make_unique<tarnovelle::PlayingPage> (processorRef);
        playingPage->onClose = [this]
        {
            // Shut after the click or key that asked for it has been handled.
            juce::MessageManager::callAsync (
                [editor = juce::Component::SafePointer<TarnovelleAudioProcessorEditor> (this)]
                {
                    if (editor != nullptr && editor->playingPage != nullptr)
                    {
                        editor->playingPage.reset();
                        editor->grabKeyboardFocus();
                    }
                });
        };
        addAndMakeVisible (*playingPage);
        // Above the keyboard, so that nothing the panel paints over its children crosses it.
        playingPage->setTopLeftPosition ((panel::width - tarnovelle::PlayingPage::width) / 2, 18);
    }
    playingPage->toFront (true);
    // The first control takes the keys once the menu that opened the page has let them go.
    juce::MessageManager::callAsync (
        [page = juce::Component::SafePointer<tarnovelle::PlayingPage> (playingPage.get())]
        {
            if (page != nullptr)
                if (auto* first = page->getChildComponent (1))
                    first->grabKeyboardFocus();
        });
}

//==============================================================================
// Sounds: the factory library and the user's own, loaded as a host loads a state.
void TarnovelleAudioProcessorEditor::addSoundItems (juce::PopupMenu& menu)
{
    const auto load = [this] (int index)
    { return whileOpen ([index] (TarnovelleAudioProcessorEditor& e) { e.loadSound (index); }); };

    const auto& library = tarnovelle::factoryLibrary();
    const auto userSounds = tarnovelle::userpresets::list (tarnovelle::userpresets::folder());
    const auto currentSound = placeOfLoadedSound (userSounds);
    for (const auto& category : tarnovelle::libraryCategories (library))
    {
        juce::PopupMenu sounds;
        for (int i = 0; i < (int) library.size(); ++i)
            if (library[(size_t) i].category == category)
                sounds.addItem (library[(size_t) i].name, true, i == currentSound, load (i));
        menu.addSubMenu (category, sounds);
    }

    juce::PopupMenu mine;
    for (int i = 0; i < userSounds.size(); ++i)
    {
        const auto index = (int) library.size() + i;
        mine.addItem (userSounds[i].getFileNameWithoutExtension(), true, index == currentSound, load (index));
    }
    if (userSounds.isEmpty())
        mine.addItem ("No sounds of your own yet", false, false, nullptr);
    menu.addSubMenu ("My sounds", mine);

    menu.addItem ("Save as preset...", whileOpen ([] (TarnovelleAudioProcessorEditor& e) { e.askToSavePreset(); }));
    menu.addItem ("Previous sound", whileOpen ([] (TarnovelleAudioProcessorEditor& e) { e.stepSound (-1); }));
    menu.addItem ("Next sound", whileOpen ([] (TarnovelleAudioProcessorEditor& e) { e.stepSound (1); }));
}

bool TarnovelleAudioProcessorEditor::loadSound (int index)
{
    return loadSound (index, tarnovelle::userpresets::list (tarnovelle::userpresets::folder()));
}

bool TarnovelleAudioProcessorEditor::loadSound (int index, const juce::Array<juce::File>& userSounds)
{
    auto& history = processorRef.soundHistory;
    const auto& library = tarnovelle::factoryLibrary();
    if (index >= 0 && index < (int) library.size())
    {
        const auto& sound = library[(size_t) index];
        return history.loadSound (sound.name, index,
                                  [this, &sound]
                                  {
                                      tarnovelle::applySound (processorRef.parameters, sound);
                                      return true;
                                  });
    }

    const auto userIndex = index - (int) library.size();
    if (userIndex < 0 || userIndex >= userSounds.size())
        return false;

    const auto& file = userSounds.getReference (userIndex);
    juce::String message;
    if (history.loadSound (file.getFileNameWithoutExtension(), index,
                           [this, &file, &message]
                           { return tarnovelle::userpresets::load (processorRef, file, message); }))
        return true;
    showMessage (message);
    return false;
}

// The loaded sound's place in the menus' order: a library sound's own, a user's sound's
// found again by its name (the folder may have changed since), or -1.
int TarnovelleAudioProcessorEditor::placeOfLoadedSound (const juce::Array<juce::File>& userSounds) const
{
    const auto& loaded = processorRef.soundHistory.loadedSound();
    const auto librarySize = (int) tarnovelle::factoryLibrary().size();
    if (loaded.place < librarySize)
        return loaded.place;
    for (int i = 0; i < userSounds.size(); ++i)
        if (userSounds[i].getFileNameWithoutExtension() == loaded.name)
            return librarySize + i;
    return -1;
}

void TarnovelleAudioProcessorEditor::stepSound (int delta)
{
    const auto userSounds = tarnovelle::userpresets::list (tarnovelle::userpresets::folder());
    const auto count = (int) tarnovelle::factoryLibrary().size() + userSounds.size();
    if (count == 0)
        return;
    const auto currentSound = placeOfLoadedSound (userSounds);
    const auto from = currentSound < 0 ? (delta > 0 ? -1 : 0) : currentSound;
    loadSound (((from + delta) % count + count) % count, userSounds);
}

void TarnovelleAudioProcessorEditor::showMessage (const juce::String& message)
{
    // Without a display (a panel built by a headless host or a test) there is no one to tell.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return;
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Tarnovelle", message, "OK", this);
}

void TarnovelleAudioProcessorEditor::askToSavePreset()
{
    saveDialog = std::make_unique<juce::AlertWindow> ("Save as preset",
                                                      "The sound's name:", juce::MessageBoxIconType::NoIcon, this);
    saveDialog->addTextEditor ("name", {}, {});
    saveDialog->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    saveDialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    juce::Component::SafePointer<TarnovelleAudioProcessorEditor> editor (this);
    saveDialog->enterModalState (true,
                                 juce::ModalCallbackFunction::create (
                                     [editor] (int result)
                                     {
                                         if (editor == nullptr || editor->saveDialog == nullptr)
                                             return;
                                         const auto name = editor->saveDialog->getTextEditorContents ("name");
                                         editor->saveDialog = nullptr;
                                         if (result == 1)
                                             editor->saveAs (name, false);
                                     }),
                                 false);
    if (auto* field = saveDialog->getTextEditor ("name"))
        field->grabKeyboardFocus();
}

void TarnovelleAudioProcessorEditor::saveAs (const juce::String& name, bool replace)
{
    using tarnovelle::userpresets::SaveResult;
    juce::String message;
    const auto result =
        tarnovelle::userpresets::save (processorRef, tarnovelle::userpresets::folder(), name, replace, message);
    if (result == SaveResult::exists)
    {
        juce::Component::SafePointer<TarnovelleAudioProcessorEditor> editor (this);
        juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Save as preset",
                                            message + " Replace it?", "Replace", "Cancel", this,
                                            juce::ModalCallbackFunction::create (
                                                [editor, name] (int answer)
                                                {
                                                    if (editor != nullptr && answer == 1)
                                                        editor->saveAs (name, true);
                                                }));
        return;
    }
    if (result != SaveResult::saved)
    {
        showMessage (message);
        return;
    }
    // The sound is now the user's sound of that name, unchanged.
    const auto librarySize = (int) tarnovelle::factoryLibrary().size();
    processorRef.soundHistory.nameSound (name.trim(), librarySize);
}

void TarnovelleAudioProcessorEditor::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        tarnovelle::popups::show (createBackgroundMenu(),
                                  juce::PopupMenu::Options().withTargetComponent (this).withMousePosition(),
                                  panelMenuTitle);
}

//==============================================================================
// MIDI learn, in the app: each control's menu, the waiting frame, Escape to cancel.
void TarnovelleAudioProcessorEditor::setMidiLearn (tarnovelle::PanelMidiLearn* learn)
{
    midiLearn = learn;
    learnListener.attach (learn);

    const auto taker = [this, learn] (const juce::String& parameterID)
    {
        return learn == nullptr ? std::function<bool (const juce::MouseEvent&)>()
                                : [this, parameterID] (const juce::MouseEvent& e)
        { return takeControlClick (e, parameterID); };
    };
    for (auto& knob : knobs)
        knob->slider.takeClick = taker (knob->parameterID);
    wave1Box.takeClick = taker (ParamID::wave1);
    wave2Box.takeClick = taker (ParamID::wave2);
    learnChanged();
}

juce::Rectangle<int> TarnovelleAudioProcessorEditor::controlArea (const juce::String& parameterID) const
{
    if (parameterID.isEmpty())
        return {};
    if (parameterID == ParamID::wave1)
        return wave1Box.getBounds();
    if (parameterID == ParamID::wave2)
        return wave2Box.getBounds();
    for (const auto& knob : knobs)
        if (knob->parameterID == parameterID)
            return knob->label.getBounds().getUnion (knob->slider.getBounds());
    return {};
}

bool TarnovelleAudioProcessorEditor::takeControlClick (const juce::MouseEvent& e, const juce::String& parameterID)
{
    if (midiLearn == nullptr)
        return false;

    // A second click on the waiting control cancels the wait.
    if (midiLearn->getLearningParameter() == parameterID)
    {
        midiLearn->cancelLearning();
        return true;
    }

    if (! e.mods.isPopupMenu())
        return false;

    tarnovelle::popups::show (createControlMenu (parameterID),
                              juce::PopupMenu::Options().withTargetComponent (e.eventComponent).withMousePosition(),
                              e.eventComponent->getTitle());
    return true;
}

juce::PopupMenu TarnovelleAudioProcessorEditor::createControlMenu (const juce::String& parameterID)
{
    juce::PopupMenu menu;
    if (midiLearn == nullptr)
        return menu;

    const auto binding = midiLearn->describeBinding (parameterID);
    if (binding.isNotEmpty())
        menu.addSectionHeader (binding);

    // The learn may have gone (the app replacing its panel) by the time an item is chosen.
    menu.addItem ("Learn MIDI controller", whileOpen (
                                               [parameterID] (TarnovelleAudioProcessorEditor& e)
                                               {
                                                   if (e.midiLearn != nullptr)
                                                       e.midiLearn->startLearning (parameterID);
                                               }));
    menu.addItem ("Forget MIDI controller", binding.isNotEmpty(), false,
                  whileOpen (
                      [parameterID] (TarnovelleAudioProcessorEditor& e)
                      {
                          if (e.midiLearn != nullptr)
                              e.midiLearn->forget (parameterID);
                      }));
    menu.addSeparator();
    addUndoItems (menu);
    return menu;
}

void TarnovelleAudioProcessorEditor::showMenuFor (juce::Component* control)
{
    const auto options = juce::PopupMenu::Options();
    if (control != nullptr && isParentOf (control))
    {
        if (midiLearn != nullptr)
        {
            juce::String parameterID;
            for (const auto& knob : knobs)
                if (&knob->slider == control)
                    parameterID = knob->parameterID;
            if (control == &wave1Box)
                parameterID = ParamID::wave1;
            if (control == &wave2Box)
                parameterID = ParamID::wave2;
            if (parameterID.isNotEmpty())
            {
                tarnovelle::popups::show (createControlMenu (parameterID), options.withTargetComponent (control),
                                          control->getTitle());
                return;
            }
        }
        tarnovelle::popups::show (createBackgroundMenu(), options.withTargetComponent (control), panelMenuTitle);
        return;
    }
    // The panel's own menu, at its top left corner as a right-click there would open it.
    const auto corner = localAreaToGlobal (juce::Rectangle<int> (20, 20, 1, 1));
    tarnovelle::popups::show (createBackgroundMenu(), options.withTargetScreenArea (corner), panelMenuTitle);
}
