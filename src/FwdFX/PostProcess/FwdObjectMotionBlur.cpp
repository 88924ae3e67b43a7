/*
 * Exposes the object motion blur's settings as named properties and carries them to an engine
 * post-process node. The constructor ties the settings to names, default texts and members.
 * UpdateEngineNode then binds the floats to engine envelopes by group and name, and copies the
 * integer switches and modes as plain values. QueryProperty reads three of those integers again to
 * say whether the setting that depends on each applies. A property has to be declared before it
 * can be bound, and under the same name.
 */
#include "FwdFX/PostProcess/FwdObjectMotionBlur.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace MotionBlurWrapperDetail {

using WrapperQueries::kAttributes;

// These names are the keys shared by the constructor, the envelope bindings and the queries. A
// binding or query spelled differently from the declaration would not find its property, so the
// text lives here once.
constexpr const char* kBlendAmount = "Blend Amount";
constexpr const char* kActive = "Active";
constexpr const char* kBlurScale = "Blur Scale";
constexpr const char* kDirectionMode = "Direction Mode";
constexpr const char* kDepthTest = "Depth Test Enabled";
constexpr const char* kLockFrameRate = "Lock Frame Rate";
constexpr const char* kLockedFrameRate = "Locked Frame Rate";
constexpr const char* kLimitBlurLength = "Limit Blur Length";
constexpr const char* kMaxBlurLength = "Max Blur Length";
constexpr const char* kLineTraceMode = "Line Trace Mode";
constexpr const char* kLineStepSize = "Line Step Size";

// The numbers are what m_directionMode and m_lineTraceMode hold, and they reach the engine node
// unchanged, so they have to agree with the engine's own mode values.
constexpr WrapperQueries::Option kDirections[] = {{0, "Backwards"}, {1, "Forwards and Backwards"}};
constexpr WrapperQueries::Option kTraceModes[] = {{0, "Line (Accurate)"}, {1, "Stepped Samples (Faster)"}};
constexpr WrapperQueries::ChoiceProperty kChoices[] = {{kDirectionMode, kDirections}, {kLineTraceMode, kTraceModes}};

} // namespace MotionBlurWrapperDetail

FwdObjectMotionBlur::FwdObjectMotionBlur()
{
    using namespace MotionBlurWrapperDetail;
    SetNodeShape(kNodeShape);
    AddFloatProperty(kAttributes, kBlendAmount, "1", &m_blendAmountValue);
    AddFloatProperty(kAttributes, kActive, "1", &m_activeValue);
    AddFloatProperty(kAttributes, kBlurScale, "1", &m_blurScale);
    AddIntProperty(kAttributes, kDirectionMode, "0", &m_directionMode);
    AddIntProperty(kAttributes, kDepthTest, "1", &m_depthTest);
    AddIntProperty(kAttributes, kLockFrameRate, "0", &m_lockFrameRate);
    AddFloatProperty(kAttributes, kLockedFrameRate, "30", &m_lockedFrameRate);
    AddIntProperty(kAttributes, kLimitBlurLength, "0", &m_limitBlurLength);
    AddFloatProperty(kAttributes, kMaxBlurLength, "0.5", &m_maxBlurLength);
    AddIntProperty(kAttributes, kLineTraceMode, "0", &m_lineTraceMode);
    AddFloatProperty(kAttributes, kLineStepSize, "4", &m_lineStepSize);
    m_opaqueOnly.Declare(*this, PostProcessWrappers::kApplyToOpaqueObjectsOnly, false);
    m_shaderProperty.Declare(*this);
    SetName(kTypeName);
}

FwdObjectMotionBlur::~FwdObjectMotionBlur() = default;

void FwdObjectMotionBlur::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace MotionBlurWrapperDetail;
    FwdBaseModifier::UpdateEngineNode(engineNode);
    // The target is asked for as the base post-process type, so a node of another post-process
    // kind still receives the blend amount, active state, shader and opaque-only switch.
    Fwd::BasePostProcessNode& target =
        ChooseEngineNode<Fwd::BasePostProcessNode>(engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    BindPropertyEnvelope(kAttributes, kBlendAmount, 0, &target.m_blendAmount);
    BindPropertyEnvelope(kAttributes, kActive, 0, &target.m_active);
    auto* blur = dynamic_cast<Fwd::ObjectMotionBlur*>(&target);
    if (blur)
    {
        BindPropertyEnvelope(kAttributes, kBlurScale, 0, &blur->m_blurScale);
        BindPropertyEnvelope(kAttributes, kLockedFrameRate, 0, &blur->m_lockedFrameRate);
    }
    m_shaderProperty.Apply(target);
    m_opaqueOnly.Apply(target);
    // For another kind of node blur is null, and everything below would dereference it.
    if (!blur)
        return;
    // The lock is reduced to 0 or 1, so a stored 2 arrives as 1; the integers after it are passed
    // on as stored.
    blur->m_lockFrameRate = m_lockFrameRate != 0 ? 1 : 0;
    blur->m_depthTest = m_depthTest;
    blur->m_directionMode = m_directionMode;
    blur->m_limitBlurLength = m_limitBlurLength;
    blur->m_lineTraceMode = m_lineTraceMode;
    BindPropertyEnvelope(kAttributes, kMaxBlurLength, 0, &blur->m_maxBlurLength);
    BindPropertyEnvelope(kAttributes, kLineStepSize, 0, &blur->m_lineStepSize);
}

bool FwdObjectMotionBlur::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace MotionBlurWrapperDetail;
    if (query.m_kind == FXBase::kQueryFlag12)
    {
        const std::string name = WrapperQueries::NameOf(query);
        if (name == kLockedFrameRate || name == kMaxBlurLength || name == kLineStepSize)
        {
            // Each float follows the integer that governs it. With trace mode 0 "Line Step Size"
            // gets false; with mode 1, the stepped samples, it gets true.
            query.m_kind12Flag = name == kLockedFrameRate ? m_lockFrameRate != 0
                                 : name == kMaxBlurLength ? m_limitBlurLength != 0
                                                          : m_lineTraceMode != 0;
            return true;
        }
    }
    // The helpers are tried in turn and the first to return true ends the query, so the base sees
    // just what they left unanswered.
    return WrapperQueries::AnswerChoice(query, kChoices) || PostProcessWrappers::AnswerQuery(query) ||
           WrapperQueries::AnswerSwitch(query, {kLockFrameRate, kLimitBlurLength, kDepthTest}) ||
           FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
