#pragma once

#include <cstdint>
#include <vector>

#include "Base/Ref.h"
#include "Core/System/Array.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Cameras/UVCameraNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class BakeLightingNode;
class RenderElement;

// The bake lighting group's own layer: an ordinary render layer that only
// says whose it is.
class BakeLightingRenderLayer : public RenderLayer
{
};

// What one owner node's render elements were baked to: a lighting texture
// in the owner's texture space, or one colour per mesh index. Both are
// lent by the render-target cache until the results are released.
struct BakeLightingResult
{
    Scenegraph::BaseNode* m_owner = nullptr;
    D3D11::RenderTargetLease m_lightingTexture;
    D3D11::StructuredBufferLease m_vertexColours;
};

class BakeLightingSetMasksJob : public RenderJob
{
public:
    explicit BakeLightingSetMasksJob(BakeLightingNode* node) : m_node(node) {}
    int32_t GetOrder() override { return 0; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    BakeLightingNode* m_node;
};

class BakeLightingJob : public RenderJob
{
public:
    explicit BakeLightingJob(BakeLightingNode* node) : m_node(node) {}
    int32_t GetOrder() override { return 50000; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    BakeLightingNode* m_node;
};

class BakeLightingPreviewJob : public RenderJob
{
public:
    explicit BakeLightingPreviewJob(BakeLightingNode* node) : m_node(node) {}
    int32_t GetOrder() override { return 5000; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    BakeLightingNode* m_node;
};

// A group that bakes the lighting of the objects below it. Its children
// render into its own layer; before the frame's passes every object of
// that layer is lit once by the deferred renderer's light evaluation, into
// a lighting texture in its texture space or one colour per mesh index.
// The results are attached to the objects' render elements, which then
// move to the layer the group renders into, and the linked lights learn
// which objects are baked. Without continuous baking the results stay and
// are reattached every frame until the node is reset.
class BakeLightingNode : public Scenegraph::BaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 1483;
    static constexpr const char* kShaderName = "BakeLightingShader";
    static constexpr uint32_t kSkyLightPrime = 2179;
    static constexpr int32_t kMinTextureSize = 4;
    static constexpr int32_t kMaxTextureSize = 8192;
    static constexpr int32_t kMinSamples = 1;
    static constexpr int32_t kMaxSamples = 32;
    static constexpr int32_t kGutterSpreadPasses = 2;
    static constexpr float kOnThreshold = 0.5f;
    static constexpr uint32_t kThreadsPerGroup = 64;

    static int32_t ClampTextureSize(int32_t size);
    static uint32_t ClampSamples(int32_t samples);

    BakeLightingNode();
    ~BakeLightingNode() override;
    BakeLightingNode(const BakeLightingNode&) = delete;
    BakeLightingNode& operator=(const BakeLightingNode&) = delete;

    uint32_t GetNodeTypeId() const override { return Scenegraph::BaseNode::m_nodeTypeId * m_nodeTypeId; }
    void RenderChildren(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                        Scenegraph::BaseRenderManager* rm) override;
    void FindActiveCamera(float time, Scenegraph::BaseCameraNode*& best, const void* owner) override;
    void ResetState() override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;

    // Every kept texture and buffer goes back to the cache.
    void ReleaseBakeResults();
    // The jobs' work.
    void SetStaticMasks(RenderContext& ctx, RenderManager* renderManager);
    void Bake(RenderContext& ctx, RenderManager* renderManager);
    void BakeTextures(RenderContext& ctx, RenderManager* renderManager);
    void BakeVertexColourPass(RenderContext& ctx, RenderManager* renderManager);
    // One colour per mesh index of the geometry, lit for the bake layer;
    // empty without an effect or the geometry's buffers.
    // `objectIndex` is the baked object's (-1: none, every light reaches
    // its samples).
    D3D11::StructuredBufferLease BakeVertexColours(RenderContext& ctx, RenderManager* renderManager,
                                                   const ObjectGeometryDesc& desc, uint32_t materialIndex,
                                                   int32_t objectIndex = -1);
    void DrawPreview(RenderContext& ctx, RenderManager* renderManager);

    // The kept result of the owner, or null.
    BakeLightingResult* FindResult(const Scenegraph::BaseNode* owner);
    // The bits (object index mod 32) of the frame's mesh and effect
    // elements in the bake layer.
    uint32_t BakedObjectMask(const RenderManager& renderManager) const;
    bool ContinuousBaking() const { return m_continuousBaking.m_currentValue > kOnThreshold; }

    BakeLightingRenderLayer m_bakeLayer;
    int32_t m_width = 1024;
    int32_t m_height = 1024;
    int32_t m_passThrough = 0;
    int32_t m_showRenderedTexture = 0;
    int32_t m_bakeTarget = 0;
    int32_t m_samplesPerVertex = 1;
    // The effect in use; falls back to the shared one.
    BaseShader* m_activeShader = nullptr;
    SharedRef<BaseShader> m_sharedShader;
    SharedRef<BaseGeometry> m_quadGeometry;
    RenderLayer* m_parentLayer = nullptr;
    UVCameraNode m_uvCamera;
    ObjectNodeInput m_geometryInput{"Dummy Object Node Input", Core::kManyLinkInput};
    Scenegraph::NodeInput m_bakeLights{"Bake Lights", Core::kManyLinkInput};
    Scenegraph::Envelope m_continuousBaking{"Continuous Baking", 1.0f};
    Scenegraph::Envelope m_sampleSpreadArea{"Sample Spread Area", 0.005f};
    // The last lighting texture baked or reused, for the preview; not owned.
    D3D11::RenderTarget* m_lastBakedTexture = nullptr;
    std::vector<BakeLightingResult> m_bakeResults;
    Core::Ref<BakeLightingJob> m_bakeJob;
    Core::Ref<BakeLightingSetMasksJob> m_setMasksJob;
    Core::Ref<BakeLightingPreviewJob> m_previewJob;

private:
    // Whether RenderChildren bakes this frame; false sends the children the
    // ordinary way.
    bool CanBake(RenderManager* renderManager);
    void ConfigureLayer(RenderContext& ctx);
    // The elements of the bake layer with an owner, meshes first.
    template <typename Visit>
    void ForEachBakedElement(RenderManager& renderManager, Visit&& visit);
    void BakeElementTexture(RenderContext& ctx, RenderManager* renderManager, RenderElement& element);
    void TakeSharedResources();
};

} // namespace Halvenmark::Fwd
