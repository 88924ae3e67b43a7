#pragma once

#include <cstdint>
#include <vector>

namespace Halvenmark::Fwd {

// The vertex split of the rebuilt level: every triangle with a non-zero
// entry (bake set + 1) keeps its corners, each corner vertex gets one copy
// per entry among the triangles that use it, and triangles with entry 0 are
// dropped. The copies of vertex 0 come first, then those of vertex 1 and so
// on; within a vertex the copy made last comes first.
struct BakedVertexSplit
{
    // The bake-set entry of a triangle from its octree values: its set + 1
    // when it has one, else the last-chance set 95 when it is active, else
    // 0 (dropped).
    static uint32_t TriangleEntry(uint32_t bakeSetValue, uint32_t active);

    // Splits `triangleCount` triangles of `indices` (three a triangle, each
    // below `vertexCount`) by their entries. False, with nothing kept, when
    // an index is out of range.
    bool Split(const uint32_t* indices, uint32_t triangleCount, const uint32_t* entries, uint32_t vertexCount);

    // Per new vertex: the source vertex it copies and its bake set (entry - 1).
    std::vector<uint32_t> m_sourceVertex;
    std::vector<int32_t> m_bakeSet;
    // Three new indices per surviving triangle, in triangle order.
    std::vector<uint32_t> m_indices;
};

} // namespace Halvenmark::Fwd
