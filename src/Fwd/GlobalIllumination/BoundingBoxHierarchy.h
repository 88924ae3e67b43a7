#pragma once

#include <cstdint>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Core/System/Array.h"
#include "Fwd/GlobalIllumination/RaytracerTriangleSet.h"
#include "Fwd/Render/ShaderSharedStructures.h"

namespace Halvenmark::D3D11 {
class ConstantBuffer;
class StructuredBuffer;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

// A bounding-volume hierarchy over the fan triangles of one object layer,
// laid out for the GPU. The CPU builds it once: the triangle set is split
// recursively where the summed volume cost of the two halves is least, the
// finished tree is threaded with pass and fail links so that a shader
// walks it without a stack, and nodes, triangles and materials are
// uploaded. Owners bind the node buffer as BVHNODEBUFFER, the triangle
// buffer as BVHTRIANGLEBUFFER and the material buffer as the constant
// buffer "BvhMaterialBuffer"; a walk starts at node 0. Never rebuilt in
// place: owners make a new hierarchy when their layer changes. Main thread.
class BoundingBoxHierarchy : public RaytracerTriangleSet
{
public:
    static constexpr uint32_t kLeafFlag = ShaderStructures::BVH_LEAF_FLAG;
    static constexpr uint32_t kEndOfWalk = ShaderStructures::BVH_END_OF_WALK;
    // A node keeps its triangles when it holds this many or fewer, or up to
    // kMaxSmallLeaf in a box of less than kSmallVolume.
    static constexpr uint32_t kMaxLeaf = 4;
    static constexpr uint32_t kMaxSmallLeaf = 16;
    static constexpr float kSmallVolume = 0.05f;
    // Added to every volume, so that flat boxes still weigh their count.
    static constexpr float kVolumeBias = 0.0001f;

    struct BuildNode
    {
        float m_boundsMin[3] = {0.0f, 0.0f, 0.0f};
        float m_boundsMax[3] = {0.0f, 0.0f, 0.0f};
        uint32_t m_firstChildTriangleIndex = 0;
        uint32_t m_numChildTriangles = 0;
        int32_t m_leftNodeIndex = -1;
        int32_t m_rightNodeIndex = -1;
        int32_t m_passNextNode = -1;
        int32_t m_failNextNode = -1;
    };

    struct SplitCandidate
    {
        float m_leftBounds[6] = {};
        float m_rightBounds[6] = {};
        float m_cost = 3.4028235e38f;
        uint32_t m_axis = 0;
        uint32_t m_leftCount = 0;
    };

    BoundingBoxHierarchy();
    ~BoundingBoxHierarchy();
    BoundingBoxHierarchy(const BoundingBoxHierarchy&) = delete;
    BoundingBoxHierarchy& operator=(const BoundingBoxHierarchy&) = delete;

    // The tree and its GPU buffers, once, from the layer's retained
    // polygons under the transform (the identity for world space).
    void Build(const HalvenmarkResource::ObjectLayer& layer, const Core::Matrix& transform);
    // The CPU half of Build: gathered, split and threaded, nothing uploaded.
    void BuildTree(const HalvenmarkResource::ObjectLayer& layer, const Core::Matrix& transform);
    // The GPU records of the tree as built; CreateGPUBuffers uploads these.
    std::vector<ShaderStructures::BvhNode> MakeNodeRecords() const;
    std::vector<ShaderStructures::RaytracerTriangle> MakeTriangleRecords() const;
    // Uploads the three buffers and frees the build arrays.
    void CreateGPUBuffers();

    // The box volume the cost and the leaf rule measure.
    static float BoxVolume(const float bounds[6]);

    Core::Array<BuildNode> m_bvhNodes;
    std::vector<uint32_t> m_triangleOrder;
    std::vector<float> m_triangleBounds;
    std::vector<float> m_suffixBounds;
    Core::Ref<D3D11::StructuredBuffer> m_nodeBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_triangleBuffer;
    Core::Ref<D3D11::ConstantBuffer> m_materialBuffer;

private:
    int32_t AddNode(const float bounds[6], uint32_t first, uint32_t count);
    void Subdivide(int32_t node);
    void FindBestSplit(SplitCandidate& candidate, uint32_t first, uint32_t n);
    void ApplySplit(const SplitCandidate& candidate, int32_t node, uint32_t first, uint32_t n);
    void LinkNodes(int32_t node, int32_t next);
    void SortRange(uint32_t first, uint32_t n, uint32_t axis);
    // Per position of the triangle order, the leaf that holds it.
    std::vector<uint32_t> LeafOfPositions() const;

    // Twice each triangle's box centre per axis, the sort keys.
    std::vector<float> m_centroidKeys;
};

} // namespace Halvenmark::Fwd
