#pragma once

#include <cstdint>
#include <string>

#include "FXBase/Property/PropertyManager.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

// What the wrappers of the post effects declare alike beyond their bases:
// the "Shader" resource that replaces an effect's built-in effect, and the
// switch that runs an effect before transparent objects.
namespace Halvenmark::FwdFX::PostProcessWrappers {

inline constexpr const char* kShader = "Shader";
// The two names effects give their opaque-only switch.
inline constexpr const char* kApplyToOpaqueObjectsOnly = "Apply To Opaque Objects Only";
inline constexpr const char* kApplyToSolidGeometryOnly = "Apply To Solid Geometry Only";

// "Shader" in "Attributes": an effect resource chosen by the user.
class ShaderProperty
{
public:
    void Declare(FXBase::PropertyManager& wrapper)
    {
        wrapper.AddResourceProperty(WrapperQueries::kAttributes, kShader, "0", &m_resource);
    }
    // The chosen resource's engine shader, or null when none is chosen (or
    // it holds no compiled effect): an effect with a built-in effect then
    // takes that one again when it next executes. Runs on every
    // UpdateEngineNode, so removing the resource takes effect at once.
    void Apply(Fwd::BasePostProcessNode& engine) const { engine.m_shader = ShaderInstanceOf(m_resource); }

    FXBase::Resource* m_resource = nullptr;
};

// The opaque-only switch under one of its two names, "Attributes" group.
class OpaqueOnlyToggle
{
public:
    void Declare(FXBase::PropertyManager& wrapper, const char* name, bool on)
    {
        wrapper.AddIntProperty(WrapperQueries::kAttributes, name, on ? "1" : "0", &m_value);
    }
    void Apply(Fwd::BasePostProcessNode& engine) const { engine.m_opaqueOnly = m_value != 0; }

    int32_t m_value = 0;
};

// The resource filter of "Shader" and the switch widget of the
// opaque-only toggles; false for any other property or query, so the
// wrapper's base answers it.
inline bool AnswerQuery(FXBase::PropertyQuery& query)
{
    return WrapperQueries::AnswerShaderClass(query) ||
           WrapperQueries::AnswerSwitch(query, {kApplyToOpaqueObjectsOnly, kApplyToSolidGeometryOnly});
}

} // namespace Halvenmark::FwdFX::PostProcessWrappers
