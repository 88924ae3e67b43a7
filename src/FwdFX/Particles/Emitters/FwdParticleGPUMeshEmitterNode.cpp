#include "FwdFX/Particles/Emitters/FwdParticleGPUMeshEmitterNode.h"

#include "FwdFX/Particles/Core/ParticleMaterialProperties.h"

#include <string>

#include "FXBase/Document/InputTree.h"
#include "FXBase/Editing/DrawList.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using ParticleEmitterWrappers::kColourControl;
using ParticleEmitterWrappers::kEmission;
using ParticleEmitterWrappers::kLifeCoeffs;
using WrapperQueries::kAttributes;

constexpr const char* kIncidenceCoeffs = "Incidence Angle Emission Coeffs";

using WrapperQueries::Option;

constexpr Option kSpawnModes[] = {{0, "Vertices"}, {1, "Polygons"}, {2, "Edges"}};
constexpr Option kPixelCullModes[] = {
    {0, "Disabled"}, {1, "Alpha Channel"}, {2, "Luminance"}, {3, "Luminance * Alpha"}};

// Emission, attribute and colour bindings; the material ones follow the
// members.
constexpr EnvelopeBinding kMeshEmitterBindings[] = {
    {kEmission, "Emitter Sort Key", 0, "Emitter Sort Key"},
    {kEmission, "Alpha Threshold", 0, "Alpha Threshold"},
    {kAttributes, "Parent Transform Weight", 0, "Parent Transform Weight"},
    {kAttributes, "Parent Transform Randomness", 0, "Parent Transform Randomess"},
    {kAttributes, "Emission Velocity", 0, "Emission Velocity"},
    {kAttributes, "Emit Distance From Surface", 0, "Emit Distance From Surface"},
    {kAttributes, "Emission Normal Direction Velocity", 0, "Emission Normal Direction Velocity"},
    {kAttributes, "Polys To Emit From Amount", 0, "Poly Use Fraction"},
    {kColourControl, "Colour Selection Parameter", 0, "Colour Selection Parameter"},
};

} // namespace

FwdParticleGPUMeshEmitterNode::FwdParticleGPUMeshEmitterNode()
{
    SetColour(kNodeColour);
    AddIntProperty(kAttributes, "Spawn Mode", "0", &m_spawnMode);
    AddFloatProperty(kAttributes, kIncidenceCoeffs, "1,1,1,1", m_incidenceCoefficients);
    AddFloatProperty(kAttributes, "Parent Transform Weight", "0", &m_parentTransformWeight);
    AddFloatProperty(kAttributes, kLifeCoeffs, "1,1,1,1", m_lifeCoefficients);
    AddFloatProperty(kAttributes, "Parent Transform Randomness", "0", &m_parentTransformRandomness);
    AddFloatProperty(kAttributes, "Emission Velocity", "0", &m_emissionVelocity);
    AddFloatProperty(kAttributes, "Emission Normal Direction Velocity", "0", &m_emissionNormalVelocity);
    AddIntProperty(kAttributes, "Use Vertex Colours", "1", &m_useVertexColours);
    AddIntProperty(kAttributes, "Use Mesh Colours", "1", &m_useMeshColours);
    AddIntProperty(kAttributes, "Distribution Weightmap Index", "0", &m_weightMapIndex);
    AddIntProperty(kAttributes, "Bake Texture Colours", "1", &m_bakeTextureColours);
    AddIntProperty(kAttributes, "Randomise Order", "1", &m_randomiseOrder);
    AddFloatProperty(kAttributes, "Polys To Emit From Amount", "1", &m_polysToEmitFrom);
    AddFloatProperty(kAttributes, "Emit Distance From Surface", "0", &m_emitDistanceFromSurface);
    AddEmitterProperties(*this, kEmission,
                         {{EmitterSetting::kEmitterActive, "1.0"},
                          {EmitterSetting::kLife, "5.0"},
                          {EmitterSetting::kRandomness, "0"},
                          {EmitterSetting::kLifeRandomness, "0.9"},
                          {EmitterSetting::kEmissionRate, "1"},
                          {EmitterSetting::kMaxParticleCount, "30000"},
                          {EmitterSetting::kRespawnEnabled, "1"}});
    AddFloatProperty(kEmission, "Emitter Sort Key", "0", &m_emitterSortKey);
    AddIntProperty(kEmission, "Pixel Cull Mode", "0", &m_pixelCullMode);
    AddFloatProperty(kEmission, "Alpha Threshold", "0", &m_alphaThreshold);
    AddEmitterProperties(*this, kEmission, {{EmitterSetting::kShader, "0"}});
    AddIntProperty(kColourControl, "Colour Selection Mode", "0", &m_colourSelectionMode);
    AddFloatProperty(kColourControl, "Colour Selection Parameter", "1", &m_colourSelectionParameter);
    AddMaterialProperties(*this);
    AddGroupAlias(kEmission, kAttributes);
    SetName("Mesh Emitter");
}

