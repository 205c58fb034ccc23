// The few JUCE sources the engine needs, compiled for WebAssembly from JUCE as installed:
// MIDI messages and buffers and the vector operations behind AudioBuffer. JUCE's module
// unity files pull in its threads and native layers, which have no WebAssembly side in
// this JUCE; the engine uses none of them.
#include <juce_audio_basics/juce_audio_basics.h>

#include <juce_audio_basics/buffers/juce_FloatVectorOperations.cpp>
#include <juce_audio_basics/midi/juce_MidiBuffer.cpp>
#include <juce_audio_basics/midi/juce_MidiMessage.cpp>

namespace juce
{
    // JUCE's guard against units built with different debug settings, which juce_core's
    // unity file otherwise defines: every unit here is built with the same flags.
    this_will_fail_to_link_if_some_of_your_compile_units_are_built_in_release_mode ::
        this_will_fail_to_link_if_some_of_your_compile_units_are_built_in_release_mode() noexcept
    {
    }
} // namespace juce
