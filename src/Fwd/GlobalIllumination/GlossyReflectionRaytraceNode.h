#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Vector.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/ScreenSpaceLighting/ActiveTileDispatch.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class GlossyReflectionRaytraceNode;
class RenderLayer;
class TriangleOctreeNode;

// Adds the frame's glossy reflections to the lit samples after the scene
// pass.
class GlossyReflectionRaytraceRenderJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 25000;
    explicit GlossyReflectionRaytraceRenderJob(GlossyReflectionRaytraceNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    GlossyReflectionRaytraceNode* m_node;
};

// Ray-traced glossy reflections of a deferred layer through a linked
// Triangle Octree node: each frame every reflective sample traces a fixed
// number of rays, stratified over a square grid of the GGX lobe around its
// mirror direction, and adds the light-cache colour of the octree cell each
// ray reaches, weighted by a Fresnel-like factor and its specular colour.
// With accelerator boxes on the octree node the rays march only inside
// them.
class GlossyReflectionRaytraceNode : public Scenegraph::BaseNode
{
public:
    static constexpr const char* kEffectName = "GlossyReflectionRaytraceShader";
    static constexpr int32_t kManyConnections = 1000;
    static constexpr uint32_t kObjectNodePrime = 211;
    static constexpr uint32_t kTriangleOctreeNodePrime = 1423;
    static constexpr uint32_t kSkyboxPrime = 631;
    static constexpr int32_t kReflectionPassId = -5;
    // Samples one frame traces at most, whatever is asked.
    static constexpr uint32_t kMaxIterations = 128;
    // The sample-direction table: 8 x 32 texels of cosine-weighted
    // directions around +z.
    static constexpr uint32_t kDirectionTableWidth = 8;
    static constexpr uint32_t kDirectionTableHeight = 32;
    static constexpr uint32_t kSpanBytes = 8;
    static constexpr uint32_t kSpansPerSample = 4;
    static constexpr uint32_t kCounterWords = 4;

    GlossyReflectionRaytraceNode();
    ~GlossyReflectionRaytraceNode() override;
    GlossyReflectionRaytraceNode(const GlossyReflectionRaytraceNode&) = delete;
    GlossyReflectionRaytraceNode& operator=(const GlossyReflectionRaytraceNode&) = delete;

    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // One frame of reflections; run by the job.
    virtual void ExecuteRenderJob(RenderContext& ctx, RenderManager* renderManager);

    // ---- rules, for checks and for the passes ----------------------------------------
    // Passes one frame runs for a number of samples.
    static uint32_t TracedIterations(uint32_t numSamples);
    // The half-cell size of the sample grid, g = sqrt(samples) cells a side.
    static Core::Vector2 SampleGridSize(uint32_t numSamples);
    // The centre of pass i's cell in the grid of t = trunc(g) columns.
    static Core::Vector2 SampleGridOffset(uint32_t iteration, uint32_t numSamples);
    // The 256 unit directions of the direction table, as (x, y, z, 1).
    static void SampleDirections(float (&out)[kDirectionTableWidth * kDirectionTableHeight][4]);
    // Bit (object index mod 32) of every element drawn for a linked object;
    // every bit without links.
    uint32_t ObjectMask(const RenderManager* renderManager) const;
    // The linked Triangle Octree node whose octree exists; else null.
    TriangleOctreeNode* LinkedOctreeNode() const;

    BaseShader* m_shader = nullptr;
    D3D11::SharedRef<BaseShader> m_defaultShader;
    Core::Ref<GlossyReflectionRaytraceRenderJob> m_renderJob;
    uint32_t m_numSamples = 8;
    // Written by the wrapper; the passes trace at full size.
    int32_t m_downsample2x2 = 0;
    Core::Ref<D3D11::Texture> m_sampleDirectionTexture;
    // Passes dispatched by the last frame, and whether it took the
    // accelerated path, for checks.
    uint32_t m_lastIterations = 0;
    bool m_lastAccelerated = false;

    Scenegraph::NodeInput m_objectsInput{"Objects", kManyConnections};
    Scenegraph::NodeInput m_triangleOctreeInput{"Triangle Octree", 1};
    Scenegraph::NodeInput m_skyboxInput{"Skybox", 1};
    Scenegraph::Envelope m_brightness{"Brightness", 1.0f};
    Scenegraph::Envelope m_envmapBrightness{"Envmap Brightness", 1.0f};

private:
    bool BindFrame(RenderContext& ctx, RenderManager& manager, RenderLayer& layer, TriangleOctreeNode& octreeNode);
    void Trace(RenderContext& ctx, RenderLayer& layer, bool accelerated);
    void UnbindFrame();

    ActiveTileDispatch m_tiles;
};

} // namespace Halvenmark::Fwd
