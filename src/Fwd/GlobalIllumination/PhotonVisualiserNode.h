#pragma once

#include <cstdint>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::D3D11 {
class DrawIndirectArgumentBuffer;
class GenerateDrawCall;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Scenegraph {
struct LightDescription;
}

namespace Halvenmark::Fwd {

class PhotonVisualiserNode;
class TriangleOctree;
class TriangleOctreeNode;

// An emission (the light's start point and direction) or one recorded
// flight segment of a photon path, 80 bytes.
struct PhotonHitNode
{
    float m_originPosition[3];
    float m_emissionTime;
    float m_hitPosition[3];
    float m_lengthStart;
    float m_hitNormal[3];
    uint32_t m_pad;
    float m_startColour[4];
    float m_endColour[4];
};
static_assert(sizeof(PhotonHitNode) == 80);

// One drawable line of a segment, world space, 56 bytes.
struct PhotonLine
{
    float m_originPosition[3];
    float m_hitPosition[3];
    float m_startColour[4];
    float m_endColour[4];
};
static_assert(sizeof(PhotonLine) == 56);

// Runs one photon iteration before the scene's lighting reads the frame.
class PhotonVisualiserRenderJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 7000000;
    explicit PhotonVisualiserRenderJob(PhotonVisualiserNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    PhotonVisualiserNode* m_node;
};

// Shoots photons from its linked lights through a triangle octree and turns
// every flight segment into a line that grows along the path and fades
// after a while. It draws nothing: the Line Renderer draws its lines.
class PhotonVisualiserNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 1663;
    static constexpr const char* kEffectName = "PhotonVisualiserShader";
    static constexpr int32_t kManyConnections = 1000;
    static constexpr uint32_t kLightPrime = 29;
    static constexpr uint32_t kTriangleOctreeNodePrime = 1423;
    static constexpr uint32_t kThreadsPerGroup = 64;
    static constexpr uint32_t kMaxPathsPerRay = 256;
    static constexpr uint32_t kCounterElements = 4;
    // Below this context time the timeline has started again.
    static constexpr float kResetTime = 0.05f;
    // Pre-roll is emitted in steps of this many seconds.
    static constexpr float kPreRollStep = 0.1f;
    // Emission runs while "Emission Active" is above this.
    static constexpr float kActiveThreshold = 0.5f;

    PhotonVisualiserNode();
    ~PhotonVisualiserNode() override;
    PhotonVisualiserNode(const PhotonVisualiserNode&) = delete;
    PhotonVisualiserNode& operator=(const PhotonVisualiserNode&) = delete;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    virtual void ExecuteRenderJob(RenderContext& ctx, RenderManager* renderManager);
    // One iteration: emission, trace and lines.
    void TracePhotons(RenderContext& ctx, TriangleOctree& octree);

    // ---- the emission schedule, for checks and for the iteration ----------------
    struct EmissionStep
    {
        float m_time = 0.0f;
        float m_timeStep = 0.0f;
    };
    // The context times and steps of one iteration's emission: the pre-roll
    // steps (only right after a reset) and then the frame itself.
    static std::vector<EmissionStep> EmissionSteps(bool fresh, float preRoll, float time, float frameStep);
    // Adds rate x dt to the accumulator (never below 0) and answers the
    // whole photons owed, at most `maxPhotons`; the caller takes them off
    // once the lights have emitted.
    static uint32_t OwedPhotons(float& accumulator, float rate, float dt, uint32_t maxPhotons);
    // The number of paths traced per emission: 0 means 1, at most 256.
    static uint32_t UsedPathsPerRay(uint32_t stored);

    // The first "Triangle Octree" link when it is a Triangle Octree node.
    TriangleOctreeNode* LinkedOctreeNode() const;
    // The world-space record the emission pass reads of a light.
    static void FillEmissionLight(ShaderStructures::DeferredLight& out, const Scenegraph::LightDescription& light);

    BaseShader* m_shader = nullptr;
    D3D11::SharedRef<BaseShader> m_defaultShader;
    Core::Ref<PhotonVisualiserRenderJob> m_renderJob;
    Core::Ref<D3D11::GenerateDrawCall> m_generateDrawCall;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_dispatchArguments;

    uint32_t m_maxNumPhotons = 1000;
    uint32_t m_maxNumBounces = 4;
    uint32_t m_numPathsPerRay = 10;
    uint32_t m_continuousRaycasting = 0;

    D3D11::StructuredBufferLease m_photonCounterBuffer;
    D3D11::StructuredBufferLease m_photonEmissionBuffer;
    D3D11::StructuredBufferLease m_photonHitBuffer;
    D3D11::StructuredBufferLease m_photonHitCountBuffer;
    D3D11::StructuredBufferLease m_photonLineBuffer;

    float m_emissionAccumulator = 0.0f;
    uint32_t m_photonOutputOffset = 0;
    // Emissions held in the emission buffer since the last reset, at most
    // its capacity; re-tracing traces all of them.
    uint32_t m_storedEmissions = 0;
    // The photon and bounce counts the held buffers were made for.
    uint32_t m_bufferPhotons = 0;
    uint32_t m_bufferBounces = 0;
    // What the last iteration did, for checks: the photons emitted over all
    // lights and steps, and the path limit of the trace.
    uint32_t m_lastEmissionCount = 0;
    uint32_t m_lastTraceLimit = 0;

    Scenegraph::NodeInput m_lightNodesInput{"Light Nodes", kManyConnections};
    Scenegraph::NodeInput m_triangleOctreeInput{"Triangle Octree", 1};

    Scenegraph::Envelope m_emissionActive{"Emission Active", 0.0f};
    Scenegraph::Envelope m_emissionRate{"Emission Rate", 0.0f};
    Scenegraph::Envelope m_roughnessScale{"Roughness Scale", 1.0f};
    Scenegraph::Envelope m_growRate{"Grow Rate", 0.0f};
    Scenegraph::Envelope m_fadeStartTime{"Fade Start Time", 0.0f};
    Scenegraph::Envelope m_fadeDuration{"Fade Duration", 0.0f};
    Scenegraph::Envelope m_preRollTime{"Pre Roll Time", 0.0f};

private:
    void BindIterationParameters(BaseShader& shader, TriangleOctree& octree);
    bool EnsureBuffers(D3D11::RenderTargetCache& cache, bool& fresh);
    // Emits every owed photon of every step and light; answers the number
    // emitted.
    uint32_t EmitPhotons(RenderContext& ctx, BaseShader& shader, bool fresh);
    void EmitFromLights(RenderContext& ctx, BaseShader& shader, uint32_t count);
    void TraceEmissions(RenderContext& ctx, BaseShader& shader, uint32_t limit);
    void GenerateLines(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache);
};

} // namespace Halvenmark::Fwd
