// The CLAP plug-in in a small CLAP host of our own, on the same C headers, with no JUCE on
// this side: the module opened with dlopen, its descriptor and every extension checked,
// the demo phrase rendered at several block sizes against tarnovelle-render, automation
// at its sample, the state (also through the VST3), bad input from the host, and the panel
// opened and closed in a real window. The host is proven first on a known-good CLAP effect.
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

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/AllocationCounter.h"
#include "../support/PublishedParameters.h"
#include "../support/XErrors.h"

namespace
{
    constexpr double rate = 48000.0;
    const char* const synthId = "audio.orvanel.tarnovelle";

    std::string environmentOr (const char* name, const char* fallback)
    {
        const char* value = std::getenv (name);
        return value != nullptr && *value != 0 ? value : fallback;
    }

    // The plug-in under test: the build's, or the one TARNOVELLE_CLAP_FILE names (the
    // package test points it at the installed copy).
    std::string clapPath() { return environmentOr ("TARNOVELLE_CLAP_FILE", TARNOVELLE_CLAP_FILE); }

    //==============================================================================
    // A CLAP module, opened once and closed at the end, as a host keeps it.
    struct Module
    {
        explicit Module (const std::string& path)
        {
            handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr)
            {
                error = dlerror();
                return;
            }
            entry = static_cast<const clap_plugin_entry_t*> (dlsym (handle, "clap_entry"));
            if (entry == nullptr || ! clap_version_is_compatible (entry->clap_version) || ! entry->init (path.c_str()))
            {
                error = "no compatible clap_entry, or its init failed";
                entry = nullptr;
                return;
            }
            factory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
        }
        ~Module()
        {
            if (entry != nullptr)
                entry->deinit();
            if (handle != nullptr)
                dlclose (handle);
        }
        void* handle = nullptr;
        const clap_plugin_entry_t* entry = nullptr;
        const clap_plugin_factory_t* factory = nullptr;
        std::string error;
    };

    Module& synthModule()
    {
        static Module module (clapPath());
        return module;
    }

    //==============================================================================
    // The host's side: what it offers the plug-in, and what the plug-in asked of it.
    struct Host
    {
        Host()
        {
            host.clap_version = CLAP_VERSION_INIT;
            host.host_data = this;
            host.name = "Tarnovelle's test host";
            host.vendor = "Orvanel";
            host.url = "";
            host.version = "1";
            host.get_extension = [] (const clap_host_t*, const char* id) -> const void*
            {
                if (std::strcmp (id, CLAP_EXT_PARAMS) == 0)
                    return &params;
                if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0)
                    return &timerSupport;
                if (std::strcmp (id, CLAP_EXT_GUI) == 0)
                    return &gui;
                if (std::strcmp (id, CLAP_EXT_STATE) == 0)
                    return &state;
                if (std::strcmp (id, CLAP_EXT_THREAD_CHECK) == 0)
                    return &threadCheck;
                return nullptr;
            };
            host.request_restart = [] (const clap_host_t*) {};
            host.request_process = [] (const clap_host_t*) {};
            host.request_callback = [] (const clap_host_t*) {};
        }

        static Host& of (const clap_host_t* h) { return *static_cast<Host*> (h->host_data); }

        clap_host_t host {};
        std::map<clap_id, std::uint32_t> timers;
        clap_id nextTimer = 1;
        int flushRequests = 0, rescans = 0, resizeRequests = 0;
        std::uint32_t requestedWidth = 0, requestedHeight = 0;

        static inline const clap_host_params_t params {
            [] (const clap_host_t* h, clap_param_rescan_flags) { ++of (h).rescans; },
            [] (const clap_host_t*, clap_id, clap_param_clear_flags) {},
            [] (const clap_host_t* h) { ++of (h).flushRequests; },
        };
        static inline const clap_host_timer_support_t timerSupport {
            [] (const clap_host_t* h, std::uint32_t period, clap_id* id)
            {
                auto& self = of (h);
                *id = self.nextTimer++;
                self.timers[*id] = period;
                return true;
            },
            [] (const clap_host_t* h, clap_id id) { return of (h).timers.erase (id) == 1; },
        };
        static inline const clap_host_gui_t gui {
            [] (const clap_host_t*) {},
            [] (const clap_host_t* h, std::uint32_t width, std::uint32_t height)
            {
                auto& self = of (h);
                ++self.resizeRequests;
                self.requestedWidth = width;
                self.requestedHeight = height;
                return true;
            },
            [] (const clap_host_t*) { return true; },
            [] (const clap_host_t*) { return true; },
            [] (const clap_host_t*, bool) {},
        };
        static inline const clap_host_state_t state { [] (const clap_host_t*) {} };
        static inline const std::thread::id mainThread = std::this_thread::get_id();
        static inline const clap_host_thread_check_t threadCheck {
            [] (const clap_host_t*) { return std::this_thread::get_id() == mainThread; },
            [] (const clap_host_t*) { return std::this_thread::get_id() != mainThread; },
        };
    };

    //==============================================================================
    // A block's events, in time order, as the host's input list.
    union AnyEvent
    {
        clap_event_header_t header;
        clap_event_note_t note;
        clap_event_midi_t midi;
        clap_event_param_value_t param;
    };

    struct InputEvents
    {
        InputEvents()
        {
            list.ctx = this;
            list.size = [] (const clap_input_events_t* l)
            { return (std::uint32_t) static_cast<const InputEvents*> (l->ctx)->events.size(); };
            list.get = [] (const clap_input_events_t* l, std::uint32_t i) -> const clap_event_header_t*
            {
                const auto& events = static_cast<const InputEvents*> (l->ctx)->events;
                return i < events.size() ? &events[i].header : nullptr;
            };
        }
        void midi (std::uint32_t time, const std::uint8_t* bytes)
        {
            AnyEvent e {};
            e.midi.header = { sizeof (clap_event_midi_t), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0 };
            std::memcpy (e.midi.data, bytes, 3);
            events.push_back (e);
        }
        void note (std::uint32_t time, std::uint16_t type, int key, double velocity, int channel = 0)
        {
            AnyEvent e {};
            e.note.header = { sizeof (clap_event_note_t), time, CLAP_CORE_EVENT_SPACE_ID, type, 0 };
            e.note.note_id = -1;
            e.note.port_index = 0;
            e.note.channel = (std::int16_t) channel;
            e.note.key = (std::int16_t) key;
            e.note.velocity = velocity;
            events.push_back (e);
        }
        void param (std::uint32_t time, clap_id id, double value)
        {
            AnyEvent e {};
            e.param.header = { sizeof (clap_event_param_value_t), time, CLAP_CORE_EVENT_SPACE_ID,
                               CLAP_EVENT_PARAM_VALUE, 0 };
            e.param.param_id = id;
            e.param.note_id = -1;
            e.param.port_index = -1;
            e.param.channel = -1;
            e.param.key = -1;
            e.param.value = value;
            events.push_back (e);
        }
        clap_input_events_t list {};
        std::vector<AnyEvent> events;
    };

    // What the plug-in sent back: parameter values and gestures.
    struct OutputEvents
    {
        OutputEvents()
        {
            list.ctx = this;
            list.try_push = [] (const clap_output_events_t* l, const clap_event_header_t* e)
            {
                auto& self = *static_cast<OutputEvents*> (l->ctx);
                if (e->type == CLAP_EVENT_PARAM_VALUE)
                    self.values.push_back (*reinterpret_cast<const clap_event_param_value_t*> (e));
                else if (e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || e->type == CLAP_EVENT_PARAM_GESTURE_END)
                    self.gestures.push_back (e->type);
                return true;
            };
        }
        clap_output_events_t list {};
        std::vector<clap_event_param_value_t> values;
        std::vector<std::uint16_t> gestures;
    };

    //==============================================================================
    // One instance, made, initialised and (on request) activated, and destroyed at the end.
    struct Plugin
    {
        Plugin (Module& module, Host& h, const char* id = synthId)
        {
            if (module.factory == nullptr)
                return;
            plugin = module.factory->create_plugin (module.factory, &h.host, id);
            if (plugin != nullptr && ! plugin->init (plugin))
            {
                plugin->destroy (plugin);
                plugin = nullptr;
            }
        }
        ~Plugin()
        {
            if (plugin == nullptr)
                return;
            if (active)
            {
                plugin->stop_processing (plugin);
                plugin->deactivate (plugin);
            }
            plugin->destroy (plugin);
        }
        template <typename Extension> const Extension* extension (const char* id) const
        {
            return static_cast<const Extension*> (plugin->get_extension (plugin, id));
        }
        bool activate (std::uint32_t maxFrames = 4096)
        {
            active = plugin->activate (plugin, rate, 1, maxFrames) && plugin->start_processing (plugin);
            return active;
        }

        // One block into `channels` channels of `frames` samples, from `from` in them.
        clap_process_status process (std::vector<std::vector<float>>& channels, std::uint32_t from,
                                     std::uint32_t frames, const clap_input_events_t* in, OutputEvents* out = nullptr,
                                     std::vector<std::vector<float>>* inputs = nullptr)
        {
            // Fixed arrays: the host allocates nothing of its own while the test counts.
            std::array<float*, 8> pointers {}, inputPointers {};
            for (size_t c = 0; c < channels.size() && c < pointers.size(); ++c)
                pointers[c] = channels[c].data() + from;
            clap_audio_buffer_t output { pointers.data(), nullptr, (std::uint32_t) channels.size(), 0, 0 };
            clap_audio_buffer_t input {};
            if (inputs != nullptr)
            {
                for (size_t c = 0; c < inputs->size() && c < inputPointers.size(); ++c)
                    inputPointers[c] = (*inputs)[c].data() + from;
                input = { inputPointers.data(), nullptr, (std::uint32_t) inputs->size(), 0, 0 };
            }
            OutputEvents ignored;
            clap_process_t block {};
            block.steady_time = steadyTime;
            block.frames_count = frames;
            block.audio_inputs = inputs != nullptr ? &input : nullptr;
            block.audio_inputs_count = inputs != nullptr ? 1 : 0;
            block.audio_outputs = &output;
            block.audio_outputs_count = 1;
            block.in_events = in;
            block.out_events = out != nullptr ? &out->list : &ignored.list;
            steadyTime += frames;
            return plugin->process (plugin, &block);
        }

        const clap_plugin_t* plugin = nullptr;
        bool active = false;
        std::int64_t steadyTime = 0;
    };

    //==============================================================================
    // The renderer's view of a MIDI file: its length and each event's sample and bytes.
    struct Phrase
    {
        std::int64_t length = 0;
        std::vector<std::pair<std::int64_t, std::vector<std::uint8_t>>> events;
    };

    std::string run (const std::string& command)
    {
        std::string output;
        if (FILE* pipe = popen (command.c_str(), "r"))
        {
            char buffer[4096];
            while (const auto n = std::fread (buffer, 1, sizeof buffer, pipe))
                output.append (buffer, n);
            if (pclose (pipe) != 0)
                return {};
        }
        return output;
    }

    Phrase phraseOf (const std::string& midiFile)
    {
        Phrase phrase;
        std::istringstream lines (run (std::string (TARNOVELLE_RENDER) + " --list-events " + midiFile));
        std::string word;
        lines >> word >> phrase.length;
        std::int64_t at = 0;
        std::string hex;
        while (lines >> at >> hex)
        {
            std::vector<std::uint8_t> bytes;
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                bytes.push_back ((std::uint8_t) std::stoi (hex.substr (i, 2), nullptr, 16));
            phrase.events.emplace_back (at, bytes);
        }
        return phrase;
    }

    // A 32-bit float WAV file's channels (the renderer's --float output).
    std::vector<std::vector<float>> readFloatWav (const std::string& path)
    {
        std::ifstream in (path, std::ios::binary);
        std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        auto u32 = [&bytes] (size_t at)
        {
            std::uint32_t v = 0;
            std::memcpy (&v, bytes.data() + at, 4);
            return v;
        };
        int channels = 0;
        for (size_t at = 12; at + 8 <= bytes.size(); at += 8 + u32 (at + 4) + (u32 (at + 4) & 1))
        {
            const std::string id (bytes.data() + at, 4);
            if (id == "fmt ")
                channels = (unsigned char) bytes[at + 10];
            if (id == "data" && channels > 0)
            {
                const size_t frames = u32 (at + 4) / (4 * (size_t) channels);
                std::vector<std::vector<float>> result ((size_t) channels, std::vector<float> (frames));
                for (size_t n = 0; n < frames; ++n)
                    for (int c = 0; c < channels; ++c)
                        std::memcpy (&result[(size_t) c][n],
                                     bytes.data() + at + 8 + 4 * (n * (size_t) channels + (size_t) c), 4);
                return result;
            }
        }
        return {};
    }

    // A folder of the test's own, removed at the end.
    struct TemporaryFolder
    {
        TemporaryFolder()
        {
            char name[] = "/tmp/tarnovelle-clap-XXXXXX";
            path = mkdtemp (name) != nullptr ? name : "";
        }
        ~TemporaryFolder()
        {
            if (! path.empty())
                run ("rm -rf '" + path + "'");
        }
        std::string path;
    };

    // The phrase through the plug-in in blocks of `block`, the notes as MIDI or as CLAP notes.
    std::vector<std::vector<float>> render (const Phrase& phrase, std::uint32_t block, bool clapNotes,
                                            size_t channels = 2)
    {
        Host host;
        Plugin plugin (synthModule(), host);
        std::vector<std::vector<float>> out (channels, std::vector<float> ((size_t) phrase.length));
        if (plugin.plugin == nullptr || ! plugin.activate (block))
            return {};
        size_t next = 0;
        for (std::int64_t start = 0; start < phrase.length; start += block)
        {
            const auto frames = (std::uint32_t) std::min<std::int64_t> (block, phrase.length - start);
            InputEvents in;
            for (; next < phrase.events.size() && phrase.events[next].first < start + frames; ++next)
            {
                const auto& [at, bytes] = phrase.events[next];
                const auto time = (std::uint32_t) (at - start);
                const int status = bytes[0] & 0xf0;
                if (clapNotes && (status == 0x90 || status == 0x80))
                    in.note (time, status == 0x90 && bytes[2] > 0 ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF, bytes[1],
                             bytes[2] / 127.0, bytes[0] & 0x0f);
                else
                    in.midi (time, bytes.data());
            }
            if (plugin.process (out, (std::uint32_t) start, frames, &in.list) == CLAP_PROCESS_ERROR)
                return {};
        }
        return out;
    }

    std::vector<std::uint8_t> saveState (const Plugin& plugin)
    {
        std::vector<std::uint8_t> bytes;
        clap_ostream_t stream { &bytes,
                                [] (const clap_ostream_t* s, const void* data, std::uint64_t size) -> std::int64_t
                                {
                                    auto& out = *static_cast<std::vector<std::uint8_t>*> (s->ctx);
                                    out.insert (out.end(), static_cast<const std::uint8_t*> (data),
                                                static_cast<const std::uint8_t*> (data) + size);
                                    return (std::int64_t) size;
                                } };
        const auto* state = plugin.extension<clap_plugin_state_t> (CLAP_EXT_STATE);
        return state != nullptr && state->save (plugin.plugin, &stream) ? bytes : std::vector<std::uint8_t> {};
    }

    // Loads bytes through a stream that hands them out 100 at a time, or fails after
    // `failAfter` bytes (reads -1) when that is not negative.
    bool loadState (const Plugin& plugin, const std::vector<std::uint8_t>& bytes, std::int64_t failAfter = -1)
    {
        struct Source
        {
            const std::vector<std::uint8_t>& bytes;
            size_t at;
            std::int64_t failAfter;
        } source { bytes, 0, failAfter };
        clap_istream_t stream { &source,
                                [] (const clap_istream_t* s, void* buffer, std::uint64_t size) -> std::int64_t
                                {
                                    auto& from = *static_cast<Source*> (s->ctx);
                                    if (from.failAfter >= 0 && (std::int64_t) from.at >= from.failAfter)
                                        return -1;
                                    const auto n = std::min<std::uint64_t> ({ size, 100, from.bytes.size() - from.at });
                                    std::memcpy (buffer, from.bytes.data() + from.at, n);
                                    from.at += n;
                                    return (std::int64_t) n;
                                } };
        return plugin.extension<clap_plugin_state_t> (CLAP_EXT_STATE)->load (plugin.plugin, &stream);
    }

    std::vector<double> valuesOf (const Plugin& plugin)
    {
        const auto* params = plugin.extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
        std::vector<double> values;
        for (clap_id id = 0; id < params->count (plugin.plugin); ++id)
        {
            double value = 0;
            params->get_value (plugin.plugin, id, &value);
            values.push_back (value);
        }
        return values;
    }

    bool sameBits (const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t c = 0; c < a.size(); ++c)
            if (a[c].size() != b[c].size() || std::memcmp (a[c].data(), b[c].data(), 4 * a[c].size()) != 0)
                return false;
        return true;
    }
} // namespace

