/*
 * Presents the settings of a shattered shape as document properties and passes them to the engine
 * node that builds it. The constructor declares the properties, UpdateEngineNode pushes their
 * values, and the material group takes part in updates, change notices and queries before the base
 * class gets the last two.
 */
#include "FwdFX/GeometryII/FwdShatterPrimitive3DNode.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;
using WrapperQueries::kRendering;

// The numbers are the stored values, not positions: the third entry stores 4, so reordering the
// menu is harmless but renumbering changes what existing values mean.
constexpr WrapperQueries::Option kShatterShapeTypes[] = {{0, "Sphere"}, {1, "Box"}, {4, "Lightwave Object"}};
constexpr WrapperQueries::Option kShatterGroupingMethods[] = {{0, "Cuts"}, {1, "Points"}};
constexpr WrapperQueries::ChoiceProperty kShatterChoices[] = {{"Shape Type", kShatterShapeTypes},
                                                              {"Grouping Method", kShatterGroupingMethods}};

} // namespace

FwdShatterPrimitive3DNode::FwdShatterPrimitive3DNode()
{
    AddIntProperty(kAttributes, "Shape Type", "0", &m_shapeType);
    AddIntProperty(kAttributes, "Num Cuts", "30", &m_numCuts);
    AddIntProperty(kAttributes, "Num Pieces", "100", &m_numPieces);
    AddIntProperty(kAttributes, "Grouping Method", "0", &m_groupingMethod);
    AddIntProperty(kAttributes, "Seed", "0", &m_seed);
    AddFloatProperty(kRendering, "Visible", "1", &m_visible);
    AddFloatProperty(kRendering, "Thickness", "0.04", &m_thickness);
    m_material.AddProperties(this, kMaterialGroup, nullptr, nullptr);
    SetName("Shatter 3D");
}

FwdShatterPrimitive3DNode::~FwdShatterPrimitive3DNode() = default;

void FwdShatterPrimitive3DNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::ShatterPrimitive3DNode* given = nullptr;
    // This test admits scene nodes of other kinds too; the dynamic_cast decides. A node that is
    // not a ShatterPrimitive3DNode gives null, and the wrapper's own m_node is filled instead.
    if (engineNode && engineNode->IsAKindOf(Scenegraph::Node::m_nodeTypeId))
        given = dynamic_cast<Fwd::ShatterPrimitive3DNode*>(engineNode);
    Fwd::ShatterPrimitive3DNode& node = given ? *given : m_node;
    // Only "Visible" and the material go through envelopes. The other values are copied as they
    // stand at this call.
    BindPropertyEnvelope(kRendering, "Visible", 0, &node.m_visibleEnvelope);
    node.m_shapeType = m_shapeType;
    node.SetNumCuts(m_numCuts);
    node.SetNumPieces(m_numPieces);
    node.SetGroupingMethod(m_groupingMethod);
    node.SetSeed(m_seed);
    node.SetThickness(m_thickness);
    m_material.UpdateEnvelopes(this, &node.m_material);
}

void FwdShatterPrimitive3DNode::OnPropertyChanged(FXBase::Property* property)
{
    m_material.OnPropertyChanged(property);
    FwdBaseNode::OnPropertyChanged(property);
}

bool FwdShatterPrimitive3DNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (m_material.QueryProperty(query))
        return true;
    // Reached only if the material group has not answered; other queries pass on to the base
    // class.
    if (WrapperQueries::AnswerChoice(query, kShatterChoices))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
