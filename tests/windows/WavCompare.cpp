// wav_compare: compares two 32-bit float WAV renders of the same phrase, such as the
// Linux and the Windows renderer's: same layout and length, same note onsets, and how
// far the samples differ (largest difference, correlation).
//   wav_compare A.wav B.wav MAX_DIFFERENCE
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{
    // ok stays false until the file has proved to be 32-bit float with samples; the other fields
    // are not to be relied on before that.
    struct Wav
    {
        int channels = 0;
        int rate = 0;
        std::vector<float> samples; // interleaved
        bool ok = false;
    };

    // Walks the RIFF chunks in file order, keeps what the fmt and data chunks hold, passes over
    // others, and judges the format at the end, so the order of those two does not matter.
    Wav readFloatWav (const char* path)
    {
        Wav wav;
        std::ifstream in (path, std::ios::binary);
        char riff[12];
        if (! in.read (riff, 12) || std::memcmp (riff, "RIFF", 4) != 0 || std::memcmp (riff + 8, "WAVE", 4) != 0)
            return wav;
        char id[4];
        std::uint32_t size = 0;
        int format = 0, bits = 0;
        while (in.read (id, 4) && in.read (reinterpret_cast<char*> (&size), 4))
        {
            // RIFF pads a chunk to an even length without counting the pad byte: a size of 5 takes
            // 6 bytes.
            std::vector<char> body (size + (size & 1));
            // A short read ends the walk, except in a data chunk, which may come last and lack its
            // pad byte; bytes not read stay zero.
            if (! in.read (body.data(), (std::streamsize) body.size()) && std::memcmp (id, "data", 4) != 0)
                break;
            if (std::memcmp (id, "fmt ", 4) == 0 && size >= 16)
            {
                // The fields are little-endian: format at byte 0, channels at 2, rate at 4, bits
                // per sample at 14.
                format = (unsigned char) body[0] | ((unsigned char) body[1] << 8);
                wav.channels = (unsigned char) body[2] | ((unsigned char) body[3] << 8);
                std::memcpy (&wav.rate, body.data() + 4, 4);
                bits = (unsigned char) body[14] | ((unsigned char) body[15] << 8);
            }
            else if (std::memcmp (id, "data", 4) == 0)
            {
                wav.samples.resize (size / 4);
                std::memcpy (wav.samples.data(), body.data(), wav.samples.size() * 4);
            }
        }
        // Format 3 is IEEE float, and 0xfffe marks the extensible header.
        wav.ok = (format == 3 || format == 0xfffe) && bits == 32 && wav.channels > 0 && ! wav.samples.empty();
        return wav;
    }

    // Where the left channel's mean level rises by half or more from one 10 ms window to
    // the next, above -60 dB: the note starts (and some echoes).
    std::vector<long> onsets (const Wav& w)
    {
        std::vector<long> found;
        const long frames = (long) w.samples.size() / w.channels;
        // 480 frames at 48 kHz; a shorter remainder at the end is left out.
        const long window = w.rate / 100;
        double previous = 0.0;
        for (long start = 0; start + window <= frames; start += window)
        {
            double sum = 0.0;
            for (long i = start; i < start + window; ++i)
                sum += std::abs (w.samples[(size_t) (i * w.channels)]);
            const double level = sum / (double) window;
            // After a level of 0.02 a window needs more than 0.03 to count. previous starts at 0,
            // so a first window above 0.001 counts.
            if (level > 1e-3 && level > previous * 1.5)
                found.push_back (start);
            previous = level;
        }
        return found;
    }
} // namespace

// Exits with 2 for a wrong argument count, 1 for an unusable file or a failed check, and 0 when
// the checks pass.
int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf (stderr, "usage: wav_compare A.wav B.wav MAX_DIFFERENCE\n");
        return 2;
    }
    const auto a = readFloatWav (argv[1]), b = readFloatWav (argv[2]);
    const double allowed = std::atof (argv[3]);
    if (! a.ok || ! b.ok)
    {
        std::fprintf (stderr, "wav_compare: both files must be 32-bit float WAV\n");
        return 1;
    }

    // Failed checks are counted rather than ending the program, so one run can report several
    // differences.
    int failures = 0;
    auto check = [&] (bool ok, const std::string& what)
    {
        if (! ok)
        {
            std::fprintf (stderr, "wav_compare: %s\n", what.c_str());
            ++failures;
        }
    };

    check (a.channels == b.channels && a.rate == b.rate, "channel count or rate differ");
    check (a.samples.size() == b.samples.size(), "lengths differ: " + std::to_string (a.samples.size()) + " and "
                                                     + std::to_string (b.samples.size()) + " samples");

    const auto onsetsA = onsets (a), onsetsB = onsets (b);
    // Two silent files have equal, empty onset lists and must not pass as a match.
    check (onsetsA == onsetsB && ! onsetsA.empty(), "note onsets differ");

    const size_t n = std::min (a.samples.size(), b.samples.size());
    double largest = 0.0, sab = 0.0, saa = 0.0, sbb = 0.0;
    // The value n stands for no sounding sample yet. Positions count interleaved samples, so
    // stereo frame 100 starts at 200.
    size_t firstA = n, firstB = n;
    for (size_t i = 0; i < n; ++i)
    {
        const double x = a.samples[i], y = b.samples[i];
        largest = std::max (largest, std::abs (x - y));
        sab += x * y;
        saa += x * x;
        sbb += y * y;
        if (firstA == n && x != 0.0)
            firstA = i;
        if (firstB == n && y != 0.0)
            firstB = i;
    }
    // Printed but not checked; 1 means the same shape, whatever the loudness.
    const double correlation = sab / std::sqrt (saa * sbb);
    check (firstA == firstB, "first sounding sample differs");
    check (largest <= allowed, "largest difference " + std::to_string (largest) + " above " + std::to_string (allowed));

    std::printf ("frames %zu, channels %d, %zu onsets (first sample %zu), largest difference %.3g, correlation %.12f\n",
                 n / (size_t) a.channels, a.channels, onsetsA.size(), firstA, largest, correlation);
    return failures == 0 ? 0 : 1;
}
