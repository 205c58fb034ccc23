// The saved state block, the one reader and writer of it that the plug-ins, the renderer,
// the Python module and the web page all call: "VC2!", the text's length (32-bit little
// endian), the parameter tree as one line of XML, a zero byte. A block comes from outside
// (a host, a file, a page), so reading it refuses whatever is not such a block of this
// synth, and whatever the framework's XML reader cannot be trusted with. Plain juce_core.
#pragma once

#include "engine/Parameters.h"
#include "engine/PlayingSettings.h"

#include <juce_core/juce_core.h>

#include <array>
#include <memory>

namespace tarnovelle::stateblock
{
    // The 24 values in their own units, in host order.
    using Values = std::array<float, numParameters>;

    // The type of the parameter tree and the root tag of its XML.
    inline constexpr const char* treeType = "PARAMETERS";

    // The tree a block holds, as loading takes it: of each child, an attribute written twice
    // kept once (the first), a value whose exponent is past every float bounded, and a value
    // that is not a number removed (the parameter's default). Null when the bytes are not a
    // saved state of this synth.
    std::unique_ptr<juce::XmlElement> read (const void* data, int sizeInBytes);

    // The values the parameters hold after loading such a tree over `current`: each child
    // that names a parameter sets it, in the order of the text, onto the parameter's grid
    // (a child without a value sets the default); a value a parameter already holds changes
    // nothing, and a parameter no child names keeps its value.
    Values valuesAfterLoading (const juce::XmlElement& tree, const Values& current);

    // The block of a tree, as a host keeps it.
    juce::MemoryBlock write (const juce::XmlElement& tree);

    // The tree a new processor holds once its parameters are set to these values (each put
    // on its grid): its children in the ascending byte order of the IDs, id before value.
    std::unique_ptr<juce::XmlElement> treeOf (const Values& values);

    // The parameters' IDs in the order the parameter tree lists them: ascending bytes.
    const std::array<const char*, numParameters>& idsInByteOrder();

    // The 24 defaults as the parameters hold them.
    Values heldDefaults();

    // The playing settings ride in the tree as one child element, PLAYING, written only when
    // a setting differs from its default and naming only those: a state of the synth as
    // designed has none, and older versions keep it untouched as any other child.
    inline constexpr const char* playingTag = "PLAYING";

    // The settings after loading a tree over `current`: each setting its PLAYING child
    // names, read alone; one that is out of range, not a number, not a known word or not a
    // setting at all keeps its current value, and its name goes into `refused` (when given).
    PlayingSettings playingAfterLoading (const juce::XmlElement& tree, const PlayingSettings& current,
                                         juce::StringArray* refused = nullptr);

    // One setting by its attribute's name, from its text as a state writes it; false (and
    // the setting as it was) for an unknown name or a value it cannot take. The renderer's
    // and the Python module's options are read the same way.
    bool readPlayingSetting (PlayingSettings&, const juce::String& name, const juce::String& text);

    // One setting's text as a state writes it ("0.2", "on", "legato"); empty for an unknown name.
    juce::String playingSettingText (const PlayingSettings&, const juce::String& name);

    // The settings' names and what each takes, for a usage text.
    juce::String playingSettingsHelp();

    // A Scala tuning's files, kept in the state as their texts so that a session sounds the
    // same on another machine; both empty for the design's equal temperament.
    struct TuningTexts
    {
        juce::String scale, mapping;
        bool operator== (const TuningTexts& o) const { return scale == o.scale && mapping == o.mapping; }
    };

    // The tuning's texts a tree's PLAYING child holds (its "scale" and "mapping"), or
    // `current` when it names none.
    TuningTexts tuningAfterLoading (const juce::XmlElement& tree, const TuningTexts& current);

    // Makes the tree's PLAYING child say `settings` and the tuning's texts: none when every
    // setting is its default and the tuning the design's.
    void writePlaying (juce::XmlElement& tree, const PlayingSettings& settings, const TuningTexts& tuning = {});
} // namespace tarnovelle::stateblock
