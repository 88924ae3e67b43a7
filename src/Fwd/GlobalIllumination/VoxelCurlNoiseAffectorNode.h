#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/RenderTargetCache.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {

class BaseGeometry;
class BaseShader;
class RenderContext;

// What a voxel root keeps across frames for the steps below it: the
// position volume (one half-float RGBA texel a voxel) that curl-noise
// children advance, leased from the render-target cache.
struct MeshingVoxelData
{
    D3D11::VolumeTextureLease m_positionVolume;
};

// A step of the voxel root's children: it moves the root's position volume
// one pass through the effect's "VoxelCurlNoise" flow, into a new volume of
// the same size that then replaces the old. The flow's own parameters and
// noise come with the node's full form; this one runs the pass.
class VoxelCurlNoiseAffectorNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 677;
    static constexpr const char* kTechnique = "VoxelCurlNoise";

    VoxelCurlNoiseAffectorNode();
    ~VoxelCurlNoiseAffectorNode() override;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }

    // One pass on m_voxelData; nothing unless the node is active and has an
    // effect and a record with a position volume.
    void VoxelCurlNoise(RenderContext& ctx);

    // The effect of the wrapper's "Shader" resource; not owned.
    BaseShader* m_shader = nullptr;
    // The parent root's record, assigned by the root before each step.
    MeshingVoxelData* m_voxelData = nullptr;
    // One triangle a slice, placed by the effect from the vertex number.
    Core::Ref<BaseGeometry> m_sliceGeometry;

private:
    void BindVolumeSize(uint32_t width, uint32_t height, uint32_t depth);
};

} // namespace Halvenmark::Fwd
