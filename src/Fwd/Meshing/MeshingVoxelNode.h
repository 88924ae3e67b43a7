#pragma once

#include <cstdint>
#include <memory>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Meshing/MeshingVoxelData.h"
#include "Fwd/Meshing/MeshingBaseRootNode.h"
#include "Fwd/Render/NoiseLookupTextures.h"
#include "Fwd/Render/RenderJob.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Scenegraph {
struct LightDescription;
}

namespace Halvenmark::Fwd {

class MeshingVoxelNode;
class RenderLayer;

// The voxel record and what the root keeps beside it for the voxel node
// families that fill it.
struct MeshingVoxelState : MeshingVoxelData
{
    D3D11::VolumeTextureLease m_secondVolume;
    D3D11::StructuredBufferLease m_buffers[2];
    uint32_t m_counters[2] = {};

    // Every held resource back to the cache, the counters and matrices as
    // they started.
    void Empty();
};

// Finds the field, binds the graph and makes the position volume before
// the G-buffer pass.
class MeshingVoxelPreRender : public RenderJob
{
public:
    static constexpr int32_t kOrder = 46000;
    explicit MeshingVoxelPreRender(MeshingVoxelNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    MeshingVoxelNode* m_node;
};

// Marches the volume over the lit image.
class MeshingVoxelRenderJob : public RenderJob
{
public:
    static constexpr int32_t kOrderOffset = 100;
    explicit MeshingVoxelRenderJob(MeshingVoxelNode* node) : m_node(node) {}
    int32_t GetOrder() override;
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    MeshingVoxelNode* m_node;
};

// Darkens the layer's baked-shadow buffer where the volume blocks the light.
class MeshingVoxelShadowRenderJob : public RenderJob
{
public:
    static constexpr int32_t kOrderOffset = 1000;
    explicit MeshingVoxelShadowRenderJob(MeshingVoxelNode* node) : m_node(node) {}
    int32_t GetOrder() override;
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    MeshingVoxelNode* m_node;
};

// Gives the children's frame data and the kept baked-shadow buffer back.
class MeshingVoxelPostRender : public RenderJob
{
public:
    static constexpr int32_t kOrder = 5000000;
    explicit MeshingVoxelPostRender(MeshingVoxelNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    MeshingVoxelNode* m_node;
};

// The meshing root that draws its graph as a translucent, self-shadowed
// volume: the distance field becomes a density (deeper inside is more
// opaque) that is ray-marched in screen space after lighting. A quarter-size
// pre-pass finds where each ray first meets the field, a sample pass walks
// the rays with a fixed step and keeps at most ten depth-sorted samples a
// pixel, and a composite pass lights them (hemisphere occlusion, a marched
// light shadow) and blends them over the lit image. Its shadow job darkens
// the layer's baked-shadow buffer so other geometry receives the volume's
// shadow.
class MeshingVoxelNode : public MeshingBaseRootNode
{
public:
    static constexpr uint32_t m_nodeTypeId = kSampledFieldRootPrime;
    static constexpr uint32_t kAnyNodePrime = 3;
    static constexpr int32_t kGBufferPass = -5;
    static constexpr int32_t kMainPass = 1;
    // Below this local time (seconds) the voxel state starts again.
    static constexpr float kRestartTime = 0.05f;
    // Bounds and ray length without a "Bounding Box" node.
    static constexpr float kUnboundedExtent = 10000.0f;
    static constexpr float kUnboundedRayDistance = 13.0f;
    static constexpr float kMinimumFogStart = 12.0f;
    static constexpr float kMinimumAODistance = 0.005f;
    static constexpr uint32_t kPrepassDivisor = 4;
    static constexpr uint32_t kSamplesPerPixel = 10;
    // Elements of the sample buffer a pixel of the sample target reserves.
    static constexpr uint32_t kSampleSlotsPerPixel = 16;
    static constexpr uint32_t kCounterWords = 4;

    MeshingVoxelNode();
    ~MeshingVoxelNode() override;
    MeshingVoxelNode(const MeshingVoxelNode&) = delete;
    MeshingVoxelNode& operator=(const MeshingVoxelNode&) = delete;

    uint32_t GetNodeTypeId() const override { return MeshingBaseRootNode::GetNodeTypeId() * m_nodeTypeId; }
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // The job work.
    void ExecutePreRender(RenderContext& ctx, RenderManager* renderManager);
    void RenderVolume(RenderContext& ctx, RenderManager* renderManager);
    void RenderRaymarchShadows(RenderContext& ctx, RenderManager* renderManager);
    void ExecutePostRender();

    // Grid coordinates 0..1 onto the cube -1..1 of the "Bounding Box"
    // node's world matrix, else the node's own.
    Core::Matrix ComputeGridToWorld() const;
    // The box the rays are confined to and how far they go: the "Bounding
    // Box" node's cube in world space and its farthest view depth, else
    // an unbounded box and a fixed distance.
    struct RayBounds
    {
        Core::Vector3 m_min;
        Core::Vector3 m_max;
        float m_maxRayDistance = kUnboundedRayDistance;
    };
    RayBounds ComputeRayBounds(const Core::Matrix& view) const;
    static float FogStartDistance(float maxRayDistance);
    static float MinimumDistanceThreshold(uint32_t width, uint32_t height, uint32_t depth);
    // The sample target's size for a viewport.
    void SampleTargetSize(uint32_t viewportWidth, uint32_t viewportHeight, uint32_t& width,
                          uint32_t& height) const;

