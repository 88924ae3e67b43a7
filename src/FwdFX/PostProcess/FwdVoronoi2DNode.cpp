/*
 * Publishes the Voronoi 2D properties on the document node and carries their values to an engine
 * node. The constructor ties each property to a member. UpdateEngineNode then binds the float
 * properties to engine envelopes by name and copies the shaders and integers across, so a changed
 * integer or shader reaches the engine at the next update. QueryProperty answers which resource
 * class the two shader properties take and which options the two choices offer. The property name
 * links these steps, so its spelling must agree in all of them.
 */
#include "FwdFX/PostProcess/FwdVoronoi2DNode.h"

#include <algorithm>

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

using WrapperQueries::kAttributes;
using WrapperQueries::Option;

namespace {

constexpr Option kVoronoiNoYes[] = {{0, "No"}, {1, "Yes"}};
constexpr Option kVoronoiColourSources[] = {{0, "Source Points"}, {1, "Video Texture"}};
constexpr WrapperQueries::ChoiceProperty kVoronoiChoices[] = {
    {"Cull Triangles By Alpha", kVoronoiNoYes},
    {"Colour Source", kVoronoiColourSources},
};
// The float properties, each driving the engine envelope of its name.
constexpr const char* kVoronoiEnvelopeNames[] = {
    "Edge Length Threshold", "Update Tessellation Time", "Subdivision Amount",    "Alpha Threshold",
    "Line Alpha",            "Constant Colour Blend",    "Depth Displace Amount", "Optical Flow Amount",
};

} // namespace

FwdVoronoi2DNode::FwdVoronoi2DNode()
{
    // Each default text below repeats the initial value of its member in the header, such as
    // "0.05" and 0.05f for "Line Alpha"; change the two together.
    SetNodeShape(kNodeShape);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shaderResource);
    AddResourceProperty(kAttributes, "Render Shader", "0", &m_renderShaderResource);
    AddFloatProperty(kAttributes, "Edge Length Threshold", "1000", &m_edgeLengthThreshold);
    AddFloatProperty(kAttributes, "Update Tessellation Time", "0", &m_updateTessellationTime);
    AddFloatProperty(kAttributes, "Subdivision Amount", "0", &m_subdivisionAmount);
    AddFloatProperty(kAttributes, "Alpha Threshold", "-1", &m_alphaThreshold);
    AddFloatProperty(kAttributes, "Line Alpha", "0.05", &m_lineAlpha);
    AddFloatProperty(kAttributes, "Constant Colour Blend", "0", &m_constantColourBlend);
    AddFloatProperty(kAttributes, "Depth Displace Amount", "0.1", &m_depthDisplaceAmount);
    AddFloatProperty(kAttributes, "Optical Flow Amount", "1", &m_opticalFlowAmount);
    AddIntProperty(kAttributes, "Particles To Skip", "0", &m_particlesToSkip);
    AddIntProperty(kAttributes, "Colour Source", "0", &m_colourSource);
    AddIntProperty(kAttributes, "Cull Triangles By Alpha", "0", &m_cullTrianglesByAlpha);
    SetName(kTypeName);
}

FwdVoronoi2DNode::~FwdVoronoi2DNode() = default;

void FwdVoronoi2DNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    // The type id is tested before the cast, and a null node or one of another kind gives null
    // here. The update then falls back to the wrapper's own node.
    auto* target = engineNode && engineNode->IsAKindOf(Fwd::Voronoi2DNode::m_nodeTypeId)
                       ? dynamic_cast<Fwd::Voronoi2DNode*>(engineNode)
                       : nullptr;
    Fwd::Voronoi2DNode& engine = target ? *target : m_node;
    Scenegraph::Envelope* const envelopes[] = {
        &engine.m_edgeLengthThreshold, &engine.m_updateTessellationTime, &engine.m_subdivisionAmount,
        &engine.m_alphaThreshold,      &engine.m_lineAlpha,              &engine.m_constantColourBlend,
        &engine.m_depthDisplaceAmount, &engine.m_opticalFlowAmount,
    };
    // Name and envelope are paired by position: index 3 binds "Alpha Threshold" to
    // m_alphaThreshold. A new entry must go at the same place in both lists, since the loop takes
    // its length from the envelopes alone.
    for (size_t i = 0; i < std::size(envelopes); ++i)
        BindPropertyEnvelope(kAttributes, kVoronoiEnvelopeNames[i], 0, envelopes[i]);
    // Null restores the built-in effects at their next use.
    engine.m_computeShader = ShaderInstanceOf(m_shaderResource);
    engine.m_renderShader = ShaderInstanceOf(m_renderShaderResource);
    // A negative count becomes 0, so -3 skips nothing while 5 is passed on as 5.
    engine.m_particlesToSkip = std::max(m_particlesToSkip, 0);
    engine.m_cullTrianglesByAlpha = m_cullTrianglesByAlpha;
    engine.m_colourSource = m_colourSource;
}

bool FwdVoronoi2DNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // A resource query about another property falls through to the choices and then the base.
    if (query.m_kind == FXBase::kQueryResourceClasses)
    {
        const std::string name = WrapperQueries::NameOf(query);
        if (name == "Shader" || name == "Render Shader")
        {
            query.m_resourceClassIds.push_back(WrapperQueries::kShaderResourceClassId);
            return true;
        }
    }
    return WrapperQueries::AnswerChoice(query, kVoronoiChoices) || FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