FwdParticleGPUMeshEmitterNode::~FwdParticleGPUMeshEmitterNode() = default;

void FwdParticleGPUMeshEmitterNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUMeshEmitterNode& emitter = Target(engineNode);
    emitter.SetCurrentEffect(BindEmissionEmitter(*this, emitter, kMeshEmitterBindings));
    emitter.m_colourSelectionMode = m_colourSelectionMode;
    emitter.m_bakeTextureColours = m_bakeTextureColours != 0;
    emitter.m_spawnMode = m_spawnMode;
    emitter.m_randomiseOrder = m_randomiseOrder != 0;
    emitter.m_useMeshColours = m_useMeshColours != 0;
    emitter.m_respawnEnabled = m_respawnEnabled ? 1 : 0;
    emitter.m_pixelCullMode = m_pixelCullMode;
    emitter.m_useVertexColours = m_useVertexColours != 0;
    emitter.m_weightMapIndex = m_weightMapIndex;
}

void FwdParticleGPUMeshEmitterNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseModifier::Update(context);
    for (int c = 0; c < 4; ++c)
    {
        m_node.m_lifeCoefficients[c] = m_lifeCoefficients[c];
        m_node.m_incidenceCoefficients[c] = m_incidenceCoefficients[c];
    }
}

void FwdParticleGPUMeshEmitterNode::DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list,
                                                        const FXBase::Rect& rect)
{
    const std::string name = property ? property->GetName() : std::string();
    const float* coefficients =
        name == kLifeCoeffs ? m_lifeCoefficients : (name == kIncidenceCoeffs ? m_incidenceCoefficients : nullptr);
    if (!coefficients)
        return;
    const int32_t area[4] = {rect.left, rect.top, rect.right, rect.bottom};
    FXBase::DrawCurveGraph(list, area, coefficients, true, false);
}

bool FwdParticleGPUMeshEmitterNode::QueryProperty(FXBase::PropertyQuery& query)
{
    const std::string name = query.m_property ? query.m_property->GetName() : std::string();
    if (query.m_kind == FXBase::kQueryWidget && name == "Distribution Weightmap Index")
    {
        query.m_widget = FXBase::kWidgetNumber;
        return true;
    }
    if (query.m_kind == FXBase::kQueryCurvePreview && (name == kLifeCoeffs || name == kIncidenceCoeffs))
    {
        query.m_kind11Flag = true;
        return true;
    }
    if (AnswerEmitterQuery(
            query, {{"Bake Texture Colours", "Randomise Order", "Use Mesh Colours", "Respawn Enabled", "Use Vertex Colours"},
                    {"Bake Texture Colours", "Randomise Order"},
                    {{"Spawn Mode", kSpawnModes},
                     {"Pixel Cull Mode", kPixelCullModes},
                     {"Colour Selection Mode", kColourSelectionModes}}}))
        return true;
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
