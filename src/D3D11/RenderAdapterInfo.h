#pragma once

#include <cstdint>
#include <string>

#include "Core/System/Array.h"

namespace Halvenmark::Core {

// One display output of an adapter, as the setup dialog lists it.
struct RenderOutputInfo
{
    std::string deviceName;
    uint32_t index = 0;
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// One usable adapter with its outputs.
struct RenderAdapterInfo
{
    std::string name;
    std::string description;
    uint32_t index = 0;
    Array<RenderOutputInfo> outputs;
};

} // namespace Halvenmark::Core
