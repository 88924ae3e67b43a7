#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace Halvenmark::Fwd::MarchingCubesTables {

// Cube corners: 0 (0,0,0), 1 (1,0,0), 2 (1,1,0), 3 (0,1,0), 4 (0,0,1),
// 5 (1,0,1), 6 (1,1,1), 7 (0,1,1). A cell's case has bit c set for each
// inside corner c.
constexpr int32_t kCornerCount = 8;
constexpr int32_t kEdgeCount = 12;
constexpr int32_t kCaseCount = 256;
constexpr int32_t kMaxTrianglesPerCase = 5;

extern const int32_t kCornerOffsets[kCornerCount][3];
// Each edge as the two corners it joins.
extern const int32_t kEdgeCorners[kEdgeCount][2];

// The triangles of a case, three edges each, in the table's order.
struct CaseTriangles
{
    int32_t count = 0;
    uint8_t edges[kMaxTrianglesPerCase][3] = {};
};
const CaseTriangles& TrianglesOfCase(uint32_t caseIndex);

// Where an edge lies in its cell: the lower corner's offset and the axis it
// runs along (0 x, 1 y, 2 z). False for an edge whose corners differ in
// more or fewer than one axis (reported).
bool EdgeOrigin(int32_t edge, uint8_t origin[4]);

// The texel contents of the five lookup textures.
// 8 x 256 RGBA8: texel t < 5 of row `case` = triangle t's edges in R, G, B.
std::vector<uint8_t> BuildTriangleEdgeTexels();
// 256 x 1 R8: the triangle count of each case.
std::vector<uint8_t> BuildTriangleCountTexels();
// 16 x 256 RGBA8: texel 3t + k = lower corner of edge k of triangle t in
// R, G, B and the edge's axis in A.
std::vector<uint8_t> BuildEdgeOriginTexels();
// 24 x 1 R32: the 12 cube edges of the surface nets as corner pairs
// (j, j xor a) for j = 0..7 and a = 1, 2, 4, with (j xor a) > j.
std::vector<uint32_t> BuildSurfaceNetCubeTable();
// 256 x 1 R32: for each corner mask, bit e set when the corners of edge e
// of the cube table differ.
std::vector<uint32_t> BuildSurfaceNetEdgeTable();

} // namespace Halvenmark::Fwd::MarchingCubesTables
