/*
 * Gives a vertex shared by triangles of different bake sets one copy per set, so that each copy
 * can carry its own lightmap coordinate. Split first walks the triangles to note which entries use
 * each vertex, then numbers the copies, then walks the triangles again to point their corners at
 * the matching copy.
 */
#include "Fwd/Gameplay/BakedVertexSplit.h"

#include <algorithm>

#include "Base/LogMessage.h"

namespace Halvenmark::Fwd {

namespace BakedVertexSplitDetail {

// The set every active triangle that no bake view claimed falls to.
constexpr uint32_t kLastChanceEntry = 95;

} // namespace BakedVertexSplitDetail

uint32_t BakedVertexSplit::TriangleEntry(uint32_t bakeSetValue, uint32_t active)
{
    if (bakeSetValue != 0)
    {
        if (active != 1)
            HM_REPORT(Core::Assert, "triActive == 1") << "GameplayLightingNode: a triangle with a bake set is inactive";
        return bakeSetValue;
    }
    return active != 0 ? BakedVertexSplitDetail::kLastChanceEntry : 0;
}

bool BakedVertexSplit::Split(const uint32_t* indices, uint32_t triangleCount, const uint32_t* entries,
                             uint32_t vertexCount)
{
    m_sourceVertex.clear();
    m_bakeSet.clear();
    m_indices.clear();
    // Each vertex's copies as the entries they were made for, newest first.
    std::vector<std::vector<uint32_t>> copies(vertexCount);
    for (uint32_t t = 0; t < triangleCount; ++t)
    {
        if (entries[t] == 0)
            continue;
        for (uint32_t k = 0; k < 3; ++k)
        {
            const uint32_t v = indices[3 * t + k];
            // Tested before any output is written, so a false return leaves all three arrays
            // empty.
            if (v >= vertexCount)
            {
                HM_REPORT(Core::Assert, "index < vertexCount") << "GameplayLightingNode: corner " << v
                                                               << " lies outside the " << vertexCount << " vertices";
                return false;
            }
            std::vector<uint32_t>& list = copies[v];
            if (std::find(list.begin(), list.end(), entries[t]) == list.end())
                list.insert(list.begin(), entries[t]);
        }
    }
    // Index of each vertex's first copy. If vertex 0 is met with entry 3 and then 5, its list is
    // {5, 3}: new vertex 0 has set 4, new vertex 1 has set 2, and vertex 1 starts at 2.
    std::vector<uint32_t> first(vertexCount, 0);
    for (uint32_t v = 0; v < vertexCount; ++v)
    {
        first[v] = uint32_t(m_sourceVertex.size());
        for (uint32_t entry : copies[v])
        {
            m_sourceVertex.push_back(v);
            m_bakeSet.push_back(int32_t(entry) - 1);
        }
    }
    for (uint32_t t = 0; t < triangleCount; ++t)
    {
        if (entries[t] == 0)
            continue;
        for (uint32_t k = 0; k < 3; ++k)
        {
            const uint32_t v = indices[3 * t + k];
            const std::vector<uint32_t>& list = copies[v];
            // The search cannot fail, because the first walk entered this triangle's entry for
            // each of its corners.
            const auto found = std::find(list.begin(), list.end(), entries[t]);
            m_indices.push_back(first[v] + uint32_t(found - list.begin()));
        }
    }
    return true;
}

} // namespace Halvenmark::Fwd
