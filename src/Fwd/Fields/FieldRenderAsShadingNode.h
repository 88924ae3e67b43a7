#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Fields/FieldBaseRenderNode.h"
#include "Fwd/GlobalIllumination/BoundingBoxRenderer.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class BaseGeometry;
class BaseShader;
class FieldRenderAsShadingNode;
class RenderLayer;

// Runs the node's shading pass after the G-buffer pass.
class FieldRenderAsShadingRenderJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 55000;
    explicit FieldRenderAsShadingRenderJob(FieldRenderAsShadingNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    FieldRenderAsShadingNode* m_node;
};

// Projects a field onto the surfaces of chosen objects: after a layer's
// G-buffer is laid down, a full-screen pass finds where each sample's world
// position lies in the node's box (-1..1 on each axis, x and y only for a
// 2D field) and blends the field's colour there into the layer's
// composition buffer, only on samples an affected object drew.
class FieldRenderAsShadingNode : public FieldBaseRenderNode
{
public:
    static constexpr const char* kShaderName = "FieldRenderAsShadingShader";
    // The G-buffer pass the shading follows.
    static constexpr int32_t kShadingPass = -5;
    static constexpr float kMinimumVisible = 0.01f;

    FieldRenderAsShadingNode();
    ~FieldRenderAsShadingNode() override;
    FieldRenderAsShadingNode(const FieldRenderAsShadingNode&) = delete;
    FieldRenderAsShadingNode& operator=(const FieldRenderAsShadingNode&) = delete;

    void RenderBoundingBox(Scenegraph::RenderContext& ctx) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void Render2D(RenderContext& ctx, RenderManager* renderManager, D3D11::Texture* field, D3D11::Texture* velocity,
                  bool isLevelSet) override;
    void Render3D(RenderContext& ctx, RenderManager* renderManager, D3D11::VolumeTexture* field,
                  D3D11::VolumeTexture* velocity, bool isLevelSet) override;

    // The job's work: the shading pass on the recorded layer (else the
    // manager's first).
    void ApplyShading(RenderContext& ctx, RenderManager* renderManager);
    // Bit (object index mod 32) of every element of the layer that belongs
    // to an affected object and has an index of 0..255; all ones with no
    // affected object or no layer.
    uint32_t AffectedObjectMask(const RenderManager& renderManager, const RenderLayer* layer) const;

    ObjectNodeInput m_affectedObjectsInput{"Affected Object Nodes", Core::kManyLinkInput};
    Scenegraph::NodeInput m_fieldSourceInput{"Field Source", Core::kSingleLinkInput};
    Scenegraph::Envelope m_blendAmount{"Blend Amount", 1.0f};
    Scenegraph::Envelope m_brightness{"Brightness", 0.0f};
    Scenegraph::Envelope m_visible{"Visible", 0.0f};
    // Listed for the document; the shading does not sort.
    Scenegraph::Envelope m_sortBias{"Sort Bias", 0.0f};
    Scenegraph::Envelope m_velocityAlphaScale{"Velocity Alpha Scale", 0.0f};
    Core::Ref<FieldRenderAsShadingRenderJob> m_renderJob;
    int32_t m_blendMode = 1;
    int32_t m_velocityToAlpha = 0;
    int32_t m_useFieldAlphas = 0;
    BaseShader* m_activeShader = nullptr;
    SharedRef<BaseShader> m_defaultShader;
    SharedRef<BaseGeometry> m_quadGeometry;
    D3D11::Texture* m_colourTexture2D = nullptr;
    D3D11::Texture* m_velocityTexture2D = nullptr;
    D3D11::VolumeTexture* m_colourVolume = nullptr;
    D3D11::VolumeTexture* m_velocityVolume = nullptr;
    RenderLayer* m_renderLayer = nullptr;
    bool m_is2D = false;
    BoundingBoxRenderer m_boundingBoxRenderer;

private:
    // The field from "Field Source" when a live root is connected.
    void TakeSourceField(const RenderContext& ctx);
    // Binds everything but the layer; false when no sample can be affected.
    bool PrepareParameters(RenderContext& ctx, RenderManager& renderManager, RenderLayer* layer, BaseShader& shader);
};

} // namespace Halvenmark::Fwd
