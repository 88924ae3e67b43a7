/*
 * Connects the properties of a line drawing traced from an image to its engine node. An update
 * binds visibility and the material as envelopes and copies the smoothing count and the generator
 * shader. Property changes and queries pass through the material group before they reach the base
 * class, and shader export goes to the object node's document-wide export.
 */
#include "FwdFX/Geometry/FwdLinesFromImageGeometryNode.h"

#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Geometry/FwdObjectNode.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;
using WrapperQueries::kRendering;

} // namespace

FwdLinesFromImageGeometryNode::FwdLinesFromImageGeometryNode()
{
    AddIntProperty(kAttributes, "Smooth Iterations", "0", &m_smoothIterations);
    AddFloatProperty(kRendering, "Visible", "1", &m_visible);
    AddResourceProperty(kRendering, "Generator Shader", "0", &m_generatorShader);
    m_material.AddProperties(this, kMaterialGroup, nullptr, nullptr);
    SetName("Lines");
}

FwdLinesFromImageGeometryNode::~FwdLinesFromImageGeometryNode() = default;

void FwdLinesFromImageGeometryNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    // The cast gives null for a null node and for one of another type; both cases fall back to the
    // wrapper's own node.
    auto* given = dynamic_cast<Fwd::LinesFromImageGeometryNode*>(engineNode);
    Fwd::LinesFromImageGeometryNode& node = given ? *given : m_node;
    BindPropertyEnvelope(kRendering, "Visible", 0, &node.m_visible);
    node.m_smoothIterations = m_smoothIterations;
    // A resource that is empty or not a ShaderResource clears the engine's generator shader, so an
    // earlier choice doesn't linger.
    const auto* shader = dynamic_cast<const ShaderResource*>(m_generatorShader);
    node.m_generatorShader = shader ? shader->GetShaderInstance() : nullptr;
    m_material.UpdateEnvelopes(this, &node.m_materialBlock);
}

void FwdLinesFromImageGeometryNode::OnPropertyChanged(FXBase::Property* property)
{
    m_material.OnPropertyChanged(property);
    FwdBaseNode::OnPropertyChanged(property);
}

bool FwdLinesFromImageGeometryNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (m_material.QueryProperty(query))
        return true;
    // The class id limits the resources offered for this property to shaders. The null test on the
    // property must precede the name test, since a query can come without one.
    if (query.m_kind == FXBase::kQueryResourceClasses && query.m_property &&
        query.m_property->GetName() == "Generator Shader")
    {
        query.m_resourceClassIds.push_back(kShaderClassId);
        return true;
    }
    return FwdBaseNode::QueryProperty(query);
}

void FwdLinesFromImageGeometryNode::ExportCompiledShaders(const std::string& folder, int32_t /*flags*/)
{
    FwdObjectNode::ExportCompiledShadersOfDocument(folder);
}

} // namespace Halvenmark::FwdFX
