// The standalone application: JUCE's standalone plug-in window around the processor,
// with the settings file "Tarnovelle.settings" (XML, written 3000 ms after a change) in
// the platform's settings folder. The synth's state reaches that file on every way the
// app ends: its close button, a quit asked by the system, Ctrl+C, SIGTERM and SIGHUP, and
// a few seconds after every change, so that a crash or a power cut loses little. The
// window opens inside the screen's work area, at the remembered zoom when that fits.
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "ControllerList.h"
#include "TarnovelleIcon.h"
#include "WindowTitle.h"
#include "WorkArea.h"
#include "editor/Fonts.h"
#include "editor/PanelLayout.h"
#include "editor/PanelZoom.h"
#include "editor/PopupAccessibility.h"
#include "editor/PluginEditor.h"
#include "editor/UserPresets.h"
#include "app/MidiLearn.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>

namespace
{

    // Set by a termination signal; the message thread reads it and quits as the desktop
    // would ask it to. A handler may only set a lock-free flag.
    std::atomic<int> pendingQuitSignal { 0 };
    static_assert (std::atomic<int>::is_always_lock_free);

    extern "C" void requestQuitFromSignal (int signalNumber) { pendingQuitSignal.store (signalNumber); }

    // Replaces the framework's Ctrl+C handling (a plain quit that skips saving) and the
    // default action of the other termination signals (an end with nothing saved).
    void catchTerminationSignals()
    {
        std::signal (SIGINT, requestQuitFromSignal);
        std::signal (SIGTERM, requestQuitFromSignal);
#ifdef SIGHUP
        std::signal (SIGHUP, requestQuitFromSignal); // the terminal or the session went away
#endif
    }

    // The sound loaded, as the settings file keeps it (key "loadedSound"): its name, its
    // place in the menus' order, the 24 values it was loaded with and whether the sound has
    // changed since, so that the title names it, with its changed mark, after a restart. (An
    // unchanged sound is the state restored, whose values may round differently on their
    // way through the state's text.) A damaged entry is no sound at all.
    constexpr const char* loadedSoundKey = "loadedSound";

    std::unique_ptr<juce::XmlElement> loadedSoundXml (const tarnovelle::SoundHistory::LoadedSound& sound, bool changed)
    {
        auto xml = std::make_unique<juce::XmlElement> ("LOADED");
        xml->setAttribute ("name", sound.name);
        xml->setAttribute ("place", sound.place);
        juce::StringArray values;
        for (auto v : sound.values)
            values.add (juce::String (v, 9));
        xml->setAttribute ("values", values.joinIntoString (" "));
        xml->setAttribute ("changed", changed);
        return xml;
    }

    std::optional<tarnovelle::SoundHistory::LoadedSound> loadedSoundFrom (const juce::XmlElement* xml,
                                                                          const tarnovelle::SoundHistory& history)
    {
        if (xml == nullptr || ! xml->hasTagName ("LOADED"))
            return std::nullopt;
        tarnovelle::SoundHistory::LoadedSound sound;
        sound.name = xml->getStringAttribute ("name").trim();
        sound.place = xml->getIntAttribute ("place", -1);
        const auto values = juce::StringArray::fromTokens (xml->getStringAttribute ("values"), " ", "");
        if (sound.name.isEmpty() || sound.name.length() > 200 || values.size() != (int) tarnovelle::numParameters)
            return std::nullopt;
        for (int i = 0; i < values.size(); ++i)
        {
            const auto v = values[i].getFloatValue();
            if (! values[i].containsOnly ("+-.0123456789eE") || ! (v >= 0.0f && v <= 1.0f))
                return std::nullopt;
            sound.values[(size_t) i] = v;
        }
        if (! xml->getBoolAttribute ("changed", true))
            sound.values = history.currentValues();
        return sound;
    }

