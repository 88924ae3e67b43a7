/*
 * Turns seeds on mesh points into distances from the zero-seed points, counted in edges. Starting
 * values are 0 or -1; a flood from each 0 spreads over the neighbour links, parts left at -1
 * continue from their nearest reached point, and a last pass divides by the largest value set. All
 * passes share m_fertilizerValue, where a negative number means not reached, so their order
 * matters.
 */
#include "Resource/ObjectLoaderFertilizer.h"

#include <cmath>

#include "Base/LogMessage.h"
#include "Resource/ObjectLoadHelpers.h"
#include "Core/System/Array.h"
#include "Resource/ObjectLoaderAllocator.h"
#include "Resource/ObjectLoaderElements.h"

namespace Halvenmark::HalvenmarkResource {

namespace {

constexpr float kSeedTolerance = 0.01f;
constexpr float kUnreached = -1.0f;
// Values below this have not been reached by any flood.
constexpr float kUnreachedBelow = -0.99f;
// A point counts as reached for the nearest-point search above this value.
constexpr float kReachedAbove = -0.1f;
constexpr float kMaxNearestDistanceSquared = 100000.0f;

// The queue is read by index and not emptied on the way, so points added during the loop are
// handled in the order they were reached. A point enters again only when its value drops, which
// ends the loop even on cyclic links.
void Flood(float& maxDistance, ObjectLoadVertex* start, Core::Array<ObjectLoadVertex*>& queue)
{
    queue.Clear();
    queue.Add(start);
    for (int32_t i = 0; i < queue.GetCount(); ++i)
    {
        ObjectLoadVertex* q = queue[i];
        for (VertexNeighbourLink* adj = q->m_neighbours; adj; adj = adj->m_next)
        {
            ObjectLoadVertex* neighbour = adj->m_pAdjacency;
            if (!neighbour)
            {
                HM_ASSERT(adj->m_pAdjacency) << "Invalid adjacency";
                continue;
            }
            const float d = q->m_fertilizerValue + 1.0f;
            // From a start at 0, a neighbour at -1 gets 1 through the second test, since 1 < -1
            // fails. One left at 5 by an earlier flood drops to 1 through the first test.
            if (d < neighbour->m_fertilizerValue || neighbour->m_fertilizerValue < 0.0f)
            {
                neighbour->m_fertilizerValue = d;
                neighbour->m_fertilizerSource = q;
                if (d > maxDistance)
                    maxDistance = d;
                queue.Add(neighbour);
            }
        }
    }
    queue.Clear();
}

// The reached point nearest to p within the distance limit, or null.
const ObjectLoadVertex* NearestReached(const ObjectLoadVertex& p, const ObjectLoadVertex* points, uint32_t pointCount)
{
    const ObjectLoadVertex* nearest = nullptr;
    // The comparison is strict: a point exactly at the limit, about 316 units away, is not taken,
    // and of equally near points the first wins.
    float nearestDistance = kMaxNearestDistanceSquared;
    for (uint32_t i = 0; i < pointCount; ++i)
    {
        if (points[i].m_fertilizerValue <= kReachedAbove)
            continue;
        const float d = (points[i].m_position - p.m_position).LengthSquared();
        if (d < nearestDistance)
        {
            nearestDistance = d;
            nearest = &points[i];
        }
    }
    return nearest;
}

} // namespace

void FloodFertilizer(float& maxDistance, ObjectLoadVertex* start)
{
    if (ObjectLoadTemporaryBuffers::m_instance)
    {
        Flood(maxDistance, start, ObjectLoadTemporaryBuffers::m_instance->m_floodQueue);
        return;
    }
    Core::Array<ObjectLoadVertex*> queue;
    Flood(maxDistance, start, queue);
}

void BuildFertilizerValues(float& maxDistance, ObjectLoadVertex* points, uint32_t pointCount)
{
    maxDistance = 0.0f;
    bool seeded = false;
    for (uint32_t i = 0; i < pointCount && !seeded; ++i)
        seeded = points[i].m_fertilizerSeed > -kSeedTolerance;
    if (!seeded)
        return;

    for (uint32_t i = 0; i < pointCount; ++i)
    {
        ObjectLoadVertex& p = points[i];
        if (p.m_fertilizerSeed < 0.0f)
            p.m_fertilizerSeed = 0.0f;
        p.m_fertilizerSource = nullptr;
        // A seed of 0.005 starts at 0, one of 0.5 at -1. Negative seeds were raised to 0 above, so
        // they become flood starts too.
        p.m_fertilizerValue = std::fabs(p.m_fertilizerSeed) <= kSeedTolerance ? 0.0f : kUnreached;
    }
    for (uint32_t i = 0; i < pointCount; ++i)
        if (points[i].m_fertilizerValue == 0.0f)
            FloodFertilizer(maxDistance, &points[i]);
    // No value above 0 was set, and the division below would be by zero.
    if (maxDistance <= 0.0f)
        return;

    // Parts that no flood reached continue from their nearest reached point.
    for (uint32_t i = 0; i < pointCount; ++i)
    {
        ObjectLoadVertex& p = points[i];
        if (p.m_fertilizerValue >= kUnreachedBelow)
            continue;
        // The point itself is still at -1, so it cannot be its own nearest. Its flood fills the
        // rest of its part, and later points there skip this search.
        if (const ObjectLoadVertex* nearest = NearestReached(p, points, pointCount))
        {
            p.m_fertilizerValue = nearest->m_fertilizerValue;
            FloodFertilizer(maxDistance, &p);
        }
    }
    for (uint32_t i = 0; i < pointCount; ++i)
    {
        // Points with nothing reached within the limit end at exactly 1.
        if (points[i].m_fertilizerValue < kUnreachedBelow)
            points[i].m_fertilizerValue = maxDistance;
        points[i].m_fertilizerValue /= maxDistance;
    }
}

} // namespace Halvenmark::HalvenmarkResource
