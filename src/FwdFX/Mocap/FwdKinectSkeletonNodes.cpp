/*
 * Puts the skeleton nodes of both Kinect generations into the document, with one settings block
 * doing the shared work. Each constructor declares the block's properties, each update lets the
 * base evaluate them before the block writes them to the chosen engine node, and each query asks
 * the block before the base. The two wrappers differ in the engine class they drive and in what
 * their validity check looks at.
 */
#include "FwdFX/Mocap/FwdKinectSkeletonNodes.h"

#include "Core/Renderer/BaseRenderDevice.h"
#include "Core/System/Kinect2Manager.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

constexpr const char* kUseActiveSkeleton = "Use Active Skeleton";
constexpr const char* kAvatarIndex = "Avatar Index";
constexpr const char* kRotateBind = "Rotate Bind Pose Joints By Facing Direction";
constexpr const char* kScale = "Input Skeleton Scale";
constexpr const char* kSmoothing = "Smoothing";
constexpr const char* kDeriveRotations = "Derive Rotations (Don't use Kinect SDK Rotations)";

} // namespace

// Each default string equals the initialiser of the member it is declared with, as "0.5" does for
// m_smoothing = 0.5f. Change the two together, or the value will depend on whether a property has
// been evaluated yet.
void DepthSkeletonSettings::Declare(FXBase::Effect& wrapper)
{
    wrapper.AddIntProperty(kAttributes, kUseActiveSkeleton, "1", &m_useActiveSkeleton);
    wrapper.AddIntProperty(kAttributes, kAvatarIndex, "0", &m_avatarIndex);
    wrapper.AddIntProperty(kAttributes, kRotateBind, "0", &m_rotateBindPose);
    wrapper.AddFloatProperty(kAttributes, kScale, "1", &m_inputSkeletonScale);
    wrapper.AddFloatProperty(kAttributes, kSmoothing, "0.5", &m_smoothing);
    wrapper.AddIntProperty(kAttributes, kDeriveRotations, "1", &m_deriveRotations);
}

void DepthSkeletonSettings::Write(FXBase::Effect& wrapper, Scenegraph::DepthSkeletonNode& node) const
{
    node.m_avatarIndex = m_avatarIndex;
    node.m_useActiveSkeleton = m_useActiveSkeleton;
    node.m_rotateBindPose = m_rotateBindPose;
    node.m_deriveRotations = m_deriveRotations;
    // These two can be animated, so the node's envelopes are bound to the properties by name,
    // while the four integers above are plain copies that change only with another Write.
    wrapper.BindPropertyEnvelope(kAttributes, kScale, 0, &node.m_inputSkeletonScale);
    wrapper.BindPropertyEnvelope(kAttributes, kSmoothing, 0, &node.m_smoothing);
}

bool DepthSkeletonSettings::Answer(FXBase::PropertyQuery& query) const
{
    if (WrapperQueries::AnswerSwitch(query, {kRotateBind, kUseActiveSkeleton, kDeriveRotations}))
        return true;
    if (query.m_kind == FXBase::kQueryFlag12 && WrapperQueries::NameOf(query) == kAvatarIndex)
    {
        // The return value says that the query was answered and the flag carries the answer: with
        // the default m_useActiveSkeleton of 1 it is false, with 0 it is true.
        query.m_kind12Flag = m_useActiveSkeleton == 0;
        return true;
    }
    return false;
}

// ---- First generation ------------------------------------------------------------------

FwdKinectSkeletonNode::FwdKinectSkeletonNode()
{
    m_settings.Declare(*this);
    SetName("Kinect Mocap Skeleton");
}

FwdKinectSkeletonNode::~FwdKinectSkeletonNode() = default;

void FwdKinectSkeletonNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    // The base evaluates the properties into m_settings, so it has to run before Write; the other
    // way round the node would get the previous values.
    FwdBaseNode::UpdateEngineNode(engineNode);
    m_settings.Write(*this, FwdBaseModifier::ChooseEngineNode<Scenegraph::KinectSkeletonNode>(engineNode, m_node));
}

bool FwdKinectSkeletonNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return m_settings.Answer(query) || FwdBaseNode::QueryProperty(query);
}

bool FwdKinectSkeletonNode::IsValid() const
{
    return m_node.FindSkeletonFrame() != nullptr;
}

// ---- Second generation -----------------------------------------------------------------

FwdKinect2SkeletonNode::FwdKinect2SkeletonNode()
{
    m_settings.Declare(*this);
    SetName("Kinect2 Mocap Skeleton");
}

FwdKinect2SkeletonNode::~FwdKinect2SkeletonNode() = default;

void FwdKinect2SkeletonNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    m_settings.Write(*this, FwdBaseModifier::ChooseEngineNode<Scenegraph::Kinect2SkeletonNode>(engineNode, Scenegraph::Node::m_nodeTypeId,
                                                                              m_node));
}

bool FwdKinect2SkeletonNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return m_settings.Answer(query) || FwdBaseNode::QueryProperty(query);
}

bool FwdKinect2SkeletonNode::IsValid() const
{
    // Without a body source the node is not asked at all. After that a missing body and a body
    // that is present but not tracked both count as invalid.
    if (!Scenegraph::Kinect2SkeletonNode::HasBodySource())
        return false;
    const Kinect2Body* body = m_node.GetBody();
    return body && body->m_tracked;
}

} // namespace Halvenmark::FwdFX
