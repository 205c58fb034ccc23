// The panel in the host's window (X11 on Linux, Win32 on Windows), embedded as JUCE's own
// wrappers embed it. On Linux the host's main thread runs JUCE's messages while the panel
// is open, each time the host's timer fires; the zoom follows the host's scale and size.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1 // the event loop's X11 set-up, as JUCE's own wrappers
#include "clap/ClapInstance.h"
#include "editor/PanelLayout.h"
#include "editor/PanelZoom.h"
#include "editor/PluginEditor.h"

#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

#include <cstring>

namespace tarnovelle::clap
{
#if JUCE_WINDOWS
    static const char* const windowApi = CLAP_WINDOW_API_WIN32;
#else
    static const char* const windowApi = CLAP_WINDOW_API_X11;
#endif

    struct Instance::Gui final : juce::Component, private juce::ComponentListener
    {
        explicit Gui (Instance& i) : instance (i)
        {
            editor.reset (i.processor->createEditorIfNeeded());
            setOpaque (true);
            addAndMakeVisible (*editor);
            editor->addComponentListener (this);
            fitEditor();
        }

        ~Gui() override
        {
            if (timer != CLAP_INVALID_ID && instance.hostTimers != nullptr)
                instance.hostTimers->unregister_timer (instance.host, timer);
            editor->removeComponentListener (this);
            removeFromDesktop();
            editor.reset();
        }

        // The holder is the editor's size as drawn (the zoom and the host's scale on it).
        void fitEditor()
        {
            const auto area = getLocalArea (editor.get(), editor->getLocalBounds());
            setSize (area.getWidth(), area.getHeight());
        }

        TarnovelleAudioProcessorEditor* panel() const
        {
            return dynamic_cast<TarnovelleAudioProcessorEditor*> (editor.get());
        }

        // The largest zoom step whose panel fits a size (the smallest step if none does).
        int stepFitting (std::uint32_t width, std::uint32_t height) const
        {
            return zoom::fittingStep (zoom::steps.back(), (int) std::lround (panel::width * scale),
                                      (int) std::lround (panel::height * scale), 0, 0, (int) width, (int) height);
        }

        Instance& instance;
#if JUCE_LINUX || JUCE_BSD
        juce::SharedResourcePointer<juce::HostDrivenEventLoop> eventLoop;
#endif
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        clap_id timer = CLAP_INVALID_ID;
        double scale = 1.0;
        bool resizingForHost = false;

    private:
        // The zoom changes the editor's transform, which JUCE tells as neither a move nor a
        // resize: the holder follows whatever it is told.
        void componentMovedOrResized (juce::Component&, bool, bool) override
        {
            const auto before = getBounds();
            fitEditor();
            if (getBounds() != before && ! resizingForHost && instance.hostGui != nullptr
                && instance.hostGui->request_resize != nullptr)
                instance.hostGui->request_resize (instance.host, (std::uint32_t) getWidth(),
                                                  (std::uint32_t) getHeight());
        }
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
    };

    void Instance::GuiDeleter::operator() (Gui* gui) const noexcept { delete gui; }

    namespace
    {
        Instance::Gui* guiOf (const clap_plugin_t* plugin) { return instanceOf (plugin).gui.get(); }

        bool supported (const char* api, bool floating)
        {
            return api != nullptr && std::strcmp (api, windowApi) == 0 && ! floating;
        }

        bool create (const clap_plugin_t* plugin, const char* api, bool floating)
        {
            auto& instance = instanceOf (plugin);
            if (! supported (api, floating) || instance.gui != nullptr)
                return false;
#if JUCE_LINUX || JUCE_BSD
            // Without the host's timer nothing would run the panel's messages.
            if (instance.hostTimers == nullptr || instance.hostTimers->register_timer == nullptr)
                return false;
#endif
            instance.gui.reset (new Instance::Gui (instance));
#if JUCE_LINUX || JUCE_BSD
            if (! instance.hostTimers->register_timer (instance.host, 16, &instance.gui->timer))
            {
                instance.gui.reset();
                return false;
            }
#endif
            return true;
        }

