/*
 * Gives two renderer nodes their single setting, a shader. Both work alike: the constructor
 * registers the property, UpdateEngineNode runs the base class and then hands the shader's
 * instance to the engine node, and QueryProperty answers the shader class query before the base
 * class is tried.
 */
#include "FwdFX/GlobalIllumination/FwdVoxelRendererNodes.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

using WrapperQueries::kAttributes;

FwdVoxelRendererNode::FwdVoxelRendererNode()
{
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    SetName(kTypeName);
    SetColour(kNodeColour);
}

FwdVoxelRendererNode::~FwdVoxelRendererNode() = default;

void FwdVoxelRendererNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    // The instance is fetched anew at each update, so a shader chosen later in the document takes
    // effect at the next call.
    Target(engineNode).m_shader = ShaderInstanceOf(m_shader);
}

bool FwdVoxelRendererNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return WrapperQueries::AnswerShaderClass(query) || FwdBaseModifier::QueryProperty(query);
}

FwdVoxelShadowRendererNode::FwdVoxelShadowRendererNode()
{
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    SetName(kTypeName);
    SetColour(kNodeColour);
}

FwdVoxelShadowRendererNode::~FwdVoxelShadowRendererNode() = default;

void FwdVoxelShadowRendererNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    // As in the voxel renderer, the shader is the only value copied here.
    Target(engineNode).m_shader = ShaderInstanceOf(m_shader);
}

bool FwdVoxelShadowRendererNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return WrapperQueries::AnswerShaderClass(query) || FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
