/*
 * Sets up the node that raymarches a meshing graph, passing it three shaders, a grid size, a
 * material and two animated floats. The material is a helper object with its own properties, so
 * construction, engine update, change notices and queries all have a step that forwards to it.
 * UpdateEngineNode lets the base act first, then selects the target node and fills it. Queries
 * pass through the material, the choice table and the shader classes before they reach the base.
 */
#include "FwdFX/Meshing/FwdMeshingRaymarcherNode.h"

#include <string>

#include "FXBase/Document/Event.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/Meshing/MeshingWrapperSupport.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace MeshingRaymarcherWrapperDetail {

using MeshingWrappers::kGridSides;

// The three grid sides share one option list, so a size added to kGridSides appears for all of
// them.
constexpr WrapperQueries::ChoiceProperty kChoices[] = {
    {"Grid Width", kGridSides},
    {"Grid Height", kGridSides},
    {"Grid Depth", kGridSides},
    {"Colours Enabled", WrapperQueries::kNoYes},
};

} // namespace MeshingRaymarcherWrapperDetail

FwdMeshingRaymarcherNode::FwdMeshingRaymarcherNode()
{
    SetColour(kNodeColour);
    AddResourceProperty(kAttributesGroup, "Shader", "0", &m_shader);
    AddResourceProperty(kAttributesGroup, "Marching Cubes Shader", "0", &m_marchingCubesShader);
    AddResourceProperty(kAttributesGroup, "Lighting Shader", "0", &m_lightingShader);
    AddIntProperty(kAttributesGroup, "Grid Width", "128", &m_gridWidth);
    AddIntProperty(kAttributesGroup, "Grid Height", "128", &m_gridHeight);
    AddIntProperty(kAttributesGroup, "Grid Depth", "128", &m_gridDepth);
    AddFloatProperty(kAttributesGroup, "Previous Frame Feedback", "0", &m_previousFrameFeedback);
    AddFloatProperty(kAttributesGroup, "Visible", "1.0", &m_visible);
    // The material registers its own properties in this group. "Colours Enabled" joins the same
    // group afterwards but is backed by a member of this class, so UpdateEngineNode has to copy it
    // separately.
    m_material.AddProperties(this, kMaterialGroup, nullptr, nullptr);
    AddIntProperty(kMaterialGroup, "Colours Enabled", "0", &m_coloursEnabled);
    SetName("Meshing Raymarcher");
}

FwdMeshingRaymarcherNode::~FwdMeshingRaymarcherNode() = default;

Fwd::MeshingRaymarcherNode& FwdMeshingRaymarcherNode::Target(Scenegraph::BaseNode* given)
{
    // The selection helper is named through FwdBaseModifier, although the overrides below forward
    // to FwdBaseNode. Keeping the call in one place hides that difference from UpdateEngineNode.
    return FwdBaseModifier::ChooseEngineNode(given, m_node);
}

void FwdMeshingRaymarcherNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using MeshingWrappers::GridSide;
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::MeshingRaymarcherNode& node = Target(engineNode);
    // An empty "Shader" leaves the template to the node's built-in one.
    node.m_shader = ShaderInstanceOf(m_shader);
    node.m_marchingCubesShader = ShaderInstanceOf(m_marchingCubesShader);
    node.m_lightingShader = ShaderInstanceOf(m_lightingShader);
    // The material binds its own envelopes, and they point into the chosen node's material, not
    // into a copy held here.
    m_material.UpdateEnvelopes(this, &node.m_material);
    BindPropertyEnvelope(kAttributesGroup, "Previous Frame Feedback", 0, &node.m_previousFrameFeedback);
    BindPropertyEnvelope(kAttributesGroup, "Visible", 0, &node.m_visible);
    node.m_coloursEnabled = m_coloursEnabled;
    // Each side passes through GridSide on its own, so width, height and depth may differ. The
    // stored members aren't changed by it.
    node.m_gridWidth = GridSide(m_gridWidth);
    node.m_gridHeight = GridSide(m_gridHeight);
    node.m_gridDepth = GridSide(m_gridDepth);
}

void FwdMeshingRaymarcherNode::HandleEvent(FXBase::Event* event)
{
    // The base hands an out-of-range event to the engine node, which gives
    // its pre-pass target back.
    UpdateEnvelopes(0.0f, 0.0f);
    // The base comes second so that it handles the event with the properties already evaluated at
    // time 0.
    FwdBaseNode::HandleEvent(event);
}

void FwdMeshingRaymarcherNode::OnPropertyChanged(FXBase::Property* property)
{
    // The material sees each change before the base does, and neither call can stop the other.
    m_material.OnPropertyChanged(property);
    FwdBaseNode::OnPropertyChanged(property);
}

bool FwdMeshingRaymarcherNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The first helper to answer ends the query, so a property name known to the material takes
    // precedence over the tables below.
    if (m_material.QueryProperty(query))
        return true;
    if (WrapperQueries::AnswerChoice(query, MeshingRaymarcherWrapperDetail::kChoices))
        return true;
    if (MeshingWrappers::AnswerTemplateShaderClasses(query))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
