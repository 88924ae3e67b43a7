#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Particles/Affectors/ParticleAffectorWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The wrapper base of the velocity-type affectors (velocity and
// turbulence): the falloff region, "Mode" and "Falloff Shape", the
// life-effect curve and the shader, and every step the wrappers take with
// them. A wrapper declares the region first, then its own settings, then
// the rest; it names its envelope bindings and choice lists.
template <typename Engine>
class FwdFalloffRegionAffectorWrapper : public FwdEngineWrapper<FwdBaseNode, Engine>
{
public:
    void Update(const FXBase::UpdateContext& context) override
    {
        FwdBaseNode::Update(context);
        m_conventions.CopyLifeEffectCoeffs(this->m_node);
    }

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override
    {
        FwdBaseNode::UpdateEngineNode(engineNode);
        Engine& node = ParticleAffectorWrappers::ChooseAffector(engineNode, this->m_node);
        BindNamedEnvelopes(*this, node, m_bindings);
        // The kernels read an unknown mode as repel and an unknown shape as a
        // point.
        node.m_velocityMode = ParticleAffectorWrappers::ChoiceCode(m_mode);
        node.m_falloffShape = ParticleAffectorWrappers::ChoiceCode(m_falloffShape);
        node.m_activeShader = m_conventions.GetCompiledShader();
    }

    bool QueryProperty(FXBase::PropertyQuery& query) override
    {
        return m_conventions.AnswerQuery(query) || WrapperQueries::AnswerChoice(query, m_choices) ||
               m_region.AnswerQuery(query) || FwdBaseNode::QueryProperty(query);
    }

    void DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list, const FXBase::Rect& rect) override
    {
        (void)m_conventions.DrawPreview(property, list, rect);
    }

protected:
    FwdFalloffRegionAffectorWrapper(int32_t defaultMode, std::span<const EnvelopeBinding> bindings,
                                    std::span<const WrapperQueries::ChoiceProperty> choices)
        : m_mode(defaultMode), m_bindings(bindings), m_choices(choices)
    {
    }

    void DeclareRegion() { m_region.Declare(*this); }

    // "Mode" (the wrapper's default), "Falloff Shape", the life-effect curve
    // and the shader, in that order.
    void DeclareModeAndConventions()
    {
        this->AddIntProperty(WrapperQueries::kAttributes, "Mode", std::to_string(m_mode), &m_mode);
        this->AddIntProperty(WrapperQueries::kAttributes, "Falloff Shape", "0", &m_falloffShape);
        m_conventions.DeclareLifeEffectCoeffs(*this);
        m_conventions.DeclareShader(*this);
    }

private:
    ParticleAffectorWrappers::FalloffRegionProperties m_region;
    int32_t m_mode;
    int32_t m_falloffShape = 0;
    ParticleAffectorWrappers::AffectorConventions m_conventions;
    std::span<const EnvelopeBinding> m_bindings;
    std::span<const WrapperQueries::ChoiceProperty> m_choices;
};

} // namespace Halvenmark::FwdFX
