// The LV2 bundle in a small offline host built on lilv: loading, parameters through the
// control port, a played note, and the plug-in state through the LV2 state interface.
#include <gtest/gtest.h>

#include "../support/Pitch.h"
#include "../support/PublishedParameters.h"
#include "../support/Signals.h"

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
    // Serves twice: lilv looks the plug-in up by it, and each parameter's URI is this string, a
    // colon and the parameter's id.
    const std::string pluginUri = "https://orvanel.audio/plugins/tarnovelle";
    constexpr double sampleRate = 48000.0;
    constexpr uint32_t blockSize = 512;

    // The host's URID map, shared by the plug-in and the host's own atoms.
    struct UridMap
    {
        // The two containers mirror each other: the URI with number n in ids sits at uris[n - 1].
        // Numbers start at 1 because LV2 reserves 0 as "no URID".
        std::map<std::string, LV2_URID> ids;
        std::vector<std::string> uris;

        LV2_URID map (const char* uri)
        {
            // For a known URI emplace leaves the old entry alone and the number offered here is
            // dropped. The first URI gets 1, the second 2, and a repeat of the first gets 1 again.
            const auto [it, added] = ids.emplace (uri, (LV2_URID) (uris.size() + 1));
            if (added)
                uris.emplace_back (uri);
            return it->second;
        }

        // LV2 calls through a plain C function pointer, so these are static and the handle carries
        // the UridMap.
        static LV2_URID mapCallback (LV2_URID_Map_Handle h, const char* uri)
        {
            return static_cast<UridMap*> (h)->map (uri);
        }
        static const char* unmapCallback (LV2_URID_Unmap_Handle h, LV2_URID urid)
        {
            auto* self = static_cast<UridMap*> (h);
            // Zero and numbers never handed out give nullptr instead of an index outside the
            // vector.
            return urid >= 1 && urid <= self->uris.size() ? self->uris[urid - 1].c_str() : nullptr;
        }
    };

    // Owns the lilv world and offers the host features that an instance is created with. Several
    // members hold the address of other members, so a Host must stay where it was constructed and
    // must outlive every Instance made from it.
    struct Host
    {
        UridMap urids;
        LV2_URID_Map mapFeature { &urids, UridMap::mapCallback };
        LV2_URID_Unmap unmapFeature { &urids, UridMap::unmapCallback };
        // The options point at these fields rather than copying them, and their types must match
        // the Int and Float atoms declared for them in the constructor.
        int32_t maxBlock = (int32_t) blockSize, minBlock = 1;
        float rate = (float) sampleRate;
        std::vector<LV2_Options_Option> options;
        LV2_Feature mapF { LV2_URID__map, &mapFeature };
        LV2_Feature unmapF { LV2_URID__unmap, &unmapFeature };
        // The data pointer is filled in by the constructor, once the options array exists.
        LV2_Feature optionsF { LV2_OPTIONS__options, nullptr };
        // This feature is only a flag, so it carries no data.
        LV2_Feature boundedF { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        std::vector<const LV2_Feature*> features;

        LilvWorld* world = nullptr;
        const LilvPlugin* plugin = nullptr;

        Host()
        {
            const auto atomInt = urids.map (LV2_ATOM__Int), atomFloat = urids.map (LV2_ATOM__Float);
            // Each entry gives a key, a size, a type and a pointer to the value. The entry with
            // key 0 and a null value ends the list, which has no length of its own.
            options = {
                { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), atomInt,
                  &maxBlock },
                { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), atomInt,
                  &minBlock },
                { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_PARAMETERS__sampleRate), sizeof (float), atomFloat, &rate },
                { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
            };
            // Taken only after the assignment above, which allocates the array. Adding options
            // later could move it and leave this pointer dangling.
            optionsF.data = options.data();
            // Plug-ins walk the features until the null pointer, so it has to stay last.
            features = { &mapF, &unmapF, &optionsF, &boundedF, nullptr };

            // The built bundle first, then the system's LV2 specifications (not the
            // user's folder, which may hold an installed copy of the same plug-in).
            const std::string bundleDir (TARNOVELLE_LV2_BUNDLE);
            // LV2_PATH names folders that contain bundles, so the bundle's own folder name is cut
            // off: /build/lv2/X.lv2 becomes /build/lv2. The macro must therefore have no trailing
            // slash.
            const std::string path = bundleDir.substr (0, bundleDir.find_last_of ('/'))
                                     + ":" TARNOVELLE_LV2_PRESETS_DIR ":/usr/lib/lv2:/usr/local/lib/lv2";
            // Must come before the world loads its bundles. The 1 replaces any value inherited
            // from the environment, and the change lasts for the whole process.
            setenv ("LV2_PATH", path.c_str(), 1);
            world = lilv_world_new();
            lilv_world_load_all (world);

            LilvNode* uri = lilv_new_uri (world, pluginUri.c_str());
            // Null when the bundle was not found, which the tests assert on first. The plug-in
            // belongs to the world, while the URI node is the caller's to free.
            plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
            lilv_node_free (uri);
        }

        // Also ends the life of plugin. In the tests each Instance is declared after its Host and
        // so is destroyed before it.
        ~Host() { lilv_world_free (world); }
    };

    // One running instance with its port buffers.
    struct Instance
    {
        Host& host;
        LilvInstance* instance = nullptr;
        // The ports are connected to these buffers by address, so the vectors must keep their size
        // for the life of the instance.
        std::vector<float> left = std::vector<float> (blockSize), right = std::vector<float> (blockSize);
        std::vector<uint8_t> inBuffer = std::vector<uint8_t> (1 << 16), outBuffer = std::vector<uint8_t> (1 << 16);
        float latency = 0, freeWheeling = 0, enabled = 1;
        LV2_Atom_Forge forge;

        explicit Instance (Host& h) : host (h)
        {
            // On failure instance stays null and nothing is connected or activated; the destructor
            // then has nothing to undo.
            instance = lilv_plugin_instantiate (host.plugin, sampleRate, host.features.data());
            if (instance == nullptr)
                return;
            // The forge takes its atom type numbers from the same map the plug-in uses, so both
            // sides agree on them.
            lv2_atom_forge_init (&forge, &host.mapFeature);

            for (uint32_t i = 0; i < lilv_plugin_get_num_ports (host.plugin); ++i)
            {
                const std::string symbol = lilv_node_as_string (
                    lilv_port_get_symbol (host.plugin, lilv_plugin_get_port_by_index (host.plugin, i)));
                // Ports are matched by symbol, so their order in the bundle does not matter. A
                // port with any other symbol is connected to null.
                void* data = symbol == "audio_out_1"    ? (void*) left.data()
                             : symbol == "audio_out_2"  ? (void*) right.data()
                             : symbol == "in"           ? (void*) inBuffer.data()
                             : symbol == "out"          ? (void*) outBuffer.data()
                             : symbol == "latency"      ? (void*) &latency
                             : symbol == "freeWheeling" ? (void*) &freeWheeling
                             : symbol == "enabled"      ? (void*) &enabled
                                                        : nullptr;
                // Every port is connected before activation and before the first run.
                lilv_instance_connect_port (instance, i, data);
            }
            lilv_instance_activate (instance);
        }

        ~Instance()
        {
            if (instance != nullptr)
            {
                lilv_instance_deactivate (instance);
                lilv_instance_free (instance);
            }
        }

        // A non-empty midi makes it a MIDI event, and parameter and value are then ignored.
        struct Event
        {
            // Offset within the block, from 0 to blockSize - 1. Events are written in the order
            // given, so the caller lists them by ascending frame.
            int64_t frame;
            std::vector<uint8_t> midi; // a MIDI event, or
            std::string parameter;     // a patch:Set of this parameter
            float value = 0;
        };

        // Runs one block with the given events; returns the parameter values the plug-in
        // reported on its output port.
        std::map<std::string, float> run (const std::vector<Event>& events)
        {
            // Starts again at the beginning of the buffer, so the previous block's events are
            // overwritten.
            lv2_atom_forge_set_buffer (&forge, inBuffer.data(), inBuffer.size());
            LV2_Atom_Forge_Frame sequence;
            lv2_atom_forge_sequence_head (&forge, &sequence, 0);
            for (const auto& e : events)
            {
                lv2_atom_forge_frame_time (&forge, e.frame);
                if (! e.midi.empty())
                {
                    // The atom header goes first, then the raw bytes, which the write pads to 8. A
                    // three-byte note thus takes 8 bytes of time, 8 of header, 3 of data and 5 of
                    // padding, and the next event starts aligned.
                    lv2_atom_forge_atom (&forge, (uint32_t) e.midi.size(), host.urids.map (LV2_MIDI__MidiEvent));
                    lv2_atom_forge_write (&forge, e.midi.data(), (uint32_t) e.midi.size());
                }
                else
                {
                    LV2_Atom_Forge_Frame object;
                    lv2_atom_forge_object (&forge, &object, 0, host.urids.map (LV2_PATCH__Set));
                    lv2_atom_forge_key (&forge, host.urids.map (LV2_PATCH__property));
                    lv2_atom_forge_urid (&forge, host.urids.map ((pluginUri + ":" + e.parameter).c_str()));
                    lv2_atom_forge_key (&forge, host.urids.map (LV2_PATCH__value));
                    lv2_atom_forge_float (&forge, e.value);
                    // Closes the object, so that the events that follow count towards the sequence
                    // alone.
                    lv2_atom_forge_pop (&forge, &object);
                }
            }
            lv2_atom_forge_pop (&forge, &sequence);

            auto* out = reinterpret_cast<LV2_Atom_Sequence*> (outBuffer.data());
            // Before each run the header tells the plug-in how much room it has: 65536 bytes less
            // the 8 of the header, 65528. It has to be set every time, because the plug-in writes
            // its own sequence header over it.
            out->atom.size = (uint32_t) (outBuffer.size() - sizeof (LV2_Atom));
            out->atom.type = host.urids.map (LV2_ATOM__Chunk);

            lilv_instance_run (instance, blockSize);

            std::map<std::string, float> reported;
            LV2_ATOM_SEQUENCE_FOREACH (out, ev)
            {
                if (ev->body.type != host.urids.map (LV2_ATOM__Object))
                    continue;
                const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&ev->body);
                if (object->body.otype != host.urids.map (LV2_PATCH__Set))
                    continue;
                const LV2_Atom* property = nullptr;
                const LV2_Atom* value = nullptr;
                // The list of keys ends with 0. A key the object lacks leaves its pointer null,
                // which the next check catches along with values that are not floats.
                lv2_atom_object_get (object, host.urids.map (LV2_PATCH__property), &property,
                                     host.urids.map (LV2_PATCH__value), &value, 0);
                if (property != nullptr && value != nullptr && value->type == host.urids.map (LV2_ATOM__Float))
                {
                    // Undoes the numbering of UridMap::map, where URID n is stored at index n - 1.
                    const std::string uri =
                        host.urids.uris[reinterpret_cast<const LV2_Atom_URID*> (property)->body - 1];
                    // Drops the plug-in URI and the colon, leaving the bare id such as cutoff. If
                    // a parameter is reported twice in a block, the later value stays.
                    reported[uri.substr (pluginUri.size() + 1)] = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
                }
            }
            return reported;
        }
    };

    // 0x90 is a note-on for the first MIDI channel, here with velocity 100.
    Instance::Event noteOn (int64_t frame, uint8_t note) { return { frame, { 0x90, note, 100 }, {}, 0 }; }

    // The leading colons are needed: inside this namespace the plain name would find only this
    // overload and hide the one from the support header.
    int firstNonZero (const std::vector<float>& v) { return ::firstNonZero (v.data(), (int) v.size()); }
} // namespace

