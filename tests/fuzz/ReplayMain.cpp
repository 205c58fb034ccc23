// Runs a fuzz target over files and folders of inputs, once each: how the seed corpora
// are checked in every build, without libFuzzer.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// Collects the paths given as arguments, plus the regular files directly inside any folder among
// them, and passes the bytes of each to the linked fuzz target. A failed FUZZ_CHECK aborts the
// process, so the closing count appears only after the whole list has run.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size);

int main (int argc, char** argv)
{
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i)
    {
        const std::filesystem::path path (argv[i]);
        if (std::filesystem::is_directory (path))
        {
            for (const auto& entry : std::filesystem::directory_iterator (path))
                if (entry.is_regular_file())
                    inputs.push_back (entry.path());
        }
        else
        {
            inputs.push_back (path);
        }
    }
    // Folder iteration has no defined order; sorting makes every run replay the inputs in the same
    // sequence.
    std::sort (inputs.begin(), inputs.end());

    // An empty folder counts as an error, so a misplaced corpus cannot pass unnoticed.
    if (inputs.empty())
    {
        std::fprintf (stderr, "no inputs\n");
        return 2;
    }

    for (const auto& path : inputs)
    {
        std::ifstream file (path, std::ios::binary);
        const std::vector<char> bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput (reinterpret_cast<const std::uint8_t*> (bytes.data()), bytes.size());
    }
    std::printf ("%zu inputs replayed\n", inputs.size());
    return 0;
}
