#pragma once

#include <cstdint>

#include "Fwd/Particles/Affectors/ParticleGPUProceduralAffectorNode.h"
#include "Fwd/Particles/Affectors/ParticleGPUSDFAffectorNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Particles/Affectors/ParticleAffectorWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The properties both distance-field affector wrappers declare, in their
// order, and how they reach an engine node's settings.
class DistanceFieldAffectorProperties
{
public:
    // "Mode" to "Invert Space"; the curve and the shader come from the
    // conventions, in their places.
    void Declare(FwdBaseModifier& wrapper, ParticleAffectorWrappers::AffectorConventions& conventions);
    // The eight animated values, the flags and the shader into the node.
    void Apply(FwdBaseModifier& wrapper, Fwd::ParticleGPUAffectorNode& node, Fwd::DistanceFieldAffectorSettings& settings,
               Fwd::BaseShader*& activeShader, const ParticleAffectorWrappers::AffectorConventions& conventions) const;
    // The lists and controls of "Mode", the switches and the volume sizes,
    // then the conventions' answers.
    static bool AnswerQuery(FXBase::PropertyQuery& query,
                            const ParticleAffectorWrappers::AffectorConventions& conventions);

private:
    int32_t m_mode = 1;
    float m_velocityScale = 1.0f;
    float m_radius = 10.0f;
    float m_colourWeight = 1.0f;
    float m_collisionVelocityScale = 1.0f;
    float m_isInsideThreshold = 0.05f;
    float m_surfaceDistanceTarget = 0.0f;
    float m_onSurfaceVelocityScale = 0.2f;
    float m_collisionEventLikeliness = 1.0f;
    int32_t m_useColours = 1;
    int32_t m_invertSpace = 0;
};

// "Object Distance Field Affector": the document side of the affector that
// steers particles with a distance volume of linked objects, with the
// volume's size.
class FwdParticleGPUSDFAffectorNode : public FwdEngineWrapper<FwdBaseModifier, Fwd::ParticleGPUSDFAffectorNode>
{
public:
    FwdParticleGPUSDFAffectorNode();
    ~FwdParticleGPUSDFAffectorNode() override;

    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list, const FXBase::Rect& rect) override;
    const char* GetNodeTypeName() const override { return "Object Distance Field Affector"; }

private:
    DistanceFieldAffectorProperties m_properties;
    int32_t m_allowAnimation = 0;
    int32_t m_sdfWidth = 64;
    int32_t m_sdfHeight = 64;
    int32_t m_sdfDepth = 64;
    ParticleAffectorWrappers::AffectorConventions m_conventions;
};

// "Procedural Affector": the document side of the affector that steers
// particles with a procedural distance graph.
class FwdParticleGPUProceduralAffectorNode
    : public FwdEngineWrapper<FwdBaseModifier, Fwd::ParticleGPUProceduralAffectorNode>
{
public:
    FwdParticleGPUProceduralAffectorNode();
    ~FwdParticleGPUProceduralAffectorNode() override;

    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list, const FXBase::Rect& rect) override;
    const char* GetNodeTypeName() const override { return "Procedural Affector"; }

private:
    DistanceFieldAffectorProperties m_properties;
    ParticleAffectorWrappers::AffectorConventions m_conventions;
};

} // namespace Halvenmark::FwdFX