        bool getSize (const clap_plugin_t* plugin, std::uint32_t* width, std::uint32_t* height)
        {
            auto* gui = guiOf (plugin);
            if (gui == nullptr || width == nullptr || height == nullptr)
                return false;
            *width = (std::uint32_t) gui->getWidth();
            *height = (std::uint32_t) gui->getHeight();
            return true;
        }

        bool adjustSize (const clap_plugin_t* plugin, std::uint32_t* width, std::uint32_t* height)
        {
            auto* gui = guiOf (plugin);
            if (gui == nullptr || width == nullptr || height == nullptr)
                return false;
            const int step = gui->stepFitting (*width, *height);
            *width = (std::uint32_t) std::lround (zoom::scaled (panel::width, step) * gui->scale);
            *height = (std::uint32_t) std::lround (zoom::scaled (panel::height, step) * gui->scale);
            return true;
        }
    } // namespace

    const clap_plugin_gui_t guiExtension {
        [] (const clap_plugin_t*, const char* api, bool floating) { return supported (api, floating); },
        [] (const clap_plugin_t*, const char** api, bool* floating)
        {
            if (api == nullptr || floating == nullptr)
                return false;
            *api = windowApi;
            *floating = false;
            return true;
        },
        create,
        [] (const clap_plugin_t* plugin) { instanceOf (plugin).gui.reset(); },
        [] (const clap_plugin_t* plugin, double scale)
        {
            auto* gui = guiOf (plugin);
            if (gui == nullptr || ! std::isfinite (scale) || scale < 0.25 || scale > 8.0)
                return false;
            gui->scale = scale;
            gui->editor->setScaleFactor ((float) scale);
            return true;
        },
        getSize,
        [] (const clap_plugin_t*) { return true; },
        [] (const clap_plugin_t*, clap_gui_resize_hints_t* hints)
        {
            if (hints == nullptr)
                return false;
            *hints = { true, true, true, (std::uint32_t) panel::width, (std::uint32_t) panel::height };
            return true;
        },
        adjustSize,
        [] (const clap_plugin_t* plugin, std::uint32_t width, std::uint32_t height)
        {
            auto* gui = guiOf (plugin);
            if (gui == nullptr || gui->panel() == nullptr)
                return false;
            const juce::ScopedValueSetter<bool> fromHost (gui->resizingForHost, true);
            gui->panel()->setZoomPercent (gui->stepFitting (width, height));
            return true;
        },
        [] (const clap_plugin_t* plugin, const clap_window_t* window)
        {
            auto* gui = guiOf (plugin);
            if (gui == nullptr || window == nullptr || window->api == nullptr
                || std::strcmp (window->api, windowApi) != 0)
                return false;
            gui->setVisible (false);
            gui->removeFromDesktop();
            gui->addToDesktop (0, window->ptr);
            gui->setVisible (true);
            return true;
        },
        [] (const clap_plugin_t*, const clap_window_t*) { return false; },
        [] (const clap_plugin_t*, const char*) {},
        [] (const clap_plugin_t* plugin)
        {
            auto* gui = guiOf (plugin);
            if (gui != nullptr)
                gui->setVisible (true);
            return gui != nullptr;
        },
        [] (const clap_plugin_t* plugin)
        {
            auto* gui = guiOf (plugin);
            if (gui != nullptr)
                gui->setVisible (false);
            return gui != nullptr;
        },
    };

    const clap_plugin_timer_support_t timerExtension {
        [] (const clap_plugin_t* plugin, clap_id id)
        {
#if JUCE_LINUX || JUCE_BSD
            if (auto* gui = guiOf (plugin); gui != nullptr && id == gui->timer)
                gui->eventLoop->processPendingEvents();
#else
            juce::ignoreUnused (plugin, id);
#endif
        },
    };
} // namespace tarnovelle::clap
