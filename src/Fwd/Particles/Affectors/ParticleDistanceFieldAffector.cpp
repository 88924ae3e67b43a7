/*
 * Decides what a distance-field affector does in a pass and binds the parameters its effects take.
 * The mode selects the pass, technique and pull direction, while the life-effect coefficients and
 * weight decide whether there is work to do. DistanceFieldAffectorNode adds the choice of effect:
 * one already set in m_activeShader is kept, otherwise the class's own is fetched and stored
 * there.
 */
#include "Fwd/Particles/Affectors/ParticleDistanceFieldAffector.h"

#include "Core/Math/Vector.h"
#include "D3D11/ShaderParam.h"
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::Fwd {

bool DistanceFieldAffectorSettings::RunsInPass(int32_t pass) const
{
    if (pass == 1)
        return m_mode == kAttractor || m_mode == kRepel || m_mode == kFollowContours;
    if (pass == 3)
        return m_mode == kCollision || m_mode == kCollisionNoColour;
    return false;
}

bool DistanceFieldAffectorSettings::CoeffsAreOff(const float coeffs[4])
{
    for (int32_t i = 0; i < 4; ++i)
    {
        // The negated test lets a NaN count as on, and a negative coefficient counts as off. One
        // coefficient of 0.001 or more is enough to keep the effect running.
        if (!(coeffs[i] < kMinEffect))
            return false;
    }
    return true;
}

bool DistanceFieldAffectorSettings::ForcePassIsOff(const float coeffs[4]) const
{
    return CoeffsAreOff(coeffs) || m_weight.m_currentValue < kMinEffect;
}

bool DistanceFieldAffectorSettings::ColourPassWantsShader(const float coeffs[4]) const
{
    // The weight is not consulted, so a "Weight" of 0 switches off the force pass and can still
    // leave this true.
    return m_useColours != 0 && m_mode != kCollision && !CoeffsAreOff(coeffs);
}

const char* DistanceFieldAffectorSettings::ForceTechnique() const
{
    // Attraction and repulsion share one technique and differ only in the sign that
    // AttractDirection supplies.
    return m_mode == kFollowContours ? kContoursTechnique : kVelocitiesTechnique;
}

float DistanceFieldAffectorSettings::AttractDirection() const
{
    return m_mode == kRepel ? -1.0f : 1.0f;
}

int32_t DistanceFieldAffectorSettings::AppendEnvelopes(Core::Envelope** out, int32_t capacity, int32_t count)
{
    // The sequence in this list is the order callers see, so inserting or swapping an entry shifts
    // the index of those after it.
    for (Scenegraph::Envelope* envelope :
         {&m_velocityScale, &m_weight, &m_colourWeight, &m_radius, &m_collisionVelocityScale, &m_isInsideThreshold,
          &m_surfaceDistanceTarget, &m_onSurfaceVelocityScale, &m_collisionEventLikeliness})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void DistanceFieldAffectorSettings::BindShared(BaseShader& shader, const float coeffs[4], float coeffScale,
                                               bool withDirection) const
{
    SetFloat(shader, "AFFECTORRADIUS", m_radius.m_currentValue);
    SetFloat(shader, "COLLISIONVELOCITYSCALE", m_collisionVelocityScale.m_currentValue);
    SetFloat(shader, "SURFACEDISTANCETARGET", m_surfaceDistanceTarget.m_currentValue);
    SetFloat(shader, "ISINSIDETHRESHOLD", m_isInsideThreshold.m_currentValue);
    SetFloat(shader, "ONSURFACEVELOCITYSCALE", m_onSurfaceVelocityScale.m_currentValue);
    // The scale applies only to the bound copy: a coefficient of 0.5 with a coeffScale of 2
    // reaches the shader as 1, and the caller's array is unchanged.
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic("LIFEEFFECTCOEFFS"))
        param->Set(Core::Vector4(coeffs[0] * coeffScale, coeffs[1] * coeffScale, coeffs[2] * coeffScale,
                                 coeffs[3] * coeffScale));
    // Negating the distance swaps inside and outside, which is how the invert flag takes effect
    // without a technique of its own.
    SetFloat(shader, "SDFSCALE", m_invertSpace != 0 ? -1.0f : 1.0f);
    if (withDirection)
        SetFloat(shader, "ATTRACTDIR", AttractDirection());
    SetFloat(shader, "VELOCITYSCALE", m_velocityScale.m_currentValue);
}

void DistanceFieldAffectorSettings::DispatchCollisions(RenderContext& ctx, BaseShader& shader, uint32_t capacity)
{
    const ParticleGPUAffectorNode::DispatchGrid grid = ParticleGPUAffectorNode::GetDispatchGrid(capacity);
    // This is the group count along X, not the total once the grid has several rows. A capacity of
    // 1,000,000 needs 15,625 groups and fits in one row; a capacity of 0 gives no groups and skips
    // the dispatch.
    SetUint(shader, "DISPATCHGROUPCOUNT", grid.m_groups);
    if (grid.m_groups > 0)
        shader.Dispatch(ctx, grid.m_groups, grid.m_rows, 1);
}

int32_t DistanceFieldAffectorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // The base class fills the front of the array, and the count it returns is where the nine
    // settings start.
    return m_settings.AppendEnvelopes(out, capacity, ParticleGPUAffectorNode::GetEnvelopes(out, capacity));
}

void DistanceFieldAffectorNode::FinishProceduralPass(RenderContext&, ParticleBufferSet&)
{
    // An effect that is already set is left alone. GetClassEffect may return null, so callers must
    // still expect a null m_activeShader afterwards.
    if (!m_activeShader && m_settings.ColourPassWantsShader(m_lifeEffectCoeffs))
        m_activeShader = GetClassEffect();
}

BaseShader* DistanceFieldAffectorNode::TakeActiveEffect()
{
    // The fetched effect stays in m_activeShader, so later calls return it without asking the
    // class again until something resets the member.
    if (!m_activeShader)
        m_activeShader = GetClassEffect();
    return m_activeShader;
}

} // namespace Halvenmark::Fwd
