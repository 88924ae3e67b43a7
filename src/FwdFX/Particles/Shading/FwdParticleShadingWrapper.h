#pragma once

#include <cstdint>

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Particles/Shading/ParticleShadingWrapperSupport.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// The wrapper base of the particle shading nodes, on top of the wrapper
// base it extends (FwdBaseNode or FwdBaseModifier): the "Shader" every one
// of them shows, the engine node an update writes with that shader set,
// and the shader-only answer of "Shader".
template <typename Base, typename Engine>
class FwdParticleShadingWrapper : public FwdEngineWrapper<Base, Engine>
{
public:
    bool QueryProperty(FXBase::PropertyQuery& query) override
    {
        return WrapperQueries::AnswerShaderClass(query) || Base::QueryProperty(query);
    }

protected:
    // "Shader", a resource (none by default), in "Attributes".
    void DeclareShader() { this->AddResourceProperty(WrapperQueries::kAttributes, "Shader", "0", &m_shader); }

    // "Blend Mode" and "Blend Amount", how the node's colour combines with
    // what the nodes before it left, then "Shader".
    void DeclareBlendAndShader()
    {
        this->AddIntProperty(WrapperQueries::kAttributes, "Blend Mode", "0", &m_blendMode);
        this->AddFloatProperty(WrapperQueries::kAttributes, "Blend Amount", "1", &m_blendAmount);
        DeclareShader();
    }

    // The engine node an update writes, given the user's compiled shader or
    // none, so that it falls back on its class's own.
    Engine& ShadingTarget(Scenegraph::BaseNode* given)
    {
        Engine& node = ParticleShadingWrappers::ChooseTarget(given, this->m_node);
        ParticleShadingWrappers::SetActiveShader(node, m_shader);
        return node;
    }

    FXBase::Resource* m_shader = nullptr;
    int32_t m_blendMode = 0;
    float m_blendAmount = 1.0f;
};

// The shading nodes whose only setting is "Density Scale" beside their
// shader (density and voxel cone shading); their inputs come through node
// links. The wrapper names itself in its own constructor.
template <typename Engine>
class FwdDensityScaleShadingWrapper : public FwdParticleShadingWrapper<FwdBaseModifier, Engine>
{
public:
    FwdDensityScaleShadingWrapper()
    {
        this->SetColour(ParticleShadingWrappers::kNodeColour);
        this->DeclareShader();
        this->AddFloatProperty(WrapperQueries::kAttributes, "Density Scale", "1.0", &m_densityScale);
    }

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override
    {
        FwdBaseModifier::UpdateEngineNode(engineNode);
        ParticleShadingWrappers::BindEnvelopes(*this, this->ShadingTarget(engineNode), {"Density Scale"});
    }

private:
    float m_densityScale = 1.0f;
};

} // namespace Halvenmark::FwdFX
