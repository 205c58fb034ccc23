// The 24 parameters as version 1.0.0 published them to hosts, read from the reviewed
// list in tests/data/published-parameters-1.0.0.tsv: every test of what hosts see reads
// that one list instead of typing it out again.
#pragma once

#include "TsvRows.h"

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
        std::vector<PublishedParameter> rows;
        for (const auto& fields : readTsvRows (path, 7))
            rows.push_back ({ fields[0], fields[1], std::stof (fields[2]), std::stof (fields[3]), std::stof (fields[4]),
                              std::stof (fields[5]), fields[6] });
        if (rows.size() != 24)
            throw std::runtime_error (path + ": expected 24 parameters, found " + std::to_string (rows.size()));
        return rows;
    }
} // namespace testsupport
