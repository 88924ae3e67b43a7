#include "FwdFX/GlobalIllumination/FwdLightmapBakerNode.h"

#include <algorithm>
#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;
using WrapperQueries::Option;

constexpr Option kModes[] = {{0, "Viewport Pixels"}, {1, "Triangle Facets"}, {2, "Vertex Colours"}};
constexpr Option kLightingModes[] = {{0, "Bidirectional Path Trace"}, {1, "Ambient Occlusion Only"}};
constexpr WrapperQueries::ChoiceProperty kChoices[] = {{"Mode", kModes}, {"Lighting Mode", kLightingModes}};

// Counts below 0 mean none.
uint32_t Count(int32_t value)
{
    return uint32_t(std::max(value, 0));
}

} // namespace

FwdLightmapBakerNode::FwdLightmapBakerNode()
{
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddResourceProperty(kAttributes, "Octree Shader", "0", &m_octreeShader);
    AddFloatProperty(kAttributes, "Temporal Reprojection Weighting", "0.9", &m_temporalReprojectionWeighting);
    AddFloatProperty(kAttributes, "Direct Lighting Blend Amount", "0", &m_directLightingBlendAmount);
    AddIntProperty(kAttributes, "Mode", "0", &m_mode);
    AddIntProperty(kAttributes, "Downsample Amount", "0", &m_downsampleAmount);
    AddIntProperty(kAttributes, "Lighting Mode", "0", &m_lightingMode);
    AddIntProperty(kAttributes, "Num Ambient Occlusion Rays Per Pixel", "8", &m_numAmbientOcclusionRaysPerPixel);
    SetName(kTypeName);
    SetColour(kNodeColour);
}

FwdLightmapBakerNode::~FwdLightmapBakerNode() = default;

Fwd::LightmapBaker& FwdLightmapBakerNode::Target(Scenegraph::BaseNode* given)
{
    return ChooseEngineNode<Fwd::LightmapBaker>(given, Scenegraph::Node::m_nodeTypeId, m_node);
}

void FwdLightmapBakerNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::LightmapBaker& node = Target(engineNode);
    // Without a "Shader" the built-in effect serves; the node takes it again
    // at its next submission.
    node.m_shader = ShaderInstanceOf(m_shader);
    node.SetOctreeShader(ShaderInstanceOf(m_octreeShader));
    node.m_mode = m_mode;
    node.m_downsampleAmount = Count(m_downsampleAmount);
    node.m_lightingMode = m_lightingMode;
    node.m_numAmbientOcclusionRaysPerPixel = Count(m_numAmbientOcclusionRaysPerPixel);
    BindPropertyEnvelope(kAttributes, "Temporal Reprojection Weighting", 0, &node.m_temporalReprojectionWeighting);
    BindPropertyEnvelope(kAttributes, "Direct Lighting Blend Amount", 0, &node.m_directLightingBlendAmount);
}

bool FwdLightmapBakerNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (WrapperQueries::AnswerChoice(query, kChoices))
        return true;
    const std::string name = WrapperQueries::NameOf(query);
    if (query.m_kind == FXBase::kQueryResourceClasses && (name == "Shader" || name == "Octree Shader"))
    {
        query.m_resourceClassIds.push_back(WrapperQueries::kShaderResourceClassId);
        return true;
    }
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