TEST (Lv2Host, LoadsAsAnInstrumentWithItsPorts)
{
    Host host;
    ASSERT_NE (host.plugin, nullptr) << "plug-in not found in " << TARNOVELLE_LV2_BUNDLE;
    LilvNode* name = lilv_plugin_get_name (host.plugin);
    EXPECT_STREQ (lilv_node_as_string (name), "Tarnovelle");
    lilv_node_free (name);
    // Unlike the name above, the class URI belongs to lilv and is not freed here.
    EXPECT_STREQ (lilv_node_as_string (lilv_plugin_class_get_uri (lilv_plugin_get_class (host.plugin))),
                  LV2_CORE__InstrumentPlugin);

    LilvNode* audio = lilv_new_uri (host.world, LV2_CORE__AudioPort);
    LilvNode* output = lilv_new_uri (host.world, LV2_CORE__OutputPort);
    LilvNode* input = lilv_new_uri (host.world, LV2_CORE__InputPort);
    LilvNode* atom = lilv_new_uri (host.world, LV2_ATOM__AtomPort);
    // Counts the ports that belong to all the listed classes at once; the null ends the list.
    EXPECT_EQ (lilv_plugin_get_num_ports_of_class (host.plugin, audio, output, nullptr), 2u);
    EXPECT_EQ (lilv_plugin_get_num_ports_of_class (host.plugin, audio, input, nullptr), 0u);
    // The single atom input carries both the notes and the parameter changes.
    EXPECT_EQ (lilv_plugin_get_num_ports_of_class (host.plugin, atom, input, nullptr), 1u);
    for (auto* n : { audio, output, input, atom })
        lilv_node_free (n);
}

