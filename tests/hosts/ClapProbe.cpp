// A CLAP host small enough for every edition (Linux, Windows under Wine, arm64 under qemu):
// it loads a plug-in module, prints its descriptor and plays a phrase through it, the events
// as tarnovelle-render --list-events places them, at 48 kHz in blocks of 512, into a 32-bit
// float WAV file that the checks compare with the renderer's.
// usage: clap_probe PLUGIN.clap EVENTS.txt OUT.wav
#include <clap/entry.h>
#include <clap/plugin-factory.h>
#include <clap/process.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    const void* symbolOf (const char* path, const char* name)
    {
#if defined(_WIN32)
        HMODULE module = LoadLibraryA (path);
        return module != nullptr ? reinterpret_cast<const void*> (GetProcAddress (module, name)) : nullptr;
#else
        void* module = dlopen (path, RTLD_NOW | RTLD_LOCAL);
        return module != nullptr ? dlsym (module, name) : nullptr;
#endif
    }

    struct Event
    {
        std::int64_t frame;
        clap_event_midi_t midi;
    };

    struct Events
    {
        std::vector<const Event*> now;
        clap_input_events_t list {
            this,
            [] (const clap_input_events_t* l)
            { return (std::uint32_t) static_cast<const Events*> (l->ctx)->now.size(); },
            [] (const clap_input_events_t* l, std::uint32_t i) -> const clap_event_header_t*
            { return &static_cast<const Events*> (l->ctx)->now[i]->midi.header; },
        };
    };

    void writeWav (const char* path, const std::vector<float>& left, const std::vector<float>& right)
    {
        std::ofstream out (path, std::ios::binary);
        const auto u32 = [&out] (std::uint32_t v) { out.write (reinterpret_cast<const char*> (&v), 4); };
        const auto u16 = [&out] (std::uint16_t v) { out.write (reinterpret_cast<const char*> (&v), 2); };
        const auto bytes = (std::uint32_t) (left.size() * 8);
        out.write ("RIFF", 4);
        u32 (36 + bytes);
        out.write ("WAVEfmt ", 8);
        u32 (16);
        u16 (3); // IEEE float
        u16 (2);
        u32 (48000);
        u32 (48000 * 8);
        u16 (8);
        u16 (32);
        out.write ("data", 4);
        u32 (bytes);
        for (size_t n = 0; n < left.size(); ++n)
        {
            out.write (reinterpret_cast<const char*> (&left[n]), 4);
            out.write (reinterpret_cast<const char*> (&right[n]), 4);
        }
    }
} // namespace

int main (int argc, char** argv)
{
    if (argc != 4)
        return (std::fprintf (stderr, "usage: clap_probe PLUGIN.clap EVENTS.txt OUT.wav\n"), 2);
    const auto* entry = static_cast<const clap_plugin_entry_t*> (symbolOf (argv[1], "clap_entry"));
    if (entry == nullptr || ! entry->init (argv[1]))
        return (std::fprintf (stderr, "clap_probe: %s has no clap_entry that initialises\n", argv[1]), 1);
    const auto* factory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
    const auto* descriptor = factory != nullptr ? factory->get_plugin_descriptor (factory, 0) : nullptr;
    if (descriptor == nullptr)
        return (std::fprintf (stderr, "clap_probe: no plug-in in %s\n", argv[1]), 1);
    std::printf ("CLAP: %s, %s %s\n", descriptor->id, descriptor->name, descriptor->version);

    std::ifstream listing (argv[2]);
    std::string word;
    std::int64_t length = 0;
    listing >> word >> length;
    std::vector<Event> events;
    std::int64_t frame = 0;
    std::string hex;
    while (listing >> frame >> hex)
    {
        Event e {};
        e.frame = frame;
        e.midi.header = { sizeof (clap_event_midi_t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0 };
        for (size_t i = 0; i < 3 && 2 * i + 1 < hex.size(); ++i)
            e.midi.data[i] = (std::uint8_t) std::stoi (hex.substr (2 * i, 2), nullptr, 16);
        events.push_back (e);
    }

    clap_host_t host {};
    host.clap_version = CLAP_VERSION_INIT;
    host.name = "clap_probe";
    host.vendor = "Orvanel";
    host.url = "";
    host.version = "1";
    host.get_extension = [] (const clap_host_t*, const char*) -> const void* { return nullptr; };
    host.request_restart = [] (const clap_host_t*) {};
    host.request_process = [] (const clap_host_t*) {};
    host.request_callback = [] (const clap_host_t*) {};
    const auto* plugin = factory->create_plugin (factory, &host, descriptor->id);
    constexpr std::uint32_t block = 512;
    if (plugin == nullptr || ! plugin->init (plugin) || ! plugin->activate (plugin, 48000.0, 1, block)
        || ! plugin->start_processing (plugin))
        return (std::fprintf (stderr, "clap_probe: the plug-in did not start\n"), 1);

    std::vector<float> left ((size_t) length), right ((size_t) length);
    size_t next = 0;
    clap_output_events_t out { nullptr, [] (const clap_output_events_t*, const clap_event_header_t*) { return true; } };
    for (std::int64_t start = 0; start < length; start += block)
    {
        const auto frames = (std::uint32_t) std::min<std::int64_t> (block, length - start);
        Events in;
        std::vector<Event> timed;
        for (; next < events.size() && events[next].frame < start + frames; ++next)
            timed.push_back (events[next]);
        for (auto& e : timed)
            e.midi.header.time = (std::uint32_t) (e.frame - start);
        for (const auto& e : timed)
            in.now.push_back (&e);
        float* channels[2] = { left.data() + start, right.data() + start };
        clap_audio_buffer_t output { channels, nullptr, 2, 0, 0 };
        clap_process_t process {};
        process.steady_time = start;
        process.frames_count = frames;
        process.audio_outputs = &output;
        process.audio_outputs_count = 1;
        process.in_events = &in.list;
        process.out_events = &out;
        if (plugin->process (plugin, &process) == CLAP_PROCESS_ERROR)
            return (std::fprintf (stderr, "clap_probe: a block failed\n"), 1);
    }
    plugin->stop_processing (plugin);
    plugin->deactivate (plugin);
    plugin->destroy (plugin);
    entry->deinit();
    writeWav (argv[3], left, right);
    std::printf ("rendered %lld frames to %s\n", (long long) length, argv[3]);
    return 0;
}
