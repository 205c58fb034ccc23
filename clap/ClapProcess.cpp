// The block callback and the ports it plays through: one note port (CLAP notes and MIDI),
// one stereo output (a mono one is played as the processor plays mono). Each event counts
// from its own sample: the block is rendered in stretches between parameter changes, the
// notes and MIDI of a stretch at their offsets within it, as the samples are the same for
// any block size.
#include "clap/ClapInstance.h"

#include <cstring>

namespace tarnovelle::clap
{
    namespace
    {
        template <typename Event> const Event* eventAs (const clap_event_header_t* header) noexcept
        {
            return header->size >= sizeof (Event) ? reinterpret_cast<const Event*> (header) : nullptr;
        }

        // A CLAP note as the MIDI the processor takes: a note on at velocity 0..1 becomes
        // 1..127 (a note on is never a note off), a note off or choke for every key (-1) all
        // notes off on its channel.
        void addNote (juce::MidiBuffer& midi, const clap_event_note_t& note, std::uint16_t type, int offset)
        {
            const int channel = (note.channel >= 0 && note.channel < 16 ? note.channel : 0) + 1;
            if (type == CLAP_EVENT_NOTE_ON)
            {
                if (note.key < 0 || note.key > 127 || ! std::isfinite (note.velocity))
                    return;
                const int velocity = juce::jlimit (1, 127, (int) std::lround (note.velocity * 127.0));
                midi.addEvent (juce::MidiMessage::noteOn (channel, note.key, (juce::uint8) velocity), offset);
            }
            else if (note.key < 0)
                midi.addEvent (juce::MidiMessage::allNotesOff (channel), offset);
            else if (note.key <= 127)
                midi.addEvent (juce::MidiMessage::noteOff (channel, note.key), offset);
        }
    } // namespace

    void Instance::renderStretch (float* const* channels, int numChannels, std::uint32_t from,
                                  std::uint32_t to) noexcept
    {
        if (to <= from)
            return;
        float* at[2] {};
        for (int c = 0; c < numChannels; ++c)
            at[c] = channels[c] + from;
        juce::AudioBuffer<float> buffer (at, numChannels, (int) (to - from));
        processor->processBlock (buffer, midi);
        midi.clear();
    }

    clap_process_status Instance::process (const clap_process_t& block) noexcept
    {
        if (! active || block.audio_outputs_count < 1 || block.audio_outputs == nullptr
            || block.audio_outputs[0].data32 == nullptr || block.audio_outputs[0].channel_count == 0)
            return CLAP_PROCESS_ERROR;
        const auto& output = block.audio_outputs[0];
        const int numChannels = (int) std::min<std::uint32_t> (output.channel_count, 2);
        for (int c = 0; c < numChannels; ++c)
            if (output.data32[c] == nullptr)
                return CLAP_PROCESS_ERROR;
        const std::uint32_t frames = block.frames_count;

        sendChanges (block.out_events);
        playHead.take (block.transport);

        const auto* in = block.in_events;
        const std::uint32_t count = in != nullptr && in->size != nullptr && in->get != nullptr ? in->size (in) : 0;
        std::uint32_t from = 0;
        midi.clear();
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const auto* header = in->get (in, i);
            if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID)
                continue;
            const std::uint32_t time = frames == 0 ? 0 : std::min (header->time, frames - 1);
            switch (header->type)
            {
                case CLAP_EVENT_PARAM_VALUE:
                    if (const auto* event = eventAs<clap_event_param_value_t> (header))
                    {
                        if (time > from)
                        {
                            renderStretch (output.data32, numChannels, from, time);
                            from = time;
                        }
                        applyHostValue (*event);
                    }
                    break;
                case CLAP_EVENT_NOTE_ON:
                case CLAP_EVENT_NOTE_OFF:
                case CLAP_EVENT_NOTE_CHOKE:
                    if (const auto* note = eventAs<clap_event_note_t> (header))
                        addNote (midi, *note, header->type, (int) (std::max (time, from) - from));
                    break;
                case CLAP_EVENT_MIDI:
                    if (const auto* event = eventAs<clap_event_midi_t> (header))
                        if (event->data[0] >= 0x80 && event->data[0] != 0xf0 && event->data[0] != 0xf7)
                            midi.addEvent (event->data, 3, (int) (std::max (time, from) - from));
                    break;
                case CLAP_EVENT_TRANSPORT:
                    if (const auto* transport = eventAs<clap_event_transport_t> (header))
                        playHead.take (transport);
                    break;
                default: break;
            }
        }
        renderStretch (output.data32, numChannels, from, frames);
        for (std::uint32_t c = 2; c < output.channel_count; ++c)
            if (output.data32[c] != nullptr)
                std::memset (output.data32[c], 0, sizeof (float) * frames);

        // Asleep once two seconds (the delay's whole line, the synth's tail) have been
        // silent with no voice sounding: nothing can come out until the next event.
        bool sounding = false;
        for (const auto& voice : processor->getEngine().voices)
            sounding = sounding || voice.active;
        for (int c = 0; c < numChannels && ! sounding; ++c)
            for (std::uint32_t n = 0; n < frames && ! sounding; ++n)
                sounding = output.data32[c][n] != 0.0f;
        quietFrames = sounding ? 0 : quietFrames + frames;
        return quietFrames >= (std::int64_t) (SynthEngine::tailSeconds * sampleRate) ? CLAP_PROCESS_SLEEP
                                                                                     : CLAP_PROCESS_CONTINUE;
    }

    const clap_plugin_audio_ports_t audioPortsExtension {
        [] (const clap_plugin_t*, bool isInput) -> std::uint32_t { return isInput ? 0 : 1; },
        [] (const clap_plugin_t*, std::uint32_t index, bool isInput, clap_audio_port_info_t* info)
        {
            if (isInput || index != 0 || info == nullptr)
                return false;
            *info = {};
            info->id = 0;
            std::strncpy (info->name, "Output", sizeof info->name - 1);
            info->flags = CLAP_AUDIO_PORT_IS_MAIN;
            info->channel_count = 2;
            info->port_type = CLAP_PORT_STEREO;
            info->in_place_pair = CLAP_INVALID_ID;
            return true;
        },
    };

    const clap_plugin_note_ports_t notePortsExtension {
        [] (const clap_plugin_t*, bool isInput) -> std::uint32_t { return isInput ? 1 : 0; },
        [] (const clap_plugin_t*, std::uint32_t index, bool isInput, clap_note_port_info_t* info)
        {
            if (! isInput || index != 0 || info == nullptr)
                return false;
            *info = {};
            info->id = 0;
            info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
            info->preferred_dialect = CLAP_NOTE_DIALECT_CLAP;
            std::strncpy (info->name, "Notes", sizeof info->name - 1);
            return true;
        },
    };
} // namespace tarnovelle::clap
