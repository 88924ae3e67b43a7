#pragma once

#include <cstdint>
#include <memory>

#include "Fwd/GeometryBuffers.h"
#include "Fwd/ObjectDeformContext.h"
#include "Fwd/Objects/Mesh.h"
#include "Fwd/Render/DefaultShaderInstance.h"
#include "Resource/ObjectNode.h"

namespace Halvenmark::Fwd {

class MDDChunkAnimation;
class ObjectLayer;
class ObjectLayerShaders;
class RenderContext;
class RenderManager;

// The render side of an object node: each frame it hands the node's
// fertilizer times, flags, line settings and subdivision offset to the
// render context, binds the bones, applies the material overlays, makes its
// layer's GPU data, runs the layer's subdivision, smoothing and normal
// passes, and submits the layer's meshes to the render manager (its edges as
// lines when they are visible). Materials without a shader of their own draw
// with the main material shader.
class ObjectNode : public HalvenmarkResource::ObjectNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 211;
    // "Lines Visible" above this draws the edges.
    static constexpr float kLinesVisibleThreshold = 0.001f;
    // "Visible" below this draws nothing.
    static constexpr float kVisibleThreshold = 0.0001f;

    ObjectNode();
    ~ObjectNode() override;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    bool HasGeometry() const { return m_mesh != nullptr; }

    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    // Secondary passes (shadow maps and the like) draw the layer for the
    // pass.
    void RenderInstance(Scenegraph::RenderContext& ctx, int32_t passKind) override;

    void ResolveMaterialTextures(HalvenmarkResource::MaterialParameters& parameters) override;
    // The base's material nodes, and a multi-material select node (directly
    // or through a selector) active at the context's time, which fills the
    // target's surface pair; with one active material it fills the surface
    // alone and leaves no blend.
    bool ApplyLinkedMaterial(Core::BaseNode* node, HalvenmarkResource::SubMaterial* target,
                             Scenegraph::RenderContext& ctx) override;
    D3D11::Texture* GetTextureFromNode(Core::BaseNode* node) override;

    // The layer the node shows, as the render side's layer (null when the
    // active layer is not one).
    ObjectLayer* GetRenderLayer() const;
    // The per-frame work before the layer is submitted or drawn: context
    // state, bones, overlays, GPU data and passes.
    void PrepareForRender(RenderContext& ctx);

    // GPU subdivision levels run each frame (0 to 6), the smoothing amount
    // and whether normals are made again after the passes.
    int32_t m_subdivisionLevels = 0;
    float m_smoothingAmount = 0.0f;
    // Levels below the finest that the meshes draw.
    float m_subdivisionLevelOffset = 0.0f;
    float m_smoothingAngle = 60.0f;
    // A chunked point cache that moves the layer's pieces; its chunk
    // matrices follow the frame's time.
    Core::Ref<MDDChunkAnimation> m_chunkAnimation;

    // Kept for the object inputs until the node's own deform pipeline fills
    // them.
    Mesh* m_mesh = nullptr;
    ObjectDeformContext m_deformContext;
    GeometryBuffers m_geometry;

private:
    void CopyStateToContext(RenderContext& ctx) const;
    void RunLayerPasses(ObjectLayer& layer, RenderContext& ctx);
    void UpdatePointCaches(float time);

    DefaultShaderInstance m_materialShader;
    // Made by the first pass that needs them.
    std::unique_ptr<ObjectLayerShaders> m_layerShaders;
};

} // namespace Halvenmark::Fwd