    // Watches the synth's parameters from the message thread. When any value has changed
    // since the last look, the state goes into the settings file, whose own delayed save
    // writes it 3000 ms after the last change: a burst of knob moves costs one write; and so
    // does the sound loaded. It also turns a caught termination signal into an orderly quit.
    class StateKeeper final : private juce::Timer
    {
    public:
        StateKeeper (juce::StandaloneFilterWindow& windowToWatch, std::function<void()> quitRequested)
            : window (windowToWatch), onQuitRequested (std::move (quitRequested))
        {
            lastValues = currentValues();
            if (const auto* synth = dynamic_cast<TarnovelleAudioProcessor*> (window.getAudioProcessor()))
                lastLoaded = synth->soundHistory.loadedSound().name;
            startTimer (intervalMs);
        }

        // Writes the sound loaded into the settings, whether or not it changed.
        void keepLoadedSound()
        {
            auto* synth = dynamic_cast<TarnovelleAudioProcessor*> (window.getAudioProcessor());
            auto* settings = window.pluginHolder->settings.get();
            if (synth == nullptr || settings == nullptr)
                return;
            const auto& loaded = synth->soundHistory.loadedSound();
            if (loaded.name.isEmpty())
                settings->removeValue (loadedSoundKey);
            else
                settings->setValue (loadedSoundKey, loadedSoundXml (loaded, synth->soundHistory.isChanged()).get());
            lastLoaded = loaded.name;
            lastChanged = synth->soundHistory.isChanged();
        }

        ~StateKeeper() override { stopTimer(); }

    private:
        static constexpr int intervalMs = 200;

        std::vector<float> currentValues() const
        {
            std::vector<float> values;
            if (auto* processor = window.getAudioProcessor())
                for (auto* parameter : processor->getParameters())
                    values.push_back (parameter->getValue());
            return values;
        }

        void timerCallback() override
        {
            if (pendingQuitSignal.exchange (0) != 0)
            {
                onQuitRequested();
                return;
            }

            auto values = currentValues();
            if (values != lastValues)
            {
                lastValues = std::move (values);
                window.pluginHolder->savePluginState();
            }
            if (const auto* synth = dynamic_cast<TarnovelleAudioProcessor*> (window.getAudioProcessor());
                synth != nullptr
                && (synth->soundHistory.loadedSound().name != lastLoaded
                    || synth->soundHistory.isChanged() != lastChanged))
                keepLoadedSound();
        }

        juce::StandaloneFilterWindow& window;
        std::function<void()> onQuitRequested;
        std::vector<float> lastValues;
        juce::String lastLoaded;
        bool lastChanged = false;
    };

    // JUCE's standalone window, with the panel's zoom in its Options menu and kept inside
    // the screen.
    class TarnovelleWindow final : public juce::StandaloneFilterWindow, private juce::Timer
    {
    public:
        template <typename... Args>
        explicit TarnovelleWindow (const juce::String& title, Args&&... args)
            : StandaloneFilterWindow (title, std::forward<Args> (args)...), appName (title)
        {
            // Told in the window's own bar, beside Options: no output device is open, so the
            // keys play nothing. A click opens the audio settings.
            noDeviceNotice.setDescription ("No audio output device is open, so the synth plays no sound. "
                                           "Opens the audio settings.");
            noDeviceNotice.setColour (juce::TextButton::buttonColourId, juce::Colour (0xFFB8860B));
            noDeviceNotice.setColour (juce::TextButton::textColourOffId, juce::Colours::black);
            noDeviceNotice.onClick = [this] { pluginHolder->showAudioSettingsDialog(); };
            juce::Component::addChildComponent (noDeviceNotice);
            showDeviceNotice();
            startTimer (titleIntervalMs);
        }

        ~TarnovelleWindow() override { stopTimer(); }

        TarnovelleAudioProcessor* getSynth() const
        {
            return dynamic_cast<TarnovelleAudioProcessor*> (getAudioProcessor());
        }

