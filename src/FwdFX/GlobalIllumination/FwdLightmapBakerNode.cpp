/*
 * Presents the lightmap baker's settings as document properties and carries them to an engine
 * node. The constructor ties property names and default texts to members; UpdateEngineNode then
 * copies the integer and shader settings into the node Target picks, and binds the two float
 * amounts by name. QueryProperty tells the editor side about the choice lists and shader slots and
 * leaves the rest to the base. Those three places meet through the property strings, so a renamed
 * property has to change in all of them.
 */
#include "FwdFX/GlobalIllumination/FwdLightmapBakerNode.h"

#include <algorithm>
#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace LightmapBakerWrapper {

using WrapperQueries::Option;

// The numbers are what the "Mode" property stores and what reaches the engine node unchanged, so 1
// must go on meaning "Triangle Facets".
constexpr Option kModes[] = {{0, "Viewport Pixels"}, {1, "Triangle Facets"}, {2, "Vertex Colours"}};
constexpr Option kLightingModes[] = {{0, "Bidirectional Path Trace"}, {1, "Ambient Occlusion Only"}};
constexpr WrapperQueries::ChoiceProperty kChoices[] = {{"Mode", kModes}, {"Lighting Mode", kLightingModes}};

} // namespace LightmapBakerWrapper


FwdLightmapBakerNode::FwdLightmapBakerNode()
{
    // The default texts repeat the member initialisers in the header, such as "0.9" and 0.9f;
    // change both together.
    AddResourceProperty(WrapperQueries::kAttributes, "Shader", "0", &m_shader);
    AddResourceProperty(WrapperQueries::kAttributes, "Octree Shader", "0", &m_octreeShader);
    AddFloatProperty(WrapperQueries::kAttributes, "Temporal Reprojection Weighting", "0.9", &m_temporalReprojectionWeighting);
    AddFloatProperty(WrapperQueries::kAttributes, "Direct Lighting Blend Amount", "0", &m_directLightingBlendAmount);
    AddIntProperty(WrapperQueries::kAttributes, "Mode", "0", &m_mode);
    AddIntProperty(WrapperQueries::kAttributes, "Downsample Amount", "0", &m_downsampleAmount);
    AddIntProperty(WrapperQueries::kAttributes, "Lighting Mode", "0", &m_lightingMode);
    AddIntProperty(WrapperQueries::kAttributes, "Num Ambient Occlusion Rays Per Pixel", "8", &m_numAmbientOcclusionRaysPerPixel);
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
    // A negative amount is raised to 0 before the cast, since uint32_t(-1) would be 4294967295.
    node.m_downsampleAmount = uint32_t(std::max(m_downsampleAmount, 0));
    node.m_lightingMode = m_lightingMode;
    node.m_numAmbientOcclusionRaysPerPixel = uint32_t(std::max(m_numAmbientOcclusionRaysPerPixel, 0));
    // The two float amounts are bound by group and name instead of copied, so both strings must
    // match the registration in the constructor.
    BindPropertyEnvelope(WrapperQueries::kAttributes, "Temporal Reprojection Weighting", 0, &node.m_temporalReprojectionWeighting);
    BindPropertyEnvelope(WrapperQueries::kAttributes, "Direct Lighting Blend Amount", 0, &node.m_directLightingBlendAmount);
}

bool FwdLightmapBakerNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The first helper to answer ends the query; the base is asked last.
    if (WrapperQueries::AnswerChoice(query, LightmapBakerWrapper::kChoices))
        return true;
    if (WrapperQueries::AnswerShaderClassOf(query, {"Shader", "Octree Shader"}))
        return true;
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