TEST (Lv2Host, ParametersThroughTheControlPortAndANote)
{
    Host host;
    ASSERT_NE (host.plugin, nullptr);
    Instance quiet (host);
    ASSERT_NE (quiet.instance, nullptr);

    // Master at 0: the note is silent. Dry effects, so that the onset is exact.
    quiet.run ({ { 0, {}, "master", 0.0f }, { 0, {}, "chorus", 0.0f }, { 0, {}, "delay", 0.0f }, noteOn (10, 69) });
    EXPECT_EQ (firstNonZero (quiet.left), -1);

    // Master up: heard from the next block, from its first sample.
    quiet.run ({ { 0, {}, "master", 0.8f } });
    // No note-off was sent, so the note from the previous block is still held, and the change at
    // frame 0 makes it audible.
    EXPECT_EQ (firstNonZero (quiet.left), 0);

    // A plain sine through an open filter, so that zero crossings give the pitch.
    Instance loud (host);
    loud.run ({ { 0, {}, "chorus", 0.0f },
                { 0, {}, "delay", 0.0f },
                { 0, {}, "wave1", 0.0f },
                { 0, {}, "mix", 0.0f },
                { 0, {}, "cutoff", 18000.0f },
                { 0, {}, "res", 0.0f },
                { 0, {}, "filterenv", 0.0f },
                { 0, {}, "drive", 0.0f },
                { 0, {}, "sustain", 1.0f },
                noteOn (10, 69) });
    // The note-on is at frame 10, so samples 0 to 9 must be exactly zero.
    EXPECT_EQ (firstNonZero (loud.left), 10);
    EXPECT_EQ (firstNonZero (loud.right), 10);

    // Pitch: 440 Hz over a second of audio.
    std::vector<float> signal;
    // 94 blocks of 512 are 48128 samples, the first whole number of blocks to cover a second at 48
    // kHz.
    for (int block = 0; block < 94; ++block)
    {
        loud.run ({});
        signal.insert (signal.end(), loud.left.begin(), loud.left.end());
    }
    // Note 69 is A4, 440 Hz. Its neighbours lie near 415 and 466 Hz, so the tolerance cannot hide
    // a wrong note.
    EXPECT_NEAR (testsupport::zeroCrossingFrequency (signal, sampleRate, 4800), 440.0, 1.5);
}