    const Core::Matrix& GetGridToWorld() const { return m_gridToWorld; }
    const Core::Matrix& GetWorldToGrid() const { return m_worldToGrid; }
    MeshingVoxelState& GetVoxelState() { return m_voxelState; }
    D3D11::RenderTarget* GetKeptBakedShadow() const { return m_keptBakedShadow.Get(); }
    // How many position volumes the node has made since construction.
    uint32_t GetPositionVolumeCount() const { return m_positionVolumeCount; }

    // The four jobs, queued once a frame.
    Core::Ref<MeshingVoxelPreRender> m_preRender;
    Core::Ref<MeshingVoxelRenderJob> m_renderJob;
    Core::Ref<MeshingVoxelShadowRenderJob> m_shadowJob;
    Core::Ref<MeshingVoxelPostRender> m_postRender;

    Scenegraph::NodeInput m_boundingBoxInput{"Bounding Box", 1};

    Scenegraph::Envelope m_previousFrameFeedback{"Previous Frame Feedback", 0.0f};
    Scenegraph::Envelope m_shadowAbsorb{"Shadow Absorb", 0.0f};
    Scenegraph::Envelope m_aoDistance{"Ambient Occlusion Distance", 0.0f};
    Scenegraph::Envelope m_aoAmount{"Ambient Occlusion Amount", 0.0f};
    Scenegraph::Envelope m_lightingBrightness{"Lighting Brightness", 0.0f};
    Scenegraph::Envelope m_distanceAlphaScale{"Distance Alpha Scale", 0.0f};
    Scenegraph::Envelope m_visible{"Visible", 0.0f};

    uint32_t m_gridWidth = 256;
    uint32_t m_gridHeight = 256;
    uint32_t m_gridDepth = 256;
    Core::Vector4 m_hemisphereColour0{1.0f, 1.0f, 1.0f, 1.0f};
    Core::Vector4 m_hemisphereColour1{1.0f, 1.0f, 1.0f, 1.0f};
    Core::Vector4 m_voxelColour{1.0f, 1.0f, 1.0f, 1.0f};

    int32_t m_sortKeyBias = 0;
    uint8_t m_renderToScreen = 1;
    uint8_t m_renderShadows = 1;
    uint8_t m_renderAmbientOcclusion = 1;
    uint8_t m_applyBakedShadows = 0;
    uint8_t m_halfSizeRender = 0;

private:
    bool HasShaders() const;
    RenderLayer* FirstLayer(RenderManager* renderManager) const;
    Scenegraph::BaseNode* BoundingBoxNode() const;
    void QueueJobs(RenderManager& manager);
    void EmptyVoxelState();
    void BindCommonParameters(RenderContext& ctx, BaseShader& shader);
    static void BindLightRecord(const RenderContext& ctx, BaseShader& shader);
    void MakePositionVolume(RenderContext& ctx, BaseShader& shader);
    void RunCurlNoiseChildren(RenderContext& ctx);
    D3D11::RenderTargetLease RenderPrepass(RenderContext& ctx, BaseShader& shader, uint32_t width, uint32_t height);
    // The sample pass's buffers and target, held until the volume render
    // ends.
    struct SamplePass
    {
        uint32_t m_width = 0;
        uint32_t m_height = 0;
        D3D11::StructuredBufferLease m_samples;
        D3D11::StructuredBufferLease m_counters;
        D3D11::RenderTargetLease m_target;
    };
    SamplePass RenderSamples(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache, uint32_t width,
                             uint32_t height);
    void Composite(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache, const SamplePass& pass);
    void CopyOverLitImage(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache, RenderLayer& layer,
                          uint32_t width, uint32_t height);

    MeshingVoxelState m_voxelState;
    // Made with the first evaluation: a node made without a device holds
    // none.
    std::unique_ptr<NoiseLookupTextures> m_noiseTextures;
    D3D11::RenderTargetLease m_keptBakedShadow;
    float m_storedTime = 0.0f;
    Core::Matrix m_gridToWorld;
    Core::Matrix m_worldToGrid;
    uint32_t m_positionVolumeCount = 0;
    D3D11::SharedRef<BaseShader> m_sharedTemplate;
};

// The template effect of the voxel root: the text the graph's generated
// code goes in front of, and the effect compiled from it alone, whose
// field is the fallback sphere of radius 0.5.
namespace MeshingVoxelsShader {

constexpr const char* kEffectName = "MeshingVoxelsShader";

const char* SourceText();
// Compiled once and shared by every holder; empty without render services.
D3D11::SharedRef<BaseShader> TakeShared();

} // namespace MeshingVoxelsShader

} // namespace Halvenmark::Fwd
