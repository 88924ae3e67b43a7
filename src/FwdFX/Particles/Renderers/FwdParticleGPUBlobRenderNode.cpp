#include "FwdFX/Particles/Renderers/FwdParticleGPUBlobRenderNode.h"

#include <string>

#include "FXBase/Editing/DrawList.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/Particles/Renderers/ParticleRendererWrapperSupport.h"

namespace Halvenmark::FwdFX {

namespace {

using ParticleRendererWrappers::kScaleCoeffs;
using WrapperQueries::kAttributes;

// In binding order; every envelope has its property's name.
constexpr const char* kBlobEnvelopes[] = {"Particle Size", "Particle Alpha", "Luminance Randomness", "Sort Key Value",
                                          "Depth Bias",    "Visible",        "Blob Cutoff",          "Alpha Scale"};

} // namespace

FwdParticleGPUBlobRenderNode::FwdParticleGPUBlobRenderNode()
{
    SetColour(kNodeColour);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddResourceProperty(kAttributes, "Depth Sort Shader", "0", &m_depthSortShader);
    AddResourceProperty(kAttributes, "Texture", "0", &m_texture);
    AddFloatProperty(kAttributes, "Particle Size", "1.0", &m_particleSize);
    AddFloatProperty(kAttributes, kScaleCoeffs, "1,1,1,1", m_coefficients);
    AddFloatProperty(kAttributes, "Particle Alpha", "1.0", &m_particleAlpha);
    AddFloatProperty(kAttributes, "Blob Cutoff", "0.3", &m_blobCutoff);
    AddFloatProperty(kAttributes, "Alpha Scale", "1", &m_alphaScale);
    AddFloatProperty(kAttributes, "Visible", "1.0", &m_visible);
    AddFloatProperty(kAttributes, "Luminance Randomness", "0", &m_luminanceRandomness);
    AddFloatProperty(kAttributes, "Sort Key Value", "0", &m_sortKeyValue);
    AddFloatProperty(kAttributes, "Depth Bias", "0", &m_depthBias);
    AddIntProperty(kAttributes, "Lit", "1", &m_lit);
    AddIntProperty(kAttributes, "Cast Shadows", "0", &m_castShadows);
    SetName(GetNodeTypeName());
}

FwdParticleGPUBlobRenderNode::~FwdParticleGPUBlobRenderNode() = default;

void FwdParticleGPUBlobRenderNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUBlobRenderNode& node = Target(engineNode);
    // An empty or failed shader leaves the renderer its built-in effect.
    Fwd::BaseShader* shader = ParticleRendererWrappers::CompiledShader(m_shader);
    node.m_shader = shader ? shader : node.GetBuiltInShader();
    for (const char* property : kBlobEnvelopes)
    {
        if (Core::Envelope* envelope = node.GetEnvelope(property))
            BindPropertyEnvelope(kAttributes, property, 0, envelope);
    }
    node.m_lit = m_lit ? 1 : 0;
    node.m_castShadows = m_castShadows ? 1 : 0;
}

void FwdParticleGPUBlobRenderNode::DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list,
                                                       const FXBase::Rect& rect)
{
    if (!property || property->GetName() != kScaleCoeffs)
        return;
    const int32_t area[4] = {rect.left, rect.top, rect.right, rect.bottom};
    FXBase::DrawCurveGraph(list, area, m_coefficients, true, false);
}

bool FwdParticleGPUBlobRenderNode::QueryProperty(FXBase::PropertyQuery& query)
{
    const std::string name = query.m_property ? query.m_property->GetName() : std::string();
    const bool onOff = name == "Lit" || name == "Cast Shadows";
    switch (query.m_kind)
    {
    case FXBase::kQueryOptions:
        if (!onOff)
            break;
        WrapperQueries::AppendOptions(query, WrapperQueries::kNoYes);
        return true;
    case FXBase::kQueryWidget:
        if (!onOff)
            break;
        query.m_widget = WrapperQueries::kWidgetSwitch;
        return true;
    case FXBase::kQueryResourceClasses:
        if (!ParticleRendererWrappers::AppendShaderOrTextureClass(query, name))
            break;
        return true;
    case FXBase::kQueryCurvePreview:
        if (name != kScaleCoeffs)
            break;
        query.m_kind11Flag = true;
        return true;
    default:
        break;
    }
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
