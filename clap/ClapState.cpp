// The state extension: the very state block every other format saves and loads, so that a
// session moves between the VST3, the LV2 and the CLAP unchanged. A stream that fails, ends
// early or does not hold a state of this synth changes nothing.
#include "clap/ClapInstance.h"

namespace tarnovelle::clap
{
    namespace
    {
        // Larger than any state the synth writes by far (a few kilobytes with a tuning's
        // files), small enough that a stream that never ends is cut off.
        constexpr std::int64_t largestState = 16 << 20;

        bool save (const clap_plugin_t* plugin, const clap_ostream_t* stream)
        {
            if (stream == nullptr || stream->write == nullptr)
                return false;
            juce::MemoryBlock block;
            instanceOf (plugin).processor->getStateInformation (block);
            const auto* bytes = static_cast<const char*> (block.getData());
            std::uint64_t written = 0;
            while (written < block.getSize())
            {
                const auto n = stream->write (stream, bytes + written, block.getSize() - written);
                if (n <= 0)
                    return false;
                written += (std::uint64_t) n;
            }
            return true;
        }

        bool load (const clap_plugin_t* plugin, const clap_istream_t* stream)
        {
            if (stream == nullptr || stream->read == nullptr)
                return false;
            juce::MemoryOutputStream bytes;
            char chunk[4096];
            for (;;)
            {
                const auto n = stream->read (stream, chunk, sizeof chunk);
                if (n < 0 || (std::int64_t) bytes.getDataSize() + n > largestState)
                    return false;
                if (n == 0)
                    break;
                bytes.write (chunk, (size_t) n);
            }
            auto& instance = instanceOf (plugin);
            if (! TarnovelleAudioProcessor::readStateBlock (bytes.getData(), (int) bytes.getDataSize()).isValid())
                return false;
            instance.processor->setStateInformation (bytes.getData(), (int) bytes.getDataSize());
            if (instance.hostParams != nullptr && instance.hostParams->rescan != nullptr)
                instance.hostParams->rescan (instance.host, CLAP_PARAM_RESCAN_VALUES);
            return true;
        }
    } // namespace

    const clap_plugin_state_t stateExtension { save, load };
} // namespace tarnovelle::clap
