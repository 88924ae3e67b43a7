/*
 * Wraps the engine node that merges geometry, keeping its shaders, visibility, lines and material
 * as properties. UpdateEngineNode picks the target node first, then chooses the generator effect
 * and binds visibility, material and line values to that same node. Queries go to the two property
 * groups first, then to the shader slots, and last to the base modifier.
 */
#include "FwdFX/GeometryII/FwdCombineGeometryNode.h"

#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;
using WrapperQueries::kRendering;

} // namespace

FwdCombineGeometryNode::FwdCombineGeometryNode()
{
    AddResourceProperty(kAttributes, "Generator Shader", "0", &m_generatorShader);
    AddResourceProperty(kAttributes, "Render Shader", "0", &m_renderShader);
    AddFloatProperty(kRendering, "Visible", "1", &m_visible);
    m_lines.AddProperties(this, kLinesGroup, nullptr);
    m_material.AddProperties(this, kMaterialGroup, nullptr, nullptr);
    SetName("Combine Geometry");
}

FwdCombineGeometryNode::~FwdCombineGeometryNode() = default;

void FwdCombineGeometryNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::CombineGeometryNode& node = Target(engineNode);
    Fwd::BaseShader* shader = ShaderInstanceOf(m_generatorShader);
    // An empty generator slot selects the node's own default effect, so clearing the property
    // brings the default merge back.
    node.m_generatorShader = shader ? shader : node.GetDefaultGeneratorShader();
    BindPropertyEnvelope(kRendering, "Visible", 0, &node.m_visible);
    m_material.UpdateEnvelopes(this, &node.m_material);
    m_lines.UpdateEnvelopes(this, &node.m_lineParameters);
}

bool FwdCombineGeometryNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (m_material.QueryProperty(query) || m_lines.QueryProperty(query))
        return true;
    // The null test must come before InGroup, which is given the dereferenced property. The group
    // test lets a property of the same name in another group fall through to the base class.
    if (query.m_kind == FXBase::kQueryResourceClasses && query.m_property &&
        WrapperQueries::InGroup(*query.m_property, kAttributes))
    {
        const std::string name = WrapperQueries::NameOf(query);
        if (name == "Generator Shader")
        {
            // Assignment replaces any class ids already in the query instead of adding to them.
            query.m_resourceClassIds = {kShaderClassId};
            return true;
        }
        if (name == "Render Shader")
        {
            query.m_resourceClassIds = {kUberShaderClassId};
            return true;
        }
    }
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
