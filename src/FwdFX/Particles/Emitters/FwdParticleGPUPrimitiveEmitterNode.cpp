#include "FwdFX/Particles/Emitters/FwdParticleGPUPrimitiveEmitterNode.h"

#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/Particles/Core/ParticleMaterialProperties.h"

#include <string>

#include "FXBase/Editing/DrawList.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using ParticleEmitterWrappers::AnswerLifeCoefficientsCurve;
using ParticleEmitterWrappers::kColourControl;
using ParticleEmitterWrappers::kEmission;
using ParticleEmitterWrappers::kLifeCoeffs;
using WrapperQueries::kAttributes;
using WrapperQueries::kMaterial;

using WrapperQueries::Option;

constexpr Option kEmitterTypes[] = {{0, "Sphere"}, {1, "Box"},    {2, "Cylinder"}, {3, "Plane"},
                                    {4, "2D Grid"}, {5, "3D Grid"}, {6, "Point"},    {7, "Circle"}};
constexpr Option kNormalDirections[] = {{0, "Emitter Shape"}, {1, "Emitter Motion"}, {2, "Emitter Facing"}};

constexpr EnvelopeBinding kBindings[] = {
    {kEmission, "Random Offset", 0, "Random Offset"},
    {kAttributes, "Size", 0, "Size"},
    {kAttributes, "Emission Velocity", 0, "Emission Velocity"},
    {kAttributes, "Parent Transform Randomness", 0, "Parent Transform Randomess"},
    {kAttributes, "Parent Transform Weight", 0, "Parent Transform Weight"},
    {kMaterial, "Fade Falloff Coefficient", 0, "Fade Falloff Coefficient"},
    {kColourControl, "Colour Selection Parameter", 0, "Colour Selection Parameter"},
};

} // namespace

FwdParticleGPUPrimitiveEmitterNode::FwdParticleGPUPrimitiveEmitterNode()
{
    SetColour(kNodeColour);
    AddIntProperty(kAttributes, "Emitter Type", "0", &m_emitterType);
    AddFloatProperty(kAttributes, "Size", "1.0", &m_size);
    AddIntProperty(kAttributes, "Repeating Random", "1", &m_repeatingRandom);
    AddIntProperty(kAttributes, "Seed", "0", &m_seed);
    AddIntProperty(kAttributes, "Uniform Distribution", "0", &m_uniformDistribution);
    AddIntProperty(kAttributes, "Emit On Surface", "0", &m_emitOnSurface);
    AddIntProperty(kAttributes, "Normal Direction", "0", &m_normalDirection);
    AddFloatProperty(kAttributes, "Emission Velocity", "0", &m_emissionVelocity);
    AddFloatProperty(kAttributes, "Parent Transform Weight", "0", &m_parentTransformWeight);
    AddFloatProperty(kAttributes, "Parent Transform Randomness", "0", &m_parentTransformRandomness);
    AddFloatProperty(kAttributes, kLifeCoeffs, "1,1,1,1", m_lifeCoefficients);
    AddEmitterProperties(*this, kEmission,
                         {{EmitterSetting::kEmitterActive, "1.0"},
                          {EmitterSetting::kLife, "5.0"},
                          {EmitterSetting::kRandomness, "0.5"}});
    AddFloatProperty(kEmission, "Random Offset", "0", &m_randomOffset);
    AddEmitterProperties(*this, kEmission,
                         {{EmitterSetting::kMaxParticleCount, "30000"},
                          {EmitterSetting::kRespawnEnabled, "1"},
                          {EmitterSetting::kLifeRandomness, "0.9"},
                          {EmitterSetting::kEmissionRate, "1"},
                          {EmitterSetting::kShader, "0"}});
    AddIntProperty(kColourControl, "Colour Selection Mode", "0", &m_colourSelectionMode);
    AddFloatProperty(kColourControl, "Colour Selection Parameter", "1", &m_colourSelectionParameter);
    AddMaterialProperties(*this);
    AddFloatProperty(kMaterial, "Fade Falloff Coefficient", "1", &m_fadeFalloffCoefficient);
    AddGroupAlias(kEmission, kAttributes);
    SetName("Primitive Emitter");
}

FwdParticleGPUPrimitiveEmitterNode::~FwdParticleGPUPrimitiveEmitterNode() = default;

void FwdParticleGPUPrimitiveEmitterNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUPrimitiveEmitterNode& emitter = Target(engineNode);
    emitter.SetCurrentEffect(BindEmissionEmitter(*this, emitter, kBindings));
    emitter.m_colourSelectionMode = m_colourSelectionMode;
    emitter.m_emitterType = m_emitterType;
    emitter.m_repeatingRandom = m_repeatingRandom ? 1 : 0;
    emitter.m_uniformDistribution = m_uniformDistribution ? 1 : 0;
    emitter.m_respawnEnabled = m_respawnEnabled ? 1 : 0;
    emitter.m_seed = m_seed;
    emitter.m_emitOnSurface = m_emitOnSurface ? 1 : 0;
    emitter.m_normalDirectionMode = m_normalDirection;
}

void FwdParticleGPUPrimitiveEmitterNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseNode::Update(context);
    for (int c = 0; c < 4; ++c)
        m_node.m_lifeCoefficients[c] = m_lifeCoefficients[c];
}

void FwdParticleGPUPrimitiveEmitterNode::DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list,
                                                             const FXBase::Rect& rect)
{
    if (!property || property->GetName() != kLifeCoeffs)
        return;
    // The weight over the particle's life: never below zero, not clamped above.
    const int32_t area[4] = {rect.left, rect.top, rect.right, rect.bottom};
    FXBase::DrawCurveGraph(list, area, m_lifeCoefficients, true, false);
}

bool FwdParticleGPUPrimitiveEmitterNode::QueryProperty(FXBase::PropertyQuery& query)
{
    const std::initializer_list<const char*> switches = {"Repeating Random", "Uniform Distribution", "Respawn Enabled",
                                                         "Emit On Surface"};
    if (AnswerEmitterQuery(query, {switches,
                                    switches,
                                    {{"Emitter Type", kEmitterTypes},
                                     {"Normal Direction", kNormalDirections},
                                     {"Colour Selection Mode", kColourSelectionModes}}}) ||
        AnswerLifeCoefficientsCurve(query))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
