// The 24 parameters through the params extension, by their index in the table (their CLAP
// id): ranges, defaults, steps and texts as every format shows them. The host's values go
// to the parameters as the other formats' do, normalised onto the parameter's grid; what
// the panel, a preset or MIDI learn changes goes back out as CLAP events, gestures as the
// panel makes them.
#include "clap/ClapInstance.h"
#include "engine/ParameterGrid.h"

#include <cstring>

namespace tarnovelle::clap
{
    namespace
    {
        // Set while a host's value is handed on, so that it is not sent back to the host.
        thread_local bool applyingHostValue = false;

        juce::RangedAudioParameter* parameterOf (const clap_plugin_t* plugin, clap_id id) noexcept
        {
            return id < (clap_id) numParameters ? instanceOf (plugin).parameters[id] : nullptr;
        }

        bool inRange (clap_id id, double value) noexcept
        {
            const auto& info = parameterTable[id];
            return std::isfinite (value) && value >= (double) info.minimum && value <= (double) info.maximum;
        }

        void copyText (const juce::String& text, char* destination, std::uint32_t size)
        {
            if (size == 0)
                return;
            const auto utf8 = text.toUTF8();
            const auto length = std::min<size_t> (std::strlen (utf8), size - 1);
            std::memcpy (destination, utf8.getAddress(), length);
            destination[length] = 0;
        }
    } // namespace

    double Instance::plainValue (const juce::RangedAudioParameter& parameter) noexcept
    {
        return (double) parameter.convertFrom0to1 (parameter.getValue());
    }

    bool Instance::applyHostValue (const clap_event_param_value_t& event) noexcept
    {
        // One value for the whole synth: no per-note, per-key or per-channel values.
        if (event.param_id >= (clap_id) numParameters || ! inRange (event.param_id, event.value) || event.note_id >= 0
            || event.key >= 0 || event.channel >= 0)
            return false;
        auto& parameter = *parameters[event.param_id];
        const float normalised = parameter.convertTo0to1 ((float) event.value);
        const juce::ScopedValueSetter<bool> fromHost (applyingHostValue, true);
        parameter.setValue (normalised);
        parameter.sendValueChangedMessageToListeners (normalised);
        return true;
    }

    // The parameter values of a list handed to flush, outside any block.
    void Instance::applyHostEvents (const clap_input_events_t* in) noexcept
    {
        if (in == nullptr || in->size == nullptr || in->get == nullptr)
            return;
        for (std::uint32_t i = 0, count = in->size (in); i < count; ++i)
            if (const auto* header = in->get (in, i); header != nullptr && header->space_id == CLAP_CORE_EVENT_SPACE_ID
                                                      && header->type == CLAP_EVENT_PARAM_VALUE
                                                      && header->size >= sizeof (clap_event_param_value_t))
                applyHostValue (*reinterpret_cast<const clap_event_param_value_t*> (header));
    }

    void Instance::queueChange (OutgoingChange change) noexcept
    {
        if (applyingHostValue)
            return;
        {
            const auto write = queue.write (1);
            if (write.blockSize1 + write.blockSize2 == 0)
                return; // full: the host reads the values anew when it next asks
            queued[(size_t) (write.blockSize1 > 0 ? write.startIndex1 : write.startIndex2)] = change;
        }
        if (hostParams != nullptr && hostParams->request_flush != nullptr)
            hostParams->request_flush (host);
    }

    void Instance::sendChanges (const clap_output_events_t* out) noexcept
    {
        const auto read = queue.read (queue.getNumReady());
        auto send = [this, out] (int start, int count)
        {
            for (int i = start; i < start + count; ++i)
            {
                if (out == nullptr || out->try_push == nullptr)
                    continue;
                const auto& change = queued[(size_t) i];
                if (change.type == CLAP_EVENT_PARAM_VALUE)
                {
                    clap_event_param_value_t event {};
                    event.header = { sizeof event, 0, CLAP_CORE_EVENT_SPACE_ID, change.type, 0 };
                    event.param_id = change.parameter;
                    event.note_id = -1;
                    event.port_index = -1;
                    event.channel = -1;
                    event.key = -1;
                    event.value = change.value;
                    out->try_push (out, &event.header);
                }
                else
                {
                    clap_event_param_gesture_t event {};
                    event.header = { sizeof event, 0, CLAP_CORE_EVENT_SPACE_ID, change.type, 0 };
                    event.param_id = change.parameter;
                    out->try_push (out, &event.header);
                }
            }
        };
        send (read.startIndex1, read.blockSize1);
        send (read.startIndex2, read.blockSize2);
    }

    void Instance::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue)
    {
        if (index >= 0 && index < (int) numParameters)
            queueChange ({ CLAP_EVENT_PARAM_VALUE, (clap_id) index,
                           (double) parameters[(size_t) index]->convertFrom0to1 (newValue) });
    }

    void Instance::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
    {
        if (index >= 0 && index < (int) numParameters)
            queueChange ({ CLAP_EVENT_PARAM_GESTURE_BEGIN, (clap_id) index, 0.0 });
    }

    void Instance::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
    {
        if (index >= 0 && index < (int) numParameters)
            queueChange ({ CLAP_EVENT_PARAM_GESTURE_END, (clap_id) index, 0.0 });
    }

    const clap_plugin_params_t paramsExtension {
        [] (const clap_plugin_t*) -> std::uint32_t { return (std::uint32_t) numParameters; },
        [] (const clap_plugin_t*, std::uint32_t index, clap_param_info_t* info)
        {
            if (index >= (std::uint32_t) numParameters || info == nullptr)
                return false;
            const auto& row = parameterTable[index];
            *info = {};
            info->id = index;
            info->flags =
                CLAP_PARAM_IS_AUTOMATABLE | (row.isChoice ? (clap_param_info_flags) CLAP_PARAM_IS_STEPPED : 0u);
            copyText (row.name, info->name, sizeof info->name);
            info->min_value = (double) row.minimum;
            info->max_value = (double) row.maximum;
            info->default_value = (double) grid::heldDefault (index);
            return true;
        },
        [] (const clap_plugin_t* plugin, clap_id id, double* value)
        {
            const auto* parameter = parameterOf (plugin, id);
            if (parameter == nullptr || value == nullptr)
                return false;
            *value = Instance::plainValue (*parameter);
            return true;
        },
        [] (const clap_plugin_t* plugin, clap_id id, double value, char* display, std::uint32_t size)
        {
            const auto* parameter = parameterOf (plugin, id);
            if (parameter == nullptr || display == nullptr || ! inRange (id, value))
                return false;
            copyText (parameter->getText (parameter->convertTo0to1 ((float) value), (int) size), display, size);
            return true;
        },
        [] (const clap_plugin_t* plugin, clap_id id, const char* display, double* value)
        {
            const auto* parameter = parameterOf (plugin, id);
            if (parameter == nullptr || display == nullptr || value == nullptr)
                return false;
            const auto text = juce::String::fromUTF8 (display).trim();
            // A selector takes one of its items' names; a knob a number, with or without its unit.
            if (parameterTable[id].isChoice ? ! parameter->getAllValueStrings().contains (text)
                                            : ! text.containsAnyOf ("0123456789"))
                return false;
            const double plain = (double) parameter->convertFrom0to1 (parameter->getValueForText (text));
            if (! inRange (id, plain))
                return false;
            *value = plain;
            return true;
        },
        [] (const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out)
        {
            auto& instance = instanceOf (plugin);
            instance.applyHostEvents (in);
            instance.sendChanges (out);
        },
    };
} // namespace tarnovelle::clap
