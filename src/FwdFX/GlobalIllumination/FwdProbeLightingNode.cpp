/*
 * Carries the values edited on a probe lighting document node over to an engine node. The
 * constructor ties named properties to members, UpdateEngineNode pushes those members into the
 * engine node it chooses, and QueryProperty answers what a property accepts. The property names
 * link the three steps, so a name changed in one place must be changed in the others too.
 */
#include "FwdFX/GlobalIllumination/FwdProbeLightingNode.h"

#include <algorithm>
#include <cstdint>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

constexpr WrapperQueries::Option kMapSizes[] = {{32, "32"},   {64, "64"},   {128, "128"},
                                                {256, "256"}, {512, "512"}, {1024, "1024"}};
constexpr WrapperQueries::ChoiceProperty kProbeChoices[] = {{"Map Size", kMapSizes}};

} // namespace

FwdProbeLightingNode::FwdProbeLightingNode()
{
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddFloatProperty(kAttributes, "Brightness", "1", &m_brightness);
    AddIntProperty(kAttributes, "Map Size", "128", &m_mapSize);
    AddIntProperty(kAttributes, "Num Sample Direction Renders Per Frame", "256", &m_rendersPerFrame);
    SetName(kTypeName);
    SetColour(kNodeColour);
}

FwdProbeLightingNode::~FwdProbeLightingNode() = default;

void FwdProbeLightingNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    auto& target = FwdBaseModifier::ChooseEngineNode<Fwd::ProbeLightingNode>(
        engineNode, Fwd::ProbeLightingNode::m_nodeTypeId, m_node);
    // Without a "Shader" the built-in effect serves from the next submission.
    target.m_shader = ShaderInstanceOf(m_shader);
    // The maximum is taken before the cast: -1 becomes 0, where a bare cast to unsigned would give
    // 4294967295 renders a frame.
    target.m_rendersPerFrame = static_cast<uint32_t>(std::max(m_rendersPerFrame, 0));
    // A size from a project outside the offered list is held to it.
    target.m_probeMapSize = Fwd::ProbeLightingNode::HoldMapSize(m_mapSize);
    BindPropertyEnvelope(kAttributes, "Brightness", 0, &target.m_brightness);
}

bool FwdProbeLightingNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The first answer that returns true ends the chain, so the base is asked only about what the
    // two helpers leave.
    return WrapperQueries::AnswerShaderClass(query) || WrapperQueries::AnswerChoice(query, kProbeChoices) ||
           FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
