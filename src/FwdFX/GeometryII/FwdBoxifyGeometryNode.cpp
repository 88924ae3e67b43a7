/*
 * Publishes the settings of a geometry-to-boxes conversion as properties and transfers them to an
 * engine node. The constructor ties properties to fields. UpdateEngineNode turns the resources
 * into shaders, copies the axis and binds the float values to the chosen node. The material group
 * looks after its own properties, so the change and query handlers consult it before the base
 * class.
 */
#include "FwdFX/GeometryII/FwdBoxifyGeometryNode.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/UberShaderResource.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

constexpr uint32_t kBoxifyColour = 0xFFAAFF;
// The number is the property's value and the text is its label, so the constructor's default of 4
// reads as -Z.
constexpr WrapperQueries::Option kBoxifyAxes[] = {{0, "-X"}, {1, "+X"}, {2, "-Y"}, {3, "+Y"}, {4, "-Z"}, {5, "+Z"}};
constexpr WrapperQueries::ChoiceProperty kBoxifyChoices[] = {{"Axis", kBoxifyAxes}};

} // namespace

FwdBoxifyGeometryNode::FwdBoxifyGeometryNode()
{
    SetColour(kBoxifyColour);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddResourceProperty(kAttributes, "Generator Shader", "0", &m_generatorShader);
    AddFloatProperty(kAttributes, "Visible", "1", &m_visible);
    AddFloatProperty(kAttributes, "Block Size", "1", &m_blockSize);
    AddIntProperty(kAttributes, "Axis", "4", &m_axis);
    m_material.AddProperties(this, kMaterialGroup, nullptr, nullptr);
    SetName("Convert Geometry To Boxes");
}

FwdBoxifyGeometryNode::~FwdBoxifyGeometryNode() = default;

void FwdBoxifyGeometryNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::BoxifyGeometryNode* given = nullptr;
    if (engineNode && engineNode->IsAKindOf(Scenegraph::Node::m_nodeTypeId))
        given = dynamic_cast<Fwd::BoxifyGeometryNode*>(engineNode);
    // A passed-in node of the right type receives the settings; null or another type falls back to
    // the wrapper's own node.
    Fwd::BoxifyGeometryNode& node = given ? *given : m_node;
    // This slot needs an uber shader resource: an empty slot or another resource class leaves the
    // node's shader null. The generator slot below goes through ShaderInstanceOf instead.
    auto* uber = dynamic_cast<FXBase::UberShaderResource*>(m_shader);
    node.m_shader = uber ? uber->GetShader() : nullptr;
    node.m_effect = ShaderInstanceOf(m_generatorShader);
    node.m_axis = m_axis;
    m_material.UpdateEnvelopes(this, &node.m_material);
    BindPropertyEnvelope(kAttributes, "Visible", 0, &node.m_visible);
    BindPropertyEnvelope(kAttributes, "Block Size", 0, &node.m_blockSize);
}

void FwdBoxifyGeometryNode::OnPropertyChanged(FXBase::Property* property)
{
    m_material.OnPropertyChanged(property);
    FwdBaseNode::OnPropertyChanged(property);
}

bool FwdBoxifyGeometryNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (m_material.QueryProperty(query))
        return true;
    // Block Size is answered with the range 1 to 8, whose lower end is also the registered
    // default.
    if (WrapperQueries::AnswerChoice(query, kBoxifyChoices) || WrapperQueries::AnswerRange(query, "Block Size", 1.0f, 8.0f))
        return true;
    if (query.m_kind == FXBase::kQueryResourceClasses)
    {
        const std::string name = WrapperQueries::NameOf(query);
        if (name == "Shader")
        {
            query.m_resourceClassIds.push_back(FXBase::UberShaderResource::kClassId);
            return true;
        }
        if (name == "Generator Shader")
        {
            query.m_resourceClassIds.push_back(WrapperQueries::kShaderResourceClassId);
            return true;
        }
    }
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
