/*
 * Presents geometry slicing as a set of properties and keeps an engine node supplied with them.
 * The constructor registers the values in a rendering group, a displacement group and the
 * material's own group. UpdateEngineNode chooses the target node, binds the float values to it
 * through envelopes and resolves the two shader slots. Both slots may be empty, and each is
 * resolved in its own way.
 */
#include "FwdFX/GeometryII/FwdDisplacementGeometryNode.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/UberShaderResource.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kRendering;
// A short name for the header's group constant, so that registration and envelope binding use one
// string and cannot drift apart.
constexpr const char* kSliceDisplacement = FwdDisplacementGeometryNode::kDisplacementGroup;

} // namespace

FwdDisplacementGeometryNode::FwdDisplacementGeometryNode()
{
    AddFloatProperty(kRendering, "Visible", "1", &m_visible);
    AddResourceProperty(kRendering, "Shader", "0", &m_shader);
    AddResourceProperty(kSliceDisplacement, "Displacement Shader", "0", &m_displacementShader);
    AddFloatProperty(kSliceDisplacement, "Extrude Amount", "0", &m_extrudeAmount);
    AddFloatProperty(kSliceDisplacement, "Slice Thickness", "0.1", &m_sliceThickness);
    AddFloatProperty(kSliceDisplacement, "Slice Scale", "10", &m_sliceScale);
    AddFloatProperty(kSliceDisplacement, "Cuts Visible", "0", &m_cutsVisible);
    m_material.AddProperties(this, kMaterialGroup, nullptr, nullptr);
    SetName("Slice Geometry");
}

FwdDisplacementGeometryNode::~FwdDisplacementGeometryNode() = default;

void FwdDisplacementGeometryNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::DisplacementGeometryNode* given = nullptr;
    // The null test comes first because IsAKindOf is called through the pointer. The cast then
    // narrows the node to the slicing type and gives null for other nodes, which selects the
    // wrapper's own node below.
    if (engineNode && engineNode->IsAKindOf(Scenegraph::Node::m_nodeTypeId))
        given = dynamic_cast<Fwd::DisplacementGeometryNode*>(engineNode);
    Fwd::DisplacementGeometryNode& node = given ? *given : m_node;
    BindPropertyEnvelope(kRendering, "Visible", 0, &node.m_visible);
    BindPropertyEnvelope(kSliceDisplacement, "Extrude Amount", 0, &node.m_extrudeAmount);
    BindPropertyEnvelope(kSliceDisplacement, "Slice Thickness", 0, &node.m_sliceThickness);
    BindPropertyEnvelope(kSliceDisplacement, "Slice Scale", 0, &node.m_sliceScale);
    BindPropertyEnvelope(kSliceDisplacement, "Cuts Visible", 0, &node.m_cutsVisible);
    // None: the built-in effect takes over on the next frame.
    node.m_effect = ShaderInstanceOf(m_displacementShader);
    // The shader slot is not resolved through ShaderInstanceOf: it must hold an uber shader
    // resource, and anything else sets the node's shader to null.
    auto* uber = dynamic_cast<FXBase::UberShaderResource*>(m_shader);
    node.m_shader = uber ? uber->GetShader() : nullptr;
    m_material.UpdateEnvelopes(this, &node.m_material);
}

void FwdDisplacementGeometryNode::OnPropertyChanged(FXBase::Property* property)
{
    // The material group hears of the change before the base class, whichever property it was.
    m_material.OnPropertyChanged(property);
    FwdBaseNode::OnPropertyChanged(property);
}

bool FwdDisplacementGeometryNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The material group answers first, so the name tests below run only for queries it declined.
    if (m_material.QueryProperty(query))
        return true;
    if (query.m_kind == FXBase::kQueryResourceClasses)
    {
        const std::string name = WrapperQueries::NameOf(query);
        if (name == "Shader")
        {
            query.m_resourceClassIds.push_back(FXBase::UberShaderResource::kClassId);
            return true;
        }
        if (name == "Displacement Shader")
        {
            query.m_resourceClassIds.push_back(WrapperQueries::kShaderResourceClassId);
            return true;
        }
    }
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
