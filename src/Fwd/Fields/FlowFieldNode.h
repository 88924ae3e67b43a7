#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/GlobalIllumination/BoundingBoxRenderer.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class FlowFieldNode;

// Runs the flow field's step before the render passes.
class FlowFieldNodePreRender : public RenderJob
{
public:
    static constexpr int32_t kOrder = 1000;
    explicit FlowFieldNodePreRender(FlowFieldNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    FlowFieldNode* m_node;
};

// A velocity-only field: every frame its 2D grid, or its 3D one when deeper
// than one cell, is cleared and written by the affectors placed directly
// below it (field affectors, and particle affectors in 2D), at the node's
// world matrix over -1..1. Nothing carries over from one frame to the next.
// It can draw its 2D velocities as short lines.
class FlowFieldNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 1559;
    static constexpr const char* kShaderName = "FlowField";
    static constexpr const char* kUpdateLabel = "FlowFieldNodeUpdate";
    static constexpr int32_t kMaxSize2D = 2048;
    static constexpr int32_t kMaxSize3D = 512;
    // One line for every 4 x 4 cells.
    static constexpr int32_t kLineSpacing = 4;

    FlowFieldNode();
    ~FlowFieldNode() override;
    FlowFieldNode(const FlowFieldNode&) = delete;
    FlowFieldNode& operator=(const FlowFieldNode&) = delete;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    void RenderBoundingBox(Scenegraph::RenderContext& ctx) override;
    // Queues the step and, with "Visualise Flow Field", the 2D lines.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;

    bool Is3D() const { return m_gridDepth > 1; }
    // The step: the grid sized and cleared, then the direct children's
    // passes with a time step of 1.
    void UpdateField(RenderContext& ctx);

    // The 2D grid's texture; null without a 2D grid.
    D3D11::Texture* GetVelocityTexture2D() const
    {
        return m_velocityTarget2D ? m_velocityTarget2D->m_texture.Get() : nullptr;
    }
    D3D11::VolumeTexture* GetVelocityVolume() const { return m_velocityVolume.Get(); }

    Scenegraph::NodeInput m_boundingBoxInput{"Bounding Box", Core::kManyLinkInput};
    // R16G16 in 2D, R16G16B16A16 in 3D, leased from the render-target cache.
    D3D11::RenderTargetLease m_velocityTarget2D;
    D3D11::VolumeTextureLease m_velocityVolume;
    int32_t m_gridWidth = 128;
    int32_t m_gridHeight = 128;
    int32_t m_gridDepth = 1;
    int32_t m_visualiseField = 0;
    BaseShader* m_activeShader = nullptr;
    SharedRef<BaseShader> m_defaultShader;
    // Line list without vertices: the effect reads the grid by vertex index.
    Core::Ref<BaseGeometry> m_lineGeometry;
    SharedRef<BaseGeometry> m_quadGeometry;
    Core::Ref<FlowFieldNodePreRender> m_preRenderJob;
    BoundingBoxRenderer m_boundingBoxRenderer;
};

} // namespace Halvenmark::Fwd
