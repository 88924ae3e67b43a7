#pragma once

#include <cstdint>
#include <memory>

#include "Base/Ref.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Meshing/MeshingBaseRootNode.h"
#include "Fwd/Render/RenderJob.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class MeshingProceduralShadingNode;
class NoiseLookupTextures;
class RenderLayer;

// Prepares the graph's GPU data and binds the shading parameters before the
// G-buffer pass.
class MeshingProceduralShadingPreRender : public RenderJob
{
public:
    static constexpr int32_t kOrder = 5000000;
    explicit MeshingProceduralShadingPreRender(MeshingProceduralShadingNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    MeshingProceduralShadingNode* m_node;
};

// Re-shades the layers' G-buffers after the G-buffer pass.
class MeshingProceduralShadingShadingRender : public RenderJob
{
public:
    static constexpr int32_t kOrder = 1500;
    explicit MeshingProceduralShadingShadingRender(MeshingProceduralShadingNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    MeshingProceduralShadingNode* m_node;
};

// Gives the graph's per-frame GPU data back after the main pass.
class MeshingProceduralShadingPostRender : public RenderJob
{
public:
    static constexpr int32_t kOrder = 5000000;
    explicit MeshingProceduralShadingPostRender(MeshingProceduralShadingNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    MeshingProceduralShadingNode* m_node;
};

// The template effect of the procedural shading root, one per process while
// such a root exists; its field alone is the sphere of radius 0.5.
namespace MeshingProceduralShadingShader {

constexpr const char* kEffectName = "MeshingProceduralShadingShader";

const char* SourceText();
// Empty without render services.
D3D11::SharedRef<BaseShader> TakeShared();

} // namespace MeshingProceduralShadingShader

// A meshing root that builds no geometry: after the G-buffer pass it
// re-shades the pixels of chosen objects (all of them when none is linked)
// toward the normal and colour of its children's distance field, found by
// marching from each pixel's surface point along the view ray, by an
// amount that fades with the field's distance there.
class MeshingProceduralShadingNode : public MeshingBaseRootNode
{
public:
    static constexpr uint32_t m_nodeTypeId = kSampledFieldRootPrime;
    static constexpr int32_t kGBufferPass = -5;
    static constexpr int32_t kMainPass = 1;
    static constexpr int32_t kMaxAffectedNodes = 1000;
    // The kinds of node whose objects can be re-shaded: text, 3D shapes,
    // depth-camera meshes, object nodes and marching-cubes meshes.
    static constexpr uint32_t kAffectedNodePrimes[5] = {727, 1973, 1627, 211, 557};
    // Object ids past this name no object a mask can hold.
    static constexpr int32_t kObjectIdLimit = 256;
    static constexpr uint32_t kAllObjects = 0xFFFFFFFFu;

    MeshingProceduralShadingNode();
    ~MeshingProceduralShadingNode() override;
    MeshingProceduralShadingNode(const MeshingProceduralShadingNode&) = delete;
    MeshingProceduralShadingNode& operator=(const MeshingProceduralShadingNode&) = delete;

    uint32_t GetNodeTypeId() const override { return MeshingBaseRootNode::GetNodeTypeId() * m_nodeTypeId; }
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // The pre-render job's work: the children prepare over an identity
    // grid, then the shading parameters are bound.
    void PreRender(RenderContext& ctx);
    // The parameters both jobs bind; nothing without a shader.
    void BindShadingParams(RenderContext& ctx, BaseShader* shader);
    // The shading job's work: every layer of the frame re-shaded.
    void RenderProceduralShading(RenderContext& ctx, RenderManager* renderManager);
    // The bits of the objects the layer's pass re-shades: all of them with
    // nothing linked, else bit (id mod 32) of every frame element of a
    // linked node (or made for one) whose id is 0 to 255.
    uint32_t ComputeObjectMask(const RenderManager& renderManager);

    // The jobs, queued once a frame.
    Core::Ref<MeshingProceduralShadingPreRender> m_preRender;
    Core::Ref<MeshingProceduralShadingPostRender> m_postRender;
    Core::Ref<MeshingProceduralShadingShadingRender> m_shadingRender;

    float m_effectColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    Scenegraph::NodeInput m_affectedObjectsInput{"Affected Object Nodes", kMaxAffectedNodes};
    Scenegraph::Envelope m_shaderLodDistance{"Shader LOD Distance", 1.0f};
    Scenegraph::Envelope m_colourAffectAmount{"Colour Affect Amount", 1.0f};
    Scenegraph::Envelope m_normalAffectAmount{"Normal Affect Amount", 1.0f};
    Scenegraph::Envelope m_innerFadeDistance{"Inner Fade Distance", 0.0f};
    Scenegraph::Envelope m_outerFadeDistance{"Outer Fade Distance", 1.0f};
    // The render context's object id while the shading pass runs.
    int32_t m_objectId = 0;
    bool m_applyToColour = false;
    bool m_applyToNormal = true;

private:
    void ShadeLayer(RenderContext& ctx, RenderManager& renderManager, RenderLayer& layer, BaseShader& shader);
    void SwapInShadedTargets(RenderContext& ctx, RenderLayer& layer, BaseShader& shader);

    // Made at the first binding: a root that never draws holds none.
    std::unique_ptr<NoiseLookupTextures> m_noiseTextures;
    D3D11::SharedRef<BaseShader> m_sharedTemplate;
};

} // namespace Halvenmark::Fwd