        // The title names the sound loaded, marked once it has changed:
        // "Tarnovelle - Acid Squelch *". Before any sound is loaded it is the app's name.
        juce::String titleNow() const
        {
            const auto sound = getSynth() != nullptr ? getSynth()->soundHistory.soundTitle() : juce::String();
            return sound.isEmpty() ? appName : appName + " - " + sound;
        }

        TarnovelleAudioProcessorEditor* getEditor() const
        {
            auto* processor = getAudioProcessor();
            return processor != nullptr ? dynamic_cast<TarnovelleAudioProcessorEditor*> (processor->getActiveEditor())
                                        : nullptr;
        }

        // MIDI learn on the app's MIDI inputs, for the processor and panel of the moment.
        void useMidiLearn (tarnovelle::MidiLearn& learn)
        {
            midiLearn = &learn;
            getDeviceManager().addMidiInputDeviceCallback ({}, &learn);
            connectMidiLearn();
        }

        void stopMidiLearn()
        {
            if (midiLearn == nullptr)
                return;
            getDeviceManager().removeMidiInputDeviceCallback ({}, midiLearn);
            midiLearn->setProcessor (nullptr);
            if (controllerList != nullptr)
                delete controllerList.getComponent();
            midiLearn = nullptr;
        }

        // At the first opening: the zoom lowered to the largest (a multiple of 5%) at which
        // the window fits the work area of its display (the remembered zoom is kept for the
        // next time), and the window moved inside that area, centred unless it has a
        // remembered place. A place on a display that is gone moves to the nearest one.
        void fitInsideScreen (std::optional<juce::Point<int>> rememberedPlace)
        {
            if (rememberedPlace)
                setTopLeftPosition (*rememberedPlace);

            const auto area = currentWorkArea();

            if (auto* editor = getEditor())
            {
                const auto current = editor->getZoomPercent();
                const auto chromeWidth = getWidth() - tarnovelle::zoom::scaled (tarnovelle::panel::width, current);
                const auto chromeHeight = getHeight() - tarnovelle::zoom::scaled (tarnovelle::panel::height, current);
                editor->setZoomPercent (
                    tarnovelle::zoom::fittingPercent (current, tarnovelle::panel::width, tarnovelle::panel::height,
                                                      chromeWidth, chromeHeight, area.getWidth(), area.getHeight()));
            }

            if (rememberedPlace)
                keepInside (area);
            else
                setTopLeftPosition (area.getCentreX() - getWidth() / 2,
                                    juce::jmax (area.getY(), area.getCentreY() - getHeight() / 2));
        }

        // A button of the window's own (Options, the notice, the title bar's) with the
        // keys wears the panel's focus ring, as the knobs do: inside its bounds, which the
        // button repaints as its focus comes and goes.
        void paintOverChildren (juce::Graphics& g) override
        {
            StandaloneFilterWindow::paintOverChildren (g);
            auto* focused = dynamic_cast<juce::Button*> (juce::Component::getCurrentlyFocusedComponent());
            auto* editor = getEditor();
            if (focused == nullptr || ! isParentOf (focused) || (editor != nullptr && editor->isParentOf (focused)))
                return;
            g.setColour (juce::Colour (tarnovelle::panel::focusRingColour));
            g.drawRoundedRectangle (getLocalArea (focused, focused->getLocalBounds()).toFloat().reduced (1.0f), 3.0f,
                                    tarnovelle::panel::focusRingThickness);
        }

        void resized() override
        {
            StandaloneFilterWindow::resized();
            noDeviceNotice.setBounds (76, 6, 220, getTitleBarHeight() - 8);
        }

    private:
        static constexpr int titleIntervalMs = 200;
        juce::String desktopName; // the title _NET_WM_NAME last said
        juce::TextButton noDeviceNotice { "No audio device: choose one..." };

        void showDeviceNotice()
        {
            const bool none = pluginHolder == nullptr || pluginHolder->deviceManager.getCurrentAudioDevice() == nullptr;
            if (noDeviceNotice.isVisible() != none)
                noDeviceNotice.setVisible (none);
        }

