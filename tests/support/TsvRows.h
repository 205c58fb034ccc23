// The rows of one of the reviewed tab-separated tables under tests/data: blank lines and
// lines starting with '#' are left out, and every other row must have the given number
// of columns.
#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport
{
    inline std::vector<std::vector<std::string>> readTsvRows (const std::string& path, size_t columns)
    {
        std::ifstream in (path);
        if (! in)
            throw std::runtime_error ("cannot read " + path);

        std::vector<std::vector<std::string>> rows;
        for (std::string line; std::getline (in, line);)
        {
            if (line.empty() || line[0] == '#')
                continue;
            std::vector<std::string> fields;
            std::istringstream cells (line);
            for (std::string cell; std::getline (cells, cell, '\t');)
                fields.push_back (cell);
            if (line.back() == '\t') // an empty last column
                fields.emplace_back();
            if (fields.size() != columns)
                throw std::runtime_error (path + ": a row without " + std::to_string (columns) + " columns: " + line);
            rows.push_back (std::move (fields));
        }
        return rows;
    }
} // namespace testsupport