//==============================================================================
// The host itself, on a CLAP effect known to work: zam-plugins' equaliser is found,
// described, and, flat as it starts, passes a tone through at its level within a decibel.
TEST (ClapHost, ProvenOnAKnownGoodEffect)
{
    const std::string path = "/usr/lib/clap/ZamEQ2.clap";
    if (access (path.c_str(), R_OK) != 0)
        GTEST_SKIP() << "zam-plugins is not installed (scripts/setup test installs it)";
    Module module (path);
    ASSERT_NE (module.factory, nullptr) << module.error;
    ASSERT_EQ (module.factory->get_plugin_count (module.factory), 1u);
    const auto* descriptor = module.factory->get_plugin_descriptor (module.factory, 0);
    ASSERT_NE (descriptor, nullptr);
    EXPECT_STREQ (descriptor->name, "ZamEQ2");

    Host host;
    Plugin plugin (module, host, descriptor->id);
    ASSERT_NE (plugin.plugin, nullptr);
    const auto* ports = plugin.extension<clap_plugin_audio_ports_t> (CLAP_EXT_AUDIO_PORTS);
    ASSERT_NE (ports, nullptr);
    ASSERT_EQ (ports->count (plugin.plugin, true), 1u);
    clap_audio_port_info_t info {};
    ASSERT_TRUE (ports->get (plugin.plugin, 0, true, &info));
    ASSERT_TRUE (plugin.activate (512));

    const int channels = (int) info.channel_count;
    std::vector<std::vector<float>> in ((size_t) channels, std::vector<float> (48000)), out = in;
    for (auto& c : in)
        for (size_t n = 0; n < c.size(); ++n)
            c[n] = 0.01f * (float) std::sin (2 * M_PI * 440.0 * (double) n / rate);
    InputEvents none;
    for (std::uint32_t start = 0; start < 48000; start += 512)
        ASSERT_NE (plugin.process (out, start, std::min<std::uint32_t> (512, 48000 - start), &none.list, nullptr, &in),
                   CLAP_PROCESS_ERROR);
    double inPower = 0, outPower = 0;
    for (size_t n = 24000; n < 48000; ++n)
    {
        inPower += in[0][n] * in[0][n];
        outPower += out[0][n] * out[0][n];
    }
    EXPECT_NEAR (10 * std::log10 (outPower / inPower), 0.0, 1.0);
}

