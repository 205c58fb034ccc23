// The process's resident memory, for tests and runs that watch for growth (Linux).
#pragma once

#include <fstream>
#include <string>

inline long residentKiB()
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::stol (line.substr (6));
    return 0;
}
