/*
 * Feeds the velocity passes of the base class with a grid for looking up the nearest point. The
 * base asks GetPassSpace for the space of a pass and BindPassParams for its parameters, and both
 * lead to the affector's transform relative to its parent. BindPointParams sets the scalar
 * parameters, has the finder gather the source's points with its own shared effect, and binds the
 * resulting buffers to the affector's effect. It returns false when there are no points to look
 * up.
 */
#include "Fwd/Particles/Affectors/ParticleGPUPointAffectorNode.h"

#include "D3D11/RenderDevice.h"
#include "D3D11/ShaderParam.h"
#include "Fwd/Geometry/ImagePlaneNode.h"
#include "Fwd/Geometry/ObjectGeometryDesc.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Particles/Affectors/ParticleAffectorPasses.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/Layers/RenderToTextureNode.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticlePointAffectorShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

// Without render services there is no shared effect to take; the finder is then made with a null
// effect, and BindPointParams returns false once its build gives no results.
Core::Ref<BaseShader> TakeFinderEffect()
{
    return RenderServices::Current() ? ClosestPointsFinder::TakeSharedEffect() : Core::Ref<BaseShader>();
}

} // namespace

// The finder is built from m_finderEffect, so that member has to be declared before m_pointFinder:
// members are initialised in the order of declaration.
ParticleGPUPointAffectorNode::ParticleGPUPointAffectorNode()
    : VelocityPassAffectorNode("ParticleGPUPointAffectorNode/pointAffectorShader", kShaderName,
                               EmbeddedEffectText::kParticlePointAffectorShaderSource),
      m_finderEffect(TakeFinderEffect()),
      m_pointFinder(std::make_unique<ClosestPointsFinder>(kGridDimension, m_finderEffect.Get()))
{
    // BindPointParams branches on this type: a particle system gives its particles, while another
    // source is asked for geometry.
    m_pointSourceInput.AddAllowedNodeType(ParticleGPUNode::m_nodeTypeId);
    m_maskNodeInput.AddAllowedNodeType(RenderToTextureNode::m_nodeTypeId);
    m_maskNodeInput.AddAllowedNodeType(ImagePlaneNode::m_nodeTypeId);
}

ParticleGPUPointAffectorNode::~ParticleGPUPointAffectorNode()
{
    m_pointFinder.reset();
    if (m_finderEffect)
        ClosestPointsFinder::DropSharedEffect(m_finderEffect);
}

void ParticleGPUPointAffectorNode::RenderGizmo(Scenegraph::RenderContext& ctx)
{
    // The default radius of 0 draws nothing.
    const float radius = m_radius.m_currentValue;
    if (radius > 0.0f)
        DrawFalloffGizmo(ctx, 0.0f, radius);
}

int32_t ParticleGPUPointAffectorNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_pointSourceInput);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_maskNodeInput);
    return count + ParticleGPUAffectorNode::GetInputs(out + count, capacity - count);
}

int32_t ParticleGPUPointAffectorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = ParticleGPUAffectorNode::GetEnvelopes(out, capacity);
    // This order, not that of the member declarations, decides the positions: "Radius" is declared
    // second but comes fourth here.
    for (Scenegraph::Envelope* envelope :
         {&m_velocityAmount, &m_pointFalloffDistance, &m_pointFalloffPower, &m_radius, &m_randomness})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

float ParticleGPUPointAffectorNode::InverseFalloffDistance(float distance)
{
    // The effect gets the inverse, so the limit keeps the division finite: 4 gives 0.25, while 0
    // or -2 gives 1000. A NaN fails the comparison and gives 1000 as well.
    return 1.0f / (distance > kMinFalloff ? distance : kMinFalloff);
}

float ParticleGPUPointAffectorNode::FalloffPower(float power)
{
    return power > kMinFalloff ? power : kMinFalloff;
}

