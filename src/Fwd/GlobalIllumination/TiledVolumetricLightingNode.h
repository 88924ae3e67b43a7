#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/GlobalIllumination/TiledVolumetricLighting.h"
#include "Fwd/Render/RenderJob.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class EffectRenderElement;
class TiledVolumetricLightingNode;

// Queued before render pass 1 while the node takes part in the frame; it
// does no work of its own.
class TiledVolumetricLightingJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 20000;
    explicit TiledVolumetricLightingJob(TiledVolumetricLightingNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext&, RenderManager*) override {}
    TiledVolumetricLightingNode* m_node;
};

// Makes lights visible in the air of a 3D scene: light scattered by a
// participating medium between the camera and the first surface. Each frame
// it registers its accumulator on the current render layer, whose lights
// the deferred renderer then integrates through it; the node's composite
// element resolves the result and adds it to (or takes it from) the layer's
// composition buffer.
class TiledVolumetricLightingNode : public Scenegraph::BaseNode
{
public:
    static constexpr uint32_t kLightPrime = 29;
    static constexpr int32_t kManyConnections = 1000;
    static constexpr int32_t kMinDepthSlices = 1;
    static constexpr int32_t kMaxDepthSlices = 512;
    static constexpr int32_t kScenePassId = -5;
    static constexpr int32_t kCompositePassId = 1;

    TiledVolumetricLightingNode();
    ~TiledVolumetricLightingNode() override;
    TiledVolumetricLightingNode(const TiledVolumetricLightingNode&) = delete;
    TiledVolumetricLightingNode& operator=(const TiledVolumetricLightingNode&) = delete;

    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // False for an excluded light; otherwise true unless "Affecting Lights"
    // has connections and the light is not among them.
    bool AffectsLight(Scenegraph::BaseNode* lightNode) const;
    // The composite element's per-draw callback (user data: the node);
    // answers false, so the element draws nothing more.
    static bool CompositeTiledVolumetricLighting(void* data, EffectRenderElement* element, RenderContext& ctx,
                                                 RenderManager* renderManager, int32_t passKind, BaseShader* shader);
    static int32_t ClampDepthSlices(int32_t slices);

    Scenegraph::NodeInput m_affectingLightsInput{"Affecting Lights", kManyConnections};
    Scenegraph::NodeInput m_excludedLightsInput{"Excluded Lights", kManyConnections};
    Scenegraph::Envelope m_sampleDensity{"Sample Density", 0.1f};
    Scenegraph::Envelope m_uniformScattering{"Uniform Scattering", 0.0f};
    Scenegraph::Envelope m_maxDepthRange{"Max Depth Range", 0.0f};
    Scenegraph::Envelope m_shadowNoise{"Shadow Noise", 0.0f};
    Scenegraph::Envelope m_smokiness{"Smokiness", 0.0f};
    Scenegraph::Envelope m_smokeScale{"Smoke Scale", 1.0f};

    VolumetricLightingAccumulator m_accumulator{this};
    int32_t m_numDepthSlices = 64;
    Core::Ref<TiledVolumetricLightingJob> m_job;

private:
    static bool Lists(const Core::NodeInput& input, const Scenegraph::BaseNode* node);
    // The settings of this frame handed to the accumulator.
    void HandSettings();
};

} // namespace Halvenmark::Fwd
