/*
 * Steers particles along a linked spline with one compute pass. ApplyForces sets up the affector's
 * local space, settles on an effect and asks BindSpline for the input; BindSpline takes the spline
 * from SelectSpline, and a refusal ends the pass before any dispatch. The spline is chosen afresh
 * on each pass, so another link can take over as scene time moves on. After the dispatch the knot
 * buffer is taken off the effect again.
 */
#include "Fwd/Particles/Affectors/ParticleGPUSplineAffectorNode.h"

#include <algorithm>

#include "D3D11/RenderDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Geometry/SplineNode.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleSplineAffectorShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

// Null for a null link, a node of another type, or one that passes the type id check but is not
// this namespace's SplineNode; callers must test the result.
SplineNode* AsSpline(Core::BaseNode* linked)
{
    auto* node = dynamic_cast<Scenegraph::BaseNode*>(linked);
    if (!node || !node->IsAKindOf(Scenegraph::SplineNode::m_nodeTypeId))
        return nullptr;
    return dynamic_cast<SplineNode*>(node);
}

} // namespace

ParticleGPUSplineAffectorNode::ParticleGPUSplineAffectorNode()
{
    m_splineNodeInput.AddAllowedNodeType(Scenegraph::SplineNode::m_nodeTypeId);
    // Without a current RenderServices the reference stays empty, and ApplyForces then returns
    // early unless m_activeShader was set.
    if (RenderServices* services = RenderServices::Current())
        m_defaultShader = services->SharedEffect("ParticleGPUSplineAffectorNode/splineAffectorShader", kShaderName,
                                                  EmbeddedEffectText::kParticleSplineAffectorShaderSource);
}

ParticleGPUSplineAffectorNode::~ParticleGPUSplineAffectorNode()
{
    m_defaultShader.Reset();
}

int32_t ParticleGPUSplineAffectorNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_splineNodeInput);
    // The base continues behind the entry added here, with pointer and capacity moved by the same
    // count: with room for 4 and one entry written, it gets out + 1 and 3.
    return count + ParticleGPUAffectorNode::GetInputs(out + count, capacity - count);
}

int32_t ParticleGPUSplineAffectorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = ParticleGPUAffectorNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_velocityAmount, &m_radius, &m_randomness, &m_splineRate, &m_splineTimeMin, &m_splineTimeMax})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

bool ParticleGPUSplineAffectorNode::HasActiveSpline() const
{
    for (int32_t i = 0; i < m_splineNodeInput.GetNumNodes(); ++i)
        if (SplineNode* spline = AsSpline(m_splineNodeInput.GetNode(i)); spline && spline->HasActiveFlag())
            return true;
    return false;
}

SplineNode* ParticleGPUSplineAffectorNode::SelectSpline(const RenderContext& ctx) const
{
    // Link order is the priority. With active splines covering times 0 to 5 and 3 to 8, time 4
    // picks the first link and time 6 the second.
    for (int32_t i = 0; i < m_splineNodeInput.GetNumNodes(); ++i)
    {
        SplineNode* spline = AsSpline(m_splineNodeInput.GetNode(i));
        if (spline && spline->HasActiveFlag() && spline->IsInTimeWindow(ctx.m_sceneTime))
            return spline;
    }
    return nullptr;
}

bool ParticleGPUSplineAffectorNode::BindSpline(const RenderContext& ctx, BaseShader& shader) const
{
    SplineNode* spline = SelectSpline(ctx);
    D3D11::StructuredBuffer* knots = spline ? spline->GetKnotBuffer() : nullptr;
    // Testing knots first also covers a null spline, since knots is null whenever spline is. The
    // positive count makes the cast to unsigned below valid: 5 points in a buffer of 8 elements
    // give 5.
    if (!knots || spline->GetNumPoints() <= 0)
        return false;
    // The buffer's length is rounded up to a power of two; the kernel reads
    // no further than the count.
    const auto count = static_cast<int32_t>(
        std::min(static_cast<uint32_t>(spline->GetNumPoints()), knots->m_elementCount));
    SetFloat(shader, "SPLINETIMEMIN", m_splineTimeMin.m_currentValue);
    SetFloat(shader, "SPLINETIMEMAX", m_splineTimeMax.m_currentValue);
    SetReadable(shader, "SPLINEPOINTBUFFER", knots);
    SetInt(shader, "SPLINEPOINTCOUNT", count);
    SetFloat(shader, "AFFECTORRADIUS", m_radius.m_currentValue);
    SetFloat(shader, "VELOCITYSCALE", m_velocityAmount.m_currentValue);
    BindLifeEffectCoeffs(shader, m_lifeEffectCoeffs);
    SetFloat(shader, "RANDOMNESS", m_randomness.m_currentValue);
    SetFloat(shader, "SPLINERATE", m_splineRate.m_currentValue);
    SetInt(shader, "SPLINELOOPING", spline->m_looping ? 1 : 0);
    return true;
}

void ParticleGPUSplineAffectorNode::ApplyForces(RenderContext& ctx, ParticleBufferSet& buffers)
{
    // A named local, so that it lives until the function returns and spans both the binding and
    // the dispatch.
    const ParticleAffectorLocalSpace space(ctx, m_localTransform);
    if (!m_activeShader)
        m_activeShader = m_defaultShader.Get();
    BaseShader* shader = m_activeShader;
    if (!shader || !BindSpline(ctx, *shader))
        return;
    // A technique that can't be selected skips only the dispatch; the unbinding below still has to
    // run, because BindSpline has already set the buffer.
    if (SelectTechnique(*shader, kTechnique))
        DispatchOverParticles(buffers, ctx, *shader);
    // The knot buffer belongs to the spline; the effect keeps no hold on it.
    SetReadable(*shader, "SPLINEPOINTBUFFER", nullptr);
}

} // namespace Halvenmark::Fwd
