#pragma once

// The check both grids' GPU tests make of a built grid: level 0 of the
// count and offset pyramids and the packed lists against a CPU
// triangle-box test of the triangles in grid space, with the offsets an
// exclusive prefix sum in the pyramid's child order (x, then y, then z
// within each parent, level by level: a cell's interleaved bits).

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "Fwd/GlobalIllumination/TriangleOctreeTestSupport.h"

namespace Halvenmark::Fwd::RaytracerTesting {

inline uint32_t PyramidRank(uint32_t x, uint32_t y, uint32_t z, uint32_t n)
{
    uint32_t rank = 0;
    for (uint32_t b = 0; (1u << b) < n; ++b)
        rank |= (((x >> b) & 1u) << (3 * b)) | (((y >> b) & 1u) << (3 * b + 1)) | (((z >> b) & 1u) << (3 * b + 2));
    return rank;
}

struct GridReadBack
{
    uint32_t n = 0;
    std::vector<uint32_t> counts;  // level 0, x fastest
    std::vector<uint32_t> offsets; // level 0
    std::vector<uint32_t> occupied;
    std::vector<uint32_t> entries;
};

// Answers the entries the triangles should list, so that callers can check
// the room they were given.
inline uint32_t ExpectListsMatch(const GridReadBack& r, const std::vector<Fwd::Test::Triangle>& gridTriangles)
{
    const uint32_t n = r.n, cells = n * n * n;
    auto index = [n](uint32_t x, uint32_t y, uint32_t z) { return x + n * (y + n * z); };
    std::vector<uint32_t> counts(cells, 0);
    std::map<uint32_t, std::multiset<uint32_t>> expectedLists;
    for (uint32_t t = 0; t < gridTriangles.size(); ++t)
        for (const Fwd::Test::Cell& c : Fwd::Test::OverlappedCells(gridTriangles[t], n))
        {
            ++counts[index(c.x, c.y, c.z)];
            expectedLists[index(c.x, c.y, c.z)].insert(t);
        }
    std::vector<uint32_t> byRank(cells);
    for (uint32_t z = 0; z < n; ++z)
        for (uint32_t y = 0; y < n; ++y)
            for (uint32_t x = 0; x < n; ++x)
                byRank[PyramidRank(x, y, z, n)] = index(x, y, z);
    std::vector<uint32_t> offsets(cells, 0);
    uint32_t running = 0;
    for (uint32_t cell : byRank)
    {
        offsets[cell] = running;
        running += counts[cell];
    }
    EXPECT_EQ(r.counts, counts);
    EXPECT_EQ(r.offsets, offsets);
    EXPECT_EQ(r.occupied, counts);
    if (r.entries.size() < running || r.counts != counts || r.offsets != offsets)
        return running;
    for (uint32_t cell = 0; cell < cells; ++cell)
    {
        const std::multiset<uint32_t> listed(r.entries.begin() + offsets[cell],
                                             r.entries.begin() + offsets[cell] + counts[cell]);
        const auto found = expectedLists.find(cell);
        EXPECT_EQ(listed, found == expectedLists.end() ? std::multiset<uint32_t>() : found->second) << cell;
    }
    return running;
}

} // namespace Halvenmark::Fwd::RaytracerTesting
