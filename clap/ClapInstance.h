// The CLAP edition: one instance of the synth as a CLAP plug-in, a thin wrapper over the
// processor that the other formats wrap, on the CLAP 1.1.1 C headers Debian ships.
//
//   ClapEntry.cpp    the entry point, the factory and its one descriptor, the instance's life
//   ClapProcess.cpp  audio and note ports, the block callback: events at their sample
//   ClapParams.cpp   the 24 parameters, host automation in, the panel's changes out
//   ClapState.cpp    the state block, the same bytes as every other format's
//   ClapGui.cpp      the panel in the host's window, the host's timer driving its events
#pragma once

#include "processor/PluginProcessor.h"

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>
#include <clap/process.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

namespace tarnovelle::clap
{
    extern const clap_plugin_descriptor_t descriptor;
    // Each extension's table, in the file of its concern.
    extern const clap_plugin_audio_ports_t audioPortsExtension;
    extern const clap_plugin_note_ports_t notePortsExtension;
    extern const clap_plugin_params_t paramsExtension;
    extern const clap_plugin_state_t stateExtension;
    extern const clap_plugin_gui_t guiExtension;
    extern const clap_plugin_timer_support_t timerExtension;

    // A change of the panel's (or a preset's) on its way to the host, as a CLAP event.
    struct OutgoingChange
    {
        std::uint16_t type; // CLAP_EVENT_PARAM_VALUE, _GESTURE_BEGIN or _GESTURE_END
        clap_id parameter;
        double value; // plain, for a value
    };

    class Instance final : private juce::AudioProcessorListener
    {
    public:
        explicit Instance (const clap_host_t* host);
        ~Instance() override;

        clap_plugin_t plugin {};
        const clap_host_t* const host;
        const clap_host_params_t* hostParams = nullptr;
        const clap_host_gui_t* hostGui = nullptr;
        const clap_host_timer_support_t* hostTimers = nullptr;
        const clap_host_state_t* hostState = nullptr;

        std::unique_ptr<TarnovelleAudioProcessor> processor;
        std::array<juce::RangedAudioParameter*, numParameters> parameters {};

        // Life (ClapEntry.cpp).
        bool activate (double sampleRate, std::uint32_t maxFrames);
        void deactivate();
        const void* extension (const char* id) const;

        // Audio (ClapProcess.cpp).
        clap_process_status process (const clap_process_t& block) noexcept;

        // Parameters (ClapParams.cpp): a host's value applied (false when refused) and the
        // panel's changes handed to the host's output list.
        bool applyHostValue (const clap_event_param_value_t& event) noexcept;
        void applyHostEvents (const clap_input_events_t* in) noexcept;
        void sendChanges (const clap_output_events_t* out) noexcept;
        static double plainValue (const juce::RangedAudioParameter&) noexcept;

        // The panel (ClapGui.cpp), while the host shows it.
        struct Gui;
        struct GuiDeleter
        {
            void operator() (Gui*) const noexcept;
        };
        std::unique_ptr<Gui, GuiDeleter> gui;

        bool active = false;
        double sampleRate = 0.0;

    private:
        // Gathers the processor's parameter changes and gestures for the host.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override;
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void queueChange (OutgoingChange change) noexcept;

        // The changes not yet sent: one writer (the thread the panel and presets run on),
        // one reader (the block, or flush when the host is not processing).
        static constexpr int queueSize = 1024;
        juce::AbstractFifo queue { queueSize };
        std::array<OutgoingChange, queueSize> queued {};

        // The MIDI of one stretch of a block between two parameter changes, sized at
        // activation, and how long the output has been silent.
        juce::MidiBuffer midi;
        std::int64_t quietFrames = 0; // frames since the last that was not silent
        void renderStretch (float* const* channels, int numChannels, std::uint32_t from, std::uint32_t to) noexcept;

        // The host's transport as JUCE's play head: its tempo, for the settings in time with it.
        struct PlayHead final : juce::AudioPlayHead
        {
            double tempo = 0.0; // 0: none given
            juce::Optional<PositionInfo> getPosition() const override
            {
                PositionInfo info;
                if (tempo > 0.0)
                    info.setBpm (tempo);
                return info;
            }
            void take (const clap_event_transport_t* transport) noexcept
            {
                tempo = transport != nullptr && (transport->flags & CLAP_TRANSPORT_HAS_TEMPO) != 0
                                && std::isfinite (transport->tempo) && transport->tempo > 0.0
                            ? transport->tempo
                            : 0.0;
            }
        };

        PlayHead playHead;
    };

    Instance& instanceOf (const clap_plugin_t* plugin) noexcept;
} // namespace tarnovelle::clap
