#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Particles/Affectors/ParticleAffectorWrapperSupport.h"
#include "FwdFX/Particles/Shading/ParticleShadingWrapperSupport.h"

// What the wrappers of the shading nodes that blend a colour within a
// falloff (distance, noise and attribute shading) share beyond the shading
// conventions: the five blend modes by name and one answer for their
// lists, switches, colours and "Shader".
namespace Halvenmark::FwdFX::ParticleFalloffShadingWrappers {

inline constexpr WrapperQueries::Option kBlendModes[] = {
    {0, "Multiply"}, {1, "Add"}, {2, "Subtract"}, {3, "Blend"}, {4, "Scale Alpha"}};

// A stored code as the engine takes it: a negative one as the first.
inline uint32_t Code(int32_t value)
{
    return value < 0 ? 0u : static_cast<uint32_t>(value);
}

// "Shader" and the colours as every shading wrapper answers them, the
// named lists, and the on/off widget of the named switches; false for
// any other query, so the caller passes it on.
inline bool AnswerFalloffShadingQuery(FXBase::PropertyQuery& query, std::initializer_list<const char*> colours,
                                      std::span<const ParticleAffectorWrappers::ChoiceProperty> choices,
                                      std::initializer_list<const char*> switches)
{
    if (ParticleShadingWrappers::AnswerShadingQuery(query, colours) ||
        ParticleAffectorWrappers::AnswerChoice(query, choices))
        return true;
    if (query.m_kind == FXBase::kQueryWidget && query.m_property &&
        WrapperQueries::IsOneOf(query.m_property->GetName(), switches))
    {
        query.m_widget = WrapperQueries::kWidgetSwitch;
        return true;
    }
    return false;
}

} // namespace Halvenmark::FwdFX::ParticleFalloffShadingWrappers
