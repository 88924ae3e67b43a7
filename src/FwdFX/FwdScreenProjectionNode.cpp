/*
 * Publishes the settings of a screen projection quad as properties and copies them to an engine
 * node on update. The switches and the shader go over as current values, while the border size and
 * the five output values are bound to the node's envelopes. QueryProperty answers for the switches
 * and the shader, and leaves other queries to the base.
 */
#include "FwdFX/FwdScreenProjectionNode.h"

#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

constexpr const char* kOutput = "Output";
// The order has to match the envelope array in UpdateEngineNode, because the two are paired by
// index: entry 2, "Output X1", drives m_outputX1. Swapping names here alone would cross the
// bindings without an error.
constexpr const char* kOutputEnvelopes[] = {"Output X0", "Output Y0", "Output X1", "Output Y1", "Output Rotation"};

} // namespace

FwdScreenProjectionNode::FwdScreenProjectionNode()
{
    AddIntProperty(kAttributes, "Output Enabled", "1", &m_outputEnabled);
    AddIntProperty(kAttributes, "Show Geometry", "1", &m_showGeometry);
    AddIntProperty(kAttributes, "Rescale Camera Projection", "1", &m_rescaleCameraProjection);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddFloatProperty(kAttributes, "Border Size", "0.05", &m_borderSize);
    AddFloatProperty(kOutput, "Output X0", "-1", &m_outputX0);
    AddFloatProperty(kOutput, "Output Y0", "-1", &m_outputY0);
    AddFloatProperty(kOutput, "Output X1", "1", &m_outputX1);
    AddFloatProperty(kOutput, "Output Y1", "1", &m_outputY1);
    AddFloatProperty(kOutput, "Output Rotation", "0", &m_outputRotation);
    SetName("Screen Projection");
}

FwdScreenProjectionNode::~FwdScreenProjectionNode() = default;

void FwdScreenProjectionNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Scenegraph::Node* given = Scenegraph::Node::AsTransformable(engineNode);
    // A dynamic_cast of null gives null, so one test covers both a node that is not transformable
    // and one of another class; either way the owned node is updated.
    auto* target = dynamic_cast<Fwd::ScreenProjectionNode*>(given);
    if (!target)
        target = &m_node;
    target->m_shaderOverride = ShaderInstanceOf(m_shader);
    target->SetName(GetName().c_str());
    target->m_outputEnabled = m_outputEnabled;
    target->m_showGeometry = m_showGeometry;
    target->m_rescaleCameraProjection = m_rescaleCameraProjection;
    BindPropertyEnvelope(kAttributes, "Border Size", 0, &target->m_borderSize);
    Scenegraph::Envelope* outputs[] = {&target->m_outputX0, &target->m_outputY0, &target->m_outputX1,
                                       &target->m_outputY1, &target->m_outputRotation};
    for (size_t i = 0; i < std::size(kOutputEnvelopes); ++i)
        BindPropertyEnvelope(kOutput, kOutputEnvelopes[i], 0, outputs[i]);
}

bool FwdScreenProjectionNode::QueryProperty(FXBase::PropertyQuery& query)
{
    const std::string name = query.m_property ? query.m_property->GetName() : std::string();
    if (query.m_kind == FXBase::kQueryWidget &&
        WrapperQueries::IsOneOf(name, {"Output Enabled", "Show Geometry", "Rescale Camera Projection"}))
    {
        // These properties are stored as integers; this answer is what presents them as switches.
        query.m_widget = WrapperQueries::kWidgetSwitch;
        return true;
    }
    if (query.m_kind == FXBase::kQueryResourceClasses && WrapperQueries::AppendShaderClass(query, name))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
