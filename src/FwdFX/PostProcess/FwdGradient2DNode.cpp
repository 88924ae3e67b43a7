/*
 * Wraps the engine's two-dimensional gradient for the document. Settings are declared as
 * properties in the constructor and reach the engine in two ways: UpdateEngineNode binds the
 * floats to envelopes and copies the shader, the integers and the colours, while Update copies the
 * colours again after each base update. The colours take this second path because they are
 * four-channel values copied as whole vectors, with no envelope bound to them. CopyColours serves
 * both paths and takes the node to fill as its argument.
 */
#include "FwdFX/PostProcess/FwdGradient2DNode.h"

#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

using WrapperQueries::kAttributes;
using WrapperQueries::Option;

namespace {

constexpr const char* kGradient2DDistortion = "Distortion";
constexpr Option kGradient2DModes[] = {{0, "Linear"}, {1, "Radial"}};
// The order is that of the list, not of the numbers: the second entry stores 5 and "3D Quad"
// stores 1. The stored number goes to the engine, so an entry may be moved but must keep its
// value.
constexpr Option kGradient2DApplyModes[] = {
    {0, "Background"}, {5, "Background (Transformed)"}, {1, "3D Quad"}, {2, "Object Shading"}, {3, "None"}};
constexpr Option kGradient2DVisible[] = {{0, "No"}, {1, "Yes"}};
constexpr Option kGradient2DTransitionModes[] = {{0, "Timeline - Switch"}, {1, "Timed Fade"}};
// The texts on the left have to match the property names in the constructor.
constexpr WrapperQueries::ChoiceProperty kGradient2DChoices[] = {
    {"Mode", kGradient2DModes},
    {"Apply Mode", kGradient2DApplyModes},
    {"Visible", kGradient2DVisible},
    {"Transition Mode", kGradient2DTransitionModes},
};

} // namespace

FwdGradient2DNode::FwdGradient2DNode()
{
    SetNodeShape(kNodeShape);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shaderResource);
    AddIntProperty(kAttributes, "Mode", "0", &m_mode);
    AddIntProperty(kAttributes, "Apply Mode", "0", &m_applyMode);
    AddIntProperty(kAttributes, "Visible", "1", &m_visible);
    AddIntProperty(kAttributes, "Transition Mode", "0", &m_transitionMode);
    AddFloatProperty(kAttributes, "Transition Time", "10", &m_transitionTime);
    AddFloatProperty(kAttributes, "Transition Blend Duration", "2", &m_transitionBlendDuration);
    AddFloatProperty(kAttributes, "Alpha", "1", &m_alpha);
    AddFloatProperty(kAttributes, "Inner Range", "0", &m_innerRange);
    AddFloatProperty(kAttributes, "Outer Range", "1", &m_outerRange);
    AddFloatProperty(kAttributes, "Falloff Power", "1", &m_falloffPower);
    // One property with four channels, backed by a float[4]; the array is passed without an
    // ampersand because it decays to a pointer to its first element.
    AddFloatProperty(kAttributes, "Colour 0", "0,0,0,1", m_colour0);
    AddFloatProperty(kAttributes, "Colour 1", "1,1,1,1", m_colour1);
    AddFloatProperty(kGradient2DDistortion, "Distortion Amount", "0", &m_distortionAmount);
    AddFloatProperty(kGradient2DDistortion, "Distortion Scale", "5", &m_distortionScale);
    SetName(kTypeName);
}

FwdGradient2DNode::~FwdGradient2DNode() = default;

void FwdGradient2DNode::CopyColours(Fwd::Gradient2DNode& engine)
{
    // Both arrays run in step: index 0 pairs "Colour 0" with m_colour0, index 1 pairs "Colour 1"
    // with m_colour1.
    Core::Vector4* const targets[2] = {&engine.m_colour0, &engine.m_colour1};
    const char* const names[2] = {"Colour 0", "Colour 1"};
    for (int i = 0; i < 2; ++i)
    {
        // The cast gives null both for a property that is not found and for one of another type;
        // either way the engine keeps the colour it had. The values come from the property's
        // channels, not from the m_colour arrays.
        auto* property = dynamic_cast<FXBase::PropertyNumber*>(FindProperty(kAttributes, names[i]));
        if (!property)
            continue;
        *targets[i] = Core::Vector4(property->GetChannelValue(0), property->GetChannelValue(1),
                                    property->GetChannelValue(2), property->GetChannelValue(3));
    }
}

void FwdGradient2DNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseNode::Update(context);
    // Has to follow the base's update, so that the channels are read after the properties have
    // been updated for this frame.
    CopyColours(m_node);
}

void FwdGradient2DNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    // Null and nodes of another kind both end as nullptr here; the null test comes first because
    // IsAKindOf is called through the pointer.
    auto* given = engineNode && engineNode->IsAKindOf(Fwd::Gradient2DNode::m_nodeTypeId)
                      ? dynamic_cast<Fwd::Gradient2DNode*>(engineNode)
                      : nullptr;
    Fwd::Gradient2DNode& engine = given ? *given : m_node;
    // From here on everything is written to engine, which is the given gradient if there was one
    // and m_node otherwise.
    BindPropertyEnvelope(kAttributes, "Inner Range", 0, &engine.m_innerRange);
    BindPropertyEnvelope(kAttributes, "Outer Range", 0, &engine.m_outerRange);
    BindPropertyEnvelope(kAttributes, "Falloff Power", 0, &engine.m_falloffPower);
    BindPropertyEnvelope(kAttributes, "Transition Time", 0, &engine.m_transitionTime);
    BindPropertyEnvelope(kAttributes, "Transition Blend Duration", 0, &engine.m_transitionBlendDuration);
    BindPropertyEnvelope(kAttributes, "Alpha", 0, &engine.m_alpha);
    BindPropertyEnvelope(kGradient2DDistortion, "Distortion Amount", 0, &engine.m_distortionAmount);
    BindPropertyEnvelope(kGradient2DDistortion, "Distortion Scale", 0, &engine.m_distortionScale);
    // The document refers to a shader resource, while the engine node wants the instance behind
    // it.
    engine.m_shader = ShaderInstanceOf(m_shaderResource);
    engine.m_mode = m_mode;
    engine.m_visible = m_visible;
    engine.m_applyMode = m_applyMode;
    engine.m_transitionMode = m_transitionMode;
    // Gives a node that was handed in its colours as well, since Update fills only m_node.
    CopyColours(engine);
}

bool FwdGradient2DNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The colour properties are plain four-channel floats; this answer is what asks for a colour
    // widget for them.
    return WrapperQueries::AnswerShaderClass(query) || WrapperQueries::AnswerChoice(query, kGradient2DChoices) ||
           WrapperQueries::AnswerWidget(query, FXBase::kWidgetColour, {"Colour 0", "Colour 1"}) ||
           FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
