#pragma once

#include <cstdint>
#include <optional>

#include "Base/Ref.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/NoiseLookupTextures.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::Fwd {

struct MeshingVoxelData;

// Shows a voxel root's brick-mapped volume: one screen-covering triangle
// drawn with the project effect's "RaytraceVoxels", which ray-marches the
// volume per pixel. The node binds what the march needs to reach the
// volume (the voxel, brick index and brick map resources, the grid
// matrices and size, the last composite and the noise lookups). It has no
// effect of its own: without the wrapper's "Shader" it does nothing.
//
// The record to draw is handed over by code before the draw and serves
// that one draw only: it is forgotten afterwards, so a record that is not
// handed over again is never drawn from stale resources.
class VoxelRendererNode : public Scenegraph::BaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 661;
    static constexpr const char* kTechnique = "RaytraceVoxels";
    // Voxels along each edge of a brick.
    static constexpr int32_t kBrickSize = 4;

    VoxelRendererNode();
    ~VoxelRendererNode() override;
    VoxelRendererNode(const VoxelRendererNode&) = delete;
    VoxelRendererNode& operator=(const VoxelRendererNode&) = delete;

    uint32_t GetNodeTypeId() const override { return Scenegraph::BaseNode::GetNodeTypeId() * m_nodeTypeId; }
    // One effect element a frame while an effect is assigned; its draw is
    // the callback's.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;

    // The element's per-draw callback: true (draw as usual) without a node,
    // else the march and false, so the triangle is not drawn twice.
    static bool DrawCallback(void* node, EffectRenderElement* element, RenderContext& ctx,
                             RenderManager* renderManager, int32_t passKind, BaseShader* shader);
    // The draw of the handed-over record; forgets the record afterwards.
    void RaytraceVoxels(RenderContext& ctx);
    // The record and the noise lookups on m_shader.
    void BindVoxelParameters();

    // The effect of the wrapper's "Shader" resource; not owned.
    BaseShader* m_shader = nullptr;
    Core::Ref<BaseGeometry> m_fullScreenTriangle;
    // Not owned; cleared after every draw.
    MeshingVoxelData* m_voxelData = nullptr;
    // Taken only with a device: a node made for checks has no textures.
    std::optional<NoiseLookupTextures> m_noiseTextures;
};

} // namespace Halvenmark::Fwd