        // A change from anywhere (the panel, MIDI learn, an undo) may change the mark; a
        // device may open or go.
        void timerCallback() override
        {
            showDeviceNotice();
            if (const auto title = titleNow(); title != getName())
            {
                setName (title);
                setTitle (title); // what a screen reader calls the window
            }
            // The newer property too, from the first tick that finds the window on screen.
            if (getPeer() != nullptr && getName() != desktopName)
            {
                nameWindowForDesktops (*this, getName());
                desktopName = getName();
            }
        }

        // Options > "Load a saved state...": as JUCE's own, remembering the folder, but a
        // file that is not a state is refused with a message, and the load is one step to
        // undo that names the sound after the file.
        void loadStateFile()
        {
            auto* settings = pluginHolder->settings.get();
            juce::File last (settings != nullptr ? settings->getValue ("lastStateFile") : juce::String());
            if (last == juce::File())
                last = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
            stateChooser = std::make_unique<juce::FileChooser> (TRANS ("Load a saved state"), last, "*");
            juce::Component::SafePointer<TarnovelleWindow> window (this);
            stateChooser->launchAsync (juce::FileBrowserComponent::openMode
                                           | juce::FileBrowserComponent::canSelectFiles,
                                       [window] (const juce::FileChooser& chooser)
                                       {
                                           const auto file = chooser.getResult();
                                           if (window == nullptr || file == juce::File())
                                               return;
                                           window->loadState (file);
                                       });
        }

        void loadState (const juce::File& file)
        {
            if (auto* settings = pluginHolder->settings.get())
                settings->setValue ("lastStateFile", file.getFullPathName());
            auto* synth = getSynth();
            if (synth == nullptr)
                return;
            juce::String message;
            if (! synth->soundHistory.loadSound (file.getFileNameWithoutExtension(), -1,
                                                 [&] { return tarnovelle::userpresets::load (*synth, file, message); }))
                juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Tarnovelle", message,
                                                        "OK", this);
        }

        void connectMidiLearn()
        {
            if (midiLearn == nullptr)
                return;
            midiLearn->setProcessor (getAudioProcessor());
            if (auto* editor = getEditor())
                editor->setMidiLearn (midiLearn);
        }

        // A new processor and panel replace the old ones: the learn lets go of the old
        // processor first, since MIDI may arrive meanwhile.
        void resetToDefault()
        {
            if (midiLearn != nullptr)
                midiLearn->setProcessor (nullptr);
            resetToDefaultState();
            connectMidiLearn();
            fitInsideScreen (getPosition());
        }

        void showControllerList()
        {
            if (midiLearn == nullptr)
                return;
            if (controllerList != nullptr)
            {
                controllerList->toFront (true);
                return;
            }
            juce::DialogWindow::LaunchOptions options;
            options.content.setOwned (new ControllerList (*midiLearn));
            options.dialogTitle = "MIDI controllers";
            options.dialogBackgroundColour = getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
            options.componentToCentreAround = this;
            options.escapeKeyTriggersCloseButton = true;
            options.useNativeTitleBar = false;
            options.resizable = false;
            controllerList = options.launchAsync();
        }

        const juce::String appName;
        tarnovelle::MidiLearn* midiLearn = nullptr;
        juce::Component::SafePointer<juce::DialogWindow> controllerList;
        std::unique_ptr<juce::FileChooser> stateChooser;

        juce::Rectangle<int> currentWorkArea() const
        {
            const auto& displays = juce::Desktop::getInstance().getDisplays();
            const auto* display = displays.getDisplayForRect (getBounds());
            if (display == nullptr)
                display = displays.getPrimaryDisplay();
            return display != nullptr ? workAreaOf (*display) : getBounds();
        }

