// The 24 parameters as version 1.0.0 published them to hosts, read from the reviewed
// list in tests/data/published-parameters-1.0.0.tsv: every test of what hosts see reads
// that one list instead of typing it out again.
#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport
{
    struct PublishedParameter
    {
        std::string id;
        std::string name;
        float minimum = 0, maximum = 0, step = 0, defaultValue = 0;
        std::string defaultText;

        // Where the default sits in the range, 0..1, as a VST3 host sees it.
        float defaultNormalised() const { return (defaultValue - minimum) / (maximum - minimum); }
    };

    // Rows in host order; tab-separated: id, name, minimum, maximum, step, default, default text.
    inline std::vector<PublishedParameter> readPublishedParameters (const std::string& path)
    {
        std::ifstream in (path);
        if (! in)
            throw std::runtime_error ("cannot read " + path);

        std::vector<PublishedParameter> rows;
        for (std::string line; std::getline (in, line);)
        {
            if (line.empty() || line[0] == '#')
                continue;
            std::vector<std::string> fields;
            std::istringstream cells (line);
            for (std::string cell; std::getline (cells, cell, '\t');)
                fields.push_back (cell);
            if (fields.size() != 7)
                throw std::runtime_error (path + ": a row without 7 columns: " + line);
            rows.push_back ({ fields[0], fields[1], std::stof (fields[2]), std::stof (fields[3]), std::stof (fields[4]),
                              std::stof (fields[5]), fields[6] });
        }
        if (rows.size() != 24)
            throw std::runtime_error (path + ": expected 24 parameters, found " + std::to_string (rows.size()));
        return rows;
    }
} // namespace testsupport
