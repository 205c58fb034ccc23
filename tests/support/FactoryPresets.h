// The four factory sounds as version 1.0.0's preset buttons leave them, read from the
// reviewed table in tests/data/factory-presets-1.0.0.tsv, which the web panel's test
// reads too.
#pragma once

#include "TsvRows.h"

namespace testsupport
{
    struct FactoryPreset
    {
        std::string button;
        std::vector<float> values; // in host order, wave1 .. master
    };

    // A header row of parameter IDs, then one row per preset: its button text and 24 values.
    inline std::vector<FactoryPreset> readFactoryPresets (const std::string& path)
    {
        auto rows = readTsvRows (path, 25);
        if (rows.size() != 5)
            throw std::runtime_error (path + ": expected a header and 4 presets, found " + std::to_string (rows.size())
                                      + " rows");
        std::vector<FactoryPreset> presets;
        for (size_t r = 1; r < rows.size(); ++r)
        {
            FactoryPreset preset { rows[r][0], {} };
            for (size_t i = 1; i < rows[r].size(); ++i)
                preset.values.push_back (std::stof (rows[r][i]));
            presets.push_back (preset);
        }
        return presets;
    }
} // namespace testsupport
