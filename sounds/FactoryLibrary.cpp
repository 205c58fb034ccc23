// Reading the factory library's table, and the copy built into the synth.
#include "sounds/FactoryLibrary.h"

#include "engine/ParameterGrid.h"

namespace TarnovelleLibrary
{
    // The table's bytes, built into the synth from presets/library.tsv.
    extern const char library_tsv[];
    // A count of bytes, handed to String::fromUTF8 with the table so that the reading is bounded
    // by it.
    extern const int library_tsvSize;
} // namespace TarnovelleLibrary

namespace tarnovelle
{

    LibraryTable parseLibrary (const juce::String& text)
    {
        LibraryTable table;
        juce::StringArray names;
        int lineNumber = 0;

        for (auto line : juce::StringArray::fromLines (text))
        {
            ++lineNumber;
            if (line.trim().isEmpty() || line.startsWithChar ('#'))
                continue;

            const auto fail = [&] (const juce::String& why)
            {
                table.error = "line " + juce::String (lineNumber) + ": " + why;
                table.sounds.clear();
                return table;
            };

            const auto fields = juce::StringArray::fromTokens (line, "\t", "");
            if (fields.size() != 4)
                return fail ("expected category, name, description and changes, tab-separated");

            LibrarySound sound { fields[0].trim(), fields[1].trim(), fields[2].trim(), {}, {} };
            if (sound.category.isEmpty() || sound.name.isEmpty())
                return fail ("a sound needs a category and a name");
            if (names.contains (sound.name))
                return fail ("the name \"" + sound.name + "\" is used twice");
            names.add (sound.name);

            for (size_t i = 0; i < numParameters; ++i)
                sound.values[i] = parameterTable[i].defaultValue;

            for (const auto& change : juce::StringArray::fromTokens (fields[3], " ", ""))
            {
                if (change.isEmpty())
                    continue;
                const auto id = change.upToFirstOccurrenceOf ("=", false, false);
                const auto valueText = change.fromFirstOccurrenceOf ("=", false, false);
                const auto* info = findParameterInfo (id.toRawUTF8());
                if (info == nullptr)
                    return fail ("unknown parameter \"" + id + "\"");
                const auto value = valueText.getFloatValue();
                if (valueText.isEmpty() || ! valueText.containsOnly ("-.0123456789") || value < info->minimum
                    || value > info->maximum)
                    return fail (id + "=" + valueText + " is outside " + juce::String (info->minimum) + " to "
                                 + juce::String (info->maximum));
                const auto index = (size_t) (info - parameterTable.data());
                sound.values[index] = value;
                sound.changes.push_back ({ index, value });
            }
            table.sounds.push_back (std::move (sound));
        }
        return table;
    }

    namespace
    {
        // The table built into the synth, split into the library's sounds and the panel's.
        struct BuiltInSounds
        {
            std::vector<LibrarySound> library, panel;

            BuiltInSounds()
            {
                auto table = parseLibrary (
                    juce::String::fromUTF8 (TarnovelleLibrary::library_tsv, TarnovelleLibrary::library_tsvSize));
                // In a release build the assertion does nothing, and a table with an error leaves
                // both lists empty.
                jassert (table.error.isEmpty());
                // Each list keeps the table's order, on which the match between panel sounds and
                // buttons rests.
                for (auto& sound : table.sounds)
                    (sound.category == panelCategory ? panel : library).push_back (std::move (sound));
            }
        };

        const BuiltInSounds& builtInSounds()
        {
            // Parsed at the first call, and once even if threads race for it. The references
            // handed out stay good until the program's static objects are destroyed.
            static const BuiltInSounds sounds;
            return sounds;
        }
    } // namespace

    const std::vector<LibrarySound>& factoryLibrary() { return builtInSounds().library; }

    const std::vector<LibrarySound>& panelSounds() { return builtInSounds().panel; }

    const std::vector<ParameterSnapshot>& librarySnapshots()
    {
        static const auto snapshots = []
        {
            std::vector<ParameterSnapshot> all;
            for (const auto& sound : factoryLibrary())
                all.push_back (snapshotOf (grid::valuesAfterSetting (sound.values)));
            return all;
        }();
        return snapshots;
    }

    juce::StringArray libraryCategories (const std::vector<LibrarySound>& sounds)
    {
        // A category is listed where its first sound stands, even if its other sounds are
        // scattered.
        juce::StringArray categories;
        for (const auto& sound : sounds)
            categories.addIfNotAlreadyThere (sound.category);
        return categories;
    }

} // namespace tarnovelle
