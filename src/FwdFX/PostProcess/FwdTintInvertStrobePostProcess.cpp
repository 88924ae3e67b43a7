/*
 * Brings tint, invert and strobe settings from document properties to their engine nodes. Each
 * wrapper declares its properties in the constructor, and its update calls the base, chooses the
 * given node or its own, then sets that node. Tint and invert build on the video-processing base,
 * while the strobe builds on the modifier base and so declares a blend amount and mode itself.
 * Invert adds no properties of its own. The name constants and option tables serve the tint and
 * strobe.
 */
#include "FwdFX/PostProcess/FwdTintInvertStrobePostProcess.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace TintInvertStrobeWrapperDetail {

using WrapperQueries::kAttributes;

constexpr const char* kColour = "Colour";
constexpr const char* kBlendAmount = "Blend Amount";
constexpr const char* kBlendMode = "Blend Mode";
constexpr const char* kRate = "Rate";
constexpr const char* kTimeMode = "Time Mode";

// The numbers are what the document stores and what the update copies to the engine, so they have
// to agree with the engine's strobe constants. A stored 1 means "Invert".
constexpr WrapperQueries::Option kStrobeBlendModes[] = {{0, "Constant Colour"}, {1, "Invert"}};
constexpr WrapperQueries::Option kStrobeTimeModes[] = {{0, "Frames Per Strobe"}, {1, "Strobes Per Second"}};
// One table covers both strobe choices, so a further choice property needs an entry here to have
// its options answered.
constexpr WrapperQueries::ChoiceProperty kStrobeChoices[] = {{kBlendMode, kStrobeBlendModes},
                                                             {kTimeMode, kStrobeTimeModes}};

} // namespace TintInvertStrobeWrapperDetail

// ---- Tint ------------------------------------------------------------------------------

FwdTintPostProcess::FwdTintPostProcess() : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    using namespace TintInvertStrobeWrapperDetail;
    SetNodeShape(kNodeShape);
    // One property fills all four floats, so the text needs four values and the member has to stay
    // an array of four.
    AddFloatProperty(kAttributes, kColour, "1,1,1,1", m_colour);
    m_shaderProperty.Declare(*this);
    // A white tint multiplies to nothing, so a new node leaves the image.
    SetColourBlendModeDefault(m_node, Fwd::kBlendMultiply);
    SetName(kTypeName);
}

FwdTintPostProcess::~FwdTintPostProcess() = default;

void FwdTintPostProcess::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace TintInvertStrobeWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::TintPostProcess& target =
        ChooseEngineNode<Fwd::TintPostProcess>(engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    // The order follows the colour text, red, green, blue, alpha. For "1,0.5,0,1", component 1 is
    // 0.5 and drives m_colourG. Swapping entries would swap the channels on screen.
    Scenegraph::Envelope* const channels[4] = {&target.m_colourR, &target.m_colourG, &target.m_colourB,
                                               &target.m_colourA};
    for (uint32_t c = 0; c < 4; ++c)
        BindPropertyEnvelope(kAttributes, kColour, c, channels[c]);
    m_shaderProperty.Apply(target);
}

bool FwdTintPostProcess::QueryProperty(FXBase::PropertyQuery& query)
{
    // The colour widget answer makes the four floats appear as one colour instead of loose
    // numbers.
    return WrapperQueries::AnswerShaderClass(query) ||
           WrapperQueries::AnswerWidget(query, FXBase::kWidgetColour, {TintInvertStrobeWrapperDetail::kColour}) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

// ---- Invert ----------------------------------------------------------------------------

FwdInvertPostProcess::FwdInvertPostProcess() : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    SetNodeShape(kNodeShape);
    SetName(kTypeName);
}

FwdInvertPostProcess::~FwdInvertPostProcess() = default;

void FwdInvertPostProcess::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    // The chosen node may be one passed in by the caller, so its shader pointer can't be assumed
    // to be null already.
    Fwd::InvertPostProcess& target =
        ChooseEngineNode<Fwd::InvertPostProcess>(engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    // No "Shader" property: the built-in effect is taken again.
    target.m_shader = nullptr;
}

// ---- Strobe ----------------------------------------------------------------------------

FwdStrobePostProcess::FwdStrobePostProcess()
{
    using namespace TintInvertStrobeWrapperDetail;
    SetNodeShape(kNodeShape);
    AddFloatProperty(kAttributes, kBlendAmount, "1", &m_blendAmount);
    // The "0" is "Constant Colour" in the table and pairs with the kConstantColour initialiser,
    // just as the time mode's "0" pairs with kFramesPerStrobe.
    AddIntProperty(kAttributes, kBlendMode, "0", &m_blendMode);
    AddFloatProperty(kAttributes, kColour, "1,1,1,1", m_colour);
    AddFloatProperty(kAttributes, kRate, "1", &m_rate);
    AddIntProperty(kAttributes, kTimeMode, "0", &m_timeMode);
    m_shaderProperty.Declare(*this);
    SetName(kTypeName);
}

FwdStrobePostProcess::~FwdStrobePostProcess() = default;

void FwdStrobePostProcess::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace TintInvertStrobeWrapperDetail;
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::StrobePostProcess& target =
        ChooseEngineNode<Fwd::StrobePostProcess>(engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    // Rate and blend amount are bound to envelopes, unlike the values below, which are copied once
    // per update.
    BindPropertyEnvelope(kAttributes, kRate, 0, &target.m_rate);
    BindPropertyEnvelope(kAttributes, kBlendAmount, 0, &target.m_blendAmount);
    // The tint binds its colour channel by channel, but here the four current floats are packed
    // into one value. A colour change therefore shows on the engine node only after another
    // update.
    target.m_strobeColour = Core::Colour(m_colour[0], m_colour[1], m_colour[2], m_colour[3]);
    target.m_strobeBlendMode = m_blendMode;
    target.m_timeMode = m_timeMode;
    m_shaderProperty.Apply(target);
}

bool FwdStrobePostProcess::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace TintInvertStrobeWrapperDetail;
    // Both choices, the colour and the shader are answered here. Queries about the rate or the
    // blend amount fall through to the modifier base.
    return WrapperQueries::AnswerShaderClass(query) || WrapperQueries::AnswerChoice(query, kStrobeChoices) ||
           WrapperQueries::AnswerWidget(query, FXBase::kWidgetColour, {kColour}) ||
           FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
