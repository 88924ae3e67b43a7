/*
 * Implements what the affector wrappers share: the falloff region's properties, the life-effect
 * curve and the shader resource, with the answers their queries need. Properties are declared with
 * pointers to members, so these objects must stay at one address while the wrapper uses them. The
 * query and preview methods return false for what is not theirs, so that a wrapper can chain them
 * and ask its base last.
 */
#include "FwdFX/Particles/Affectors/ParticleAffectorWrapperSupport.h"

#include "FXBase/Document/Effect.h"
#include "FXBase/Editing/DrawList.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Particles/Renderers/ParticleRendererWrapperSupport.h"

namespace Halvenmark::FwdFX::ParticleAffectorWrappers {

using WrapperQueries::NameOf;

void FalloffRegionProperties::Declare(FXBase::Effect& wrapper)
{
    wrapper.AddFloatProperty(kAttributes, "Velocity Amount", "1.0", &m_velocityAmount);
    wrapper.AddPropertyAlias(kAttributes, "Velocity Amount", "Velocity Scale");
    wrapper.AddFloatProperty(kAttributes, "Spread Angle", "0", &m_spreadAngle);
    // AnswerQuery reports the same two limits; both read kMaxSpreadAngle.
    wrapper.SetPropertyRange(kAttributes, "Spread Angle", 0.0f, kMaxSpreadAngle);
    wrapper.AddFloatProperty(kAttributes, "Radius", "10.0", &m_radius);
    wrapper.AddFloatProperty(kAttributes, "Inner Radius", "0", &m_innerRadius);
    wrapper.AddFloatProperty(kAttributes, "Randomness", "0", &m_randomness);
}

bool FalloffRegionProperties::AnswerQuery(FXBase::PropertyQuery& query) const
{
    return AnswerRange(query, "Spread Angle", 0.0f, kMaxSpreadAngle);
}

uint32_t ChoiceCode(int32_t value)
{
    // -1 gives 0 and 7 stays 7; without the test the cast would turn -1 into 4294967295.
    return value < 0 ? 0u : static_cast<uint32_t>(value);
}

void AffectorConventions::DeclareLifeEffectCoeffs(FXBase::Effect& wrapper)
{
    // One property covers the whole array: the four numbers in the default text match the four
    // elements of m_lifeEffectCoeffs.
    wrapper.AddFloatProperty(kAttributes, kLifeEffectCoeffs, kLifeEffectCoeffsDefault, m_lifeEffectCoeffs);
}

void AffectorConventions::DeclareShader(FXBase::Effect& wrapper)
{
    wrapper.AddResourceProperty(kAttributes, kShader, "0", &m_shader);
}

void AffectorConventions::CopyLifeEffectCoeffs(Fwd::ParticleGPUAffectorNode& node) const
{
    for (int32_t c = 0; c < kLifeEffectCoeffCount; ++c)
        node.m_lifeEffectCoeffs[c] = m_lifeEffectCoeffs[c];
}

Fwd::BaseShader* AffectorConventions::GetCompiledShader() const
{
    return ParticleRendererWrappers::CompiledShader(m_shader);
}

bool AffectorConventions::AnswerQuery(FXBase::PropertyQuery& query) const
{
    const std::string name = NameOf(query);
    switch (query.m_kind)
    {
    case FXBase::kQueryCurvePreview:
        if (name != kLifeEffectCoeffs)
            return false;
        query.m_kind11Flag = true;
        return true;
    case FXBase::kQueryResourceClasses:
        return WrapperQueries::AppendShaderClass(query, name);
    default:
        return false;
    }
}

bool AffectorConventions::DrawPreview(FXBase::Property* property, FXBase::DrawList& list,
                                      const FXBase::Rect& rect) const
{
    // The null test must come before the name is read.
    if (!property || property->GetName() != kLifeEffectCoeffs)
        return false;
    // The factor by which the effect is scaled over a particle's life: a
    // negative factor acts as none, and nothing caps it above.
    const int32_t area[4] = {rect.left, rect.top, rect.right, rect.bottom};
    FXBase::DrawCurveGraph(list, area, m_lifeEffectCoeffs, true, false);
    return true;
}

bool AnswerFieldSideQuery(FXBase::PropertyQuery& query, const AffectorConventions& conventions)
{
    // Testing the kind first keeps a curve preview query from reaching AnswerQuery, which would
    // accept it by name alone.
    return query.m_kind == FXBase::kQueryResourceClasses && conventions.AnswerQuery(query);
}

} // namespace Halvenmark::FwdFX::ParticleAffectorWrappers
