// The state cases of tests/data/state-cases.tsv: what loading each input does, the same
// for every reader of saved states. Each row: a name, the input, and the expected result
// ("refused", "unchanged", or the values that differ from the known state).
#pragma once

#include "TsvRows.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport
{
    struct StateCase
    {
        std::string name;
        std::string bytes;                   // the input, byte for byte
        bool refused = false;                // not a state of this synth: nothing changes
        std::map<std::string, float> values; // loaded: the values that differ from the known state
    };

    // "\xNN", "\t", "\n" and "\\" in a cell stand for the bytes they name.
    inline std::string unescapeCell (const std::string& text)
    {
        std::string bytes;
        for (size_t i = 0; i < text.size(); ++i)
        {
            if (text[i] != '\\' || i + 1 >= text.size())
            {
                bytes += text[i];
                continue;
            }
            const char next = text[++i];
            if (next == 'x' && i + 2 < text.size())
            {
                bytes += (char) std::stoi (text.substr (i + 1, 2), nullptr, 16);
                i += 2;
            }
            else if (next == 't')
                bytes += '\t';
            else if (next == 'n')
                bytes += '\n';
            else if (next == '\\')
                bytes += '\\';
            else
                throw std::runtime_error ("unknown escape \\" + std::string (1, next) + " in " + text);
        }
        return bytes;
    }

    // A saved state block around a text: "VC2!", the text's length, the text, a zero byte.
    inline std::string stateBlockAround (const std::string& text)
    {
        std::string block = "VC2!";
        const auto length = (std::uint32_t) text.size();
        for (int shift = 0; shift < 32; shift += 8)
            block += (char) ((length >> shift) & 0xff);
        return block + text + '\0';
    }

    inline std::string inputBytes (const std::string& cell, const std::string& seedFolder)
    {
        const auto colon = cell.find (':');
        const auto kind = cell.substr (0, colon), rest = colon == std::string::npos ? "" : cell.substr (colon + 1);
        if (kind == "xml")
            return stateBlockAround (unescapeCell (rest));
        if (kind == "raw")
            return unescapeCell (rest);
        if (kind == "seed")
        {
            std::ifstream in (seedFolder + "/" + rest, std::ios::binary);
            if (! in)
                throw std::runtime_error ("no seed " + rest + " in " + seedFolder);
            return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
        }
        throw std::runtime_error ("input must start with xml:, raw: or seed:, not " + cell);
    }

    // The cases in their order; the first is the known state, loaded over a new processor.
    inline std::vector<StateCase> readStateCases (const std::string& path, const std::string& seedFolder)
    {
        std::vector<StateCase> cases;
        for (const auto& row : readTsvRows (path, 3))
        {
            StateCase c;
            c.name = row[0];
            c.bytes = inputBytes (row[1], seedFolder);
            if (row[2] == "refused")
                c.refused = true;
            else if (row[2] != "unchanged")
            {
                std::istringstream pairs (row[2]);
                for (std::string pair; pairs >> pair;)
                {
                    const auto equals = pair.find ('=');
                    if (equals == std::string::npos)
                        throw std::runtime_error (path + ": not ID=VALUE: " + pair);
                    c.values[pair.substr (0, equals)] = std::stof (pair.substr (equals + 1));
                }
            }
            cases.push_back (std::move (c));
        }
        if (cases.empty())
            throw std::runtime_error (path + ": no cases");
        return cases;
    }
} // namespace testsupport
