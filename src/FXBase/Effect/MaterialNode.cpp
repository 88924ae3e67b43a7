/*
 * Wires one material property group to an engine material node, so that an edit refreshes the
 * members, may adjust the normal map mode and is then written to the engine block.
 */
#include "FXBase/Effect/MaterialNode.h"

#include "FXBase/Property/Property.h"
#include "Resource/MaterialNode.h"

namespace Halvenmark::FXBase {

MaterialNode::MaterialNode()
{
    SetName("Material");
    SetNodeShape(kNodeShape);
    m_material.AddProperties(this, kGroupName, nullptr, nullptr);
}

// The group goes with m_material, before the property manager's own list.
MaterialNode::~MaterialNode() = default;

bool MaterialNode::Initialise()
{
    return Effect::Initialise();
}

void MaterialNode::UpdateEngineNode(Scenegraph::BaseNode* /*engineNode*/)
{
    if (HalvenmarkResource::MaterialNode* node = GetEngineMaterialNode())
        m_material.UpdateEnvelopes(this, &node->m_parameters);
}

bool MaterialNode::QueryProperty(PropertyQuery& query)
{
    if (m_material.QueryProperty(query))
        return true;
    return Effect::QueryProperty(query);
}

void MaterialNode::OnPropertyChanged(Property* property)
{
    // Refresh first, since the group's OnPropertyChanged reads m_normalMap and m_normalMapMode;
    // push last, so that a mode it switches reaches the engine in the same edit.
    UpdateEnvelopes(0.0f, 0.0f);
    if (property)
        property->Update(0.0f, true);
    m_material.OnPropertyChanged(property);
    UpdateEngineNode(GetEngineNode());
    Node::OnPropertyChanged(property);
}

} // namespace Halvenmark::FXBase
