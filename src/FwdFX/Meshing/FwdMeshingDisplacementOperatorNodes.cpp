/*
 * Connects the fbm and onion displacement properties to their engine nodes. Both classes follow
 * one pattern: the constructor declares the properties and then calls FinishConstruction, and
 * UpdateEngineNode fills the target between BeginEngineUpdate and FinishEngineUpdate. Animatable
 * floats are bound as envelopes by property name, the rest is copied by value.
 */
#include "FwdFX/Meshing/FwdMeshingDisplacementOperatorNodes.h"

#include <algorithm>

#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::Option;

// The chosen number is copied unchanged into the engine node's m_applyMode, so these values must
// agree with the modes defined there.
constexpr Option kFbmApplyModes[] = {{0, "Add"}, {1, "Subtract"}, {2, "Add Signed"}};
constexpr WrapperQueries::ChoiceProperty kFbmChoices[] = {{"Apply Mode", kFbmApplyModes}};

// These numbers also reach the engine node as they are, through m_mode.
constexpr Option kOnionShellModes[] = {{0, "Inner And Outer"}, {1, "Inner Only"}};
constexpr WrapperQueries::ChoiceProperty kOnionChoices[] = {{"Mode", kOnionShellModes}};

} // namespace

FwdMeshingFbmNode::FwdMeshingFbmNode()
{
    AddIntProperty(kAttributes, "Num Octaves", "4", &m_numOctaves);
    AddFloatProperty(kAttributes, "Noise Scale", "3", &m_noiseScale);
    AddFloatProperty(kAttributes, "Amplitude", "0.1", &m_amplitude);
    AddFloatProperty(kAttributes, "Lacunarity", "2", &m_lacunarity);
    AddFloatProperty(kAttributes, "Gain", "0.5", &m_gain);
    AddFloatProperty(kAttributes, "Colour 0", "0,0,0,1", m_colour0);
    AddFloatProperty(kAttributes, "Colour 1", "1,1,1,1", m_colour1);
    AddIntProperty(kAttributes, "Apply Mode", "0", &m_applyMode);
    FinishConstruction(GetNodeTypeName());
}

// The names bound here must match those declared in the constructor. Octaves, colours and mode are
// read only at this call; an octave count of -1 arrives as 0, and one above kMaxOctaves as
// kMaxOctaves.
void FwdMeshingFbmNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    Fwd::MeshingFbmNode& target = BeginEngineUpdate(engineNode);
    BindAttributeEnvelope("Noise Scale", target.m_noiseScale);
    BindAttributeEnvelope("Amplitude", target.m_amplitude);
    BindAttributeEnvelope("Lacunarity", target.m_lacunarity);
    BindAttributeEnvelope("Gain", target.m_gain);
    // The count is written into the code: only counts the code is made for.
    target.m_octaves = std::clamp(m_numOctaves, 0, Fwd::MeshingFbmNode::kMaxOctaves);
    std::copy(std::begin(m_colour0), std::end(m_colour0), target.m_colour0);
    std::copy(std::begin(m_colour1), std::end(m_colour1), target.m_colour1);
    target.m_applyMode = m_applyMode;
    FinishEngineUpdate(target);
}

// The mode list is tried first, then the colour widget for the two four-component tints.
bool FwdMeshingFbmNode::QueryOwnProperty(FXBase::PropertyQuery& query)
{
    return WrapperQueries::AnswerChoice(query, kFbmChoices) ||
           WrapperQueries::AnswerWidget(query, FXBase::kWidgetColour, {"Colour 0", "Colour 1"});
}

FwdMeshingOnionNode::FwdMeshingOnionNode()
{
    AddFloatProperty(kAttributes, "Scale", "3", &m_scale);
    AddIntProperty(kAttributes, "Mode", "0", &m_mode);
    FinishConstruction(GetNodeTypeName());
}

void FwdMeshingOnionNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    Fwd::MeshingOnionNode& target = BeginEngineUpdate(engineNode);
    BindAttributeEnvelope("Scale", target.m_scale);
    target.m_mode = m_mode;
    FinishEngineUpdate(target);
}

bool FwdMeshingOnionNode::QueryOwnProperty(FXBase::PropertyQuery& query)
{
    return WrapperQueries::AnswerChoice(query, kOnionChoices);
}

} // namespace Halvenmark::FwdFX
