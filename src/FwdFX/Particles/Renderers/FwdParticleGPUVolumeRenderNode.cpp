/*
 * Connects the properties of a voxel-volume renderer to its engine node and answers the editor's
 * questions about them. The scalar settings named in the envelope list are bound by name, whereas
 * the resolution, shadow switch, shader and three colours are written as plain values in
 * UpdateEngineNode. A query passes through the shared renderer answers, the colour widgets and the
 * choice tables, stopping at the first that accepts it, before the base class is asked.
 */
#include "FwdFX/Particles/Renderers/FwdParticleGPUVolumeRenderNode.h"

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Particles/Renderers/ParticleRendererWrapperSupport.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

using WrapperQueries::Option;

// The number is what gets stored and the text is what is shown. The list does not limit the stored
// value, since UpdateEngineNode hands on whatever number m_resolution holds.
constexpr Option kVolumeResolutions[] = {{256, "256"}, {512, "512"}, {1024, "1024"}};
constexpr WrapperQueries::ChoiceProperty kVolumeChoices[] = {{"Resolution", kVolumeResolutions},
                                                             {"Cast Shadows", WrapperQueries::kNoYes}};

// In binding order; every envelope has its property's name.
constexpr const char* kVolumeEnvelopes[] = {"Particle Size",        "Particle Alpha",     "Shadow Alpha",
                                            "Rotation Randomness",  "Luminance Randomness", "Motion Blur Amount",
                                            "Voxel Size",           "Fog Near Distance",  "Fog Range"};

// Taking a reference to an array of exactly four floats makes a shorter array or a bare pointer
// fail to compile instead of being read past its end.
Core::Vector4 ToVector(const float (&colour)[4])
{
    return Core::Vector4(colour[0], colour[1], colour[2], colour[3]);
}

} // namespace

FwdParticleGPUVolumeRenderNode::FwdParticleGPUVolumeRenderNode()
{
    SetColour(kNodeColour);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddIntProperty(kAttributes, "Resolution", "512", &m_resolution);
    // One property covers all four components: the default text has one number for each, and the
    // array is passed as a pointer to its first element.
    AddFloatProperty(kAttributes, "Colour", "1,1,1,1", m_colour);
    AddFloatProperty(kAttributes, "Particle Size", "1.0", &m_particleSize);
    AddFloatProperty(kAttributes, "Particle Alpha", "1.0", &m_particleAlpha);
    AddFloatProperty(kAttributes, "Shadow Alpha", "1.0", &m_shadowAlpha);
    // The spelling is part of the property's key. QueryProperty lists the same text to give it a
    // colour widget, so the two must stay identical.
    AddFloatProperty(kAttributes, "Absorbtion Colour", "1,1,1,1", m_absorptionColour);
    AddFloatProperty(kAttributes, "Rotation Randomness", "0", &m_rotationRandomness);
    AddFloatProperty(kAttributes, "Luminance Randomness", "0", &m_luminanceRandomness);
    AddFloatProperty(kAttributes, "Motion Blur Amount", "0", &m_motionBlurAmount);
    AddFloatProperty(kAttributes, "Voxel Size", "0.02", &m_voxelSize);
    AddIntProperty(kAttributes, "Cast Shadows", "0", &m_castShadows);
    AddFloatProperty(kAttributes, "Fog Near Distance", "10", &m_fogNearDistance);
    AddFloatProperty(kAttributes, "Fog Range", "100", &m_fogRange);
    AddFloatProperty(kAttributes, "Fog Colour", "0,0,0,0", m_fogColour);
    SetName(GetNodeTypeName());
}

FwdParticleGPUVolumeRenderNode::~FwdParticleGPUVolumeRenderNode() = default;

void FwdParticleGPUVolumeRenderNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUVolumeRenderNode& node = Target(engineNode);
    node.m_shader = ParticleRendererWrappers::ShaderOrBuiltIn(m_shader, node);
    // Each listed name serves both as the property's name and as the envelope's name on the node,
    // so renaming a property means changing the list too.
    ParticleRendererWrappers::BindAttributeEnvelopes(*this, node, kVolumeEnvelopes);
    node.m_castShadows = m_castShadows ? 1 : 0;
    // One resolution for all three axes, as typed; the engine keeps it to
    // whole tiles.
    node.SetResolution(m_resolution);
    // Plain copies: keys on the colours act at the next edit, not per frame.
    node.m_particleColour = ToVector(m_colour);
    node.m_fogColour = ToVector(m_fogColour);
    node.m_absorptionColour = ToVector(m_absorptionColour);
}

bool FwdParticleGPUVolumeRenderNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // A widget query for "Fog Colour" shows the order: AnswerRendererQuery has no case for widgets
    // and returns false, and the colour list then accepts it.
    if (ParticleRendererWrappers::AnswerRendererQuery(query) ||
        WrapperQueries::AnswerWidget(query, FXBase::kWidgetColour, {"Colour", "Absorbtion Colour", "Fog Colour"}) ||
        WrapperQueries::AnswerChoice(query, kVolumeChoices))
        return true;
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