Core::Matrix ParticleGPUPointAffectorNode::GetLocalSpace()
{
    // The local transform is worked out anew on each call, so a moved parent or affector shows in
    // the next pass; this is also why the method is not const.
    CalculateLocalTransform(GetParent(0));
    return m_localTransform;
}

// The context's world matrix is changed first and not put back here, not even when the result is
// false, so restoring it is up to the caller.
bool ParticleGPUPointAffectorNode::BindPointParams(RenderContext& ctx, BaseShader& shader)
{
    // Relative to the parent (an emitter, say), not to the system: no input
    // replaces this matrix.
    ctx.m_worldMatrix = GetLocalSpace();
    ctx.UpdateWorldMatrices();
    SetFloat(shader, "AFFECTORRADIUS", m_radius.m_currentValue);
    SetFloat(shader, "VELOCITYSCALE", m_velocityAmount.m_currentValue);
    SetFloat(shader, "RANDOMNESS", m_randomness.m_currentValue);
    SetFloat(shader, "TIMEDELTA", ctx.m_timeStep);
    SetFloat(shader, "POINTFALLOFFINVDISTANCE", InverseFalloffDistance(m_pointFalloffDistance.m_currentValue));
    SetFloat(shader, "POINTFALLOFFPOWER", FalloffPower(m_pointFalloffPower.m_currentValue));
    BindLifeEffectCoeffs(shader, m_lifeEffectCoeffs);
    BindMaskTexture(shader, &m_maskNodeInput);

    Core::BaseNode* source = m_pointSourceInput.GetNode(0);
    if (!source)
        return false;
    if (source->IsAKindOf(ParticleGPUNode::m_nodeTypeId))
    {
        // The type id is checked first, and the cast then gives access to the job that holds the
        // system's buffers.
        auto* system = dynamic_cast<ParticleGPUNode*>(source);
        // A system that has not run yet has no buffers to gather.
        if (!system || !system->m_preRenderJob || !system->m_preRenderJob->m_buffers.IsCreated())
            return false;
        m_pointFinder->BuildFromParticles(ctx, system->m_preRenderJob->m_buffers);
    }
    else
    {
        // Here the source has to resolve to geometry; when it does not, the finder is left as the
        // last build made it and nothing of it is bound.
        ObjectGeometryDesc geometry;
        if (!m_pointSourceInput.ResolveAnyGeometry(geometry, ctx, true))
            return false;
        m_pointFinder->BuildFromGeometry(ctx, geometry);
    }
    // A build without results (no effect or no cache entries) has nothing
    // to look points up in.
    if (!m_pointFinder->GetActivePoints() || !m_pointFinder->GetCellGrid())
        return false;
    // Read from the finder after the build, so that the effect gets this run's results and not
    // those of an earlier one.
    SetReadable(shader, "ACTIVEPOINTBUFFER", m_pointFinder->GetActivePoints());
    SetReadable(shader, "ACTIVEPOINTCOUNTBUFFER", m_pointFinder->GetActivePointCount());
    SetReadable(shader, "BOUNDSBUFFER", m_pointFinder->GetBounds());
    SetReadableVolume(shader, "CELLBUFFER", m_pointFinder->GetCellGrid());
    // Taken from the finder and not from kGridDimension, so the size the effect gets belongs to
    // the grid bound above.
    SetUint(shader, "GRIDSIZE", m_pointFinder->GetGridDimension());
    return true;
}

Core::Matrix ParticleGPUPointAffectorNode::GetPassSpace(Scenegraph::BaseNode*)
{
    // The system is ignored, as in BindPassParams; both must use the same matrix, or the pass
    // would be set up in one space and its parameters bound in another.
    return GetLocalSpace();
}

bool ParticleGPUPointAffectorNode::BindPassParams(RenderContext& ctx, Scenegraph::BaseNode*, BaseShader& shader)
{
    return BindPointParams(ctx, shader);
}

} // namespace Halvenmark::Fwd
