// Looking parameters up in the parameter table by ID.
#include "engine/Parameters.h"

#include <cstring>

namespace tarnovelle
{

    const ParameterInfo* findParameterInfo (const char* id) noexcept
    {
        for (const auto& info : parameterTable)
            if (std::strcmp (info.id, id) == 0)
                return &info;

        return nullptr;
    }

} // namespace tarnovelle
