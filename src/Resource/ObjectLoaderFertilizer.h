#pragma once

#include <cstdint>

namespace Halvenmark::HalvenmarkResource {

struct ObjectLoadVertex;

// Gives every point its fertilizer value: the number of polygon edges to the
// nearest point outside the painted growth area (a seed value within 0.01 of
// 0; points without a seed count as 0), divided by the largest such number.
// Points no flood reaches take the value of the nearest reached point. When
// no point carries a seed, every value stays -1. maxDistance receives the
// largest edge count.
void BuildFertilizerValues(float& maxDistance, ObjectLoadVertex* points, uint32_t pointCount);
// Floods breadth first along the neighbour links from the start point,
// lowering each reached point's value to its edge count from the start;
// raises maxDistance to the largest value set.
void FloodFertilizer(float& maxDistance, ObjectLoadVertex* start);

} // namespace Halvenmark::HalvenmarkResource
