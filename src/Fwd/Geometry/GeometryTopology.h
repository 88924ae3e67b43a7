#pragma once

#include <cstdint>

#include "Platform/Gpu/GpuTypes.h"

// The primitive topologies as the numbers a geometry's m_topology holds, for
// the geometry the nodes make themselves.
namespace Halvenmark::Fwd::GeometryTopology {

constexpr uint32_t kPointList = static_cast<uint32_t>(Platform::Gpu::PrimitiveTopology::PointList);
constexpr uint32_t kLineList = static_cast<uint32_t>(Platform::Gpu::PrimitiveTopology::LineList);
constexpr uint32_t kTriangleList = static_cast<uint32_t>(Platform::Gpu::PrimitiveTopology::TriangleList);

} // namespace Halvenmark::Fwd::GeometryTopology
