#include "FwdFX/Particles/Renderers/FwdParticleGPUVolumeRenderNode.h"

#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

using WrapperQueries::Option;

constexpr Option kResolutions[] = {{256, "256"}, {512, "512"}, {1024, "1024"}};

// In binding order; every envelope has its property's name.
constexpr const char* kVolumeEnvelopes[] = {"Particle Size",        "Particle Alpha",     "Shadow Alpha",
                                            "Rotation Randomness",  "Luminance Randomness", "Motion Blur Amount",
                                            "Voxel Size",           "Fog Near Distance",  "Fog Range"};

Fwd::BaseShader* CompiledShader(FXBase::Resource* resource)
{
    auto* shader = dynamic_cast<ShaderResource*>(resource);
    return shader ? shader->GetShaderInstance() : nullptr;
}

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
    AddFloatProperty(kAttributes, "Colour", "1,1,1,1", m_colour);
    AddFloatProperty(kAttributes, "Particle Size", "1.0", &m_particleSize);
    AddFloatProperty(kAttributes, "Particle Alpha", "1.0", &m_particleAlpha);
    AddFloatProperty(kAttributes, "Shadow Alpha", "1.0", &m_shadowAlpha);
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
    // An empty or failed shader leaves the renderer its built-in effect.
    Fwd::BaseShader* shader = CompiledShader(m_shader);
    node.m_shader = shader ? shader : node.GetBuiltInShader();
    for (const char* property : kVolumeEnvelopes)
    {
        if (Core::Envelope* envelope = node.GetEnvelope(property))
            BindPropertyEnvelope(kAttributes, property, 0, envelope);
    }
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
    const std::string name = query.m_property ? query.m_property->GetName() : std::string();
    switch (query.m_kind)
    {
    case FXBase::kQueryOptions:
        if (name == "Resolution")
            WrapperQueries::AppendOptions(query, kResolutions);
        else if (name == "Cast Shadows")
            WrapperQueries::AppendOptions(query, WrapperQueries::kNoYes);
        else
            break;
        return true;
    case FXBase::kQueryWidget:
        if (WrapperQueries::IsOneOf(name, {"Colour", "Absorbtion Colour", "Fog Colour"}))
            query.m_widget = FXBase::kWidgetColour;
        else if (WrapperQueries::IsOneOf(name, {"Resolution", "Cast Shadows"}))
            query.m_widget = FXBase::kWidgetChoice;
        else
            break;
        return true;
    case FXBase::kQueryResourceClasses:
        if (!WrapperQueries::AppendShaderClass(query, name))
            break;
        return true;
    default:
        break;
    }
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
