/*
 * Wraps five engine nodes that modify a Kinect mesh: smoothing, collapsing, extruding, cloning and
 * image projection. The wrappers share one pattern. The constructor registers the properties,
 * UpdateEngineNode chooses the node to write to, resolves the shader, copies the discrete settings
 * and binds the float ones through envelopes, and a property change refreshes those envelopes
 * before the base class is told. The accepted shader class is answered by one shared helper, while
 * the extrude and project wrappers add answers for their own properties.
 */
#include "FwdFX/GeometryII/FwdKinectMeshModifierNodes.h"

#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

// Shared by the five constructors, so the modifiers show the same colour.
constexpr uint32_t kKinectModifierColour = 0xFFAAFF;
constexpr const char* kKinectModifierShaderClassId = "758CADC4-212C-43dc-BC58-25A46F00C252";

// The accepted class of every modifier's "Shader".
bool AnswerKinectModifierShader(FXBase::PropertyQuery& query)
{
    // Both the kind of question and the property name must match; otherwise the query is left
    // untouched and false lets the caller go on to its next answer.
    if (query.m_kind != FXBase::kQueryResourceClasses || WrapperQueries::NameOf(query) != "Shader")
        return false;
    query.m_resourceClassIds.push_back(kKinectModifierShaderClassId);
    return true;
}

// The values stored by the Mode property with their labels; the registered default of 0 is
// Colours.
constexpr WrapperQueries::Option kKinectProjectModes[] = {{0, "Colours"}, {1, "Cut Holes"}};
// Stored in the same way for Blend Mode, so a value of 2 reads as Subtract.
constexpr WrapperQueries::Option kKinectProjectBlends[] = {{0, "Blend"}, {1, "Add"}, {2, "Subtract"}, {3, "Multiply"}};
// Ties each option list to its property by name, so these names must match the ones registered in
// the project wrapper's constructor.
constexpr WrapperQueries::ChoiceProperty kKinectProjectChoices[] = {{"Mode", kKinectProjectModes},
                                                                   {"Blend Mode", kKinectProjectBlends}};

} // namespace

FwdKinectMeshSmoothModifierNode::FwdKinectMeshSmoothModifierNode()
{
    SetColour(kKinectModifierColour);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    // Registered as a float although it counts passes, which lets it be driven by an envelope like
    // the other float settings.
    AddFloatProperty(kAttributes, "Iterations", "1", &m_iterations);
    SetName("Kinect Mesh Smooth Modifier");
}

FwdKinectMeshSmoothModifierNode::~FwdKinectMeshSmoothModifierNode() = default;

void FwdKinectMeshSmoothModifierNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    // The type id is that of the base shared by the modifier nodes, so the template argument is
    // what names the smoothing node. The wrapper's own node is supplied as the alternative.
    auto& node = ChooseEngineNode<Fwd::KinectMeshSmoothNode>(engineNode, Fwd::KinectMeshModifierBaseNode::m_nodeTypeId,
                                                              m_node);
    node.m_shader = ShaderInstanceOf(m_shader);
    BindPropertyEnvelope(kAttributes, "Iterations", 0, &node.m_iterations);
}

void FwdKinectMeshSmoothModifierNode::OnPropertyChanged(FXBase::Property* property)
{
    // Envelopes are refreshed first, so the base class handles the change after them. The property
    // argument is not examined, so this happens for any change.
    UpdateEnvelopes(0.0f, 0.0f);
    FwdBaseModifier::OnPropertyChanged(property);
}

bool FwdKinectMeshSmoothModifierNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The base class is asked only when the shader helper declines, since the or stops at the
    // first true answer.
    return AnswerKinectModifierShader(query) || FwdBaseModifier::QueryProperty(query);
}

FwdKinectMeshCollapseModifierNode::FwdKinectMeshCollapseModifierNode()
{
    SetColour(kKinectModifierColour);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddFloatProperty(kAttributes, "Iterations", "1", &m_iterations);
    SetName("Kinect Mesh Collapse Modifier");
}

FwdKinectMeshCollapseModifierNode::~FwdKinectMeshCollapseModifierNode() = default;

void FwdKinectMeshCollapseModifierNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    // Differs from the smoothing wrapper in the node type asked for; the base type id is the same,
    // so it alone does not tell the two apart.
    auto& node = ChooseEngineNode<Fwd::KinectMeshCollapseNode>(engineNode,
                                                                Fwd::KinectMeshModifierBaseNode::m_nodeTypeId, m_node);
    node.m_shader = ShaderInstanceOf(m_shader);
    // Bound to a field of the node chosen above, so the choice has to come first.
    BindPropertyEnvelope(kAttributes, "Iterations", 0, &node.m_iterations);
}

void FwdKinectMeshCollapseModifierNode::OnPropertyChanged(FXBase::Property* property)
{
    UpdateEnvelopes(0.0f, 0.0f);
    FwdBaseModifier::OnPropertyChanged(property);
}

bool FwdKinectMeshCollapseModifierNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return AnswerKinectModifierShader(query) || FwdBaseModifier::QueryProperty(query);
}

FwdKinectMeshExtrudeModifierNode::FwdKinectMeshExtrudeModifierNode()
{
    SetColour(kKinectModifierColour);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddFloatProperty(kAttributes, "Extrude Distance", "1", &m_extrudeDistance);
    // One property with four components: the default string has four numbers and the field is an
    // array, passed without an address operator because it already decays to a pointer.
    AddFloatProperty(kAttributes, "Extrude Colour", "1,1,1,1", m_extrudeColour);
    AddIntProperty(kAttributes, "Extrude Points", "0", &m_extrudePoints);
    AddFloatProperty(kAttributes, "Min Poly Area", "0", &m_minPolyArea);
    SetName("Kinect Mesh Extrude Modifier");
}

