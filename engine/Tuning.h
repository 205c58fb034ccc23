// A tuning: each MIDI key's frequency, or none for a key the tuning leaves unmapped (it plays
// no note). The default is the design's equal temperament (A4 = 440 Hz), for which the voices
// work out their pitch as they always have; a Scala scale and keyboard mapping
// (processor/ScalaFiles) fill the table instead.
#pragma once

#include <array>

namespace tarnovelle
{

    struct Tuning
    {
        bool equalTemperament = true;         // the design's: the table below is unused
        std::array<double, 128> frequency {}; // Hz, for each key
        std::array<bool, 128> mapped {};      // false: the key plays nothing

        bool operator== (const Tuning& o) const noexcept
        {
            return equalTemperament == o.equalTemperament
                   && (equalTemperament || (frequency == o.frequency && mapped == o.mapped));
        }
        bool operator!= (const Tuning& o) const noexcept { return ! (*this == o); }
    };

} // namespace tarnovelle
