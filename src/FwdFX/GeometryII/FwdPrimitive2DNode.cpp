/*
 * Offers a flat shape's type, radii, softness and material as properties and passes them to a 2D
 * primitive node. The constructor registers the names, UpdateEngineNode looks up the envelopes by
 * those names, and QueryProperty supplies the shape menu. The shape type is copied by value, while
 * the radii, softness and visibility are bound as envelopes.
 */
#include "FwdFX/GeometryII/FwdPrimitive2DNode.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

constexpr uint32_t kPrimitive2DColour = 0xCCAA99;

// Menu order; the stored values are the engine's shape types.
constexpr WrapperQueries::Option kShape2DTypes[] = {
    {0, "Circle"}, {2, "Box"}, {5, "Line"}, {1, "Ring"}, {4, "Box With Hole"}, {3, "Rounded Box"}, {6, "Chevron"},
};
constexpr WrapperQueries::ChoiceProperty kShape2DChoices[] = {{"Shape Type", kShape2DTypes}};

} // namespace

FwdPrimitive2DNode::FwdPrimitive2DNode()
{
    using WrapperQueries::kAttributes;
    using WrapperQueries::kRendering;
    SetColour(kPrimitive2DColour);
    AddIntProperty(kAttributes, "Shape Type", "0", &m_shapeType);
    AddFloatProperty(kAttributes, "Inner Radius", "0", &m_innerRadius);
    AddFloatProperty(kAttributes, "Outer Radius", "1", &m_outerRadius);
    AddFloatProperty(kAttributes, "Softness", "0", &m_softness);
    AddFloatProperty(kRendering, "Visible", "1", &m_visible);
    AddIntProperty(kRendering, "Solid", "0", &m_solid);
    SetName("Shape 2D");
    m_material.AddProperties(this, kMaterialGroup, nullptr, nullptr);
}

FwdPrimitive2DNode::~FwdPrimitive2DNode() = default;

void FwdPrimitive2DNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using WrapperQueries::kAttributes;
    using WrapperQueries::kRendering;
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::Primitive2DNode* given = nullptr;
    if (engineNode && engineNode->IsAKindOf(Fwd::Primitive2DNode::m_nodeTypeId))
        given = dynamic_cast<Fwd::Primitive2DNode*>(engineNode);
    Fwd::Primitive2DNode& node = given ? *given : m_node;
    BindPropertyEnvelope(kRendering, "Visible", 0, &node.m_visible);
    // No conversion is needed, since the menu stores engine values and not positions: picking
    // "Box", second in the menu, stores 2, and 2 is what arrives here. Reordering the menu is
    // therefore harmless to stored settings, but changing its numbers is not.
    node.m_primitiveType = m_shapeType;
    BindPropertyEnvelope(kAttributes, "Inner Radius", 0, &node.m_innerRadius);
    BindPropertyEnvelope(kAttributes, "Outer Radius", 0, &node.m_outerRadius);
    BindPropertyEnvelope(kAttributes, "Softness", 0, &node.m_softness);
    m_material.UpdateEnvelopes(this, &node.m_material);
}

bool FwdPrimitive2DNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (m_material.QueryProperty(query))
        return true;
    // The null test must come first because InGroup takes the property by reference. The shape
    // menu is offered only for the attributes group, so a property named "Shape Type" in another
    // group would not get it.
    const bool attribute = query.m_property && WrapperQueries::InGroup(*query.m_property, WrapperQueries::kAttributes);
    if (attribute && WrapperQueries::AnswerChoice(query, kShape2DChoices))
        return true;
    if (WrapperQueries::AnswerSwitch(query, {"Solid"}))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
