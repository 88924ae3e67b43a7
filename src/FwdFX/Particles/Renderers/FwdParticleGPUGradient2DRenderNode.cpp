#include "FwdFX/Particles/Renderers/FwdParticleGPUGradient2DRenderNode.h"

#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/Particles/Renderers/ParticleRendererWrapperSupport.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

using WrapperQueries::Option;


// In binding order; every envelope has its property's name.
constexpr const char* kGradient2DEnvelopes[] = {"Alpha", "Falloff Scale", "Falloff Power", "Sort Key Value", "Visible"};

} // namespace

FwdParticleGPUGradient2DRenderNode::FwdParticleGPUGradient2DRenderNode()
{
    SetColour(kNodeColour);
    AddFloatProperty(kAttributes, "Visible", "1.0", &m_visible);
    AddFloatProperty(kAttributes, "Alpha", "1.0", &m_alpha);
    AddIntProperty(kAttributes, "Blend Mode", "0", &m_blendMode);
    AddFloatProperty(kAttributes, "Falloff Scale", "1.0", &m_falloffScale);
    AddFloatProperty(kAttributes, "Falloff Power", "1.0", &m_falloffPower);
    AddFloatProperty(kAttributes, "Sort Key Value", "0", &m_sortKeyValue);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    SetName(GetNodeTypeName());
}

FwdParticleGPUGradient2DRenderNode::~FwdParticleGPUGradient2DRenderNode() = default;

void FwdParticleGPUGradient2DRenderNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUGradient2DRenderNode& node = Target(engineNode);
    // An empty or failed shader leaves the renderer its built-in effect.
    Fwd::BaseShader* shader = ParticleRendererWrappers::CompiledShader(m_shader);
    node.m_shader = shader ? shader : node.GetBuiltInShader();
    node.m_blendMode = m_blendMode;
    for (const char* property : kGradient2DEnvelopes)
    {
        if (Core::Envelope* envelope = node.GetEnvelope(property))
            BindPropertyEnvelope(kAttributes, property, 0, envelope);
    }
}

bool FwdParticleGPUGradient2DRenderNode::QueryProperty(FXBase::PropertyQuery& query)
{
    const std::string name = query.m_property ? query.m_property->GetName() : std::string();
    switch (query.m_kind)
    {
    case FXBase::kQueryOptions:
        if (name != "Blend Mode")
            break;
        WrapperQueries::AppendOptions(query, ParticleRendererWrappers::kBlendModes);
        return true;
    case FXBase::kQueryWidget:
        if (name != "Blend Mode")
            break;
        query.m_widget = FXBase::kWidgetChoice;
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