TEST (Lv2Host, StateRoundTripKeepsAllValues)
{
    Host host;
    ASSERT_NE (host.plugin, nullptr);
    const std::map<std::string, float> chosen = {
        { "wave1", 4.0f },     { "cutoff", 1234.0f }, { "res", 0.5f },     { "attack", 0.25f },
        { "delaytime", 0.5f }, { "master", 0.3f },    { "detune", -7.0f },
    };

    Instance source (host);
    std::vector<Instance::Event> sets;
    for (const auto& [id, value] : chosen)
        sets.push_back ({ 0, {}, id, value });
    // The changes reach the plug-in only when a block runs, so this has to come before saving.
    source.run (sets);

    // With no folders and no callback for reading port values, the saved state holds only what the
    // plug-in stores through its state interface.
    LilvState* saved = lilv_state_new_from_instance (host.plugin, source.instance, &host.mapFeature, nullptr, nullptr,
                                                     nullptr, nullptr, nullptr, nullptr, 0, host.features.data());
    ASSERT_NE (saved, nullptr);

    Instance target (host);
    // Its report is dropped, so that the values checked below come from the block after the
    // restore.
    target.run ({});
    lilv_state_restore (saved, target.instance, nullptr, nullptr, 0, host.features.data());
    const auto reported = target.run ({});
    for (const auto& [id, value] : chosen)
    {
        // Stops here if a value is missing, since at() below would throw.
        ASSERT_TRUE (reported.count (id)) << id;
        EXPECT_NEAR (reported.at (id), value, 1e-4f) << id;
    }

    LilvState* again = lilv_state_new_from_instance (host.plugin, target.instance, &host.mapFeature, nullptr, nullptr,
                                                     nullptr, nullptr, nullptr, nullptr, 0, host.features.data());
    // Compares the whole saved state, so it also covers parameters that chosen does not list.
    EXPECT_TRUE (lilv_state_equals (saved, again));
    lilv_state_free (again);
    lilv_state_free (saved);
}

