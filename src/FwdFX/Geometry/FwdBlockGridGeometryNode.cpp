/*
 * Registers the display settings and the material as properties and carries them into an engine
 * node. UpdateEngineNode fills the node it is given when that is a block grid, and otherwise
 * m_node. Resetting on events and exporting a mesh use m_node alone, whichever node was filled
 * last. Queries go to the material first, then to the names handled here, then to the base class.
 */
#include "FwdFX/Geometry/FwdBlockGridGeometryNode.h"

#include "FXBase/Document/Event.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/FileDialog.h"
#include "FwdFX/Geometry/FwdObjectNode.h"
#include "FwdFX/Geometry/MeshFrameExport.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kRendering;

} // namespace

FwdBlockGridGeometryNode::FwdBlockGridGeometryNode()
{
    AddIntProperty(kRendering, "Show Lines", "1", &m_showLines);
    AddIntProperty(kRendering, "Show Polygons", "1", &m_showPolygons);
    AddFloatProperty(kRendering, "Line Colour", "1,1,1,1", m_lineColour);
    AddFloatProperty(kRendering, "Visible", "1", &m_visible);
    AddResourceProperty(kRendering, "Generator Shader", "0", &m_generatorShader);
    m_material.AddProperties(this, kMaterialGroup, nullptr, nullptr);
    SetName("Block Grid Geometry");
}

FwdBlockGridGeometryNode::~FwdBlockGridGeometryNode() = default;

void FwdBlockGridGeometryNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    auto* given = dynamic_cast<Fwd::BlockGridGeometryNode*>(engineNode);
    // A null node and a node of another type both make the cast null, and the settings then go to
    // m_node.
    Fwd::BlockGridGeometryNode& node = given ? *given : m_node;
    // Visibility is bound to channel 0 of its property's envelope, while the line settings below
    // are copied as plain values and so change in the node only when this method runs again.
    BindPropertyEnvelope(kRendering, "Visible", 0, &node.m_visible);
    const auto* shader = dynamic_cast<const ShaderResource*>(m_generatorShader);
    // No resource, or one of another class, clears the node's shader instead of leaving the former
    // one in place.
    node.m_generatorShader = shader ? shader->GetShaderInstance() : nullptr;
    for (int32_t c = 0; c < 4; ++c)
        node.m_lineColour[c] = m_lineColour[c];
    node.m_showLines = m_showLines;
    node.m_showPolygons = m_showPolygons;
    m_material.UpdateEnvelopes(this, &node.m_materialBlock);
}

void FwdBlockGridGeometryNode::OnPropertyChanged(FXBase::Property* property)
{
    m_material.OnPropertyChanged(property);
    FwdBaseNode::OnPropertyChanged(property);
}

void FwdBlockGridGeometryNode::HandleEvent(FXBase::Event* event)
{
    // Every event sees the values at time 0.
    UpdateEnvelopes(0.0f, 0.0f);
    // A null event reads as type -1 and is still handed to the base class.
    const int32_t type = event ? event->GetType() : -1;
    if (type == FXBase::Event::kOutOfRange || type == FXBase::Event::kResetState)
        m_node.ResetState();
    FwdBaseNode::HandleEvent(event);
}

bool FwdBlockGridGeometryNode::SaveMeshAsObj(FXBase::FileDialog* dialog)
{
    std::string path;
    // The short circuit keeps a cancelled dialog from reaching the export with no chosen path.
    return ChooseMeshFrameObjPath(dialog, path) && m_node.ExportFrameToObj(path);
}

bool FwdBlockGridGeometryNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (m_material.QueryProperty(query))
        return true;
    // A query may carry no property, so the pointer is tested before its name is read.
    const std::string name = query.m_property ? query.m_property->GetName() : std::string();
    switch (query.m_kind)
    {
    case FXBase::kQueryResourceClasses:
        if (name == "Generator Shader")
        {
            query.m_resourceClassIds.push_back(kShaderClassId);
            return true;
        }
        // A name not handled in a case leaves the switch and is put to the base class below.
        break;
    case FXBase::kQueryWidget:
        if (name == "Show Lines" || name == "Show Polygons")
        {
            query.m_widget = WrapperQueries::kWidgetSwitch;
            return true;
        }
        if (name == "Line Colour")
        {
            query.m_widget = FXBase::kWidgetColour;
            return true;
        }
        break;
    default:
        break;
    }
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
