#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Meshing/MeshingBaseRootNode.h"
#include "Fwd/Render/RenderJob.h"
#include "Resource/MaterialParameters.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class EffectRenderElement;
class MeshingRaymarcherNode;

// Finds, before the G-buffer pass, how far the ray of each 8 x 8 block can
// travel.
class MeshingRaymarcherPreRender : public RenderJob
{
public:
    static constexpr int32_t kOrder = 5000000;
    explicit MeshingRaymarcherPreRender(MeshingRaymarcherNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    MeshingRaymarcherNode* m_node;
};

// Gives the graph's per-frame GPU data back after the main pass.
class MeshingRaymarcherPostRender : public RenderJob
{
public:
    static constexpr int32_t kOrder = 5000000;
    explicit MeshingRaymarcherPostRender(MeshingRaymarcherNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    MeshingRaymarcherNode* m_node;
};

// The template effect of the ray-marcher root: the text the graph's code is
// put in front of, and the effect of the text alone (the fallback sphere of
// radius 0.5), one per process while a ray marcher exists.
namespace MeshingRaymarcherShader {

constexpr const char* kEffectName = "MeshingRaymarcherShader";

const char* SourceText();
// Empty without render services.
D3D11::SharedRef<BaseShader> TakeShared();

} // namespace MeshingRaymarcherShader

// The meshing root that shows its children's distance graph without a
// mesh: every frame one ray a pixel marches through the field into the
// G-buffer, starting where a pre-pass at one pixel in 8 x 8 found the
// block's ray could safely travel; the main pass adds a noisy translucent
// shell.
class MeshingRaymarcherNode : public MeshingBaseRootNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 617;
    static constexpr uint32_t kAnyNodePrime = 3;
    static constexpr int32_t kGBufferPass = -5;
    static constexpr int32_t kMainPass = 1;
    static constexpr float kVisibleThreshold = 0.001f;
    static constexpr float kFeedbackThreshold = 0.00001f;
    // Screen pixels a side of one pre-pass pixel.
    static constexpr uint32_t kPreRayBlock = 8;

    MeshingRaymarcherNode();
    ~MeshingRaymarcherNode() override;
    MeshingRaymarcherNode(const MeshingRaymarcherNode&) = delete;
    MeshingRaymarcherNode& operator=(const MeshingRaymarcherNode&) = delete;

    uint32_t GetNodeTypeId() const override { return MeshingBaseRootNode::GetNodeTypeId() * m_nodeTypeId; }
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // The pre-render job's work: the block distances into a target of an
    // eighth of the viewport's size, held until the next pre-pass.
    void EvaluatePreRay(RenderContext& ctx);
    // The draw of the G-buffer pass (-5) and of the main pass (1).
    void RayMarchMeshing(RenderContext& ctx, int32_t passId);
    // The per-draw callback of the node's two elements, the opaque one of
    // the G-buffer pass and the transparent one of the main pass; always
    // false (the elements draw nothing of their own).
    static bool DrawCallback(void* node, EffectRenderElement* element, RenderContext& ctx,
                             RenderManager* renderManager, int32_t passId, BaseShader* shader);

    // Grid coordinates 0..1 onto the cube -1..1 of the base space (the
    // "Bounding Box" node's world matrix, else the node's own), enlarged by
    // one cell on every side and shrunk by the scale divisor.
    Core::Matrix ComputeGridTransform() const;
    static Core::Matrix ComputeGridTransform(const Core::Matrix& base, uint32_t width, uint32_t height,
                                             uint32_t depth, uint32_t scaleDivisor);

    D3D11::RenderTarget* GetPreRayTarget() const { return m_preRayTarget.Get(); }

    // The jobs, queued once a frame.
    Core::Ref<MeshingRaymarcherPreRender> m_preRender;
    Core::Ref<MeshingRaymarcherPostRender> m_postRender;

    // "Marching Cubes Shader" and "Lighting Shader": kept for the document;
    // no pass reads them.
    BaseShader* m_marchingCubesShader = nullptr;
    BaseShader* m_lightingShader = nullptr;

    Scenegraph::NodeInput m_boundingBoxInput{"Bounding Box", 1};
    Scenegraph::Envelope m_visible{"Visible", 1.0f};
    Scenegraph::Envelope m_previousFrameFeedback{"Previous Frame Feedback", 0.0f};

    uint32_t m_gridWidth = 256;
    uint32_t m_gridHeight = 256;
    uint32_t m_gridDepth = 256;
    uint32_t m_gridScaleDivisor = 1;

    HalvenmarkResource::MaterialParameters m_material{false};
    // Stored for the document; no pass reads it.
    int32_t m_coloursEnabled = 0;
    Scenegraph::Envelope m_alpha{"Alpha", 1.0f};
    Scenegraph::Envelope m_minimumDistanceThreshold{"Minimum Distance Threshold", 0.005f};
    float m_surfaceColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};

private:
    // The template and the compiled graph shader for this frame; null
    // without either.
    BaseShader* ResolveCompiledShader();
    void QueueJobs(RenderManager& manager);
    void FillSurface(RenderContext& ctx) const;
    void AddElement(RenderContext& ctx, RenderManager& manager, BaseShader* compiled);
    void BindMarchParameters(BaseShader& shader) const;
    void RenderPreRayTarget(RenderContext& ctx, BaseShader& shader);

    // The last frame's distance volume; no pass fills it, so it stays
    // empty, and the feedback parameter binds no volume.
    D3D11::VolumeTextureLease m_previousDistance;
    D3D11::RenderTargetLease m_preRayTarget;
    D3D11::SharedRef<BaseShader> m_sharedTemplate;
};

} // namespace Halvenmark::Fwd
