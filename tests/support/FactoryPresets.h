// The four factory sounds as version 1.0.0's preset buttons leave them, read from the
// reviewed table in tests/data/factory-presets-1.0.0.tsv, which the web panel's test
// reads too.
#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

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
        std::ifstream in (path);
        if (! in)
            throw std::runtime_error ("cannot read " + path);

        std::vector<FactoryPreset> presets;
        bool header = true;
        for (std::string line; std::getline (in, line);)
        {
            if (line.empty() || line[0] == '#')
                continue;
            std::vector<std::string> fields;
            std::istringstream cells (line);
            for (std::string cell; std::getline (cells, cell, '\t');)
                fields.push_back (cell);
            if (fields.size() != 25)
                throw std::runtime_error (path + ": a row without 25 columns: " + line);
            if (header)
            {
                header = false;
                continue;
            }
            FactoryPreset preset { fields[0], {} };
            for (size_t i = 1; i < fields.size(); ++i)
                preset.values.push_back (std::stof (fields[i]));
            presets.push_back (preset);
        }
        if (presets.size() != 4)
            throw std::runtime_error (path + ": expected 4 presets, found " + std::to_string (presets.size()));
        return presets;
    }
} // namespace testsupport
