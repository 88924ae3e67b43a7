#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/GlobalIllumination/BoundingBoxRenderer.h"
#include "Fwd/Inputs/ImageNodeInput.h"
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

namespace Halvenmark::Scenegraph {
class LightNode;
}

namespace Halvenmark::Fwd {

class MeshingVolumetricRendererNode;
class RenderLayer;

// Prepares the graph and builds the lights' shadow volumes, early in the
// frame.
class MeshingVolumetricRendererPreRender : public RenderJob
{
public:
    static constexpr int32_t kOrder = 5000000;
    explicit MeshingVolumetricRendererPreRender(MeshingVolumetricRendererNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    MeshingVolumetricRendererNode* m_node;
};

// Evaluates the medium along the camera into the half-size result, before
// the main pass draws.
class MeshingVolumetricRendererAlphaRender : public RenderJob
{
public:
    static constexpr int32_t kOrder = 5000;
    explicit MeshingVolumetricRendererAlphaRender(MeshingVolumetricRendererNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    MeshingVolumetricRendererNode* m_node;
};

// Gives the graph's per-frame GPU data back after the main pass.
class MeshingVolumetricRendererPostRender : public RenderJob
{
public:
    static constexpr int32_t kOrder = 5000000;
    explicit MeshingVolumetricRendererPostRender(MeshingVolumetricRendererNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    MeshingVolumetricRendererNode* m_node;
};

// Lays the volume's shadow on the lit samples of the opaque scene.
class MeshingVolumetricRendererLightingJob : public LightingRenderJob
{
public:
    static constexpr int32_t kOrder = 25000;
    explicit MeshingVolumetricRendererLightingJob(MeshingVolumetricRendererNode* node);
    int32_t GetOrder() override { return kOrder; }
    void ApplyLighting(RenderContext& ctx, RenderManager* renderManager, RenderLayer* layer) override;
};

// Renders the graph's field as a participating medium: the negative side
// is density, lit by up to two lights through shadow volumes built in each
// light's space, darkened by an ambient term from blurred copies of those
// volumes and composited over the render layer. The work is sparse: the
// field is sampled on a coarse grid along the camera (or the light), runs
// of cells along each ray that can hold density are listed, and only those
// are evaluated finer. Optionally the volume shadows the opaque scene.
class MeshingVolumetricRendererNode : public MeshingBaseRootNode
{
public:
    static constexpr uint32_t m_nodeTypeId = kGeneratorRootPrime;
    static constexpr uint32_t kAnyNodePrime = 3;
    static constexpr uint32_t kLightNodePrime = 29;
    static constexpr int32_t kMainPass = 1;
    static constexpr int32_t kSolidShadowPass = -6;
    static constexpr int32_t kLightSlots = 2;
    static constexpr int32_t kMinimumSlices = 8;
    // Spans a coarse column may list, and the bytes of a span and of a fine
    // column's record.
    static constexpr uint32_t kSpansPerColumn = 16;
    static constexpr uint32_t kSpanBytes = 8;
    static constexpr uint32_t kRecordBytes = 32;
    static constexpr float kEmptyDistance = 10000.0f;
    static constexpr float kMinimumClamped = 0.001f;
    // The light projections stay finite: the area and the cone's half
    // angle never reach 0 (nor the cone 180 degrees).
    static constexpr float kMinimumShadowArea = 0.001f;
    static constexpr float kMinimumConeAngle = 0.1f;
    static constexpr float kMaximumConeAngle = 179.9f;
    static constexpr float kLightNear = 0.001f;
    // The shadow volumes' 11-tap blur: the weights for the offsets -5 .. 5
    // and the reciprocal of their sum (4.64).
    static constexpr int32_t kBlurTaps = 11;
    static constexpr float kBlurWeights[kBlurTaps] = {0.12f, 0.2f, 0.3f, 0.5f, 0.7f, 1.0f,
                                                      0.7f,  0.5f, 0.3f, 0.2f, 0.12f};
    static constexpr float kBlurScale = 0.2155172f;

    // The camera's grids of a frame of view size W x H and D slices.
    struct ViewGrid
    {
        // The coarse grid: an eighth of the view, D slices deep.
        uint32_t m_width = 0;
        uint32_t m_height = 0;
        uint32_t m_depth = 0;
        uint32_t m_level0Groups[3] = {};
        uint32_t m_spanGroups[3] = {};
        // The fine grid and the result: four times the coarse grid across.
        uint32_t m_fineWidth = 0;
        uint32_t m_fineHeight = 0;
        uint32_t m_fineSpanGroups[3] = {};
    };

