// settings_tool: reads and writes the standalone app's settings file the way the app
// does (JUCE's PropertiesFile and its own base64 form of the state block).
//
//   settings_tool check SETTINGS          the filterState decodes to a valid state block;
//                                         prints the 24 values it loads
//   settings_tool is-default SETTINGS     the filterState holds the default sound
//   settings_tool write SETTINGS ID=VALUE a fresh state block with one parameter changed
//                                         replaces the filterState
//   settings_tool write-bytes SETTINGS FILE  the file's bytes, whatever they are, become
//                                         the filterState
#include "../support/ParameterValues.h"
#include "processor/PluginProcessor.h"

#include <cstdio>

namespace
{
    // The tool passes the file's path itself, so these names do not decide which file is opened.
    // The other options stay at JUCE's defaults.
    juce::PropertiesFile::Options settingsOptions()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Tarnovelle";
        options.filenameSuffix = ".settings";
        return options;
    }

    int fail (const juce::String& message)
    {
        std::fprintf (stderr, "settings_tool: %s\n", message.toRawUTF8());
        return 1;
    }

    // Replaces what block held. Text that does not decode, or decodes to no bytes, gives false.
    bool loadState (const juce::File& file, juce::MemoryBlock& block)
    {
        juce::PropertiesFile settings (file, settingsOptions());
        return block.fromBase64Encoding (settings.getValue ("filterState")) && block.getSize() > 0;
    }

    // The layout is the four characters "VC2!", a little-endian 32-bit length, the XML text and a
    // closing zero. The length leaves out those 9 other bytes, so 100 bytes of text make a block
    // of 109 with 100 in the length.
    bool isValidBlock (const juce::MemoryBlock& block)
    {
        auto* bytes = static_cast<const juce::uint8*> (block.getData());
        // The size is tested first: it keeps the reads below inside the block and the subtraction
        // of 9 from wrapping.
        return block.getSize() > 9 && std::memcmp (bytes, "VC2!", 4) == 0
               && juce::ByteOrder::littleEndianInt (bytes + 4) == (juce::uint32) block.getSize() - 9
               && bytes[block.getSize() - 1] == 0
               && juce::parseXML (juce::String::fromUTF8 ((const char*) bytes + 8, (int) block.getSize() - 9))
                      != nullptr;
    }
} // namespace

int main (int argc, char** argv)
{
    // Must come before the processors and outlive them, as they rely on JUCE's message system.
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    if (argc < 3)
        return fail ("usage: see the top of SettingsTool.cpp");

    const juce::String command (argv[1]);
    // A relative path is taken from the working directory; an absolute one is used as it is.
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);

    if (command == "check" || command == "is-default")
    {
        juce::MemoryBlock block;
        if (! loadState (file, block))
            return fail ("no filterState in " + file.getFullPathName());
        // Checked before loading because setStateInformation returns nothing, so a refused block
        // would look like a loaded one.
        if (! isValidBlock (block))
            return fail ("filterState is not a valid state block");

        TarnovelleAudioProcessor loaded;
        loaded.setStateInformation (block.getData(), (int) block.getSize());
        for (const auto& info : tarnovelle::parameterTable)
            std::printf ("%s=%g ", info.id, (double) loaded.parameters.getRawParameterValue (info.id)->load());
        std::printf ("\n");

        if (command == "is-default")
        {
            // The default sound is whatever a new processor of this build starts with, not a
            // stored copy. The values are already printed by now, even if this check fails.
            TarnovelleAudioProcessor fresh;
            if (currentParameterValues (loaded) != currentParameterValues (fresh))
                return fail ("filterState is not the default sound");
        }
        return 0;
    }

    if (command == "write" && argc == 4)
    {
        const juce::String assignment (argv[3]);
        const auto id = assignment.upToFirstOccurrenceOf ("=", false, false);
        TarnovelleAudioProcessor processor;
        auto* parameter = processor.parameters.getParameter (id);
        if (parameter == nullptr)
            return fail ("unknown parameter " + id);
        // The value is given in the parameter's own units and converted to the 0 to 1 that the
        // call takes.
        parameter->setValueNotifyingHost (
            parameter->convertTo0to1 (assignment.fromFirstOccurrenceOf ("=", false, false).getFloatValue()));

        juce::MemoryBlock block;
        // The state comes from a new processor, so all the other parameters are at their defaults,
        // whatever the file held before.
        processor.getStateInformation (block);
        juce::PropertiesFile settings (file, settingsOptions());
        // The file's other settings were loaded with it and are kept; just this key is replaced.
        settings.setValue ("filterState", block.toBase64Encoding());
        return settings.saveIfNeeded() ? 0 : fail ("cannot write " + file.getFullPathName());
    }

    if (command == "write-bytes" && argc == 4)
    {
        // The bytes do not pass through isValidBlock, so a block that "check" refuses can be
        // stored.
        juce::MemoryBlock block;
        if (! juce::File::getCurrentWorkingDirectory().getChildFile (argv[3]).loadFileAsData (block))
            return fail ("cannot read " + juce::String (argv[3]));
        juce::PropertiesFile settings (file, settingsOptions());
        settings.setValue ("filterState", block.toBase64Encoding());
        // Also succeeds without writing when the file already holds this very value.
        return settings.saveIfNeeded() ? 0 : fail ("cannot write " + file.getFullPathName());
    }

    // A write command with the wrong number of arguments ends here too.
    return fail ("unknown command " + command);
}
