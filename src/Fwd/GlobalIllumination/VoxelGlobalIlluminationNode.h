#pragma once

#include <array>
#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderJob.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class RenderLayer;
class TriangleOctreeNode;
class VoxelGlobalIlluminationNode;

// Lights the main layer with the voxel volumes after the scene pass.
class VoxelGlobalIlluminationRenderJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 7000000;
    explicit VoxelGlobalIlluminationRenderJob(VoxelGlobalIlluminationNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    VoxelGlobalIlluminationNode* m_node;
};

// Diffuse indirect light for the main render layer from a Triangle Octree
// node's light cache. Each frame the lit cells are injected into six
// directional light volumes (one per axis direction) that carry the light
// across the grid, slice by slice or one step a frame, blurred, fading and
// stopped by occupied voxels; the volumes are sampled with the normal of
// every screen pixel and every cell; the cells' indirect light goes back to
// the octree node for the next frame's bounce, and the layer's composite
// becomes albedo x (emission + indirect) + its direct light.
class VoxelGlobalIlluminationNode : public Scenegraph::BaseNode
{
public:
    static constexpr uint32_t kObjectNodePrime = 211;
    static constexpr uint32_t kTriangleOctreeNodePrime = 1423;
    static constexpr int32_t kManyConnections = 1000;
    static constexpr int32_t kScenePassId = -5;
    static constexpr uint32_t kAxes = 6;
    static constexpr uint32_t kMinResolution = 64;
    static constexpr uint32_t kMaxResolution = 256;
    // The resolution whose injection averages 2 x 2 x 2 octree cells.
    static constexpr uint32_t kHalfResolution = 128;
    static constexpr uint32_t kInjectGroup = 4;
    static constexpr uint32_t kSliceGroup = 8;

    struct Int3
    {
        int32_t x = 0, y = 0, z = 0;
        bool operator==(const Int3&) const = default;
    };

    VoxelGlobalIlluminationNode();
    ~VoxelGlobalIlluminationNode() override;
    VoxelGlobalIlluminationNode(const VoxelGlobalIlluminationNode&) = delete;
    VoxelGlobalIlluminationNode& operator=(const VoxelGlobalIlluminationNode&) = delete;

    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // The job body.
    virtual void RenderIllumination(RenderContext& ctx, RenderManager* renderManager);

    // ---- rules, for checks and for the passes ----------------------------------------
    static uint32_t ClampResolution(uint32_t resolution);
    // The direction d of an axis volume: from a receiving point towards the
    // light the volume holds.
    static Int3 AxisDirection(uint32_t axis);
    // The slice's two axes for a direction: Y and Z for an X axis, X and Z
    // for a Y axis, X and Y for a Z axis.
    static Int3 LatDirection(Int3 d);
    static Int3 UpDirection(Int3 d);
    // The slice the sweep's step t works on: light enters at the end that
    // minus d points away from.
    static uint32_t SlicePosition(Int3 d, uint32_t step, uint32_t resolution);
    // Bit i set for every axis the frame rebuilds; moves `nextAxis` on.
    static uint32_t UpdatedAxes(bool staggered, uint32_t& nextAxis);

    // ---- the passes, apart so each can be run alone ----------------------------------
    // Carries the injected volume across the grid along minus d, slice by
    // slice; the propagated volume, or empty without the slice effects.
    D3D11::VolumeTextureLease Propagate(RenderContext& ctx, uint32_t axis, D3D11::VolumeTexture& injected);
    // The output pass: the layer's composite replaced by albedo x
    // (emission + indirect) + the direct light the composite held.
    bool Output(RenderContext& ctx, RenderManager& manager, RenderLayer& layer, D3D11::RenderTarget& indirect);

    std::array<D3D11::VolumeTextureLease, kAxes> m_axisVolumes;
    BaseShader* m_activeShader = nullptr;
    D3D11::SharedRef<BaseShader> m_sharedShader;
    D3D11::SharedRef<BaseShader> m_advectXShader;
    D3D11::SharedRef<BaseShader> m_advectYShader;
    D3D11::SharedRef<BaseGeometry> m_quadGeometry;
    uint32_t m_resolution = 128;
    int32_t m_iterative = 0;
    int32_t m_staggerUpdates = 0;
    uint32_t m_nextAxis = 0;
    int32_t m_ambientOcclusionOnly = 0;
    Core::Ref<VoxelGlobalIlluminationRenderJob> m_renderJob;
    // The axes the last frame rebuilt, one bit each, for checks.
    uint32_t m_lastUpdatedAxes = 0;

    Scenegraph::NodeInput m_objectsInput{"Objects", kManyConnections};
    Scenegraph::NodeInput m_triangleOctreeInput{"Triangle Octree", 1};
    Scenegraph::Envelope m_previousFrameBlend{"Previous Frame Blend", 0.0f};
    Scenegraph::Envelope m_emissiveScale{"Emissive Surface Intensity Scale", 1.0f};
    Scenegraph::Envelope m_directScale{"Direct Illumination Scale", 1.0f};
    Scenegraph::Envelope m_indirectScale{"Indirect Illumination Scale", 1.0f};

private:
    TriangleOctreeNode* LinkedOctreeNode() const;
    void ComputeIllumination(RenderContext& ctx, RenderManager& manager, TriangleOctreeNode& octreeNode);
    void SetAxis(BaseShader& shader, Int3 d);
    // The octree and the cells' normals bound for rebuilding an axis; the
    // cache the volumes come from, or null.
    D3D11::RenderTargetCache* BeginAxis(RenderContext& ctx, TriangleOctreeNode& octreeNode);
    void SweepAxisVolume(RenderContext& ctx, TriangleOctreeNode& octreeNode, uint32_t axis);
    void IterateAxisVolume(RenderContext& ctx, TriangleOctreeNode& octreeNode, uint32_t axis);
    void SampleAxis(RenderContext& ctx, TriangleOctreeNode& octreeNode, RenderLayer& layer, uint32_t axis,
                    D3D11::RenderTarget& screen, D3D11::RenderTarget& cells);
    bool DrawInto(RenderContext& ctx, D3D11::RenderTarget& target, const char* technique);
};

} // namespace Halvenmark::Fwd
