/*
 * Runs one fluid step over a field's velocities, in 2D or 3D, by setting up the matching solver
 * and calling its passes in a fixed order: projection, advection of the velocities by themselves,
 * then optional vorticity confinement and optional diffusion of the colour field. Both variants
 * read the envelopes' current values and scale the context's time step while the passes run. The
 * solvers live as long as the node, and a state reset makes them release their targets.
 */
#include "Fwd/Fields/FieldFluidAffectorNode.h"

#include <cmath>

#include "D3D11/RenderTarget.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::Fwd {

void FieldFluidAffectorNode::ResetState()
{
    FieldAffectorNode::ResetState();
    m_solver2D.ReleaseTargets();
    m_solver3D.ReleaseVolumes();
}

int32_t FieldFluidAffectorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_simulationSpeed, &m_vorticityConfinement, &m_diffusionAmount, &m_velocityDampening})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void FieldFluidAffectorNode::Affect2D(RenderContext& ctx, D3D11::RenderTargetLease& field,
                                      D3D11::RenderTargetLease& velocity, bool)
{
    // The colour field may be missing but the velocities may not: without them even the diffusion
    // is skipped.
    if (!velocity)
        return;
    const float diffusion = m_diffusionAmount.m_currentValue;
    const float vorticity = m_vorticityConfinement.m_currentValue;
    m_solver2D.SetGridSize(velocity->m_desc.width, velocity->m_desc.height);
    m_solver2D.m_diffusion = diffusion;
    m_solver2D.m_velocityDampening = m_velocityDampening.m_currentValue;
    // The solvers get their step through the context, so the speed is applied there: a step of
    // 0.02 at speed 0.5 becomes 0.01. The saved value goes back at the end, or later users of this
    // context would run at the scaled step.
    const float savedStep = ctx.m_timeStep;
    ctx.m_timeStep *= m_simulationSpeed.m_currentValue;
    m_solver2D.Project(velocity, ctx);
    m_solver2D.Advect(velocity, velocity, ctx, true);
    // A negative scale also runs the pass; only zero skips it.
    if (std::fabs(vorticity) > 0.0f)
    {
        m_solver2D.m_vorticityConfinementScale = vorticity;
        m_solver2D.ApplyVorticityConfinement(velocity, ctx);
    }
    if (diffusion > 0.0f && field)
    {
        // The colour field may be larger than the velocities.
        m_solver2D.SetGridSize(field->m_desc.width, field->m_desc.height);
        m_solver2D.DiffuseDensities(field, ctx, diffusion);
    }
    ctx.m_timeStep = savedStep;
}

void FieldFluidAffectorNode::Affect3D(RenderContext& ctx, D3D11::VolumeTextureLease& field,
                                      D3D11::VolumeTextureLease& velocity, bool isLevelSet)
{
    if (!velocity)
        return;
    const ComputeProfileLabel label(kProfileLabel);
    const float diffusion = m_diffusionAmount.m_currentValue;
    const float vorticity = m_vorticityConfinement.m_currentValue;
    const D3D11::VolumeTexture* colour = field.Get();
    // Both grid sizes are given at once, with zeros for a missing colour volume, so the diffusion
    // below needs no second call as in 2D.
    m_solver3D.SetGridSize(velocity->m_desc.width, velocity->m_desc.height, velocity->m_desc.depth,
                           colour ? colour->m_desc.width : 0, colour ? colour->m_desc.height : 0,
                           colour ? colour->m_desc.depth : 0);
    m_solver3D.m_diffusion = diffusion;
    m_solver3D.m_velocityDampening = m_velocityDampening.m_currentValue;
    const float savedStep = ctx.m_timeStep;
    ctx.m_timeStep *= m_simulationSpeed.m_currentValue;
    // For a level set the field itself goes into the projection as well, and only this branch uses
    // the iteration count.
    if (isLevelSet)
        m_solver3D.ProjectWithBoundary(velocity, field, ctx, m_solverIterations);
    else
        m_solver3D.Project(velocity, ctx);
    m_solver3D.Advect(velocity, velocity, ctx, false);
    if (std::fabs(vorticity) > 0.0f)
    {
        m_solver3D.m_vorticityConfinementScale = vorticity;
        m_solver3D.ApplyVorticityConfinement(velocity, ctx);
    }
    if (diffusion > 0.0f && field)
        m_solver3D.DiffuseDensities(field, ctx, diffusion);
    ctx.m_timeStep = savedStep;
}

} // namespace Halvenmark::Fwd