// The preset bundle: every host's preset menu lists the panel's four sounds and the
// factory library, and each preset gives the plug-in the values its line in
// presets/library.tsv sets.
TEST (Lv2Host, PresetsListTheLibraryAndGiveEachSoundItsValues)
{
    Host host;
    ASSERT_NE (host.plugin, nullptr);

    // category: name -> the changes its line lists
    std::map<std::string, std::map<std::string, float>> library;
    for (const auto& fields : testsupport::readTsvRows (TARNOVELLE_LIBRARY_TABLE, 4))
    {
        std::stringstream changes (fields[3]);
        // The key has the form of a preset's label, for example "Panel: BASS", so that presets can
        // be looked up by name below.
        auto& values = library[fields[0] + ": " + fields[1]];
        // Changes are separated by white space. One such as res=0.5 is split at the equals sign
        // into the id res and the value 0.5.
        for (std::string change; changes >> change;)
            values[change.substr (0, change.find ('='))] = std::stof (change.substr (change.find ('=') + 1));
    }
    // Keeps an empty or cut-off table from letting the test pass with little to compare.
    ASSERT_GE (library.size(), 48u);
    const auto published =
        testsupport::readPublishedParameters (TARNOVELLE_TEST_DATA_DIR "/published-parameters-1.0.0.tsv");

    LilvNode* presetClass = lilv_new_uri (host.world, LV2_PRESETS__Preset);
    LilvNode* label = lilv_new_uri (host.world, "http://www.w3.org/2000/01/rdf-schema#label");
    LilvNodes* presets = lilv_plugin_get_related (host.plugin, presetClass);
    std::vector<std::string> panel;
    size_t fromLibrary = 0;
    LILV_FOREACH (nodes, i, presets)
    {
        const LilvNode* preset = lilv_nodes_get (presets, i);
        // The preset's own data has to be loaded into the world before its label and state can be
        // read.
        lilv_world_load_resource (host.world, preset);
        LilvNodes* labels = lilv_world_find_nodes (host.world, preset, label, nullptr);
        ASSERT_NE (labels, nullptr);
        // Copied into a string, because the node goes away with the list freed next.
        const std::string name = lilv_node_as_string (lilv_nodes_get_first (labels));
        lilv_nodes_free (labels);
        SCOPED_TRACE (name);

        LilvState* state = lilv_state_new_from_world (host.world, &host.mapFeature, preset);
        ASSERT_NE (state, nullptr);
        // The plug-in reports the values that change: the preset is restored over every
        // value at its minimum and again over every value at its maximum, so that each of
        // its values is reported at least once.
        std::map<std::string, float> reported;
        // A preset value equal to the parameter's minimum changes nothing in the first pass and
        // may go unreported, but it differs from the maximum set in the second.
        for (bool atMaximum : { false, true })
        {
            // A fresh instance for each pass, so that nothing carries over from the last preset or
            // pass.
            Instance instance (host);
            std::vector<Instance::Event> sets;
            for (const auto& p : published)
                sets.push_back ({ 0, {}, p.id, atMaximum ? p.maximum : p.minimum });
            instance.run (sets);
            lilv_state_restore (state, instance.instance, nullptr, nullptr, 0, host.features.data());
            for (const auto& [id, value] : instance.run ({}))
                reported[id] = value;
        }
        lilv_state_free (state);

        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        if (name.rfind ("Panel: ", 0) == 0)
            panel.push_back (name);
        // The panel's sounds must be in the library table too, and count towards its total.
        ASSERT_TRUE (library.count (name));
        ++fromLibrary;
        for (const auto& [id, value] : library.at (name))
        {
            ASSERT_TRUE (reported.count (id)) << id;
            // The tolerance grows with values above 1: it is 0.0001 for 0.5 but 0.1234 for a
            // cutoff of 1234.
            EXPECT_NEAR (reported.at (id), value, 1e-4f * std::max (1.0f, std::abs (value))) << id;
        }
    }
    lilv_nodes_free (presets);
    lilv_node_free (label);
    lilv_node_free (presetClass);

    // Each preset was found in the table, so a smaller count here means that a line of the table
    // has no preset.
    EXPECT_EQ (fromLibrary, library.size());
    // Sorted because the order in which lilv lists the presets is not part of the check.
    std::sort (panel.begin(), panel.end());
    EXPECT_EQ (panel, (std::vector<std::string> { "Panel: BASS", "Panel: INIT", "Panel: LEAD", "Panel: WARM PAD" }));
}
