#pragma once

#include <cstdint>
#include <memory>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/GlobalIllumination/BoundingBoxRenderer.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class EditorObjectRenderer;
class PlanarReflectionNode;

// Renders the node's reflection before the scene's passes.
class PlanarReflectionRenderJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 5000;

    explicit PlanarReflectionRenderJob(PlanarReflectionNode* node) : m_node(node) {}

    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;

    PlanarReflectionNode* m_node;
};

// A mirror: the plane through the node's position across its Y axis. Each
// frame the scene (or only the connected nodes) is rendered reflected in
// that plane into a texture of the node's own, which the node's plane then
// shows, faded from white towards it by the blend amount.
class PlanarReflectionNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 1637;
    static constexpr const char* kShaderName = "PlanarReflectionShader";
    static constexpr uint32_t kMaxTargetSize = 8192;

    PlanarReflectionNode();
    ~PlanarReflectionNode() override;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    // The editor overlay: the outline of the mirror plane.
    void RenderBoundingBox(Scenegraph::RenderContext& ctx) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // Renders the reflection into this frame's target.
    void RenderReflection(RenderContext& ctx, RenderManager* renderManager);
    // The plane element's per-draw callback.
    static bool DrawPlane(void* data, EffectRenderElement* element, RenderContext& ctx, RenderManager* renderManager,
                          int32_t passKind, BaseShader* shader);

    // A target side: 1 .. 8192, values below 2 giving 1.
    static uint32_t ClampTargetSize(int64_t size);
    // The reflection across the plane through the world matrix's position
    // whose normal is its Y axis.
    static Core::Matrix MirrorReflection(const Core::Matrix& world);

    BaseShader* CurrentShader();
    D3D11::RenderTarget* GetReflectionTarget() const { return m_reflectionTarget; }
    PlanarReflectionRenderJob* GetRenderJob() const { return m_renderJob.Get(); }
    // The overlay draws of the last RenderBoundingBox.
    const BoundingBoxRenderer& GetBoundingBoxRenderer() const { return m_boundingBoxRenderer; }
    bool IsRenderingReflection() const { return m_isRenderingReflection; }

    Scenegraph::NodeInput m_reflectedNodes{"Reflected Nodes", Core::kManyLinkInput};
    Scenegraph::Envelope m_reflectionBlendAmount{"Reflection Blend Amount", 0.0f};
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    uint32_t m_targetWidth = 1024;
    uint32_t m_targetHeight = 1024;
    BaseShader* m_activeShader = nullptr;
    Core::Matrix m_reflectedViewProjection;

private:
    void ReturnTarget();
    void DrawReflectedElements(RenderContext& ctx, RenderManager& renderManager);
    void ProcessChildren(RenderContext& ctx);

    D3D11::RenderTarget* m_reflectionTarget = nullptr;
    bool m_isRenderingReflection = false;
    Core::Ref<BaseGeometry> m_planeGeometry;
    SharedRef<BaseShader> m_sharedShader;
    SharedRef<BaseGeometry> m_quad;
    Core::Ref<PlanarReflectionRenderJob> m_renderJob;
    BoundingBoxRenderer m_boundingBoxRenderer;
    // Made at the first overlay drawn in a render-core context; its shapes
    // and effect are shared with every other editor renderer.
    std::unique_ptr<EditorObjectRenderer> m_editorRenderer;
};

} // namespace Halvenmark::Fwd
