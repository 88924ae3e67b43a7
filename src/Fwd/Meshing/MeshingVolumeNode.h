#pragma once

#include <cstdint>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Meshing/MeshingBaseRootNode.h"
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

class MeshingVolumeNode;
class RenderLayer;

// Prepares the graph's children and binds the volume's parameters, before
// the G-buffer pass or early in the frame.
class MeshingVolumePreRender : public RenderJob
{
public:
    static constexpr int32_t kOrder = 46000;
    explicit MeshingVolumePreRender(MeshingVolumeNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    MeshingVolumeNode* m_node;
};

// Samples, shades and marches the volume into the composition buffer.
class MeshingVolumeRenderJob : public RenderJob
{
public:
    explicit MeshingVolumeRenderJob(MeshingVolumeNode* node) : m_node(node) {}
    int32_t GetOrder() override;
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    MeshingVolumeNode* m_node;
};

// Binds the layer's buffers and the first light for a shadow pass the
// volume does not draw yet; never queued.
class MeshingVolumeShadowRenderJob : public RenderJob
{
public:
    explicit MeshingVolumeShadowRenderJob(MeshingVolumeNode* node) : m_node(node) {}
    int32_t GetOrder() override;
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    MeshingVolumeNode* m_node;
};

// Gives the graph's per-frame GPU data back once everything has drawn.
class MeshingVolumePostRender : public RenderJob
{
public:
    static constexpr int32_t kOrder = 5000000;
    explicit MeshingVolumePostRender(MeshingVolumeNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    MeshingVolumeNode* m_node;
};

// The meshing root that draws the distance graph of its children as a lit,
// semi-transparent volume: each frame the field is sampled over a box in
// two levels (a coarse pass lists the blocks near or inside the surface,
// the fine pass fills only those), shaded column by column with a
// hemisphere term and a shadow that accumulates along the grid's z axis,
// and marched into the render layer's composition buffer through the box.
// A linked light turns the grid so that the shadow follows it.
class MeshingVolumeNode : public MeshingBaseRootNode
{
public:
    static constexpr uint32_t m_nodeTypeId = kSampledFieldRootPrime;
    static constexpr uint32_t kAnyNodePrime = 3;
    static constexpr uint32_t kLightNodePrime = 29;
    static constexpr int32_t kGBufferPass = -5;
    static constexpr int32_t kMainPass = 1;
    // Fine cells a coarse cell covers along each axis, and the threads of
    // a group of the two sampling kernels along each axis.
    static constexpr uint32_t kBlockEdge = 4;
    // Columns a shading group covers along x and y.
    static constexpr uint32_t kShadingEdge = 8;
    static constexpr uint32_t kNoiseSide = 32;
    static constexpr uint32_t kDefaultGridSide = 256;
    // What the fine cells of blocks away from the surface hold.
    static constexpr float kEmptyDistance = 100.0f;
    static constexpr float kMinimumAoDistance = 0.005f;
    static constexpr float kUnboundedExtent = 10000.0f;

    // The groups of one frame's dispatches.
    struct DispatchSizes
    {
        uint32_t m_coarse[3] = {};
        uint32_t m_coarseGroups[3] = {};
        uint32_t m_shadingGroups[3] = {};
    };

    MeshingVolumeNode();
    ~MeshingVolumeNode() override;
    MeshingVolumeNode(const MeshingVolumeNode&) = delete;
    MeshingVolumeNode& operator=(const MeshingVolumeNode&) = delete;

    uint32_t GetNodeTypeId() const override { return MeshingBaseRootNode::GetNodeTypeId() * m_nodeTypeId; }
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // The job work.
    void PreRender(RenderContext& ctx, RenderManager* renderManager);
    void RenderVolume(RenderContext& ctx, RenderManager* renderManager);
    void BindShadowInputs(RenderContext& ctx, RenderManager* renderManager);
    void BindVolumeParams(RenderContext& ctx, BaseShader& shader);
    // Grid coordinates 0..1 onto the box -1..1 of the "Bounding Box" node
    // (else the node's own), turned by a linked light's rotation.
    void ComputeGridToWorld(Core::Matrix& out) const;

