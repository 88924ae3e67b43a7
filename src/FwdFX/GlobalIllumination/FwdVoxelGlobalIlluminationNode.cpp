/*
 * Carries the settings of the voxel lighting from document properties to an engine node. The
 * constructor ties nine properties to fields, UpdateEngineNode copies the shader, resolution and
 * switches and binds the four scales and blends as envelopes, and QueryProperty describes the
 * shader, the resolution list and the switches before turning to the base class.
 */
#include "FwdFX/GlobalIllumination/FwdVoxelGlobalIlluminationNode.h"

#include <algorithm>
#include <cstdint>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

constexpr WrapperQueries::Option kResolutions[] = {{128, "128"}, {256, "256"}};
// The list only answers queries. UpdateEngineNode does not check against it, so a stored 200 is
// passed on as 200.
constexpr WrapperQueries::ChoiceProperty kVoxelChoices[] = {{"Resolution", kResolutions}};

} // namespace

FwdVoxelGlobalIlluminationNode::FwdVoxelGlobalIlluminationNode()
{
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddIntProperty(kAttributes, "Resolution", "128", &m_resolution);
    // The switches are kept as integers with 0 for off, the form in which the engine node receives
    // them.
    AddIntProperty(kAttributes, "Iterative", "0", &m_iterative);
    AddIntProperty(kAttributes, "Stagger Updates Over Multiple Frames", "0", &m_staggerUpdates);
    AddIntProperty(kAttributes, "Ambient Occlusion Only", "0", &m_ambientOcclusionOnly);
    AddFloatProperty(kAttributes, "Direct Illumination Scale", "1", &m_directScale);
    AddFloatProperty(kAttributes, "Indirect Illumination Scale", "1", &m_indirectScale);
    AddFloatProperty(kAttributes, "Previous Frame Blend", "0", &m_previousFrameBlend);
    AddFloatProperty(kAttributes, "Emissive Surface Intensity Scale", "1", &m_emissiveScale);
    SetName(kTypeName);
    SetColour(kNodeColour);
}

FwdVoxelGlobalIlluminationNode::~FwdVoxelGlobalIlluminationNode() = default;

void FwdVoxelGlobalIlluminationNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    // Everything below is written through this reference and not to m_node directly, because the
    // node passed in may be the one to fill.
    Fwd::VoxelGlobalIlluminationNode& node = ChooseEngineNode(engineNode, kEngineCode, m_node);
    // Without a "Shader" the built-in effect serves from the next submission.
    node.m_activeShader = ShaderInstanceOf(m_shader);
    // A negative resolution from a project is held at the smallest; the
    // node clamps to 64..256 before each frame.
    node.m_resolution = uint32_t(std::max(m_resolution, 0));
    node.m_iterative = m_iterative;
    node.m_staggerUpdates = m_staggerUpdates;
    node.m_ambientOcclusionOnly = m_ambientOcclusionOnly;
    // The names must match the constructor's strings, as the property is looked up by name.
    BindPropertyEnvelope(kAttributes, "Direct Illumination Scale", 0, &node.m_directScale);
    BindPropertyEnvelope(kAttributes, "Indirect Illumination Scale", 0, &node.m_indirectScale);
    BindPropertyEnvelope(kAttributes, "Previous Frame Blend", 0, &node.m_previousFrameBlend);
    BindPropertyEnvelope(kAttributes, "Emissive Surface Intensity Scale", 0, &node.m_emissiveScale);
}

bool FwdVoxelGlobalIlluminationNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (WrapperQueries::AnswerShaderClass(query) || WrapperQueries::AnswerChoice(query, kVoxelChoices) ||
        WrapperQueries::AnswerSwitch(query, {"Iterative", "Stagger Updates Over Multiple Frames",
                                             "Ambient Occlusion Only"}))
        return true;
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