    // A light's grids: S x S x Z for the shadow volume, a = S / 4 across
    // for its level 0.
    struct LightGrid
    {
        uint32_t m_coarse = 0;
        uint32_t m_size = 0;
        uint32_t m_slices = 0;
        uint32_t m_level0Groups[3] = {};
        uint32_t m_spanGroups[3] = {};
        uint32_t m_accumulateGroups[3] = {};
    };

    // What the last frames did, for the ones who check.
    struct FrameRecord
    {
        ViewGrid m_view;
        LightGrid m_light;
        // Per light slot: whether the level 0 and the span evaluation ran.
        bool m_shadowLevel0[kLightSlots] = {};
        bool m_shadowSpans[kLightSlots] = {};
        int32_t m_shadowGenerations = 0;
        int32_t m_preparedFrames = 0;
        int32_t m_blurPasses = 0;
    };

    MeshingVolumetricRendererNode();
    ~MeshingVolumetricRendererNode() override;
    MeshingVolumetricRendererNode(const MeshingVolumetricRendererNode&) = delete;
    MeshingVolumetricRendererNode& operator=(const MeshingVolumetricRendererNode&) = delete;

    uint32_t GetNodeTypeId() const override { return MeshingBaseRootNode::GetNodeTypeId() * m_nodeTypeId; }
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void ResetState() override;
    void RenderBoundingBox(Scenegraph::RenderContext& ctx) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // The world matrix of the node linked to "Bounding Box", else the
    // node's own.
    void GetBoundsMatrix(Core::Matrix& out) const;
    // The linked root when it is active and a meshing root, else the graph
    // root of this node.
    Scenegraph::BaseNode* GetProceduralRoot() const;

    // The job work.
    void PreRender(RenderContext& ctx, RenderManager* renderManager);
    void GenerateLightShadows(RenderContext& ctx, RenderManager* renderManager);
    D3D11::VolumeTextureLease GenerateVolumeShadow(RenderContext& ctx, RenderManager* renderManager, int32_t slot,
                                                   int32_t lightType, float farDistance);
    D3D11::VolumeTextureLease DownsampleBlurShadows(RenderContext& ctx, D3D11::VolumeTexture* volume);
    void RenderVolumeAlpha(RenderContext& ctx, RenderManager* renderManager);
    void GenerateDistanceFieldVolume(RenderContext& ctx, RenderManager* renderManager);
    void ApplyVolumeLighting(RenderContext& ctx, RenderManager* renderManager);
    bool CompositeToScreen(RenderContext& ctx, RenderManager* renderManager, int32_t passId);

    // The grids of a view of W x H pixels and the node's slice count
    // (at least 8).
    static ViewGrid ComputeViewGrid(uint32_t viewWidth, uint32_t viewHeight, int32_t slices);
    static LightGrid ComputeLightGrid(uint32_t shadowMapSize, uint32_t shadowMapSlices);
    // A light's projection (row vectors, the translation in row 3): an
    // orthographic box of the shadow area for a directional light (type
    // 0), else a perspective frustum of the light's cone; near 0.001, far
    // `farDistance`.
    static Core::Matrix ComputeLightProjection(int32_t lightType, float shadowArea, float coneAngleDegrees,
                                               float farDistance);
    // The lights the node uses: the first two connected, in order.
    int32_t GetShadowLights(Scenegraph::LightNode* (&out)[kLightSlots]) const;

    D3D11::Texture* GetRenderBuffer() const { return m_renderBuffer.Get(); }
    D3D11::VolumeTexture* GetShadowAccum(int32_t slot) const { return m_shadowAccum[slot].Get(); }
    D3D11::VolumeTexture* GetShadowBlur(int32_t slot) const { return m_shadowBlur[slot].Get(); }
    const FrameRecord& GetFrameRecord() const { return m_record; }

    Core::Ref<MeshingVolumetricRendererPreRender> m_preRender;
    Core::Ref<MeshingVolumetricRendererAlphaRender> m_alphaRender;
    Core::Ref<MeshingVolumetricRendererPostRender> m_postRender;
    Core::Ref<MeshingVolumetricRendererLightingJob> m_lightingJob;

    Scenegraph::NodeInput m_boundingBoxInput{"Bounding Box", 1};
    Scenegraph::NodeInput m_lightsInput{"Lights", 1000};
    Scenegraph::NodeInput m_proceduralRootInput{"Procedural Root", 1};
    ImageNodeInput m_maskInput{"Mask", 1000};