    // Whole groups over a grid: the coarse cells (one a block of 4, rounded
    // up so every fine cell has one) in groups of 4, the columns in groups
    // of 8; the kernels skip the threads past the grid.
    static DispatchSizes ComputeDispatchSizes(uint32_t width, uint32_t height, uint32_t depth);
    // The texels of the four-channel noise volume, x fastest: generator k
    // (seeded k) gives channel ak of a3 << 24 | a1 << 16 | a2 << 8 | a4.
    static std::vector<uint32_t> NoiseTexels();
    // A render job's order: the bias plus the offset when that is above 0.
    static int32_t BiasedOrder(int32_t bias, int32_t offset);

    D3D11::VolumeTexture* GetVoxelTexture() const { return m_voxelTexture.Get(); }
    D3D11::VolumeTexture* GetShadedTexture() const { return m_shadedTexture.Get(); }
    D3D11::VolumeTexture* GetPerlinTexture() const { return m_perlinTexture.Get(); }
    D3D11::DrawIndirectArgumentBuffer* GetDispatchArguments() const { return m_dispatchArgs.Get(); }
    const DispatchSizes& GetLastDispatch() const { return m_lastDispatch; }

    Core::Ref<MeshingVolumePreRender> m_preRender;
    Core::Ref<MeshingVolumeRenderJob> m_renderJob;
    Core::Ref<MeshingVolumeShadowRenderJob> m_shadowRenderJob;
    Core::Ref<MeshingVolumePostRender> m_postRender;

    Scenegraph::NodeInput m_boundingBoxInput{"Bounding Box", 1};
    Scenegraph::NodeInput m_lightInput{"Light", 1};

    Scenegraph::Envelope m_previousFrameFeedback{"Previous Frame Feedback", 0.0f};
    Scenegraph::Envelope m_shadowAbsorb{"Shadow Absorb", 0.0f};
    Scenegraph::Envelope m_ambientOcclusionDistance{"Ambient Occlusion Distance", 0.0f};
    Scenegraph::Envelope m_ambientOcclusionAmount{"Ambient Occlusion Amount", 0.0f};
    Scenegraph::Envelope m_lightingBrightness{"Lighting Brightness", 0.0f};
    Scenegraph::Envelope m_distanceAlphaScale{"Distance Alpha Scale", 0.0f};
    Scenegraph::Envelope m_visible{"Visible", 0.0f};

    Core::Ref<BaseGeometry> m_boxGeometry;
    uint32_t m_gridWidth = kDefaultGridSide;
    uint32_t m_gridHeight = kDefaultGridSide;
    uint32_t m_gridDepth = kDefaultGridSide;
    Core::Vector4 m_hemisphereColour0{1.0f, 1.0f, 1.0f, 1.0f};
    Core::Vector4 m_hemisphereColour1{1.0f, 1.0f, 1.0f, 1.0f};
    Core::Vector4 m_voxelColour{1.0f, 1.0f, 1.0f, 1.0f};
    NoiseLookupTextures m_noiseTextures;
    int32_t m_sortKeyBias = 0;
    bool m_renderToScreen = true;
    bool m_renderShadows = true;
    bool m_renderAmbientOcclusion = true;
    float m_time = 0.0f;

private:
    BaseShader* CompiledShader() const { return m_generatedShader.GetCompiledShader(); }
    bool RebuildShader();
    void QueueJobs(RenderManager& manager);
    static RenderLayer* FirstLayer(RenderManager* renderManager);
    bool EnsureDispatchObjects();
    static void BindGrid(BaseShader& shader, uint32_t width, uint32_t height, uint32_t depth);
    // The sampling of the frame; the fine distance volume, or empty.
    D3D11::VolumeTextureLease SampleField(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache);
    void ShadeAndDraw(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache, RenderLayer& layer);

    // The fine distance volume and the shaded volume of the last frame.
    D3D11::VolumeTextureLease m_voxelTexture;
    D3D11::VolumeTextureLease m_shadedTexture;
    Core::Ref<D3D11::VolumeTexture> m_perlinTexture;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_dispatchArgs;
    Core::Ref<D3D11::GenerateDrawCall> m_argumentGenerator;
    Core::Ref<D3D11::RawBuffer> m_countStaging;
    DispatchSizes m_lastDispatch;
    D3D11::SharedRef<BaseShader> m_sharedTemplate;
};

} // namespace Halvenmark::Fwd
