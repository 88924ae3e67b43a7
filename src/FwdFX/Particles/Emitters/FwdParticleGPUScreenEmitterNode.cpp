/*
 * Declares the screen emitter's settings in four groups (attributes, emission, colour control and
 * video) and passes them to the engine emitter. UpdateEngineNode binds the table and copies modes
 * and switches to the node it is given, while Update copies the emission area to the wrapper's own
 * m_node. Unlike the other emitters here it builds on FwdBaseModifier, so its overrides forward
 * there and not to FwdBaseNode.
 */
#include "FwdFX/Particles/Emitters/FwdParticleGPUScreenEmitterNode.h"

#include "FwdFX/Particles/Core/ParticleMaterialProperties.h"

#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using ParticleEmitterWrappers::kColourControl;
using ParticleEmitterWrappers::kEmission;
using ParticleEmitterWrappers::kPixelCullModes;
using WrapperQueries::kAttributes;
using WrapperQueries::kVideo;

using WrapperQueries::Option;

// Only float settings have rows; the integer modes are copied in UpdateEngineNode. Life, emission
// rate and the other emission settings are declared under the emission group and have no row here,
// in contrast to the procedural and SDF emitters, which keep them under the attributes group and
// list them in their own tables.
constexpr EnvelopeBinding kScreenEmitterBindings[] = {
    {kAttributes, "Luminance Offset Scale", 0, "Luminance Offset Scale"},
    {kAttributes, "Alpha Threshold", 0, "Alpha Threshold"},
    {kAttributes, "Image Colour Adaption", 0, "Image Colour Adaption"},
    {kAttributes, "Emission Velocity Normal Direction", 0, "Emission Velocity Normal Direction"},
    {kAttributes, "Max Emissions Per Pixel", 0, "Max Emissions Per Pixel"},
    {kColourControl, "Colour Selection Parameter", 0, "Colour Selection Parameter"},
    {kVideo, "Motion Vector Effect", 0, "Motion Vector Effect"},
};

} // namespace

// Each Add call receives the address of a member, which the property then shares with this node.
// The default texts repeat the member initialisers in the header, for example "1" for
// m_maxEmissionsPerPixel and its 1.0f, and the pairs have to be kept in step.
FwdParticleGPUScreenEmitterNode::FwdParticleGPUScreenEmitterNode()
{
    SetColour(kNodeColour);
    AddIntProperty(kAttributes, "Flip Image", "1", &m_flipImage);
    AddFloatProperty(kAttributes, "Luminance Offset Scale", "0", &m_luminanceOffsetScale);
    AddIntProperty(kAttributes, "Use Thickness", "0", &m_useThickness);
    AddIntProperty(kAttributes, "Pixel Cull/Thickness Mode", "0", &m_pixelCullMode);
    AddFloatProperty(kAttributes, "Alpha Threshold", "0", &m_alphaThreshold);
    AddFloatProperty(kAttributes, "Image Colour Adaption", "0", &m_imageColourAdaption);
    AddIntProperty(kAttributes, "Particles Use Image Alpha", "1", &m_useImageAlpha);
    AddFloatProperty(kAttributes, "Emission Velocity Normal Direction", "0", &m_emissionNormalVelocity);
    AddIntProperty(kAttributes, "Limit Emissions Per Pixel", "0", &m_limitEmissions);
    AddFloatProperty(kAttributes, "Max Emissions Per Pixel", "1", &m_maxEmissionsPerPixel);
    m_emissionArea.Declare(*this);
    AddEmitterProperties(*this, kEmission, {{EmitterSetting::kEmitterActive, "1.0"}});
    // The spawn list is shared with the procedural and SDF emitters, so a changed default there
    // reaches all three. The active switch and the shader are not taken from it here but added by
    // the calls on either side.
    AddEmitterProperties(*this, kEmission, kSpawnSettings);
    AddEmitterProperties(*this, kEmission, {{EmitterSetting::kShader, "0"}});
    AddIntProperty(kColourControl, "Colour Selection Mode", "0", &m_colourSelectionMode);
    AddFloatProperty(kColourControl, "Colour Selection Parameter", "1", &m_colourSelectionParameter);
    AddFloatProperty(kVideo, "Motion Vector Effect", "1", &m_motionVectorEffect);
    AddFloatProperty(kVideo, "Time Offset", "0", &m_timeOffset);
    AddMaterialProperties(*this);
    AddGroupAlias(kVideo, kAttributes);
    AddGroupAlias(kEmission, kAttributes);
    SetName("Screen Emitter");
}

FwdParticleGPUScreenEmitterNode::~FwdParticleGPUScreenEmitterNode() = default;

void FwdParticleGPUScreenEmitterNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUScreenEmitterNode& emitter = Target(engineNode);
    // The emission variant of the bind helper is used because this node's emission settings sit in
    // their own group. It also returns the shader to make current.
    emitter.SetCurrentEffect(BindEmissionEmitter(*this, emitter, kScreenEmitterBindings));
    emitter.m_colourSelectionMode = m_colourSelectionMode;
    emitter.m_respawnEnabled = m_respawnEnabled ? 1 : 0;
    emitter.m_pixelCullMode = m_pixelCullMode;
    emitter.m_limitEmissions = m_limitEmissions;
    emitter.m_useImageAlpha = m_useImageAlpha;
}

void FwdParticleGPUScreenEmitterNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseModifier::Update(context);
    // The emission area goes to m_node on every update and not through UpdateEngineNode, so a new
    // area field belongs in the CopyTo route. The base update runs first.
    m_emissionArea.CopyTo(m_node);
}

bool FwdParticleGPUScreenEmitterNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The first list names the properties treated as switches, and the last pairs a mode property
    // with its choices. "Use Thickness" stands in both the first and the second list, the other
    // four switches in the first alone. A property in none of them falls through to the base
    // class.
    if (AnswerEmitterQuery(query, {{"Use Thickness", "Respawn Enabled", "Flip Image", "Limit Emissions Per Pixel",
                                     "Particles Use Image Alpha"},
                                    {"Use Thickness"},
                                    {{"Pixel Cull/Thickness Mode", kPixelCullModes},
                                     {"Colour Selection Mode", kColourSelectionModes}}}))
        return true;
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
