// The standalone application: JUCE's standalone plug-in window around the processor,
// with the settings file "Tarnovelle.settings" (XML, written 3000 ms after a change) in
// the platform's settings folder. The synth's state reaches that file on every way the
// app ends: its close button, a quit asked by the system, Ctrl+C, SIGTERM and SIGHUP, and
// a few seconds after every change, so that a crash or a power cut loses little.
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "TarnovelleIcon.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>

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

    // Watches the synth's parameters from the message thread. When any value has changed
    // since the last look, the state goes into the settings file, whose own delayed save
    // writes it 3000 ms after the last change: a burst of knob moves costs one write. It
    // also turns a caught termination signal into an orderly quit.
    class StateKeeper final : private juce::Timer
    {
    public:
        StateKeeper (juce::StandaloneFilterWindow& windowToWatch, std::function<void()> quitRequested)
            : window (windowToWatch), onQuitRequested (std::move (quitRequested))
        {
            lastValues = currentValues();
            startTimer (intervalMs);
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
        }

        juce::StandaloneFilterWindow& window;
        std::function<void()> onQuitRequested;
        std::vector<float> lastValues;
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

            mainWindow = std::make_unique<juce::StandaloneFilterWindow> (
                getApplicationName(),
                juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                appProperties.getUserSettings(), false, juce::String(), nullptr,
                juce::Array<juce::StandalonePluginHolder::PluginInOuts>());
            mainWindow->setVisible (true);
            if (auto* peer = mainWindow->getPeer())
                peer->setIcon (juce::ImageCache::getFromMemory (TarnovelleIcon::tarnovelle256_png,
                                                                TarnovelleIcon::tarnovelle256_pngSize));

            stateKeeper = std::make_unique<StateKeeper> (*mainWindow, [this] { systemRequestedQuit(); });
            catchTerminationSignals();
        }

        // Every orderly end passes here, whatever asked for it: the state is taken before
        // the window and the processor go, and the settings file is written at once.
        void shutdown() override
        {
            stateKeeper = nullptr;

            if (mainWindow != nullptr)
                mainWindow->pluginHolder->savePluginState();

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
        juce::ApplicationProperties appProperties;
        std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
        std::unique_ptr<StateKeeper> stateKeeper;
    };

} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new TarnovelleStandaloneApp(); }