        // Moves the window so that it lies inside the area, its title bar first when it is
        // larger than the area.
        void keepInside (juce::Rectangle<int> area)
        {
            const auto x = juce::jmax (area.getX(), juce::jmin (getX(), area.getRight() - getWidth()));
            const auto y = juce::jmax (area.getY(), juce::jmin (getY(), area.getBottom() - getHeight()));
            if (x != getX() || y != getY())
                setTopLeftPosition (x, y);
        }

        // A new zoom changes the window's size: it stays inside the screen.
        void childBoundsChanged (juce::Component* child) override
        {
            StandaloneFilterWindow::childBoundsChanged (child);
            if (isOnDesktop())
                keepInside (currentWorkArea());
        }

        // JUCE's Options menu with the sounds, MIDI controllers, the Playing page and the zoom added.
        void buttonClicked (juce::Button*) override
        {
            juce::PopupMenu menu;
            juce::Component::SafePointer<TarnovelleWindow> window (this);
            const auto withWindow = [window] (auto action)
            {
                return [window, action]
                {
                    if (window != nullptr)
                        action (*window);
                };
            };

            menu.addItem (TRANS ("Audio/MIDI Settings..."),
                          withWindow ([] (TarnovelleWindow& w) { w.pluginHolder->showAudioSettingsDialog(); }));
            if (auto* panel = getEditor())
                menu.addItem ("Playing...",
                              [panel = juce::Component::SafePointer<TarnovelleAudioProcessorEditor> (panel)]
                              {
                                  if (panel != nullptr)
                                      panel->showPlayingPage();
                              });
            menu.addSeparator();
            menu.addItem (TRANS ("Save current state..."),
                          withWindow ([] (TarnovelleWindow& w) { w.pluginHolder->askUserToSaveState(); }));
            menu.addItem (TRANS ("Load a saved state..."),
                          withWindow ([] (TarnovelleWindow& w) { w.loadStateFile(); }));
            menu.addSeparator();
            menu.addItem (TRANS ("Reset to default state"),
                          withWindow ([] (TarnovelleWindow& w) { w.resetToDefault(); }));
            auto* editor = getEditor();
            if (editor != nullptr)
            {
                menu.addSeparator();
                editor->addSoundItems (menu);
            }
            menu.addSeparator();
            menu.addItem ("MIDI controllers...", withWindow ([] (TarnovelleWindow& w) { w.showControllerList(); }));
            if (editor != nullptr)
            {
                menu.addSeparator();
                menu.addSubMenu ("Zoom", editor->createZoomMenu());
            }

            tarnovelle::popups::show (menu, juce::PopupMenu::Options(), "Options");
        }
    };

    class TarnovelleStandaloneApp final : public juce::JUCEApplication
    {
    public:
        TarnovelleStandaloneApp()
        {
            juce::PropertiesFile::Options options;
            options.applicationName = getApplicationName();
            options.filenameSuffix = ".settings";
            options.osxLibrarySubFolder = "Application Support";
#if JUCE_LINUX || JUCE_BSD
            options.folderName = "~/.config"; // where JUCE's standalone apps keep settings on Linux
#endif
            options.millisecondsBeforeSaving = 3000;
            options.storageFormat = juce::PropertiesFile::storeAsXML;
            appProperties.setStorageParameters (options);
        }

        const juce::String getApplicationName() override { return JucePlugin_Name; }
        const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
        bool moreThanOneInstanceAllowed() override { return true; }
        void anotherInstanceStarted (const juce::String&) override {}

        void initialise (const juce::String&) override
        {
            // Without a display there is no window to show the synth in: say so and leave,
            // without touching the settings file.
            if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            {
                std::fputs ("Tarnovelle: no display to open the window on\n", stderr);
                setApplicationReturnValue (1);
                quit();
                return;
            }

            // The window's own texts (title, Options) in the panel's typeface.
            tarnovelle::usePanelTypeface();

            // JUCE's window keeps its place in the settings and brings it onto a screen at
            // its first size; the place is taken again once the zoom fits the screen.
            auto* settings = appProperties.getUserSettings();
            std::optional<juce::Point<int>> rememberedPlace;
            if (settings->containsKey ("windowX") && settings->containsKey ("windowY"))
                rememberedPlace =
                    juce::Point<int> (settings->getIntValue ("windowX"), settings->getIntValue ("windowY"));

            mainWindow = std::make_unique<TarnovelleWindow> (
                getApplicationName(),
                juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                settings, false, juce::String(), nullptr, juce::Array<juce::StandalonePluginHolder::PluginInOuts>());
            mainWindow->fitInsideScreen (rememberedPlace);
            mainWindow->setVisible (true);
            if (auto* peer = mainWindow->getPeer())
                peer->setIcon (juce::ImageCache::getFromMemory (TarnovelleIcon::tarnovelle256_png,
                                                                TarnovelleIcon::tarnovelle256_pngSize));

            // The controller bindings: read from the settings (what is damaged is left
            // out), and written back into them at every change.
            midiLearn.setBindings (tarnovelle::ControllerBindings::fromXml (settings->getXmlValue (bindingsKey).get()));
            midiLearn.addChangeListener (&bindingsKeeper);
            mainWindow->useMidiLearn (midiLearn);

            // The audio and MIDI devices go into the settings as soon as they change, not
            // only at an orderly end: the next start opens what the user chose.
            mainWindow->getDeviceManager().addChangeListener (&devicesKeeper);

            // The sound loaded when the app last ended, named again over the state restored.
            if (auto* synth = mainWindow->getSynth())
                if (const auto sound =
                        loadedSoundFrom (settings->getXmlValue (loadedSoundKey).get(), synth->soundHistory))
                    synth->soundHistory.restoreLoaded (*sound);

            stateKeeper = std::make_unique<StateKeeper> (*mainWindow, [this] { systemRequestedQuit(); });
            catchTerminationSignals();
        }

        // Every orderly end passes here, whatever asked for it: the state is taken before
        // the window and the processor go, and the settings file is written at once.
        void shutdown() override
        {
            if (stateKeeper != nullptr)
                stateKeeper->keepLoadedSound();
            stateKeeper = nullptr;

            if (mainWindow != nullptr)
            {
                mainWindow->getDeviceManager().removeChangeListener (&devicesKeeper);
                mainWindow->stopMidiLearn();
                mainWindow->pluginHolder->savePluginState();
                midiLearn.removeChangeListener (&bindingsKeeper);
                saveBindings();
            }

            mainWindow = nullptr;
            appProperties.saveIfNeeded();
        }

        void systemRequestedQuit() override
        {
            if (mainWindow != nullptr)
                mainWindow->pluginHolder->savePluginState();

            if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            {
                juce::Timer::callAfterDelay (100,
                                             []
                                             {
                                                 if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                     app->systemRequestedQuit();
                                             });
            }
            else
            {
                quit();
            }
        }

    private:
        static constexpr const char* bindingsKey = "midiControllers";

        void saveBindings()
        {
            if (auto* settings = appProperties.getUserSettings())
                settings->setValue (bindingsKey, midiLearn.getBindings().toXml().get());
        }

        // Runs an action on every change message of what it listens to.
        struct OnChange final : juce::ChangeListener
        {
            explicit OnChange (std::function<void()> a) : action (std::move (a)) {}
            void changeListenerCallback (juce::ChangeBroadcaster*) override { action(); }
            std::function<void()> action;
        };

        juce::ApplicationProperties appProperties;
        tarnovelle::MidiLearn midiLearn;
        OnChange bindingsKeeper { [this] { saveBindings(); } };
        OnChange devicesKeeper { [this]
                                 {
                                     if (mainWindow != nullptr)
                                         mainWindow->pluginHolder->saveAudioDeviceState();
                                 } };
        std::unique_ptr<TarnovelleWindow> mainWindow;
        std::unique_ptr<StateKeeper> stateKeeper;
    };

} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new TarnovelleStandaloneApp(); }
