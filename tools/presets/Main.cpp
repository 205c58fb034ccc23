// tarnovelle-presets: writes the factory library (presets/library.tsv, built into the
// synth) as the files that ship, and measures every sound:
//   OUT/presets/<category>/<name>.state   state files, as "Save current state..." writes them
//   OUT/presets/index.tsv                 category, name, what it is for, the measures, the
//                                         nearest other sound and how far it is
//   OUT/lv2/Tarnovelle-presets.lv2/       an LV2 preset bundle: the library and the panel's
//                                         four sounds, for every LV2 host's preset menu
//   OUT/vst3-presets/<category> - <name>.vstpreset the same for VST3 hosts, in one folder:
//                                         hosts such as Ardour do not look into subfolders
// usage: tarnovelle-presets OUT_DIR
//        tarnovelle-presets --levels      prints each sound's measures and a master that
//                                         puts its peak at -3 dBFS, for the sound designer
#include "LibraryMeasure.h"
#include "Vst3PresetFile.h"

#include <cstdio>

namespace
{
    using namespace tarnovelle;

    juce::String slug (const juce::String& text)
    {
        return text.toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789 ").trim().replace (" ", "-");
    }

    juce::String turtleString (const juce::String& text)
    {
        return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
    }

    bool write (const juce::File& file, const void* data, size_t size)
    {
        if (! file.getParentDirectory().createDirectory() || ! file.replaceWithData (data, size))
        {
            std::fprintf (stderr, "tarnovelle-presets: cannot write %s\n", file.getFullPathName().toRawUTF8());
            return false;
        }
        return true;
    }

    bool write (const juce::File& file, const juce::String& text)
    {
        return write (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    // A sound to write, with its state block made once.
    struct HostPreset
    {
        const LibrarySound& sound;
        juce::MemoryBlock state;
    };

    juce::String lv2PresetUri (const LibrarySound& sound)
    {
        return juce::String (JucePlugin_LV2URI) + "/presets/" + slug (sound.category) + "/" + slug (sound.name);
    }

    bool writeLv2Bundle (const juce::File& bundle, const std::vector<HostPreset>& presetsToWrite)
    {
        const juce::String plugin = "<" JucePlugin_LV2URI ">";
        juce::String manifest = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";
        juce::String presets = manifest + "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n";
        for (const auto& [sound, state] : presetsToWrite)
        {
            const auto uri = "<" + lv2PresetUri (sound) + ">";
            manifest << "\n"
                     << uri << "\n    a pset:Preset ;\n    lv2:appliesTo " << plugin
                     << " ;\n    rdfs:seeAlso <presets.ttl> .\n";
            presets << "\n"
                    << uri << "\n    a pset:Preset ;\n    lv2:appliesTo " << plugin << " ;\n    rdfs:label "
                    << turtleString (sound.category + ": " + sound.name) << " ;\n    rdfs:comment "
                    << turtleString (sound.description)
                    << " ;\n    state:state [\n        <" JucePlugin_LV2URI ":StateString> "
                    << turtleString (state.toBase64Encoding()) << "\n    ] .\n";
        }
        return write (bundle.getChildFile ("manifest.ttl"), manifest)
               && write (bundle.getChildFile ("presets.ttl"), presets);
    }

    int printLevels (const std::vector<LibrarySound>& sounds)
    {
        for (const auto& sound : sounds)
        {
            const auto m = library::measure (sound);
            const auto master = sound.values[numParameters - 1] * std::pow (10.0, (-3.0 - m.peakDb) / 20.0);
            std::printf (
                "%-18s %-20s peak %6.2f dB  rms %6.2f dB  crest %5.2f dB  centroid %7.0f Hz  master for -3 dB %.3f%s\n",
                sound.category.toRawUTF8(), sound.name.toRawUTF8(), m.peakDb, m.rmsDb, m.peakDb - m.rmsDb, m.centroidHz,
                master, m.reachesClamp ? "  CLAMPED" : "");
        }
        return 0;
    }
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto& sounds = factoryLibrary();
    if (sounds.empty())
    {
        std::fprintf (stderr, "tarnovelle-presets: the library built into the synth is empty or damaged\n");
        return 1;
    }
    if (argc == 2 && juce::String (argv[1]) == "--levels")
        return printLevels (sounds);
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: tarnovelle-presets OUT_DIR | --levels\n");
        return 2;
    }

    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argv[1]));

    // Every sound for the hosts' preset menus: the panel's four, then the library.
    const auto& panel = panelSounds();
    std::vector<HostPreset> hostPresets;
    for (const auto* group : { &panel, &sounds })
        for (const auto& sound : *group)
            hostPresets.push_back ({ sound, library::stateOf (sound) });

    for (const auto& [sound, state] : hostPresets)
    {
        const auto preset = vst3preset::write (state);
        if (! write (
                out.getChildFile ("vst3-presets").getChildFile (sound.category + " - " + sound.name + ".vstpreset"),
                preset.getData(), preset.getSize()))
            return 1;
    }

    // The library's own files and measures (the panel's sounds come first in hostPresets).
    juce::String index = "# category\tname\twhat it is for\tfile\tpeak dBFS\tRMS dBFS\tspectral centroid Hz\t"
                         "nearest sound\tdistance to it\n";
    for (auto i = panel.size(); i < hostPresets.size(); ++i)
    {
        const auto& [sound, state] = hostPresets[i];
        const auto relative = sound.category + "/" + sound.name + ".state";
        if (! write (out.getChildFile ("presets").getChildFile (relative), state.getData(), state.getSize()))
            return 1;

        const auto m = library::measure (sound);
        const LibrarySound* nearest = nullptr;
        double nearestDistance = 0;
        for (const auto& other : sounds)
            if (const auto d = library::distance (sound, other);
                &other != &sound && (nearest == nullptr || d < nearestDistance))
            {
                nearest = &other;
                nearestDistance = d;
            }
        index << sound.category << "\t" << sound.name << "\t" << sound.description << "\t" << relative << "\t"
              << juce::String (m.peakDb, 2) << "\t" << juce::String (m.rmsDb, 2) << "\t"
              << juce::String (juce::roundToInt (m.centroidHz)) << "\t" << nearest->name << "\t"
              << juce::String (nearestDistance, 3) << "\n";
    }
    if (! write (out.getChildFile ("presets/index.tsv"), index))
        return 1;
    return writeLv2Bundle (out.getChildFile ("lv2/Tarnovelle-presets.lv2"), hostPresets) ? 0 : 1;
}