TEST (ClapHost, DescribesTheSynthAndServesEveryExtension)
{
    auto& module = synthModule();
    ASSERT_NE (module.factory, nullptr) << module.error;
    ASSERT_EQ (module.factory->get_plugin_count (module.factory), 1u);
    const auto* d = module.factory->get_plugin_descriptor (module.factory, 0);
    ASSERT_NE (d, nullptr);
    EXPECT_STREQ (d->id, synthId);
    EXPECT_STREQ (d->name, "Tarnovelle");
    EXPECT_STREQ (d->vendor, "Orvanel");
    EXPECT_STREQ (d->version, TARNOVELLE_VERSION);
    std::vector<std::string> features;
    for (auto** f = d->features; *f != nullptr; ++f)
        features.emplace_back (*f);
    EXPECT_EQ (features, (std::vector<std::string> { "instrument", "synthesizer", "stereo" }));
    EXPECT_EQ (module.factory->get_plugin_descriptor (module.factory, 1), nullptr);

    Host host;
    EXPECT_EQ (module.factory->create_plugin (module.factory, &host.host, "some.other.plugin"), nullptr);
    Plugin plugin (module, host);
    ASSERT_NE (plugin.plugin, nullptr);

    const auto* audio = plugin.extension<clap_plugin_audio_ports_t> (CLAP_EXT_AUDIO_PORTS);
    ASSERT_NE (audio, nullptr);
    EXPECT_EQ (audio->count (plugin.plugin, true), 0u);
    ASSERT_EQ (audio->count (plugin.plugin, false), 1u);
    clap_audio_port_info_t port {};
    ASSERT_TRUE (audio->get (plugin.plugin, 0, false, &port));
    EXPECT_EQ (port.channel_count, 2u);
    EXPECT_STREQ (port.port_type, CLAP_PORT_STEREO);
    EXPECT_TRUE (port.flags & CLAP_AUDIO_PORT_IS_MAIN);

    const auto* notes = plugin.extension<clap_plugin_note_ports_t> (CLAP_EXT_NOTE_PORTS);
    ASSERT_NE (notes, nullptr);
    ASSERT_EQ (notes->count (plugin.plugin, true), 1u);
    EXPECT_EQ (notes->count (plugin.plugin, false), 0u);
    clap_note_port_info_t notePort {};
    ASSERT_TRUE (notes->get (plugin.plugin, 0, true, &notePort));
    EXPECT_EQ (notePort.supported_dialects, (std::uint32_t) (CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI));

    // The parameters as version 1.0.0 published them, by their text too.
    const auto* params = plugin.extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
    ASSERT_NE (params, nullptr);
    const auto published = testsupport::readPublishedParameters (TARNOVELLE_PUBLISHED_PARAMETERS);
    ASSERT_EQ (params->count (plugin.plugin), 24u);
    for (std::uint32_t i = 0; i < 24; ++i)
    {
        clap_param_info_t info {};
        ASSERT_TRUE (params->get_info (plugin.plugin, i, &info));
        const auto& row = published[i];
        SCOPED_TRACE (row.id);
        EXPECT_EQ (info.id, i);
        EXPECT_EQ (std::string (info.name), row.name);
        EXPECT_EQ ((float) info.min_value, row.minimum);
        EXPECT_EQ ((float) info.max_value, row.maximum);
        EXPECT_NEAR (info.default_value, row.defaultValue, 1e-6);
        EXPECT_EQ ((info.flags & CLAP_PARAM_IS_STEPPED) != 0, row.step == 1.0f && row.maximum == 4.0f);
        EXPECT_TRUE (info.flags & CLAP_PARAM_IS_AUTOMATABLE);
        double value = -1;
        ASSERT_TRUE (params->get_value (plugin.plugin, i, &value));
        EXPECT_NEAR (value, row.defaultValue, 1e-6);
        char text[64] {};
        ASSERT_TRUE (params->value_to_text (plugin.plugin, i, value, text, sizeof text));
        EXPECT_EQ (std::string (text), row.defaultText);
        double back = -1;
        ASSERT_TRUE (params->text_to_value (plugin.plugin, i, text, &back));
        EXPECT_NEAR (back, value, 1e-6);
    }
    clap_param_info_t none {};
    EXPECT_FALSE (params->get_info (plugin.plugin, 24, &none));

    const auto* latency = plugin.extension<clap_plugin_latency_t> (CLAP_EXT_LATENCY);
    ASSERT_NE (latency, nullptr);
    EXPECT_EQ (latency->get (plugin.plugin), 0u);
    EXPECT_NE (plugin.extension<clap_plugin_state_t> (CLAP_EXT_STATE), nullptr);
    EXPECT_NE (plugin.extension<clap_plugin_timer_support_t> (CLAP_EXT_TIMER_SUPPORT), nullptr);
    const auto* gui = plugin.extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
    ASSERT_NE (gui, nullptr);
    EXPECT_TRUE (gui->is_api_supported (plugin.plugin, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE (gui->is_api_supported (plugin.plugin, CLAP_WINDOW_API_WAYLAND, false));
    EXPECT_EQ (plugin.extension<void> ("clap.no-such-extension"), nullptr);
}

// The demo phrase, as MIDI and as CLAP notes, at three block sizes, and in mono: the
// renderer's samples.
TEST (ClapHost, RendersTheDemoPhraseBitForBitAsTheRenderer)
{
    TemporaryFolder folder;
    const auto wav = folder.path + "/demo.wav";
    ASSERT_FALSE (run (std::string (TARNOVELLE_RENDER) + " --float " + TARNOVELLE_DEMO_PHRASE + " " + wav).empty()
                  && access (wav.c_str(), R_OK) != 0);
    const auto expected = readFloatWav (wav);
    const auto phrase = phraseOf (TARNOVELLE_DEMO_PHRASE);
    ASSERT_EQ (expected.size(), 2u);
    ASSERT_EQ ((std::int64_t) expected[0].size(), phrase.length);
    ASSERT_GT (phrase.events.size(), 10u);

    for (std::uint32_t block : { 64u, 512u, 4096u })
        for (bool clapNotes : { false, true })
        {
            SCOPED_TRACE ("block " + std::to_string (block) + (clapNotes ? ", CLAP notes" : ", MIDI"));
            EXPECT_TRUE (sameBits (render (phrase, block, clapNotes), expected));
        }

    // A host that gives one channel hears what the renderer's mono render is.
    const auto monoWav = folder.path + "/mono.wav";
    run (std::string (TARNOVELLE_RENDER) + " --float --channels 1 " + TARNOVELLE_DEMO_PHRASE + " " + monoWav);
    const auto mono = readFloatWav (monoWav);
    ASSERT_EQ (mono.size(), 1u);
    EXPECT_TRUE (sameBits (render (phrase, 512, false, 1), mono));
}

// The block callback allocates nothing: the phrase, its note-ons as CLAP notes and the rest
// as MIDI, with a cutoff change inside every block, after one block to settle.
TEST (ClapHost, ProcessesWithoutAllocating)
{
    const auto phrase = phraseOf (TARNOVELLE_DEMO_PHRASE);
    Host host;
    Plugin plugin (synthModule(), host);
    ASSERT_TRUE (plugin.activate (512));
    std::vector<std::vector<float>> out (2, std::vector<float> ((size_t) phrase.length));
    InputEvents first;
    plugin.process (out, 0, 512, &first.list);
    // Every block's events made beforehand, so that only the plug-in's side is counted.
    std::vector<InputEvents> blocks;
    size_t next = 0;
    for (std::int64_t start = 512; start + 512 <= phrase.length; start += 512)
    {
        auto& in = blocks.emplace_back();
        for (; next < phrase.events.size() && phrase.events[next].first < start + 512; ++next)
        {
            const auto& [at, bytes] = phrase.events[next];
            const auto time = (std::uint32_t) std::max<std::int64_t> (0, at - start);
            if ((bytes[0] & 0xf0) == 0x90)
                in.note (time, CLAP_EVENT_NOTE_ON, bytes[1], bytes[2] / 127.0);
            else
                in.midi (time, bytes.data());
        }
        in.param (100, 8, 500.0 + (double) (start % 8000));
    }
    for (auto& in : blocks) // the lists' own pointers, now that the vector has stopped moving
        in.list.ctx = &in;
    OutputEvents changes;
    changes.values.reserve (1000);
    allocations::start();
    std::uint32_t start = 512;
    for (auto& in : blocks)
    {
        plugin.process (out, start, 512, &in.list, &changes);
        start += 512;
    }
    EXPECT_EQ (allocations::stop(), 0);
    EXPECT_GT (blocks.size(), 500u);
}

// A cutoff change at sample 10000, inside a block of 4096: the output is the unchanged
// one before it, and from it on what a block boundary at 10000 gives.
TEST (ClapHost, AutomationCountsFromItsSample)
{
    auto play = [] (std::vector<std::uint32_t> blocks, bool automate, std::uint32_t changeAt)
    {
        Host host;
        Plugin plugin (synthModule(), host);
        std::vector<std::vector<float>> out (2, std::vector<float> (20000));
        EXPECT_TRUE (plugin.activate (8192));
        std::uint32_t start = 0;
        for (auto frames : blocks)
        {
            InputEvents in;
            if (start == 0)
                in.note (0, CLAP_EVENT_NOTE_ON, 45, 100 / 127.0);
            if (automate && changeAt >= start && changeAt < start + frames)
                in.param (changeAt - start, 8, 300.0); // the cutoff
            plugin.process (out, start, frames, &in.list);
            start += frames;
        }
        return out;
    };
    const auto plain = play ({ 4096, 4096, 4096, 4096, 3616 }, false, 0);
    const auto inside = play ({ 4096, 4096, 4096, 4096, 3616 }, true, 10000);
    const auto atBoundary = play ({ 10000, 10000 }, true, 10000);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (0, std::memcmp (inside[c].data(), plain[c].data(), 4 * 10000));
        EXPECT_EQ (0, std::memcmp (inside[c].data(), atBoundary[c].data(), 4 * 20000));
        EXPECT_NE (0, std::memcmp (inside[c].data() + 10000, plain[c].data() + 10000, 4 * 100));
    }
}

TEST (ClapHost, StateRoundTripsAndMovesThroughTheVst3)
{
    Host host;
    Plugin source (synthModule(), host);
    ASSERT_TRUE (source.activate());
    // Values set by the host, as automation sets them.
    InputEvents in;
    in.param (0, 0, 4.0);    // wave1 Pulse
    in.param (0, 8, 1234.0); // cutoff
    in.param (0, 9, 0.5);    // res
    in.param (0, 23, 0.25);  // master
    std::vector<std::vector<float>> out (2, std::vector<float> (64));
    source.process (out, 0, 64, &in.list);
    const auto bytes = saveState (source);
    ASSERT_GT (bytes.size(), 100u);
    const std::string text (bytes.begin(), bytes.end());
    EXPECT_NE (text.find ("id=\"cutoff\" value=\"1234.0\""), std::string::npos);

    Plugin target (synthModule(), host);
    const int rescansBefore = host.rescans;
    ASSERT_TRUE (loadState (target, bytes));
    EXPECT_GT (host.rescans, rescansBefore);
    EXPECT_EQ (valuesOf (target), valuesOf (source));
    EXPECT_EQ (saveState (target), bytes);

    // Through the VST3 edition: loaded there from these bytes and saved again, its state
    // loads here to the same values and the same bytes.
    const std::string vst3Host = TARNOVELLE_VST3_HOST;
    if (access (vst3Host.c_str(), X_OK) != 0)
        GTEST_SKIP() << "the VST3 test host is not built";
    TemporaryFolder folder;
    const auto in1 = folder.path + "/clap.state", out1 = folder.path + "/vst3.state";
    std::ofstream (in1, std::ios::binary).write ((const char*) bytes.data(), (std::streamsize) bytes.size());
    run (vst3Host + " --state-through " + in1 + " " + out1);
    std::ifstream vst3File (out1, std::ios::binary);
    const std::vector<std::uint8_t> vst3Bytes ((std::istreambuf_iterator<char> (vst3File)),
                                               std::istreambuf_iterator<char>());
    ASSERT_GT (vst3Bytes.size(), bytes.size()); // the VST3's own trailer follows the block
    EXPECT_TRUE (std::equal (bytes.begin(), bytes.end(), vst3Bytes.begin()));
    Plugin fromVst3 (synthModule(), host);
    ASSERT_TRUE (loadState (fromVst3, vst3Bytes));
    EXPECT_EQ (valuesOf (fromVst3), valuesOf (source));
    EXPECT_EQ (saveState (fromVst3), bytes);
}

// What a faulty host may hand in: no event list, values out of range or not numbers, a
// state stream that fails, ends early, or holds no state. Nothing crashes, nothing changes.
TEST (ClapHost, RefusesBadInputWithoutAChange)
{
    Host host;
    Plugin plugin (synthModule(), host);
    ASSERT_TRUE (plugin.activate());
    const auto before = valuesOf (plugin);
    const auto state = saveState (plugin);
    std::vector<std::vector<float>> out (2, std::vector<float> (256));
    EXPECT_NE (plugin.process (out, 0, 256, nullptr), CLAP_PROCESS_ERROR);

    InputEvents bad;
    bad.param (0, 8, 1.0e9);
    bad.param (0, 8, std::nan (""));
    bad.param (0, 0, -1.0);
    bad.param (0, 99, 0.5);
    bad.param (300, 8, 17.0); // after the block's end, and below the range
    bad.note (0, CLAP_EVENT_NOTE_ON, 200, 1.0);
    bad.note (0, CLAP_EVENT_NOTE_ON, 60, std::nan (""));
    AnyEvent shortEvent {};
    shortEvent.header = { 4, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
    bad.events.push_back (shortEvent);
    EXPECT_NE (plugin.process (out, 0, 256, &bad.list), CLAP_PROCESS_ERROR);
    EXPECT_EQ (valuesOf (plugin), before);
    const auto* params = plugin.extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
    double value = 0;
    EXPECT_FALSE (params->text_to_value (plugin.plugin, 8, "loud", &value));
    EXPECT_FALSE (params->text_to_value (plugin.plugin, 0, "Wobble", &value));
    char text[32];
    EXPECT_FALSE (params->value_to_text (plugin.plugin, 8, 1.0e9, text, sizeof text));

    std::vector<std::uint8_t> notAState (500, 'x');
    EXPECT_FALSE (loadState (plugin, notAState));
    EXPECT_FALSE (loadState (plugin, { state.begin(), state.begin() + (std::ptrdiff_t) state.size() / 2 }));
    EXPECT_FALSE (loadState (plugin, state, 200)); // the stream fails part way
    auto wrongMagic = state;
    wrongMagic[0] ^= 0xff;
    EXPECT_FALSE (loadState (plugin, wrongMagic));
    EXPECT_EQ (valuesOf (plugin), before);
    EXPECT_EQ (saveState (plugin), state);
}

// Silent with no voice for the two seconds of its tail, a block says the plug-in may
// sleep; a note wakes it.
TEST (ClapHost, SleepsAfterItsTailAndWakesForANote)
{
    Host host;
    Plugin plugin (synthModule(), host);
    ASSERT_TRUE (plugin.activate (4800));
    std::vector<std::vector<float>> out (2, std::vector<float> (4800));
    InputEvents none;
    // Silent from the start: asleep once the two seconds of tail have passed.
    int blocks = 0;
    while (plugin.process (out, 0, 4800, &none.list) != CLAP_PROCESS_SLEEP && blocks < 100)
        ++blocks;
    EXPECT_EQ (blocks, 19); // 20 blocks of 0.1 s: the twentieth says so
    InputEvents note;
    note.note (0, CLAP_EVENT_NOTE_ON, 60, 0.8);
    EXPECT_EQ (plugin.process (out, 0, 4800, &note.list), CLAP_PROCESS_CONTINUE);
}

//==============================================================================
// The panel in a real window of the host's, fifty times: made, given the window, shown,
// its messages run by the host's timer, sized by the zoom, hidden and destroyed.
TEST (ClapHostPanel, OpensAndClosesFiftyTimesInTheHostsWindow)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        GTEST_SKIP() << "no display (the app label runs this under a private one)";
    const Window parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1200, 800, 0, 0, 0);
    XMapWindow (display, parent);
    XSync (display, False);

    Host host;
    Plugin plugin (synthModule(), host);
    ASSERT_NE (plugin.plugin, nullptr);
    const auto* gui = plugin.extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
    ASSERT_NE (gui, nullptr);
    auto pump = [&]
    {
        for (int i = 0; i < 5; ++i)
        {
            for (auto [id, period] : std::map<clap_id, std::uint32_t> (host.timers))
                plugin.extension<clap_plugin_timer_support_t> (CLAP_EXT_TIMER_SUPPORT)->on_timer (plugin.plugin, id);
            std::this_thread::sleep_for (std::chrono::milliseconds (4));
        }
    };
    auto children = [&]
    {
        Window root = 0, up = 0, *list = nullptr;
        unsigned int count = 0;
        XQueryTree (display, parent, &root, &up, &list, &count);
        if (list != nullptr)
            XFree (list);
        return count;
    };

    for (int round = 0; round < 50; ++round)
    {
        SCOPED_TRACE (round);
        ASSERT_TRUE (gui->create (plugin.plugin, CLAP_WINDOW_API_X11, false));
        EXPECT_EQ (host.timers.size(), 1u);
        EXPECT_TRUE (gui->set_scale (plugin.plugin, 1.0));
        std::uint32_t width = 0, height = 0;
        ASSERT_TRUE (gui->get_size (plugin.plugin, &width, &height));
        EXPECT_EQ (width, 1180u);
        EXPECT_EQ (height, 740u);
        clap_window_t window { CLAP_WINDOW_API_X11, {} };
        window.x11 = parent;
        ASSERT_TRUE (gui->set_parent (plugin.plugin, &window));
        ASSERT_TRUE (gui->show (plugin.plugin));
        pump();
        XSync (display, False);
        EXPECT_EQ (children(), 1u);
        if (round == 0)
        {
            // The host's size picks the zoom: the largest step that fits, here 150%.
            std::uint32_t w = 1800, h = 1200;
            ASSERT_TRUE (gui->adjust_size (plugin.plugin, &w, &h));
            EXPECT_EQ (w, 1770u);
            EXPECT_EQ (h, 1110u);
            ASSERT_TRUE (gui->set_size (plugin.plugin, w, h));
            pump();
            ASSERT_TRUE (gui->get_size (plugin.plugin, &width, &height));
            EXPECT_EQ (width, 1770u);
            EXPECT_EQ (height, 1110u);
            ASSERT_TRUE (gui->set_size (plugin.plugin, 1180, 740));
            pump();

            // A drag on the cutoff knob reaches the host as the panel makes it: a gesture's
            // begin, the values, its end, for the cutoff alone.
            if (run ("command -v xdotool").empty())
                std::cout << "no xdotool (scripts/setup test installs it): the drag is not tried\n";
            else
            {
                const int flushesBefore = host.flushRequests;
                run ("xdotool mousemove 75 287 mousedown 1 mousemove 75 270 mousemove 75 240 mouseup 1 && echo done");
                pump();
                OutputEvents out;
                plugin.extension<clap_plugin_params_t> (CLAP_EXT_PARAMS)->flush (plugin.plugin, nullptr, &out.list);
                EXPECT_GT (host.flushRequests, flushesBefore);
                ASSERT_GE (out.gestures.size(), 2u);
                EXPECT_EQ (out.gestures.front(), CLAP_EVENT_PARAM_GESTURE_BEGIN);
                EXPECT_EQ (out.gestures.back(), CLAP_EVENT_PARAM_GESTURE_END);
                ASSERT_FALSE (out.values.empty());
                for (const auto& value : out.values)
                    EXPECT_EQ (value.param_id, 8u);
                EXPECT_GT (out.values.back().value, 4500.0);
            }
        }
        ASSERT_TRUE (gui->hide (plugin.plugin));
        gui->destroy (plugin.plugin);
        pump();
        XSync (display, False);
        EXPECT_EQ (host.timers.size(), 0u);
        EXPECT_EQ (children(), 0u);
    }
    XDestroyWindow (display, parent);
    XCloseDisplay (display);
}

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    ignoreXErrorsLikeAHost();
    // What the synth keeps for its user goes to a folder of this program's own.
    char name[] = "/tmp/tarnovelle-clap-config-XXXXXX";
    const std::string config = mkdtemp (name) != nullptr ? name : "";
    setenv ("XDG_CONFIG_HOME", (config + "/config").c_str(), 1);
    setenv ("XDG_DATA_HOME", (config + "/data").c_str(), 1);
    const int result = RUN_ALL_TESTS();
    if (! config.empty())
        run ("rm -rf '" + config + "'");
    return result;
}
