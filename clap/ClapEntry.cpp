// The CLAP entry point, the factory with its one descriptor, and each instance's life:
// made on the host's main thread, prepared when activated, and asked for its extensions.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1 // the message thread's X11 set-up, as JUCE's own wrappers
#include "clap/ClapInstance.h"

#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

#include <cstring>

namespace tarnovelle::clap
{
    namespace
    {
        const char* const features[] = { CLAP_PLUGIN_FEATURE_INSTRUMENT, CLAP_PLUGIN_FEATURE_SYNTHESIZER,
                                         CLAP_PLUGIN_FEATURE_STEREO, nullptr };
    } // namespace

    const clap_plugin_descriptor_t descriptor {
        CLAP_VERSION_INIT,
        "audio.orvanel.tarnovelle",
        "Tarnovelle",
        "Orvanel",
        "https://orvanel.audio",
        "",
        "",
        JucePlugin_VersionString,
        "Eight-voice virtual-analog synthesizer",
        const_cast<const char**> (features),
    };

    Instance& instanceOf (const clap_plugin_t* plugin) noexcept
    {
        return *static_cast<Instance*> (plugin->plugin_data);
    }

    namespace
    {
        template <typename Extension> const Extension* hostExtension (const clap_host_t* host, const char* id)
        {
            return host != nullptr && host->get_extension != nullptr
                       ? static_cast<const Extension*> (host->get_extension (host, id))
                       : nullptr;
        }
    } // namespace

    bool Instance::activate (double rate, std::uint32_t maxFrames)
    {
        if (! (rate > 0.0) || ! std::isfinite (rate) || maxFrames == 0 || maxFrames > (1u << 20))
            return false;
        sampleRate = rate;
        processor->setRateAndBufferSizeDetails (rate, (int) maxFrames);
        processor->prepareToPlay (rate, (int) maxFrames);
        midi.ensureSize (32768);
        quietFrames = 0;
        active = true;
        return true;
    }

    void Instance::deactivate()
    {
        if (! active)
            return;
        active = false;
        processor->releaseResources();
    }

    namespace
    {
        // The synth adds no delay: what it plays comes out in the same block.
        const clap_plugin_latency_t latencyExtension { [] (const clap_plugin_t*) -> std::uint32_t { return 0; } };
    } // namespace

    const void* Instance::extension (const char* id) const
    {
        if (id == nullptr)
            return nullptr;
        const std::pair<const char*, const void*> extensions[] = {
            { CLAP_EXT_AUDIO_PORTS, &audioPortsExtension }, { CLAP_EXT_NOTE_PORTS, &notePortsExtension },
            { CLAP_EXT_PARAMS, &paramsExtension },          { CLAP_EXT_STATE, &stateExtension },
            { CLAP_EXT_LATENCY, &latencyExtension },        { CLAP_EXT_GUI, &guiExtension },
            { CLAP_EXT_TIMER_SUPPORT, &timerExtension },
        };
        for (const auto& [name, table] : extensions)
            if (std::strcmp (id, name) == 0)
                return table;
        return nullptr;
    }

    namespace
    {
        clap_plugin_t pluginCallbacks()
        {
            clap_plugin_t p {};
            p.desc = &descriptor;
            p.init = [] (const clap_plugin_t* plugin)
            {
                auto& instance = instanceOf (plugin);
                instance.hostParams = hostExtension<clap_host_params_t> (instance.host, CLAP_EXT_PARAMS);
                instance.hostGui = hostExtension<clap_host_gui_t> (instance.host, CLAP_EXT_GUI);
                instance.hostTimers = hostExtension<clap_host_timer_support_t> (instance.host, CLAP_EXT_TIMER_SUPPORT);
                instance.hostState = hostExtension<clap_host_state_t> (instance.host, CLAP_EXT_STATE);
                return true;
            };
            p.destroy = [] (const clap_plugin_t* plugin) { delete &instanceOf (plugin); };
            p.activate = [] (const clap_plugin_t* plugin, double rate, std::uint32_t, std::uint32_t maxFrames)
            { return instanceOf (plugin).activate (rate, maxFrames); };
            p.deactivate = [] (const clap_plugin_t* plugin) { instanceOf (plugin).deactivate(); };
            p.start_processing = [] (const clap_plugin_t*) { return true; };
            p.stop_processing = [] (const clap_plugin_t*) {};
            p.reset = [] (const clap_plugin_t* plugin) { instanceOf (plugin).processor->reset(); };
            p.process = [] (const clap_plugin_t* plugin, const clap_process_t* block)
            { return block == nullptr ? CLAP_PROCESS_ERROR : instanceOf (plugin).process (*block); };
            p.get_extension = [] (const clap_plugin_t* plugin, const char* id)
            { return instanceOf (plugin).extension (id); };
            p.on_main_thread = [] (const clap_plugin_t*) {};
            return p;
        }
    } // namespace

    Instance::Instance (const clap_host_t* h) : host (h)
    {
        plugin = pluginCallbacks();
        plugin.plugin_data = this;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        processor = std::make_unique<TarnovelleAudioProcessor>();
        processor->enableAllBuses();
        processor->setPlayHead (&playHead);
        for (size_t i = 0; i < numParameters; ++i)
            parameters[i] = processor->parameters.getParameter (parameterTable[i].id);
        processor->addListener (this);
    }

    Instance::~Instance()
    {
        gui.reset();
        deactivate();
        processor->removeListener (this);
    }

    namespace
    {
        const clap_plugin_factory_t factory {
            [] (const clap_plugin_factory_t*) -> std::uint32_t { return 1; },
            [] (const clap_plugin_factory_t*, std::uint32_t index) -> const clap_plugin_descriptor_t*
            { return index == 0 ? &descriptor : nullptr; },
            [] (const clap_plugin_factory_t*, const clap_host_t* host, const char* id) -> const clap_plugin_t*
            {
                if (host == nullptr || id == nullptr || std::strcmp (id, descriptor.id) != 0
                    || ! clap_version_is_compatible (host->clap_version))
                    return nullptr;
                return &(new Instance (host))->plugin;
            },
        };

        // JUCE's own set-up lives as long as the module is initialised: the message
        // manager, and on Linux the thread that runs its loop until a panel is open and the
        // host's timer drives it.
        struct Runtime
        {
            juce::ScopedJuceInitialiser_GUI juce;
#if JUCE_LINUX || JUCE_BSD
            juce::SharedResourcePointer<juce::MessageThread> messageThread;
#endif
        };
        std::unique_ptr<Runtime> runtime;
        int initialisations = 0;
    } // namespace
} // namespace tarnovelle::clap

#if JUCE_WINDOWS
// Windows tells a module its own instance handle here; JUCE registers the panel's window
// class with it, as JUCE's own plug-in wrappers do.
extern "C" int __stdcall DllMain (void* instance, unsigned long reason, void*)
{
    if (reason == 1) // DLL_PROCESS_ATTACH
        juce::Process::setCurrentModuleInstanceHandle (instance);
    return 1;
}
#endif

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry {
    CLAP_VERSION_INIT,
    [] (const char*)
    {
        using namespace tarnovelle::clap;
        if (initialisations++ == 0)
            runtime = std::make_unique<Runtime>();
        return true;
    },
    []
    {
        using namespace tarnovelle::clap;
        if (initialisations > 0 && --initialisations == 0)
            runtime.reset();
    },
    [] (const char* id) -> const void*
    {
        using namespace tarnovelle::clap;
        return id != nullptr && std::strcmp (id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &factory : nullptr;
    },
};
