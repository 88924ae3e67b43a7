/*
 * Builds a bounding-volume tree over one layer's triangles on the CPU and turns it into flat
 * records for the GPU. Triangles never move: each node owns a contiguous range of m_triangleOrder,
 * and a split re-sorts that range and hands its two parts to two new nodes. Once the splitting
 * ends, every node gets its pass and fail links, and the records are then made from the nodes and
 * the final order. The steps depend on each other in that sequence, and CreateGPUBuffers ends it
 * by freeing the arrays the triangle records are made from.
 */
#include "Fwd/GlobalIllumination/BoundingBoxHierarchy.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Base/LogMessage.h"
#include "D3D11/ConstantBuffer.h"
#include "D3D11/StructuredBuffer.h"

namespace Halvenmark::Fwd {

namespace {

constexpr float kLargestFloat = 3.4028235e38f;

// Inside out on purpose: the first box united with it replaces every bound, so it is the neutral
// start of a running union.
void SetEmpty(float box[6])
{
    for (int a = 0; a < 3; ++a)
    {
        box[a] = kLargestFloat;
        box[a + 3] = -kLargestFloat;
    }
}

// The output may be the same array as either input, since each bound is read before it is written.
// A bound of b that is not a number is dropped, because std::min and std::max then return their
// first argument; running unions therefore pass the accumulated box as a.
void Unite(float out[6], const float a[6], const float b[6])
{
    for (int axis = 0; axis < 3; ++axis)
    {
        out[axis] = std::min(a[axis], b[axis]);
        out[axis + 3] = std::max(a[axis + 3], b[axis + 3]);
    }
}

void Copy(float out[6], const float in[6]) { std::copy(in, in + 6, out); }

uint32_t LinkWord(int32_t link) { return link < 0 ? BoundingBoxHierarchy::kEndOfWalk : static_cast<uint32_t>(link); }

} // namespace

BoundingBoxHierarchy::BoundingBoxHierarchy() = default;
BoundingBoxHierarchy::~BoundingBoxHierarchy() = default;

// Expects the three minima first, then the three maxima. A box that is flat along one axis
// measures 0, which is why the leaf test and the split cost add kVolumeBias to the result.
float BoundingBoxHierarchy::BoxVolume(const float bounds[6])
{
    return (bounds[3] - bounds[0]) * (bounds[4] - bounds[1]) * (bounds[5] - bounds[2]);
}

void BoundingBoxHierarchy::Build(const HalvenmarkResource::ObjectLayer& layer, const Core::Matrix& transform)
{
    BuildTree(layer, transform);
    CreateGPUBuffers();
}

void BoundingBoxHierarchy::BuildTree(const HalvenmarkResource::ObjectLayer& layer, const Core::Matrix& transform)
{
    // Has to come first: the triangle count read on the next line sizes all the build arrays.
    GatherTriangles(layer, transform);
    const uint32_t n = m_numTriangles;
    m_triangleBounds.resize(size_t(6) * n);
    m_centroidKeys.resize(size_t(3) * n);
    m_suffixBounds.resize(size_t(6) * n);
    m_triangleOrder.resize(n);
    float root[6];
    SetEmpty(root);
    for (uint32_t t = 0; t < n; ++t)
    {
        float* box = &m_triangleBounds[size_t(6) * t];
        GetTriangleBounds(t, box);
        Unite(root, root, box);
        // A key that is not a number sorts last, so that the order stays
        // total whatever the coordinates.
        for (int a = 0; a < 3; ++a)
        {
            // The sum of minimum and maximum is twice the centre, and halving it would not change
            // the order. A box from 2 to 6 gets the key 8 for its centre at 4.
            const float key = box[a] + box[a + 3];
            m_centroidKeys[size_t(3) * t + a] = std::isnan(key) ? std::numeric_limits<float>::infinity() : key;
        }
        m_triangleOrder[t] = t;
    }
    m_bvhNodes.Clear();
    // The root must be node 0, because Subdivide and LinkNodes start there, as does a walk on the
    // GPU. Its range is the whole order.
    AddNode(root, 0, n);
    Subdivide(0);
    LinkNodes(0, -1);
}

int32_t BoundingBoxHierarchy::AddNode(const float bounds[6], uint32_t first, uint32_t count)
{
    BuildNode node;
    std::copy(bounds, bounds + 3, node.m_boundsMin);
    std::copy(bounds + 3, bounds + 6, node.m_boundsMax);
    node.m_firstChildTriangleIndex = first;
    node.m_numChildTriangles = count;
    m_bvhNodes.Add(node);
    return m_bvhNodes.GetCount() - 1;
}

void BoundingBoxHierarchy::SortRange(uint32_t first, uint32_t n, uint32_t axis)
{
    const float* keys = m_centroidKeys.data();
    // std::sort is not stable, so equal keys are settled by triangle index. ApplySplit relies on
    // this: sorting the same range again along the chosen axis must reproduce the sequence whose
    // boxes the search measured.
    std::sort(m_triangleOrder.begin() + first, m_triangleOrder.begin() + first + n, [keys, axis](uint32_t a, uint32_t b) {
        const float ka = keys[size_t(3) * a + axis];
        const float kb = keys[size_t(3) * b + axis];
        if (ka < kb)
            return true;
        if (kb < ka)
            return false;
        return a < b;
    });
}

// Each node in turn down its chain of right children, recursing into the
// left children only, so that the depth of the recursion is the tree's
// left depth.
void BoundingBoxHierarchy::Subdivide(int32_t nodeIndex)
{
    while (nodeIndex >= 0)
    {
        // Taken as a copy, since ApplySplit appends to the very array this node lives in.
        const BuildNode node = m_bvhNodes[nodeIndex];
        const uint32_t n = node.m_numChildTriangles;
        float box[6];
        std::copy(node.m_boundsMin, node.m_boundsMin + 3, box);
        std::copy(node.m_boundsMax, node.m_boundsMax + 3, box + 3);
        const float volume = BoxVolume(box);
        // Ten triangles in a cube of side 0.3 stay together, as 0.027 + 0.0001 is below 0.05,
        // while the same ten in a unit cube are split. From 17 triangles on, the volume no longer
        // matters.
        if (n <= kMaxLeaf || (volume + kVolumeBias < kSmallVolume && n <= kMaxSmallLeaf))
            return;
        SplitCandidate candidate;
        FindBestSplit(candidate, node.m_firstChildTriangleIndex, n);
        // Only non-finite or huge coordinates leave every cost at the
        // largest float; such a node stays a leaf.
        if (candidate.m_leftCount == 0)
            return;
        ApplySplit(candidate, nodeIndex, node.m_firstChildTriangleIndex, n);
        if (m_bvhNodes[nodeIndex].m_leftNodeIndex >= 0)
            Subdivide(m_bvhNodes[nodeIndex].m_leftNodeIndex);
        nodeIndex = m_bvhNodes[nodeIndex].m_rightNodeIndex;
    }
}

void BoundingBoxHierarchy::FindBestSplit(SplitCandidate& candidate, uint32_t first, uint32_t n)
{
    const uint32_t* order = m_triangleOrder.data() + first;
    auto boxAt = [&](uint32_t m) { return &m_triangleBounds[size_t(6) * order[m]]; };
    // Costs are summed in double precision: the biased volumes times whole
    // counts are then exact for flat boxes, so that equal costs compare
    // equal and the first split wins.
    double best = candidate.m_cost;
    for (uint32_t axis = 0; axis < 3; ++axis)
    {
        SortRange(first, n, axis);
        float* suffix = m_suffixBounds.data();
        // Slot m holds the union of the boxes after position m, so the last slot is empty. The
        // split loop stops at k = n - 1 and reads no further than slot n - 2, so the empty box
        // never enters a cost.
        SetEmpty(&suffix[size_t(6) * (n - 1)]);
        for (int64_t m = int64_t(n) - 2; m >= 0; --m)
            Unite(&suffix[size_t(6) * m], &suffix[size_t(6) * (m + 1)], boxAt(uint32_t(m + 1)));
        float left[6];
        SetEmpty(left);
        // k is the size of the left part and runs from 1 to n - 1, so neither side can be empty.
        // That lets a left count of 0 mean that no split was found.
        for (uint32_t k = 1; k < n; ++k)
        {
            Unite(left, left, boxAt(k - 1));
            const float* right = &suffix[size_t(6) * (k - 1)];
            // Each side costs its biased volume times its triangle count. Three triangles in a
            // volume of 2 and five in a volume of 1 cost 2.0001 * 3 + 1.0001 * 5 = 11.0008. With
            // flat boxes only the bias counts, so every split costs the same.
            const double cost = double(BoxVolume(right) + kVolumeBias) * double(float(n - k)) +
                                double(BoxVolume(left) + kVolumeBias) * double(float(k));
            if (cost < best)
            {
                best = cost;
                candidate.m_cost = static_cast<float>(std::min(cost, double(kLargestFloat)));
                candidate.m_axis = axis;
                candidate.m_leftCount = k;
                Copy(candidate.m_leftBounds, left);
                Copy(candidate.m_rightBounds, right);
            }
        }
    }
}

void BoundingBoxHierarchy::ApplySplit(const SplitCandidate& candidate, int32_t node, uint32_t first, uint32_t n)
{
    // The search sorted along z last; the order is total, so sorting again
    // along z would change nothing.
    if (candidate.m_axis != 2)
        SortRange(first, n, candidate.m_axis);
    // The left child takes the first k positions and the right child the rest: with first = 4, n =
    // 6 and k = 2 they own positions 4 to 5 and 6 to 9. The parent keeps its own range, which the
    // node records ignore once it has children.
    const uint32_t k = candidate.m_leftCount;
    if (k > 0)
    {
        const int32_t left = AddNode(candidate.m_leftBounds, first, k);
        m_bvhNodes[node].m_leftNodeIndex = left;
    }
    if (k < n)
    {
        const int32_t right = AddNode(candidate.m_rightBounds, first + k, n - k);
        m_bvhNodes[node].m_rightNodeIndex = right;
    }
}

// Down the chain of right children as in Subdivide: a left child's next is
// its sibling, a right child's next its parent's.
void BoundingBoxHierarchy::LinkNodes(int32_t nodeIndex, int32_t next)
{
    // With root 0, its children 1 and 2, and 3 and 4 below 1, a walk that passes everywhere visits
    // 0, 1, 3, 4, 2. Failing at 1 jumps straight to 2, and 2 ends the walk through both of its
    // links.
    while (nodeIndex >= 0)
    {
        BuildNode& node = m_bvhNodes[nodeIndex];
        node.m_failNextNode = next;
        const int32_t left = node.m_leftNodeIndex;
        const int32_t right = node.m_rightNodeIndex;
        if (left == -1)
        {
            HM_ASSERT(node.m_rightNodeIndex == -1);
            node.m_passNextNode = next;
            return;
        }
        HM_ASSERT(node.m_rightNodeIndex != -1);
        node.m_passNextNode = left;
        LinkNodes(left, right == -1 ? next : right);
        nodeIndex = right;
    }
}

std::vector<uint32_t> BoundingBoxHierarchy::LeafOfPositions() const
{
    std::vector<uint32_t> leaves(m_numTriangles, kNoLeaf);
    for (int32_t i = 0; i < m_bvhNodes.GetCount(); ++i)
    {
        const BuildNode& node = m_bvhNodes[i];
        if (node.m_leftNodeIndex != -1 && node.m_rightNodeIndex != -1)
            continue;
        HM_ASSERT(m_bvhNodes[i].m_firstChildTriangleIndex < m_numTriangles);
        // Summed in 64 bits so that first plus count cannot wrap. Leaf ranges do not overlap, so
        // no position is written twice.
        const uint64_t end = std::min<uint64_t>(uint64_t(node.m_firstChildTriangleIndex) + node.m_numChildTriangles,
                                                m_numTriangles);
        for (uint64_t k = node.m_firstChildTriangleIndex; k < end; ++k)
            leaves[k] = static_cast<uint32_t>(i);
    }
    return leaves;
}

std::vector<ShaderStructures::BvhNode> BoundingBoxHierarchy::MakeNodeRecords() const
{
    std::vector<ShaderStructures::BvhNode> records(static_cast<size_t>(m_bvhNodes.GetCount()));
    for (int32_t i = 0; i < m_bvhNodes.GetCount(); ++i)
    {
        const BuildNode& node = m_bvhNodes[i];
        ShaderStructures::BvhNode& r = records[static_cast<size_t>(i)];
        r.m_boundsMin = Core::Vector3(node.m_boundsMin[0], node.m_boundsMin[1], node.m_boundsMin[2]);
        r.m_boundsMax = Core::Vector3(node.m_boundsMax[0], node.m_boundsMax[1], node.m_boundsMax[2]);
        if (node.m_leftNodeIndex != -1 && node.m_rightNodeIndex != -1)
        {
            r.m_leftNodeIndex = static_cast<uint32_t>(node.m_leftNodeIndex);
            r.m_rightNodeIndex = static_cast<uint32_t>(node.m_rightNodeIndex);
        }
        else
        {
            HM_ASSERT(m_bvhNodes[i].m_firstChildTriangleIndex < m_numTriangles);
            // A leaf reuses the two child fields: three triangles from position 12 are stored as
            // 12 and 3 | kLeafFlag. A reader has to test the flag before it takes either field for
            // a node index.
            r.m_leftNodeIndex = node.m_firstChildTriangleIndex;
            r.m_rightNodeIndex = node.m_numChildTriangles | kLeafFlag;
        }
        r.m_passNextNode = LinkWord(node.m_passNextNode);
        r.m_failNextNode = LinkWord(node.m_failNextNode);
    }
    return records;
}

std::vector<ShaderStructures::RaytracerTriangle> BoundingBoxHierarchy::MakeTriangleRecords() const
{
    const std::vector<uint32_t> leaves = LeafOfPositions();
    std::vector<ShaderStructures::RaytracerTriangle> records(m_numTriangles);
    // Records follow m_triangleOrder, not the gathered order, so that a leaf's first position and
    // count address the uploaded buffer directly.
    for (uint32_t k = 0; k < m_numTriangles; ++k)
        records[k] = MakeTriangleRecord(m_triangleOrder[k], leaves[k]);
    return records;
}

void BoundingBoxHierarchy::CreateGPUBuffers()
{
    const std::vector<ShaderStructures::BvhNode> nodes = MakeNodeRecords();
    const std::vector<ShaderStructures::RaytracerTriangle> triangles = MakeTriangleRecords();
    m_nodeBuffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    (void)m_nodeBuffer->Create(static_cast<uint32_t>(nodes.size()), sizeof(ShaderStructures::BvhNode), false, false,
                               nodes.data());
    m_triangleBuffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    (void)m_triangleBuffer->Create(static_cast<uint32_t>(triangles.size()), sizeof(ShaderStructures::RaytracerTriangle),
                                   false, false, triangles.data());
    m_materialBuffer = CreateMaterialBuffer();
    FreeTriangleArrays();
    // Swapping with a temporary gives the memory back, which clear() need not do. With the order
    // gone, MakeTriangleRecords can no longer be called; the nodes themselves stay.
    std::vector<uint32_t>().swap(m_triangleOrder);
    std::vector<float>().swap(m_triangleBounds);
    std::vector<float>().swap(m_suffixBounds);
    std::vector<float>().swap(m_centroidKeys);
}

} // namespace Halvenmark::Fwd