FwdKinectMeshExtrudeModifierNode::~FwdKinectMeshExtrudeModifierNode() = default;

void FwdKinectMeshExtrudeModifierNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    auto& node = ChooseEngineNode<Fwd::KinectMeshExtrudeNode>(engineNode,
                                                               Fwd::KinectMeshModifierBaseNode::m_nodeTypeId, m_node);
    node.m_shader = ShaderInstanceOf(m_shader);
    // The colour is copied as a whole rather than bound through an envelope, so the node receives
    // the four components as they stand when this method runs.
    node.m_extrudeColour =
        Core::Vector4(m_extrudeColour[0], m_extrudeColour[1], m_extrudeColour[2], m_extrudeColour[3]);
    node.m_extrudePoints = m_extrudePoints;
    BindPropertyEnvelope(kAttributes, "Extrude Distance", 0, &node.m_extrudeDistance);
    // The property and the node's field have different names here; the binding is what connects
    // them.
    BindPropertyEnvelope(kAttributes, "Min Poly Area", 0, &node.m_minExtrudePolyArea);
}

void FwdKinectMeshExtrudeModifierNode::OnPropertyChanged(FXBase::Property* property)
{
    UpdateEnvelopes(0.0f, 0.0f);
    FwdBaseModifier::OnPropertyChanged(property);
}

bool FwdKinectMeshExtrudeModifierNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // Answers are tried from left to right and the first true one ends the search: shader class,
    // colour widget, switch, then the base class.
    return AnswerKinectModifierShader(query) ||
           WrapperQueries::AnswerWidget(query, FXBase::kWidgetColour, {"Extrude Colour"}) ||
           WrapperQueries::AnswerSwitch(query, {"Extrude Points"}) || FwdBaseModifier::QueryProperty(query);
}

FwdKinectMeshCloneModifierNode::FwdKinectMeshCloneModifierNode()
{
    SetColour(kKinectModifierColour);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddFloatProperty(kAttributes, "Spacing", "1", &m_spacing);
    AddFloatProperty(kAttributes, "Time Offset", "1", &m_timeOffset);
    // A float rather than an integer switch, so it is bound through an envelope below and is not
    // answered as a switch in QueryProperty.
    AddFloatProperty(kAttributes, "Active", "1", &m_active);
    AddFloatProperty(kAttributes, "Fade Rate", "0", &m_fadeRate);
    SetName("Kinect Mesh Clone Modifier");
}

FwdKinectMeshCloneModifierNode::~FwdKinectMeshCloneModifierNode() = default;

void FwdKinectMeshCloneModifierNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    // The wrapper says clone where the engine type says cloner; the two belong together.
    auto& node = ChooseEngineNode<Fwd::KinectMeshClonerNode>(engineNode,
                                                              Fwd::KinectMeshModifierBaseNode::m_nodeTypeId, m_node);
    node.m_shader = ShaderInstanceOf(m_shader);
    // The four floats are bound alike, which leaves the shader as the one setting assigned
    // directly.
    BindPropertyEnvelope(kAttributes, "Spacing", 0, &node.m_spacing);
    BindPropertyEnvelope(kAttributes, "Time Offset", 0, &node.m_timeOffset);
    BindPropertyEnvelope(kAttributes, "Active", 0, &node.m_active);
    BindPropertyEnvelope(kAttributes, "Fade Rate", 0, &node.m_fadeRate);
}

void FwdKinectMeshCloneModifierNode::OnPropertyChanged(FXBase::Property* property)
{
    UpdateEnvelopes(0.0f, 0.0f);
    FwdBaseModifier::OnPropertyChanged(property);
}

bool FwdKinectMeshCloneModifierNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return AnswerKinectModifierShader(query) || FwdBaseModifier::QueryProperty(query);
}

FwdKinectMeshProjectImageModifierNode::FwdKinectMeshProjectImageModifierNode()
{
    SetColour(kKinectModifierColour);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddFloatProperty(kAttributes, "Alpha", "1", &m_alpha);
    // The defaults of 0 for both modes pick the first entry of each option list, Colours and
    // Blend.
    AddIntProperty(kAttributes, "Mode", "0", &m_mode);
    AddIntProperty(kAttributes, "Blend Mode", "0", &m_blendMode);
    SetName("Kinect Mesh Project Image Modifier");
}

FwdKinectMeshProjectImageModifierNode::~FwdKinectMeshProjectImageModifierNode() = default;

void FwdKinectMeshProjectImageModifierNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    auto& node = ChooseEngineNode<Fwd::KinectMeshProjectImageNode>(
        engineNode, Fwd::KinectMeshModifierBaseNode::m_nodeTypeId, m_node);
    node.m_shader = ShaderInstanceOf(m_shader);
    // Both modes are passed on as stored, without a range check, so the node receives the same
    // numbers that the option lists define.
    node.m_mode = m_mode;
    node.m_blendMode = m_blendMode;
    BindPropertyEnvelope(kAttributes, "Alpha", 0, &node.m_alpha);
}

void FwdKinectMeshProjectImageModifierNode::OnPropertyChanged(FXBase::Property* property)
{
    UpdateEnvelopes(0.0f, 0.0f);
    FwdBaseModifier::OnPropertyChanged(property);
}

bool FwdKinectMeshProjectImageModifierNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The choice table covers Mode and Blend Mode; a query about Alpha matches neither the
    // helper's name nor the table's and goes on to the base class.
    return AnswerKinectModifierShader(query) || WrapperQueries::AnswerChoice(query, kKinectProjectChoices) ||
           FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
