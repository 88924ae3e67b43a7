/*
 * Exposes the settings of the motion datamosh as document properties and passes them to an engine
 * node on update. The float settings are bound to envelopes, while the scene-motion switch is
 * copied as it stands. The shader goes to whichever post-process node was chosen, before the check
 * that it really is a datamosh node.
 */
#include "FwdFX/PostProcess/FwdMotionDataMoshPostProcess.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace MotionDataMoshWrapperDetail {

// The constructor declares a property under this text and the update binds it by the same text, so
// both go through the constant.
constexpr const char* kVelocityScale = "Velocity Scale";
constexpr const char* kHoldTime = "Hold Time";
constexpr const char* kVelocityUpdateRate = "Velocity Update Rate";
constexpr const char* kUseSceneMotionVectors = "Use Scene Motion Vectors";

} // namespace MotionDataMoshWrapperDetail

FwdMotionDataMoshPostProcess::FwdMotionDataMoshPostProcess()
    : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    using namespace MotionDataMoshWrapperDetail;
    AddFloatProperty(WrapperQueries::kAttributes, kVelocityScale, "0.5", &m_velocityScale);
    AddFloatProperty(WrapperQueries::kAttributes, kHoldTime, "1", &m_holdTime);
    AddFloatProperty(WrapperQueries::kAttributes, kVelocityUpdateRate, "25", &m_velocityUpdateRate);
    AddIntProperty(WrapperQueries::kAttributes, kUseSceneMotionVectors, "0", &m_useSceneMotionVectors);
    m_shaderProperty.Declare(*this);
    SetName(kTypeName);
}

FwdMotionDataMoshPostProcess::~FwdMotionDataMoshPostProcess() = default;

void FwdMotionDataMoshPostProcess::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace MotionDataMoshWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::BasePostProcessNode& target = FwdBaseModifier::ChooseEngineNode<Fwd::BasePostProcessNode>(
        engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    // Done before the cast because the shader only needs the base post-process type.
    m_shaderProperty.Apply(target);
    auto* mosh = dynamic_cast<Fwd::MotionDataMoshPostProcess*>(&target);
    // Another kind of post-process node keeps the base's update and the shader, and the datamosh
    // settings are skipped.
    if (!mosh)
        return;
    BindPropertyEnvelope(WrapperQueries::kAttributes, kVelocityScale, 0, &mosh->m_velocityScale);
    BindPropertyEnvelope(WrapperQueries::kAttributes, kHoldTime, 0, &mosh->m_holdTime);
    BindPropertyEnvelope(WrapperQueries::kAttributes, kVelocityUpdateRate, 0, &mosh->m_velocityUpdateRate);
    mosh->m_useSceneMotionVectors = m_useSceneMotionVectors;
}

bool FwdMotionDataMoshPostProcess::QueryProperty(FXBase::PropertyQuery& query)
{
    return WrapperQueries::AnswerShaderClass(query) ||
           WrapperQueries::AnswerSwitch(query, {MotionDataMoshWrapperDetail::kUseSceneMotionVectors}) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
