#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Core/Math/Vector.h"

namespace Halvenmark::HalvenmarkResource {

// One morph target of a layer: an offset for every source point of the
// layer. The render side uploads the offsets in CreateGPUResources.
class BaseMorph
{
public:
    BaseMorph() = default;
    virtual ~BaseMorph();
    BaseMorph(const BaseMorph&) = delete;
    BaseMorph& operator=(const BaseMorph&) = delete;

    virtual void CreateGPUResources() = 0;

    int32_t GetDeltaCount() const { return m_deltaCount; }

    std::string m_name;
    // One per source point; w is 1 unless the source format stores it.
    std::vector<Core::Vector4> m_deltas;
    int32_t m_deltaCount = 0;
};

} // namespace Halvenmark::HalvenmarkResource
