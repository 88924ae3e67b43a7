/*
 * Connects a document's frame feedback settings to the engine's post-process node. The constructor
 * declares each setting as a property with a default text and a member to hold it. An update then
 * picks the engine node to write and hands the settings over, the floats as bound envelopes and
 * the blend mode as a plain number. Bindings name their property by group and name, so the strings
 * in the constructor and in the binding table have to stay identical.
 */
#include "FwdFX/PostProcess/FwdFrameFeedback.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

using WrapperQueries::kAttributes;

namespace {

constexpr const char* kPreviousFrameBlendMode = "Previous Frame Blend Mode";
// The numbers reach the engine node unchanged, so 2 has to mean "Max" there as well.
constexpr WrapperQueries::Option kPreviousFrameModes[] = {{0, "Blend"}, {1, "Add"}, {2, "Max"}};
constexpr WrapperQueries::ChoiceProperty kFrameFeedbackChoices[] = {{kPreviousFrameBlendMode, kPreviousFrameModes}};

// Property group, name and the engine envelope it drives.
struct Binding
{
    const char* group;
    const char* name;
    // A pointer to member, not an address, because the node to bind is known only at update time;
    // the same row serves the wrapper's own node and one handed in.
    Scenegraph::Envelope Fwd::FrameFeedbackPostProcess::*envelope;
};

// Floats only: the blend mode is an integer and is copied in UpdateEngineNode. A new float setting
// needs a row here besides its declaration in the constructor, or the loop there never binds it.
constexpr Binding kBindings[] = {
    {kAttributes, "Previous Frame Feedback", &Fwd::FrameFeedbackPostProcess::m_previousFrameFeedback},
    {kAttributes, "Max Frame Rate", &Fwd::FrameFeedbackPostProcess::m_frameRate},
    {FwdFrameFeedback::kGhosting, "Ghost Alpha", &Fwd::FrameFeedbackPostProcess::m_ghostAlpha},
    {FwdFrameFeedback::kGhosting, "Num Ghosts", &Fwd::FrameFeedbackPostProcess::m_numGhosts},
    {FwdFrameFeedback::kGhosting, "Ghost Feedback", &Fwd::FrameFeedbackPostProcess::m_ghostFeedback},
    {FwdFrameFeedback::kGhosting, "Ghost Frame Rate", &Fwd::FrameFeedbackPostProcess::m_ghostTimeOffset},
    {FwdFrameFeedback::kGhosting, "Ghost Offset X", &Fwd::FrameFeedbackPostProcess::m_ghostOffsetX},
    {FwdFrameFeedback::kGhosting, "Ghost Offset Y", &Fwd::FrameFeedbackPostProcess::m_ghostOffsetY},
    {FwdFrameFeedback::kFeedback, "Scale X", &Fwd::FrameFeedbackPostProcess::m_feedbackScaleX},
    {FwdFrameFeedback::kFeedback, "Scale Y", &Fwd::FrameFeedbackPostProcess::m_feedbackScaleY},
    {FwdFrameFeedback::kFeedback, "Offset X", &Fwd::FrameFeedbackPostProcess::m_feedbackOffsetX},
    {FwdFrameFeedback::kFeedback, "Offset Y", &Fwd::FrameFeedbackPostProcess::m_feedbackOffsetY},
    {FwdFrameFeedback::kFeedback, "Rotation", &Fwd::FrameFeedbackPostProcess::m_feedbackRotation},
    {FwdFrameFeedback::kFeedback, "Blend Amount", &Fwd::FrameFeedbackPostProcess::m_feedbackBlend},
};

} // namespace

FwdFrameFeedback::FwdFrameFeedback() : FwdBaseVideoProcessingNode(kTypeName, false, false, false)
{
    // The default texts repeat the member initialisers in the class, here "0.2" against 0.2f, so a
    // changed default has to be changed in both places.
    AddFloatProperty(kAttributes, "Previous Frame Feedback", "0.2", &m_previousFrameFeedback);
    AddFloatProperty(kAttributes, "Max Frame Rate", "1000", &m_maxFrameRate);
    AddIntProperty(kAttributes, kPreviousFrameBlendMode, "0", &m_previousFrameBlendMode);
    AddFloatProperty(kGhosting, "Ghost Alpha", "0", &m_ghostAlpha);
    AddFloatProperty(kGhosting, "Num Ghosts", "0", &m_numGhosts);
    AddFloatProperty(kGhosting, "Ghost Feedback", "0", &m_ghostFeedback);
    AddFloatProperty(kGhosting, "Ghost Frame Rate", "0", &m_ghostFrameRate);
    AddFloatProperty(kGhosting, "Ghost Offset X", "0.2", &m_ghostOffsetX);
    AddFloatProperty(kGhosting, "Ghost Offset Y", "0", &m_ghostOffsetY);
    AddFloatProperty(kFeedback, "Scale X", "1", &m_scaleX);
    AddFloatProperty(kFeedback, "Scale Y", "1", &m_scaleY);
    AddFloatProperty(kFeedback, "Offset X", "0", &m_offsetX);
    AddFloatProperty(kFeedback, "Offset Y", "0", &m_offsetY);
    AddFloatProperty(kFeedback, "Rotation", "0", &m_rotation);
    AddFloatProperty(kFeedback, "Blend Amount", "1", &m_feedbackBlend);
    m_shader.Declare(*this);
    SetName(kTypeName);
}

FwdFrameFeedback::~FwdFrameFeedback() = default;

void FwdFrameFeedback::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::FrameFeedbackPostProcess& target = FwdBaseModifier::ChooseEngineNode(engineNode, m_node);
    // The row for "Scale X", for example, binds that property of the kFeedback group to
    // target.m_feedbackScaleX.
    for (const Binding& binding : kBindings)
        BindPropertyEnvelope(binding.group, binding.name, 0, &(target.*binding.envelope));
    m_shader.Apply(target);
    target.m_previousFrameMode = m_previousFrameBlendMode;
}

bool FwdFrameFeedback::QueryProperty(FXBase::PropertyQuery& query)
{
    // The first call to return true ends the chain, so the base is asked only about properties
    // that neither helper answers.
    return WrapperQueries::AnswerShaderClass(query) || WrapperQueries::AnswerChoice(query, kFrameFeedbackChoices) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
