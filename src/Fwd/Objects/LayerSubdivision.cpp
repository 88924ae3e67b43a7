// The CPU half of GPU subdivision: for each level, once per layer, the
// parents every new vertex averages, the new polygons' triangles with the
// parent corners their texture coordinates come from, and the adjacency the
// passes of that level read.

#include <algorithm>

#include "Base/LogMessage.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Objects/LayerTopology.h"
#include "Fwd/Objects/MeshGeometry.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Resource/EdgeTable.h"
#include "Resource/Mesh.h"
#include "Resource/ObjectLayer.h"
#include "Resource/SubdivisionLevel.h"

namespace Halvenmark::Fwd {

using HalvenmarkResource::EdgeTable;
using HalvenmarkResource::LayerBoneWeight;
using HalvenmarkResource::SubdivisionElement;
using HalvenmarkResource::SubdivisionTopology;

namespace {

// Fills the places of a vertex that has fewer than four polygons.
constexpr uint32_t kNoIndex = 0xFFFFFFFFu;

// Every new vertex takes the union of its parents' bone slots, in order of
// first appearance, each weighted by the mean over the parents that have it.
// Slots outside the bone table cannot be looked up by the skinning and are
// dropped with a report.
LevelBoneWeights AverageBoneWeights(const std::vector<SubdivisionElement>& elements, const LevelBoneWeights& parents,
                                    uint32_t parentCount)
{
    // Each vertex has a pair in the ranges, its weight count and then its first weight, the same
    // form the parents are read in, so the result can feed the next level.
    LevelBoneWeights out;
    out.m_ranges.reserve(elements.size() * 2);
    // Allocated once and cleared slot by slot after each vertex, so the work follows the slots
    // used and not the size of the table.
    std::vector<float> sums(LayerTopology::kMaxBoneSlots, 0.0f);
    std::vector<uint32_t> users(LayerTopology::kMaxBoneSlots, 0u);
    std::vector<uint32_t> order;
    uint32_t dropped = 0;
    for (const SubdivisionElement& element : elements)
    {
        order.clear();
        for (int32_t parent : element.vertices)
        {
            // Negative parents are unused places of an element and add nothing to the mean.
            if (parent < 0 || uint32_t(parent) >= parentCount || size_t(2 * parent + 1) >= parents.m_ranges.size())
                continue;
            const int32_t count = parents.m_ranges[2 * parent];
            const int32_t first = parents.m_ranges[2 * parent + 1];
            for (int32_t w = 0; w < count; ++w)
            {
                if (first < 0 || size_t(first + w) >= parents.m_weights.size())
                    break;
                const LayerBoneWeight& weight = parents.m_weights[first + w];
                if (weight.slot >= LayerTopology::kMaxBoneSlots)
                {
                    ++dropped;
                    continue;
                }
                // The first parent that names a slot puts it in the order; later ones only add to
                // its sum.
                if (users[weight.slot]++ == 0)
                    order.push_back(weight.slot);
                sums[weight.slot] += weight.weight;
            }
        }
        out.m_ranges.push_back(static_cast<int32_t>(order.size()));
        out.m_ranges.push_back(static_cast<int32_t>(out.m_weights.size()));
        for (uint32_t slot : order)
        {
            // The divisor is the number of parents that have the slot, not all of them. Parents
            // with 0.6 in slot 2 and 0.4 in slot 5, and with 1.0 in slot 2, give 0.8 and 0.4, so
            // the weights of a vertex need not add up to 1.
            out.m_weights.push_back(LayerBoneWeight{slot, sums[slot] / float(users[slot])});
            sums[slot] = 0.0f;
            users[slot] = 0;
        }
    }
    if (dropped > 0)
        HM_WARNING() << dropped << " bone weights name slots past the " << LayerTopology::kMaxBoneSlots
                     << "-bone table and are left out of the subdivided weights";
    return out;
}

// The first four distinct polygons of every vertex, in polygon order.
std::vector<uint32_t> VertexPolygons(const std::vector<uint32_t>& sizes, const std::vector<uint32_t>& corners,
                                     uint32_t vertexCount)
{
    std::vector<uint32_t> out(size_t(vertexCount) * 4, kNoIndex);
    std::vector<uint8_t> counts(vertexCount, 0);
    for (uint32_t p = 0, first = 0; p < sizes.size(); first += sizes[p], ++p)
    {
        for (uint32_t j = 0; j < sizes[p]; ++j)
        {
            const uint32_t v = corners[first + j];
            if (v >= vertexCount || counts[v] == 4)
                continue;
            uint32_t* slots = out.data() + size_t(v) * 4;
            // Polygons come in rising order, so one that names a vertex twice can only match the
            // slot filled last.
            if (counts[v] > 0 && slots[counts[v] - 1] == p)
                continue;
            slots[counts[v]++] = p;
        }
    }
    return out;
}

} // namespace

// Makes sure that the first `levels` subdivisions exist and returns at once when they do.
// Otherwise it starts from the layer's own polygons, as the sizes and corners of finer levels are
// not kept; levels already stored are worked out again on the way but not stored again.
void LayerTopology::EnsureSubdivisionLevels(const HalvenmarkResource::ObjectLayer& layer, int32_t levels)
{
    const uint32_t n = static_cast<uint32_t>(layer.GetNumRetainedVertices());
    if (m_subdivisionLevels.GetCount() >= levels || n == 0)
        return;
    LayerPolygonSet set;
    GatherLayerPolygons(layer, set);
    std::vector<float> weights(n);
    for (uint32_t v = 0; v < n; ++v)
        weights[v] = layer.GetRetainedVertices()[v].subpatchWeight;
    LevelBoneWeights bones;
    // A layer without bone ranges passes null all the way down, and no level then averages any
    // weights.
    const bool weighted = !layer.m_boneWeightRanges.empty();
    if (weighted)
    {
        bones.m_ranges = layer.m_boneWeightRanges;
        bones.m_weights = layer.m_boneWeights;
    }
    BuildSubdivisionLevel(layer, set.m_polygonSizes, set.m_layerCorners, n, 0, levels, weights,
                          weighted ? &bones : nullptr);
}

// Splits the given polygons once and stores the result as entry `depth`, then calls itself with
// the new polygons, subpatch weights and bone weights until `target` levels exist. All inputs
// describe the parent level, and everything named new describes the level being made.
void LayerTopology::BuildSubdivisionLevel(const HalvenmarkResource::ObjectLayer& layer,
                                          const std::vector<uint32_t>& sizes, const std::vector<uint32_t>& corners,
                                          uint32_t vertexCount, int32_t depth, int32_t target,
                                          const std::vector<float>& weights, const LevelBoneWeights* bones)
{
    const uint32_t polygons = static_cast<uint32_t>(sizes.size());
    EdgeTable edges;
    HalvenmarkResource::BuildEdgeTable(edges, corners.data(), sizes.data(), polygons, vertexCount);
    std::vector<SubdivisionElement> elements;
    const uint32_t newCount =
        HalvenmarkResource::BuildElementTable(elements, corners.data(), sizes.data(), polygons, vertexCount, edges);

    // Subpatch weights are averaged like positions, over the parents that exist: a vertex between
    // parents of 1.0 and 0.0 gets 0.5.
    std::vector<float> newWeights(newCount, 0.0f);
    for (uint32_t i = 0; i < newCount; ++i)
    {
        float sum = 0.0f;
        int used = 0;
        for (int32_t parent : elements[i].vertices)
        {
            if (parent < 0 || uint32_t(parent) >= weights.size())
                continue;
            sum += weights[parent];
            ++used;
        }
        newWeights[i] = used > 0 ? sum / float(used) : 0.0f;
    }
    LevelBoneWeights newBones;
    if (bones)
        newBones = AverageBoneWeights(elements, *bones, vertexCount);

    // The new polygons index the vertices in the order of the element table, so both are built
    // from the same parent edge table.
    SubdivisionTopology topology;
    HalvenmarkResource::BuildSubdivisionTopology(topology, corners.data(), sizes.data(), polygons, vertexCount, edges);
    const std::vector<uint32_t>& newSizes = topology.m_faceSizes;
    const std::vector<uint32_t>& newCorners = topology.m_indices;
    const uint32_t newPolygons = topology.m_numFaces;

    // An entry that is already there is left alone, but its sizes, corners and weights were still
    // needed above as the input of the next level.
    if (m_subdivisionLevels.GetCount() <= depth)
    {
        const IndexLists vertexPolygons =
            BuildVertexPolygonLists(newSizes.data(), newCorners.data(), newPolygons, newCount);
        if (vertexPolygons.m_entries.empty())
            return;
        auto* level = new LayerSubdivisionLevel;
        level->m_vertexCount = newCount;
        level->m_parentIndexBuffer = MakeLayerBuffer(newCount, 16, elements.data());
        level->m_subpatchWeightBuffer = MakeLayerBuffer(newCount, 4, newWeights.data());
        const std::vector<uint32_t> firstFour = VertexPolygons(newSizes, newCorners, newCount);
        level->m_vertexPolygonBuffer = MakeLayerBuffer(newCount, 16, firstFour.data());
        level->m_vertexPolygonListBuffer = MakeLayerBuffer(newCount, 8, vertexPolygons.m_lists.data());
        // Entries come in pairs of 32-bit words, so their number is half the count of words and
        // each element takes 8 bytes.
        level->m_vertexPolygonVertexBuffer = MakeLayerBuffer(
            static_cast<uint32_t>(vertexPolygons.m_entries.size() / 2), 8, vertexPolygons.m_entries.data());

        // The first triangle corner of every parent polygon in the parent
        // level's fan triangulation.
        std::vector<uint32_t> parentOffsets(polygons, 0u);
        for (uint32_t p = 0, offset = 0; p < polygons; ++p)
        {
            parentOffsets[p] = offset;
            // A polygon of k corners has k - 2 triangles and so 3k - 6 triangle corners: sizes 4,
            // 3 and 4 start at 0, 6 and 9. The test keeps a polygon of fewer than 2 corners from
            // wrapping around below zero.
            offset += sizes[p] >= 2 ? 3 * sizes[p] - 6 : 0;
        }
        std::vector<uint32_t> indices;
        std::vector<uint32_t> cornerSources;
        for (uint32_t q = 0, first = 0; q < newPolygons; first += newSizes[q], ++q)
        {
            const uint32_t parent = topology.m_parentPolygons[q];
            // Fans each polygon out from its first corner: a quad gives the triangles 0 1 2 and 0
            // 2 3. A polygon of fewer than three corners gives none.
            for (uint32_t j = 2; j < newSizes[q]; ++j)
            {
                for (uint32_t corner : {first, first + j - 1, first + j})
                {
                    indices.push_back(newCorners[corner]);
                    // Two words a triangle corner: where the parent polygon starts among the
                    // parent level's triangle corners, and the corner code within it. They are
                    // pushed together with the index, so the source buffer lines up with the index
                    // buffer and the coordinate pass in Subdivide can go over both by corner.
                    cornerSources.push_back(parent < polygons ? parentOffsets[parent] : 0u);
                    cornerSources.push_back(topology.m_cornerCodes[corner]);
                }
            }
        }
        const uint32_t triangleCorners = static_cast<uint32_t>(indices.size());
        level->m_indexBuffer = MakeLayerBuffer(triangleCorners, 4, indices.data());
        level->m_cornerSourceBuffer = MakeLayerBuffer(triangleCorners, 8, cornerSources.data());
        level->m_triangleCountBuffer = MakeCountBuffer(triangleCorners / 3);
        level->m_vertexCountBuffer = MakeCountBuffer(newCount);

        // The table passed over so far is that of the parent polygons; neighbours and edge records
        // of this level need one made from the new corners.
        EdgeTable levelEdges;
        HalvenmarkResource::BuildEdgeTable(levelEdges, newCorners.data(), newSizes.data(), newPolygons, newCount);
        const IndexLists smoothing = BuildSmoothingNeighbours(levelEdges, newCount);
        level->m_smoothingListBuffer = MakeLayerBuffer(newCount, 8, smoothing.m_lists.data());
        level->m_smoothingIndexBuffer =
            MakeLayerBuffer(static_cast<uint32_t>(smoothing.m_entries.size()), 4, smoothing.m_entries.data());
        const IndexLists neighbours =
            BuildVertexNeighbourLists(newCount, newSizes.data(), newCorners.data(), newPolygons);
        level->m_vertexNeighbourListBuffer = MakeLayerBuffer(newCount, 8, neighbours.m_lists.data());
        level->m_vertexNeighbourIndexBuffer =
            MakeLayerBuffer(static_cast<uint32_t>(neighbours.m_entries.size()), 4, neighbours.m_entries.data());
        const LayerEdgeRecords records = BuildEdgeRecords(levelEdges, static_cast<uint32_t>(newCorners.size()),
                                                          newPolygons, newCorners.data(), newSizes.data());
        level->m_edgeBuffer = MakeLayerBuffer(levelEdges.m_numEdges, 16, records.m_edges.data());
        level->m_polygonEdgeBuffer =
            MakeLayerBuffer(static_cast<uint32_t>(records.m_polygonEdges.size()), 4, records.m_polygonEdges.data());
        level->m_edgeCountBuffer = MakeCountBuffer(levelEdges.m_numEdges);
        level->m_edgeGeometry = CreateEdgeLineGeometry(levelEdges, newCount);
        if (level->m_edgeGeometry)
        {
            // The edge lines take the bounds of the whole layer, the three minima followed by the
            // three maxima, instead of bounds worked out for this level.
            const float bounds[6] = {layer.m_boundsMin.x, layer.m_boundsMin.y, layer.m_boundsMin.z,
                                     layer.m_boundsMax.x, layer.m_boundsMax.y, layer.m_boundsMax.z};
            std::copy(bounds, bounds + 6, level->m_edgeGeometry->m_bounds);
        }
        levelEdges.Release();

        // Without bone names the two buffers stay null, and Subdivide puts those nulls into the
        // context's weight slots along with the rest of the level.
        if (bones && !layer.m_boneNames.empty())
        {
            level->m_weightMapListBuffer = MakeLayerBuffer(newCount, 8, newBones.m_ranges.data());
            level->m_weightMapValueBuffer =
                MakeLayerBuffer(static_cast<uint32_t>(newBones.m_weights.size()), 8, newBones.m_weights.data());
        }
        // Levels are built from the coarsest on, so this one lands at index `depth`, where
        // Subdivide looks for it.
        m_subdivisionLevels.Add(level);

        // Done only when the level is new, so each mesh geometry is given a level once. The
        // geometries come from the mesh's first level, and those that are not a MeshGeometry are
        // passed over.
        for (int32_t m = 0; m < layer.GetNumMeshes(); ++m)
        {
            const HalvenmarkResource::Mesh* mesh = layer.GetMesh(m);
            if (!mesh || mesh->GetNumLevels() == 0)
                continue;
            const HalvenmarkResource::SubdivisionLevel* first = mesh->GetLevel(0);
            for (int32_t g = 0; g < first->GetNumGeometries(); ++g)
                if (auto* geometry = dynamic_cast<MeshGeometry*>(first->GetGeometry(g)))
                    geometry->BuildGPUSubdivisionLevel(newCorners.data(), newSizes.data(), newPolygons,
                                                       static_cast<uint32_t>(depth), newCount);
        }
    }
    // The parent's edge table and elements are of no more use and are freed before going deeper,
    // so they do not pile up over the levels. The topology has to stay, as the next call reads its
    // sizes and corners by reference.
    edges.Release();
    elements.clear();

    // With a target of 3, depths 0 and 1 go on and depth 2 is the last.
    if (depth < target - 1)
        BuildSubdivisionLevel(layer, newSizes, newCorners, newCount, depth + 1, target, newWeights,
                              bones ? &newBones : nullptr);
}

} // namespace Halvenmark::Fwd
