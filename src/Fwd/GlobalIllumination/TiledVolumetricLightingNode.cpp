/*
 * Hands a node's envelope values to its volumetric light accumulator and hooks both into the
 * frame. SubmitRenderJobs queues the node's job on the composite pass, copies the settings, adds a
 * full-layer effect element and sets the accumulator on the current render layer. When that
 * element is drawn, CompositeTiledVolumetricLighting passes the scattering strength to the
 * accumulator, which composites the light gathered for the layer. The two light inputs decide
 * through AffectsLight which lights count. The destructor cuts the links that the job and the
 * layers hold.
 */
#include "Fwd/GlobalIllumination/TiledVolumetricLightingNode.h"

#include <algorithm>
#include <cstdint>

#include "Core/System/NodeInput.h"
#include "Fwd/GlobalIllumination/PathTracerOwnerLinks.h"
#include "Fwd/Render/DeferredOutputSteps.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"

namespace Halvenmark::Fwd {

TiledVolumetricLightingNode::TiledVolumetricLightingNode()
    : m_job(Core::MakeRefAdopted(new TiledVolumetricLightingJob(this)))
{
    // Both inputs accept the same node type, so a light can be connected to the two at once;
    // AffectsLight settles that case.
    m_affectingLightsInput.AddAllowedNodeType(kLightPrime);
    m_excludedLightsInput.AddAllowedNodeType(kLightPrime);
}

TiledVolumetricLightingNode::~TiledVolumetricLightingNode()
{
    // A frame's lists may still hold the job, and a layer the accumulator:
    // neither may reach back into this node.
    m_job->m_node = nullptr;
    m_accumulator.DetachFromLayers();
    m_accumulator.m_owner = nullptr;
}

// The node's own inputs come first and the base class appends behind them: after two entries it
// writes from out[2] with capacity - 2 slots left.
int32_t TiledVolumetricLightingNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    const int32_t count =
        PathTracerOwnerLinks::AppendInputs(out, capacity, {&m_affectingLightsInput, &m_excludedLightsInput});
    return count + Scenegraph::BaseNode::GetInputs(out + count, capacity - count);
}

int32_t TiledVolumetricLightingNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    return PathTracerOwnerLinks::AppendEnvelopes(out, capacity,
                                                 {&m_sampleDensity, &m_uniformScattering, &m_maxDepthRange,
                                                  &m_shadowNoise, &m_smokiness, &m_smokeScale});
}

// Bounds are inclusive: 0 becomes 1, 600 becomes 512, and 64 stays as it is.
int32_t TiledVolumetricLightingNode::ClampDepthSlices(int32_t slices)
{
    return std::clamp(slices, kMinDepthSlices, kMaxDepthSlices);
}

// A null node is never found, even if the input holds an empty connection.
bool TiledVolumetricLightingNode::Lists(const Core::NodeInput& input, const Scenegraph::BaseNode* node)
{
    for (int32_t i = 0; i < input.GetNumNodes(); ++i)
    {
        if (node && input.GetNode(i) == node)
            return true;
    }
    return false;
}

// Exclusion is tested first, so a light connected to both inputs is left out.
bool TiledVolumetricLightingNode::AffectsLight(Scenegraph::BaseNode* lightNode) const
{
    if (Lists(m_excludedLightsInput, lightNode))
        return false;
    return m_affectingLightsInput.GetNumNodes() == 0 || Lists(m_affectingLightsInput, lightNode);
}

// The clamped slice count is written back to the node's own member, so node and accumulator agree.
// A negative sample density is handed on as 0.
void TiledVolumetricLightingNode::HandSettings()
{
    m_numDepthSlices = ClampDepthSlices(m_numDepthSlices);
    m_accumulator.m_numDepthSlices = static_cast<uint32_t>(m_numDepthSlices);
    m_accumulator.m_maxDepth = m_maxDepthRange.GetCurrentValue();
    m_accumulator.m_smokiness = m_smokiness.GetCurrentValue();
    m_accumulator.m_smokeScale = m_smokeScale.GetCurrentValue();
    m_accumulator.m_shadowNoise = m_shadowNoise.GetCurrentValue();
    m_accumulator.m_sampleDensity = std::max(m_sampleDensity.GetCurrentValue(), 0.0f);
}

void TiledVolumetricLightingNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx,
                                                   Scenegraph::BaseRenderManager* rm)
{
    auto* manager = dynamic_cast<RenderManager*>(rm);
    if (!manager || !HasActiveFlag() || !IsActiveNow(sceneCtx))
        return;
    // Both passes must exist before anything is queued, so a frame lacking either gets no job,
    // element or accumulator from this node.
    RenderPass* compositePass = manager->FindRenderPass(kCompositePassId);
    if (!manager->FindRenderPass(kScenePassId) || !compositePass)
        return;
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    compositePass->AddPreJob(m_job.Get());
    HandSettings();
    if (EffectRenderElement* element = manager->AddEffectRenderElement(ctx, nullptr, nullptr))
    {
        element->m_node = this;
        element->m_callback = &TiledVolumetricLightingNode::CompositeTiledVolumetricLighting;
        element->m_callbackData = this;
        // Never culled against the view: it covers the whole layer.
        element->m_frustumTest = 0;
        element->m_castsShadows = 0;
    }
    // With several nodes on one layer the last to submit is used.
    if (RenderLayer* layer = ctx.m_currentRenderLayer)
        layer->SetVolumetricLighting(&m_accumulator);
}

bool TiledVolumetricLightingNode::CompositeTiledVolumetricLighting(void* data, EffectRenderElement*,
                                                                   RenderContext& ctx, RenderManager* renderManager,
                                                                   int32_t, BaseShader*)
{
    auto* node = static_cast<TiledVolumetricLightingNode*>(data);
    if (!node)
        return false;
    DeferredOutputSteps::GpuLabel label("CompositeTiledVolumetricLighting");
    // The scattering strength is read here, at composite time, and is not among the values
    // HandSettings copies.
    node->m_accumulator.Composite(node->m_uniformScattering.GetCurrentValue(), ctx, renderManager);
    return false;
}

} // namespace Halvenmark::Fwd