    Core::Matrix m_lightView[kLightSlots];
    Core::Matrix m_lightProjection[kLightSlots];

    Scenegraph::Envelope m_visible{"Visible", 1.0f};
    Scenegraph::Envelope m_maxDepth{"Max Depth", 10.0f};
    Scenegraph::Envelope m_alpha{"Alpha", 1.0f};
    Scenegraph::Envelope m_depthAlphaScale{"Depth Alpha Scale", 20.0f};
    Scenegraph::Envelope m_shadowAbsorb{"Shadow Absorb", 0.5f};
    Scenegraph::Envelope m_shadowScatter{"Shadow Scatter", 0.0f};
    Scenegraph::Envelope m_shadowArea{"Shadow Area", 5.0f};
    Scenegraph::Envelope m_shadowMaxDistance{"Shadow Max Distance", 10.0f};
    Scenegraph::Envelope m_ambientAbsorb{"Ambient Absorb", 0.2f};
    Scenegraph::Envelope m_ambientIntensity{"Ambient Intensity", 0.2f};
    Scenegraph::Envelope m_directIlluminationIntensity{"Direct Illumination Intensity", 1.0f};
    Scenegraph::Envelope m_errorTolerance{"Error Tolerance", 0.0f};
    Scenegraph::Envelope m_coarseAlphaThreshold{"Coarse Alpha Threshold", 4.0f};
    Scenegraph::Envelope m_fineAlphaThreshold{"Fine Alpha Threshold", 2.0f};

    int32_t m_volumeSlices = 128;
    int32_t m_shadowMapSize = 512;
    int32_t m_shadowMapSlices = 256;
    int32_t m_staticShadows = 0;
    int32_t m_applyShadowsToSolid = 0;
    int32_t m_applyShadowsFromSolid = 0;
    Core::Vector4 m_tintColour{1.0f, 1.0f, 1.0f, 1.0f};
    Core::Vector4 m_ambientColour{1.0f, 1.0f, 1.0f, 1.0f};
    Core::Vector4 m_shadowColour{1.0f, 1.0f, 1.0f, 1.0f};
    // The bounding matrix of the last pre-render.
    Core::Matrix m_gridToWorld;
    NoiseLookupTextures m_noiseTextures;
    // The render shader in use: one a project gives, else null and the
    // class's own is taken at submission.
    BaseShader* m_renderShader = nullptr;
    Core::Ref<BaseShader> m_defaultRenderShader;
    BoundingBoxRenderer m_boundsRenderer;

private:
    BaseShader* CompiledShader() const { return m_generatedShader.GetCompiledShader(); }
    bool TemplateReady();
    static bool IsMotionBlurSubFrame(const RenderContext& ctx);
    RenderLayer* CurrentLayer(const RenderContext& ctx, RenderManager* renderManager) const;
    bool EnsureDispatchObjects();
    // The count of an append buffer into the dispatch arguments, one group
    // an element, folded past one axis's limit.
    void DispatchPerElement(RenderContext& ctx, BaseShader& shader, D3D11::StructuredBuffer& list,
                            uint32_t capacity);
    void BindCommon(BaseShader& shader) const;
    void BindLightSlots(BaseShader& shader) const;
    void BindGrid(RenderContext& ctx, BaseShader& shader, uint32_t width, uint32_t height, uint32_t depth,
                  float cellsX, float cellsY, float cellsZ) const;
    void ReleaseShadows();
    float AlphaScale() const;
    float ClampedMaxDepth() const;

    // The result of the last frame and, per light slot, the shadow volume
    // and its blurred, downsampled copy.
    D3D11::TextureLease m_renderBuffer;
    D3D11::VolumeTextureLease m_shadowAccum[kLightSlots];
    D3D11::VolumeTextureLease m_shadowBlur[kLightSlots];
    int32_t m_lightTypes[kLightSlots] = {};
    int32_t m_boundLightCount = 0;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_dispatchArgs;
    Core::Ref<D3D11::GenerateDrawCall> m_drawCallGenerator;
    Core::Ref<D3D11::RawBuffer> m_countBuffer;
    Core::Ref<BaseGeometry> m_elementGeometry;
    D3D11::SharedRef<BaseShader> m_sharedTemplate;
    D3D11::SharedRef<BaseShader> m_sharedRenderShader;
    FrameRecord m_record;
};

} // namespace Halvenmark::Fwd
