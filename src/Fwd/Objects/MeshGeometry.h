#pragma once

#include <cstdint>
#include <vector>

namespace Halvenmark::Fwd {

// Stand-in of the object-resource family's mesh geometry: the element count
// of each subdivision level, level 0 being the base mesh. The family's own
// geometry replaces it.
class MeshGeometry
{
public:
    // The element count of the level; a level outside the list is reported
    // as "Invalid subdivision level" and answers the base count (0 when the
    // geometry has no level at all).
    uint32_t GetElementCount(int32_t level) const;

    std::vector<uint32_t> m_levelElementCounts;
};

} // namespace Halvenmark::Fwd
