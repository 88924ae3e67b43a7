/*
 * Runs an affector's effect over particles, trail points and 2D and 3D fields. Each pass first
 * checks its shader and targets, then lets the derived class bind its parameters, and dispatches
 * or draws only if that succeeds. A missing shader or target skips the pass silently, before
 * anything is bound.
 */
#include "Fwd/Particles/Affectors/VelocityPassAffectorNode.h"

#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::Fwd {

void VelocityPassAffectorNode::ApplyForces(RenderContext& ctx, ParticleBufferSet& buffers)
{
    BaseShader* shader = GetCurrentShader();
    if (!shader)
        return;
    // Named so that it lives until the function returns, past the dispatch; an unnamed temporary
    // would be destroyed at the end of this statement.
    const ParticleAffectorLocalSpace space(ctx, GetPassSpace(buffers.m_system));
    // Binding comes first, and a false from it skips the technique selection as well.
    if (BindPassParams(ctx, buffers.m_system, *shader) && SelectTechnique(*shader, kParticleTechnique))
        DispatchOverParticles(buffers, ctx, *shader);
}

void VelocityPassAffectorNode::GenerateTrailVelocities(RenderContext& ctx, D3D11::StructuredBuffer* trailPositions,
                                                       D3D11::StructuredBuffer* trailBuffer)
{
    BaseShader* shader = GetCurrentShader();
    if (!shader || !trailPositions || !trailBuffer)
        return;
    // Trail points have no particle system here, so the frame is not made relative to one.
    const ParticleAffectorLocalSpace space(ctx, GetPassSpace(nullptr));
    if (BindPassParams(ctx, nullptr, *shader))
        DispatchTrailPass(ctx, *shader, kTrailTechnique, trailPositions, trailBuffer);
}

void VelocityPassAffectorNode::GenerateField2DVelocities(RenderContext& ctx, D3D11::RenderTarget* target)
{
    BaseShader* shader = GetCurrentShader();
    if (shader && target && BindPassParams(ctx, nullptr, *shader))
        (void)DrawField2DPass(ctx, *shader, kField2DTechnique, GetFieldGeometry(), target);
}

void VelocityPassAffectorNode::GenerateField3DVelocities(RenderContext& ctx, D3D11::VolumeTexture* volume)
{
    BaseShader* shader = GetCurrentShader();
    if (shader && volume && BindPassParams(ctx, nullptr, *shader))
        (void)DrawField3DPass(ctx, *shader, kField3DTechnique, GetFieldGeometry(), volume);
}

} // namespace Halvenmark::Fwd
