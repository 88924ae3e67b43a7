/*
 * Publishes a tracked face mesh's settings as properties and carries them into an engine node.
 * Visible is bound to its envelope, while the polygon switch and the shader are copied as they
 * stand at each UpdateEngineNode. The line and material groups register, bind and answer queries
 * for their own properties. The node owns one engine node, m_node, which receives the updates when
 * no suitable node is passed in and which serves state resets and OBJ export.
 */
#include "FwdFX/Geometry/FwdFacialTrackingGeometryNode.h"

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

FwdFacialTrackingGeometryNode::FwdFacialTrackingGeometryNode()
{
    AddIntProperty(kRendering, "Show Polygons", "1", &m_showPolygons);
    AddFloatProperty(kRendering, "Visible", "1", &m_visible);
    AddResourceProperty(kRendering, "Generator Shader", "0", &m_generatorShader);
    m_lines.AddProperties(this, kLinesGroup, nullptr);
    m_material.AddProperties(this, kMaterialGroup, nullptr, nullptr);
    SetName("Facial Tracking Geometry");
}

FwdFacialTrackingGeometryNode::~FwdFacialTrackingGeometryNode() = default;

void FwdFacialTrackingGeometryNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    auto* given = engineNode && engineNode->IsAKindOf(Fwd::FacialTrackingGeometryNode::m_nodeTypeId)
                      ? dynamic_cast<Fwd::FacialTrackingGeometryNode*>(engineNode)
                      : nullptr;
    // A null node or one of another type falls back to m_node, so the call still updates
    // something. The reference spares the lines below from caring which of the two it is.
    Fwd::FacialTrackingGeometryNode& node = given ? *given : m_node;
    BindPropertyEnvelope(kRendering, "Visible", 0, &node.m_visible);
    const auto* shader = dynamic_cast<const ShaderResource*>(m_generatorShader);
    // A resource of another class, or none, gives null here, which also clears an effect left by
    // an earlier update.
    node.m_faceEffect = shader ? shader->GetShaderInstance() : nullptr;
    node.m_showPolygons = m_showPolygons;
    m_material.UpdateEnvelopes(this, &node.m_materialBlock);
    m_lines.UpdateEnvelopes(this, &node.m_lineParameters);
}

void FwdFacialTrackingGeometryNode::OnPropertyChanged(FXBase::Property* property)
{
    m_material.OnPropertyChanged(property);
    FwdBaseNode::OnPropertyChanged(property);
}

void FwdFacialTrackingGeometryNode::HandleEvent(FXBase::Event* event)
{
    // Every event sees the values at time 0.
    UpdateEnvelopes(0.0f, 0.0f);
    // A null event is given type -1 and still goes on to the base class. Only m_node is reset, not
    // a node that was passed to UpdateEngineNode.
    const int32_t type = event ? event->GetType() : -1;
    if (type == FXBase::Event::kOutOfRange || type == FXBase::Event::kResetState)
        m_node.ResetState();
    FwdBaseNode::HandleEvent(event);
}

bool FwdFacialTrackingGeometryNode::SaveMeshAsObj(FXBase::FileDialog* dialog)
{
    std::string path;
    // The && stops at a cancelled dialog, so nothing is exported to an empty path.
    return ChooseMeshFrameObjPath(dialog, path) && m_node.ExportOBJ(path);
}

bool FwdFacialTrackingGeometryNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The groups are asked first, and the first one to answer ends the search.
    if (m_material.QueryProperty(query) || m_lines.QueryProperty(query))
        return true;
    // A query may carry no property; the empty name then matches neither test below and the base
    // class decides.
    const std::string name = query.m_property ? query.m_property->GetName() : std::string();
    if (query.m_kind == FXBase::kQueryWidget && name == "Show Polygons")
    {
        query.m_widget = WrapperQueries::kWidgetSwitch;
        return true;
    }
    if (query.m_kind == FXBase::kQueryResourceClasses && name == "Generator Shader")
    {
        query.m_resourceClassIds.push_back(kShaderClassId);
        return true;
    }
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
