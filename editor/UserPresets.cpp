// The user's preset folder, safe file names, and reading and writing sound files.
#include "editor/UserPresets.h"

namespace tarnovelle::userpresets
{

    // Each platform picks its own base folder, and the same two subfolders are added to it.
    // Nothing is created here; save makes the folder when it first writes.
    juce::File folder()
    {
#if JUCE_LINUX || JUCE_BSD
        // An unset, empty or relative value falls back to ~/.local/share, since the XDG rules
        // accept only absolute paths.
        const auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
        const auto base =
            juce::File::isAbsolutePath (dataHome)
                ? juce::File (dataHome)
                : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");
#elif JUCE_WINDOWS
        const auto base = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
#else
        const auto base = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
#endif
        return base.getChildFile ("Tarnovelle").getChildFile ("Presets");
    }

    // Subfolders are not searched, and a folder that does not exist yet gives an empty list.
    juce::Array<juce::File> list (const juce::File& dir)
    {
        auto files = dir.findChildFiles (juce::File::findFiles, false, juce::String ("*") + extension);
        // Natural order compares runs of digits as numbers, so "Pad 2" comes before "Pad 10".
        std::sort (files.begin(), files.end(),
                   [] (const juce::File& a, const juce::File& b)
                   { return a.getFileName().compareNatural (b.getFileName()) < 0; });
        return files;
    }

    // Checks run in order and the first to fail sets why; on success why is left as it was.
    std::optional<juce::String> fileNameFor (const juce::String& rawName, juce::String& why)
    {
        const auto name = rawName.trim();
        if (name.isEmpty())
        {
            why = "A sound needs a name.";
            return std::nullopt;
        }
        for (auto c : name)
            if (c < 32 || c == 127 || juce::String ("/\\:*?\"<>|").containsChar (c))
            {
                why = "A sound's name cannot hold / \\ : * ? \" < > | or control characters.";
                return std::nullopt;
            }
        // Windows drops a trailing dot, so the file would end up under another name.
        if (name.endsWithChar ('.'))
        {
            why = "A sound's name cannot end in a dot.";
            return std::nullopt;
        }
        if (name.length() > 100)
        {
            why = "A sound's name can be at most 100 characters long.";
            return std::nullopt;
        }
        // Windows keeps these names for devices, with any extension.
        const auto stem = name.upToFirstOccurrenceOf (".", false, false).trim().toUpperCase();
        static const juce::StringArray reserved { "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4",
                                                  "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3",
                                                  "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9" };
        // Only the part before the first dot counts, in any case: "con.warm" gives the stem "CON"
        // and is refused, while "Console" passes.
        if (reserved.contains (stem))
        {
            why = "\"" + name + "\" is a name Windows keeps for a device.";
            return std::nullopt;
        }
        return name + extension;
    }

    // With replace false, an existing file gives SaveResult::exists and stays untouched, so the
    // caller can ask and call again with replace true.
    SaveResult save (TarnovelleAudioProcessor& processor, const juce::File& dir, const juce::String& name, bool replace,
                     juce::String& message)
    {
        const auto fileName = fileNameFor (name, message);
        if (! fileName)
            return SaveResult::refusedName;

        const auto file = dir.getChildFile (*fileName);
        if (file.exists() && ! replace)
        {
            message = "A sound named \"" + name.trim() + "\" exists already.";
            return SaveResult::exists;
        }

        juce::MemoryBlock state;
        processor.getStateInformation (state);
        // The temporary file sits beside the target, so a write that fails midway leaves the old
        // sound whole.
        juce::TemporaryFile temporary (file);
        // The folder has to come first because the temporary file is written inside it; any failed
        // step skips those after it.
        if (! dir.createDirectory() || ! temporary.getFile().replaceWithData (state.getData(), state.getSize())
            || ! temporary.overwriteTargetFileWithTemporary())
        {
            message = "The sound could not be written to " + file.getFullPathName() + ".";
            return SaveResult::failed;
        }
        message = "Saved \"" + name.trim() + "\".";
        return SaveResult::saved;
    }

    bool load (TarnovelleAudioProcessor& processor, const juce::File& file, juce::String& message)
    {
        constexpr juce::int64 largestState = 1 << 20; // a state is a few kilobytes
        juce::MemoryBlock bytes;
        // The size is tested before reading, so an oversized file never reaches memory, and the
        // limit of 1,048,576 bytes fits the int cast below.
        if (! file.existsAsFile() || file.getSize() > largestState || ! file.loadFileAsData (bytes))
        {
            message = "\"" + file.getFileName() + "\" could not be read; nothing was changed.";
            return false;
        }
        // The bytes are parsed before the processor is touched, so a bad file leaves the current
        // sound playing.
        auto tree = TarnovelleAudioProcessor::readStateBlock (bytes.getData(), (int) bytes.getSize());
        if (! tree.isValid())
        {
            message = "\"" + file.getFileName() + "\" is not a Tarnovelle sound; nothing was changed.";
            return false;
        }
        processor.applyState (tree);
        // Clears any text left from an earlier failure.
        message = {};
        return true;
    }

} // namespace tarnovelle::userpresets
