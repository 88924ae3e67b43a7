#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/GlobalIllumination/BoundingBoxRenderer.h"
#include "Fwd/Meshing/MeshingBaseRootNode.h"
#include "Fwd/Render/LightingRenderJob.h"
#include "Fwd/Render/NoiseLookupTextures.h"
#include "Fwd/Render/RenderJob.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::D3D11 {
class DrawIndirectArgumentBuffer;
class GenerateDrawCall;
class RawBuffer;
class VolumeTexture;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

class MeshingLightPropagationNode;
class PointCacheNode;

// Samples the field and carries the light through it, after the G-buffer
// pass.
class MeshingLightPropagationPreRender : public RenderJob
{
public:
    static constexpr int32_t kOrder = 600;
    explicit MeshingLightPropagationPreRender(MeshingLightPropagationNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    MeshingLightPropagationNode* m_node;
};

// Adds the propagated light to the lit samples of each layer it lights.
class MeshingLightPropagationLightingJob : public LightingRenderJob
{
public:
    static constexpr int32_t kOrder = 25000;
    explicit MeshingLightPropagationLightingJob(MeshingLightPropagationNode* node);
    int32_t GetOrder() override { return kOrder; }
    void ApplyLighting(RenderContext& ctx, RenderManager* renderManager, RenderLayer* layer) override;
};

// The meshing root that uses the distance graph of its children as a
// light-blocking medium: after the G-buffer pass the field is sampled into
// a distance volume over a box, the points of a linked point cache are
// splatted into a point volume, and light entering the box at its first
// slice is carried slice by slice along the grid's depth axis into a shadow
// volume. During the deferred light accumulation its lighting job adds the
// propagated light at every lit sample inside the box. It draws nothing of
// its own.
class MeshingLightPropagationNode : public MeshingBaseRootNode
{
public:
    static constexpr uint32_t m_nodeTypeId = kGeneratorRootPrime;
    static constexpr uint32_t kAnyNodePrime = 3;
    static constexpr uint32_t kLightNodePrime = 29;
    static constexpr uint32_t kPointCachePrime = 2311;
    static constexpr int32_t kMaxLightInputs = 1000;
    static constexpr int32_t kGBufferPass = -5;
    static constexpr uint32_t kDefaultGridSide = 128;
    static constexpr uint32_t kMaxPoints = 16777216;
    static constexpr uint32_t kMaxTiles = 4194304;
    static constexpr float kMinAlphaScale = 0.001f;

    MeshingLightPropagationNode();
    ~MeshingLightPropagationNode() override;
    MeshingLightPropagationNode(const MeshingLightPropagationNode&) = delete;
    MeshingLightPropagationNode& operator=(const MeshingLightPropagationNode&) = delete;

    uint32_t GetNodeTypeId() const override { return MeshingBaseRootNode::GetNodeTypeId() * m_nodeTypeId; }
    void RenderBoundingBox(Scenegraph::RenderContext& ctx) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    void PropagateLight(RenderContext& ctx, RenderManager* renderManager);
    void ApplyPropagatedLight(RenderContext& ctx, RenderManager* renderManager);
    void GetGridTransform(Core::Matrix& out) const;

    // "Depth Alpha Scale", at least 0.001.
    float AlphaScale() const;

    D3D11::VolumeTexture* GetDensityVolume() const { return m_densityVolume.Get(); }
    D3D11::VolumeTexture* GetShadowVolume() const { return m_shadowVolume.Get(); }
    BaseShader* GetRenderShader() const { return m_renderShader; }
    // Whether the last propagation splatted points.
    bool SplattedPoints() const { return m_splattedPoints; }
    MeshingLightPropagationLightingJob* GetLightingJob() const { return m_lightingJob.Get(); }

    Scenegraph::NodeInput m_boundingBoxInput{"Bounding Box", 1};
    Scenegraph::NodeInput m_lightsInput{"Lights", kMaxLightInputs};
    Scenegraph::NodeInput m_proceduralRootInput{"Procedural Root", 1};
    Scenegraph::NodeInput m_pointCacheInput{"Point Cache", 1};

    Core::Ref<MeshingLightPropagationPreRender> m_preRender;
    Core::Ref<MeshingLightPropagationLightingJob> m_lightingJob;

    Scenegraph::Envelope m_visible{"Visible", 1.0f};
    Scenegraph::Envelope m_depthAlphaScale{"Depth Alpha Scale", 20.0f};
    Scenegraph::Envelope m_shadowAbsorb{"Shadow Absorb", 0.5f};
    Scenegraph::Envelope m_shadowScatter{"Shadow Scatter", 0.0f};
    // Kept for the stored layout; no step reads it and no list shows it.
    Scenegraph::Envelope m_unnamed{"", 0.0f};
    Scenegraph::Envelope m_errorOffset{"Error Offset", 0.0f};
    Scenegraph::Envelope m_brightness{"Brightness", 1.0f};
    Scenegraph::Envelope m_subsurfaceBlend{"Subsurface Blend", 0.7f};

    // Grid width and height R, and slices S.
    uint32_t m_lightGridSize[2] = {kDefaultGridSide, kDefaultGridSide};
    Core::Vector4 m_tintColour{1.0f, 1.0f, 1.0f, 1.0f};
    Core::Vector4 m_shadowTintColour{1.0f, 1.0f, 1.0f, 1.0f};
    NoiseLookupTextures m_noiseTextures;
    Core::Ref<BaseGeometry> m_volumeGeometry;
    BaseShader* m_renderShader = nullptr;
    D3D11::SharedRef<BaseShader> m_defaultRenderShader;

private:
    Scenegraph::BaseNode* ChooseGraphRoot() const;
    bool HasShaders();
    void BindGrid(BaseShader& shader) const;
    PointCacheNode* LinkedPointCache() const;
    // The point volume with the linked cache's points; empty without them.
    D3D11::VolumeTextureLease SplatPoints(RenderContext& ctx, BaseShader& render, D3D11::RenderTargetCache& cache);
    void PropagateSlices(RenderContext& ctx, BaseShader& render, D3D11::RenderTargetCache& cache);

    D3D11::VolumeTextureLease m_densityVolume;
    D3D11::VolumeTextureLease m_shadowVolume;
    // Bound as the shadow blur; nothing fills it.
    D3D11::VolumeTextureLease m_blurVolume;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_dispatchArgs;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_drawArgs;
    Core::Ref<D3D11::RawBuffer> m_countCopy;
    Core::Ref<D3D11::GenerateDrawCall> m_generateDrawCall;
    Core::Ref<BaseGeometry> m_pointGeometry;
    Core::Matrix m_gridTransform;
    BoundingBoxRenderer m_boundingBoxRenderer;
    D3D11::SharedRef<BaseShader> m_sharedTemplate;
    float m_time = 0.0f;
    bool m_splattedPoints = false;
};

} // namespace Halvenmark::Fwd
