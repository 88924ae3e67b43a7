#pragma once

#include <cstdint>

namespace Halvenmark::Fwd::Primitive3DDispatch {

// Threads of one group of the shape's compute passes.
constexpr uint32_t kGroupSize = 64;
// Groups one dispatch axis allows.
constexpr uint32_t kMaxGroupsPerAxis = 65535;
// The row length of a folded dispatch: a power of two below the axis limit.
constexpr uint32_t kFoldedRowGroups = 32768;

struct Groups
{
    uint32_t m_x = 0;
    uint32_t m_y = 0;
};

// The groups for `count` threads of kGroupSize: one row while it fits an
// axis, else rows of kFoldedRowGroups; the threads past `count` idle.
constexpr Groups FoldGroups(uint32_t count)
{
    const uint32_t groups = static_cast<uint32_t>((uint64_t(count) + kGroupSize - 1) / kGroupSize);
    if (groups <= kMaxGroupsPerAxis)
        return Groups{groups, groups > 0 ? 1u : 0u};
    return Groups{kFoldedRowGroups, (groups + kFoldedRowGroups - 1) / kFoldedRowGroups};
}

} // namespace Halvenmark::Fwd::Primitive3DDispatch
