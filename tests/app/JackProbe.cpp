// jack_probe: the test's own JACK client. "record" captures two ports of another client
// into memory and writes them out when stopped; "analyse" checks a recorded key press.
//
//   jack_probe record OUT.raw STATUS_FILE SOURCE_PORT_L SOURCE_PORT_R
//       writes the number of frames captured so far to STATUS_FILE every 10 ms; on
//       SIGTERM or SIGINT writes the capture as interleaved 32-bit floats to OUT.raw
//   jack_probe analyse IN.raw RATE PRESS_FRAME RELEASE_FRAME EXPECTED_HZ
//       checks: silence in the second before the press, an onset after it, the pitch of the note, sound
//       up to the release, and silence within 8 s after it
//   jack_probe silent IN.raw FROM_FRAME
//       checks that nothing sounds from the frame on
#include "../support/Pitch.h"

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
    constexpr size_t maxFrames = 48000 * 180;

    std::vector<float> captured (maxFrames * 2);
    std::atomic<size_t> framesCaptured { 0 };
    std::atomic<bool> stopRequested { false };
    jack_port_t* inputs[2] {};

    int process (jack_nframes_t frames, void*)
    {
        const auto* left = static_cast<const float*> (jack_port_get_buffer (inputs[0], frames));
        const auto* right = static_cast<const float*> (jack_port_get_buffer (inputs[1], frames));
        size_t at = framesCaptured.load (std::memory_order_relaxed);
        for (jack_nframes_t i = 0; i < frames && at < maxFrames; ++i, ++at)
        {
            captured[2 * at] = left[i];
            captured[2 * at + 1] = right[i];
        }
        framesCaptured.store (at, std::memory_order_release);
        return 0;
    }

    void onSignal (int) { stopRequested = true; }

    int fail (const std::string& message)
    {
        std::fprintf (stderr, "jack_probe: %s\n", message.c_str());
        return 1;
    }

    int record (const char* outPath, const char* statusPath, const char* sourceLeft, const char* sourceRight)
    {
        jack_status_t status {};
        jack_client_t* client = jack_client_open ("probe", JackNoStartServer, &status);
        if (client == nullptr)
            return fail ("cannot connect to the JACK server");

        inputs[0] = jack_port_register (client, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        inputs[1] = jack_port_register (client, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback (client, process, nullptr);
        std::signal (SIGTERM, onSignal);
        std::signal (SIGINT, onSignal);

        // Wait for the source ports before starting, so that frame 0 is the first
        // frame heard from them.
        for (int tries = 0; tries < 300; ++tries)
        {
            if (jack_port_by_name (client, sourceLeft) != nullptr && jack_port_by_name (client, sourceRight) != nullptr)
                break;
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }
        if (jack_activate (client) != 0)
            return fail ("cannot activate");
        if (jack_connect (client, sourceLeft, jack_port_name (inputs[0])) != 0
            || jack_connect (client, sourceRight, jack_port_name (inputs[1])) != 0)
            return fail (std::string ("cannot connect to ") + sourceLeft + " and " + sourceRight);

        const std::string tempStatus = std::string (statusPath) + ".tmp";
        while (! stopRequested)
        {
            {
                std::ofstream out (tempStatus);
                out << framesCaptured.load (std::memory_order_acquire) << "\n";
            }
            std::rename (tempStatus.c_str(), statusPath);
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        jack_deactivate (client);
        jack_client_close (client);

        const size_t frames = framesCaptured.load();
        std::ofstream out (outPath, std::ios::binary);
        out.write (reinterpret_cast<const char*> (captured.data()), (std::streamsize) (frames * 2 * sizeof (float)));
        return out ? 0 : fail ("cannot write the capture");
    }

    std::vector<float> readLeft (const char* path)
    {
        std::ifstream in (path, std::ios::binary);
        std::vector<float> interleaved;
        float pair[2];
        while (in.read (reinterpret_cast<char*> (pair), sizeof pair))
            interleaved.push_back (pair[0]);
        return interleaved;
    }

    double rms (const std::vector<float>& x, size_t from, size_t count)
    {
        double sum = 0;
        size_t n = 0;
        for (size_t i = from; i < std::min (x.size(), from + count); ++i, ++n)
            sum += (double) x[i] * x[i];
        return n == 0 ? 0.0 : std::sqrt (sum / (double) n);
    }

    int analyse (const char* path, double rate, size_t press, size_t release, double expectedHz)
    {
        const auto x = readLeft (path);
        if (x.size() < release + (size_t) (8 * rate))
            return fail ("capture too short: " + std::to_string (x.size()) + " frames");

        // Quiet for the second before the press (echoes of an earlier note may linger far below).
        for (size_t i = press - std::min (press, (size_t) rate); i < press; ++i)
            if (std::abs (x[i]) > 1e-6f)
                return fail ("sound at frame " + std::to_string (i) + ", before the key press at "
                             + std::to_string (press));

        size_t onset = press;
        while (onset < x.size() && std::abs (x[onset]) <= 1e-6f)
            ++onset;
        if (onset > press + (size_t) (0.5 * rate))
            return fail (
                "no onset within 0.5 s of the key press at frame " + std::to_string (press)
                + (onset < x.size() ? ", the first sound at frame " + std::to_string (onset) : ", no sound after it"));

        const double hz =
            testsupport::autocorrelationPitch (x, onset + (size_t) (0.05 * rate), (size_t) (0.1 * rate), rate);
        const double held = rms (x, release - (size_t) (0.05 * rate), (size_t) (0.05 * rate));
        const double after = rms (x, release + (size_t) (8 * rate) - (size_t) (0.1 * rate), (size_t) (0.1 * rate));
        std::printf ("press %zu onset %zu (%.1f ms later) pitch %.2f Hz held rms %.4f release %zu rms 8 s later %.2e\n",
                     press, onset, 1000.0 * (double) (onset - press) / rate, hz, held, release, after);

        if (std::abs (hz - expectedHz) > expectedHz * 0.01)
            return fail ("pitch " + std::to_string (hz) + " Hz, expected " + std::to_string (expectedHz));
        if (held < 0.01)
            return fail ("no sound just before the key release");
        if (after > 1e-4)
            return fail ("still sounding 8 s after the release");
        return 0;
    }

    int silent (const char* path, size_t from)
    {
        const auto x = readLeft (path);
        if (x.size() <= from)
            return fail ("capture too short");
        for (size_t i = from; i < x.size(); ++i)
            if (std::abs (x[i]) > 1e-6f)
                return fail ("sound at frame " + std::to_string (i));
        std::printf ("silent from frame %zu to %zu\n", from, x.size());
        return 0;
    }
} // namespace

int main (int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "record" && argc == 6)
        return record (argv[2], argv[3], argv[4], argv[5]);
    if (command == "analyse" && argc == 7)
        return analyse (argv[2], std::atof (argv[3]), (size_t) std::atoll (argv[4]), (size_t) std::atoll (argv[5]),
                        std::atof (argv[6]));
    if (command == "silent" && argc == 4)
        return silent (argv[2], (size_t) std::atoll (argv[3]));
    std::fprintf (stderr, "usage: see the top of JackProbe.cpp\n");
    return 2;
}
