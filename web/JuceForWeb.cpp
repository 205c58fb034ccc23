// The few JUCE sources the engine and the state reader need, compiled for WebAssembly from
// JUCE as installed: MIDI messages and buffers and the vector operations behind
// AudioBuffer; strings, memory streams and the XML reader and writer. juce_core's unity file
// does not build here: Debian's JUCE leaves out its bundled zlib, which the unity file's
// GZIP streams include, and no zlib for WebAssembly comes with Debian's Emscripten. Nor do
// the engine and the reader need its files, threads or network.
#include <juce_audio_basics/juce_audio_basics.h>

#include <juce_core/memory/juce_MemoryBlock.cpp>
#include <juce_core/streams/juce_InputStream.cpp>
#include <juce_core/streams/juce_MemoryInputStream.cpp>
#include <juce_core/streams/juce_MemoryOutputStream.cpp>
#include <juce_core/text/juce_CharacterFunctions.cpp>
#include <juce_core/text/juce_Identifier.cpp>
#include <juce_core/text/juce_String.cpp>
#include <juce_core/streams/juce_OutputStream.cpp>
#include <juce_core/text/juce_StringArray.cpp>
#include <juce_core/text/juce_StringPool.cpp>
#include <juce_core/xml/juce_XmlDocument.cpp>
#include <juce_core/xml/juce_XmlElement.cpp>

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

    // The module runs on one thread (the page's, or its audio worklet's, each with an
    // instance of its own): the string pool's lock has nothing to guard, and its clock only
    // paces the clean-up of unused strings.
    CriticalSection::CriticalSection() noexcept {}
    CriticalSection::~CriticalSection() noexcept {}
    void CriticalSection::enter() const noexcept {}
    bool CriticalSection::tryEnter() const noexcept { return true; }
    void CriticalSection::exit() const noexcept {}
    uint32 Time::getApproximateMillisecondCounter() noexcept { return 0; }
} // namespace juce
