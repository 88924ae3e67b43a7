/*
 * Describes the lines of a string-curtain structure through properties and passes them to a
 * generator node. UpdateEngineNode copies the sizes and the depth list as plain values, while
 * visibility and the material go through envelopes. Shader export is a second path: the override
 * gathers the document's resources and hands them to its overload, which picks a shader from
 * m_node and leaves the writing to FwdPrimitive3DNode.
 */
#include "FwdFX/GeometryII/FwdLumarcaGeometryNode.h"

#include "FXBase/Document/Document.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/ResourceManager.h"
#include "FwdFX/GeometryII/FwdPrimitive3DNode.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

constexpr uint32_t kLumarcaColour = 0xCCAA99;

} // namespace

FwdLumarcaGeometryNode::FwdLumarcaGeometryNode()
{
    using WrapperQueries::kAttributes;
    using WrapperQueries::kRendering;
    SetColour(kLumarcaColour);
    SetName("Lumarca Geometry");
    AddFloatProperty(kAttributes, "Structure Size X", "16", &m_structureSizeX);
    AddFloatProperty(kAttributes, "Structure Size Y", "17", &m_structureSizeY);
    AddFloatProperty(kAttributes, "Deepest Projection", "30", &m_deepestProjection);
    AddFloatProperty(kAttributes, "Line Thickness", "4", &m_lineThickness);
    AddStringProperty(kAttributes, "Line Depths", "", &m_lineDepths);
    AddFloatProperty(kRendering, "Visible", "1", &m_visible);
    m_material.AddProperties(this, kMaterialGroup, nullptr, nullptr);
}

FwdLumarcaGeometryNode::~FwdLumarcaGeometryNode() = default;

void FwdLumarcaGeometryNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::LumarcaGeneratorNode* given = nullptr;
    if (engineNode && engineNode->IsAKindOf(Fwd::LumarcaGeneratorNode::m_nodeTypeId))
        given = dynamic_cast<Fwd::LumarcaGeneratorNode*>(engineNode);
    Fwd::LumarcaGeneratorNode& node = given ? *given : m_node;
    BindPropertyEnvelope(WrapperQueries::kRendering, "Visible", 0, &node.m_visible);
    node.m_structureSizeX = m_structureSizeX;
    node.m_structureSizeY = m_structureSizeY;
    node.m_lineThickness = m_lineThickness;
    node.m_deepestProjection = m_deepestProjection;
    // The depth list is handed on as the text the user entered; nothing here parses or checks it.
    node.m_lineDepthsText = m_lineDepths;
    m_material.UpdateEnvelopes(this, &node.m_material);
}

// Envelopes are updated on a change to any property, before the base class hears of it.
void FwdLumarcaGeometryNode::OnPropertyChanged(FXBase::Property* property)
{
    UpdateEnvelopes(0.0f, 0.0f);
    FwdBaseNode::OnPropertyChanged(property);
}

bool FwdLumarcaGeometryNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (m_material.QueryProperty(query))
        return true;
    // Line Thickness is copied by value in UpdateEngineNode, with no envelope bound to it, so it
    // is reported as not animatable. Returning true marks the query as answered and keeps the base
    // class from replacing that.
    if (query.m_kind == FXBase::kQueryAnimatable && WrapperQueries::NameOf(query) == "Line Thickness")
    {
        query.m_animatable = false;
        return true;
    }
    return FwdBaseNode::QueryProperty(query);
}

void FwdLumarcaGeometryNode::ExportCompiledShaders(const std::string& folder, int32_t /*flags*/)
{
    FXBase::Document* document = FXBase::Document::GetCurrent();
    FXBase::ResourceManager* manager = document ? document->GetResourceManager() : nullptr;
    std::vector<FXBase::Resource*> resources;
    // The manager is tested in the loop condition, so without a document or manager the list stays
    // empty and the export still goes ahead. The list is local: an entry the overload appends to
    // it is gone when this method returns.
    for (int32_t i = 0; manager && i < manager->GetNumResources(); ++i)
        resources.push_back(manager->GetResource(i));
    (void)ExportCompiledShaders(resources, folder);
}

bool FwdLumarcaGeometryNode::ExportCompiledShaders(std::vector<FXBase::Resource*>& resources,
                                                   const std::string& folder)
{
    // The last drawn shader may be null; the material shader's address then stands in.
    const Fwd::Shader* shader = m_node.GetLastShader();
    return FwdPrimitive3DNode::ExportShaderVariants(shader ? shader : &m_node.GetMaterialShader(), resources,
                                                    folder);
}

} // namespace Halvenmark::FwdFX
