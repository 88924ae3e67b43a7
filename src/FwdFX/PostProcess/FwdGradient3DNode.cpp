/*
 * Wraps the engine's three-dimensional gradient, which colours objects either in their diffuse
 * colour or after lighting. The constructor declares the document's properties; UpdateEngineNode
 * picks the node to fill, binds the four ranged and blending floats to envelopes and copies the
 * rest. The two colours have no envelope, so Update copies them into the wrapper's own node again
 * after each base update. Queries are answered from the option tables here before the base is
 * asked.
 */
#include "FwdFX/PostProcess/FwdGradient3DNode.h"

#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

using WrapperQueries::kAttributes;
using WrapperQueries::Option;

namespace {

constexpr Option kGradientModes[] = {{0, "Linear"}, {1, "Radial"}};
constexpr Option kGradientApplyModes[] = {{0, "Diffuse Colour"}, {1, "Post-Lighting Colour"}};
// The position in the list and the stored number are the same here, and the number is copied to
// the engine's m_blendMode, so a new mode belongs at the end.
constexpr Option kGradientBlendModes[] = {{0, "Multiply"}, {1, "Add"}, {2, "Subtract"}, {3, "Max"}, {4, "Min"}};
constexpr Option kGradientNoYes[] = {{0, "No"}, {1, "Yes"}};
constexpr WrapperQueries::ChoiceProperty kGradientChoices[] = {
    {"Mode", kGradientModes},
    {"Apply Mode", kGradientApplyModes},
    {"Blend Mode", kGradientBlendModes},
    {"Camera Relative", kGradientNoYes},
};

} // namespace

FwdGradient3DNode::FwdGradient3DNode()
{
    SetNodeShape(kNodeShape);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shaderResource);
    AddIntProperty(kAttributes, "Mode", "0", &m_mode);
    AddIntProperty(kAttributes, "Apply Mode", "0", &m_applyMode);
    AddIntProperty(kAttributes, "Blend Mode", "0", &m_blendMode);
    AddIntProperty(kAttributes, "Camera Relative", "0", &m_cameraRelative);
    AddFloatProperty(kAttributes, "Inner Range", "0", &m_innerRange);
    // The range runs from 0 to 10 by default, matching the initialisers expected of the members
    // behind it.
    AddFloatProperty(kAttributes, "Outer Range", "10", &m_outerRange);
    AddFloatProperty(kAttributes, "Falloff Power", "1", &m_falloffPower);
    AddFloatProperty(kAttributes, "Blend Amount", "1", &m_blendAmount);
    AddFloatProperty(kAttributes, "Colour 0", "0,0,0,1", m_colour0);
    AddFloatProperty(kAttributes, "Colour 1", "1,1,1,1", m_colour1);
    SetName(kTypeName);
}

FwdGradient3DNode::~FwdGradient3DNode() = default;

void FwdGradient3DNode::CopyColours(Fwd::Gradient3DPostProcessNode& engine)
{
    // Pointers into the node passed in, so one loop can fill both colours of whichever node the
    // caller chose.
    Core::Vector4* const targets[2] = {&engine.m_colour0, &engine.m_colour1};
    const char* const names[2] = {"Colour 0", "Colour 1"};
    for (int i = 0; i < 2; ++i)
    {
        auto* property = dynamic_cast<FXBase::PropertyNumber*>(FindProperty(kAttributes, names[i]));
        // A missing or non-numeric property skips just its own colour; the other is still copied.
        if (!property)
            continue;
        *targets[i] = Core::Vector4(property->GetChannelValue(0), property->GetChannelValue(1),
                                    property->GetChannelValue(2), property->GetChannelValue(3));
    }
}

void FwdGradient3DNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseNode::Update(context);
    // The order matters: copying before the base's update would pass on the channel values of the
    // previous one.
    CopyColours(m_node);
}

void FwdGradient3DNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    // The type test lets through any scene node, and the dynamic_cast then decides whether it is
    // this gradient. A scene node of another class gives null, and the wrapper's own node is
    // written instead.
    auto* target = engineNode && engineNode->IsAKindOf(Scenegraph::Node::m_nodeTypeId)
                       ? dynamic_cast<Fwd::Gradient3DPostProcessNode*>(engineNode)
                       : nullptr;
    Fwd::Gradient3DPostProcessNode& engine = target ? *target : m_node;
    BindPropertyEnvelope(kAttributes, "Inner Range", 0, &engine.m_innerRange);
    BindPropertyEnvelope(kAttributes, "Outer Range", 0, &engine.m_outerRange);
    BindPropertyEnvelope(kAttributes, "Falloff Power", 0, &engine.m_falloffPower);
    BindPropertyEnvelope(kAttributes, "Blend Amount", 0, &engine.m_blendAmount);
    engine.m_shader = ShaderInstanceOf(m_shaderResource);
    // The document stores "No" and "Yes" as 0 and 1; the comparison makes any nonzero number count
    // as yes.
    engine.m_cameraRelative = m_cameraRelative != 0;
    engine.m_mode = m_mode;
    engine.m_applyMode = m_applyMode;
    engine.m_blendMode = m_blendMode;
    // Sets the colours at once, without waiting for the next Update, and does so on the chosen
    // node.
    CopyColours(engine);
}

bool FwdGradient3DNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // Tried in turn until one returns true: shader class, options, colour widget, then the base
    // for everything else.
    return WrapperQueries::AnswerShaderClass(query) || WrapperQueries::AnswerChoice(query, kGradientChoices) ||
           WrapperQueries::AnswerWidget(query, FXBase::kWidgetColour, {"Colour 0", "Colour 1"}) ||
           FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
