/*
 * Feeds an engine stream node from a motion resource that is either a BVH file or a recorded suit
 * stream. An update sorts the resource by its class id into one of two slots on the node, copies
 * the modes and binds the animatable values. Events can restart the wrapper's own node, and
 * queries offer the accepted resource classes and the labels of the two modes.
 */
#include "FwdFX/Mocap/FwdMocapStreamNode.h"

#include <cstring>

#include "FXBase/Document/Event.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/Resource.h"
#include "FwdFX/Resources/MocapMotionResource.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

// The numbers are the values stored in m_timeMode and passed on to the engine node unchanged, so
// they have to agree with the engine's time modes. The same holds for the interpolations below.
constexpr WrapperQueries::Option kTimeModes[] = {{0, "Use Deltas (Continuous/Looping)"},
                                                 {1, "Locked To Timecode"},
                                                 {2, "Timecode (Animatable Playback Rate)"}};
constexpr WrapperQueries::Option kInterpolations[] = {{0, "Stepped"}, {1, "Linear"}, {2, "Cubic"}};
constexpr WrapperQueries::ChoiceProperty kChoices[] = {{"Time Mode", kTimeModes},
                                                       {"Interpolation", kInterpolations}};

// Returns the resource only when it carries the given class id and is also a MocapMotionResource;
// otherwise null, which lets the caller try one class id after another.
const MocapMotionResource* MotionOf(const FXBase::Resource* resource, const char* classId)
{
    return FXBase::IsResourceOfClass(resource, classId) ? dynamic_cast<const MocapMotionResource*>(resource)
                                                        : nullptr;
}

} // namespace

FwdMocapStreamNode::FwdMocapStreamNode()
{
    AddResourceProperty(kAttributes, "Mocap Stream", "0", &m_stream);
    AddFloatProperty(kAttributes, "Active", "1", &m_active);
    AddIntProperty(kAttributes, "Time Mode", "1", &m_timeMode);
    AddFloatProperty(kAttributes, "Time Offset", "0", &m_timeOffset);
    AddFloatProperty(kAttributes, "Playback Rate", "1", &m_playbackRate);
    AddIntProperty(kAttributes, "Interpolation", "2", &m_interpolation);
    SetName("Mocap Stream Source");
}

FwdMocapStreamNode::~FwdMocapStreamNode() = default;

void FwdMocapStreamNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Scenegraph::MocapStreamNode& node = Target(engineNode);
    // Both slots are cleared first, so at most one is set afterwards. When the resource changes
    // from BVH to a suit stream, m_motion stays null and m_recording is filled; with no usable
    // resource both stay null, and no earlier motion lingers.
    node.m_recording = nullptr;
    node.m_motion = nullptr;
    if (const MocapMotionResource* bvh = MotionOf(m_stream, MocapMotionResource::kBVHClassId))
        node.m_motion = bvh->GetBvhMotion();
    else if (const MocapMotionResource* recording = MotionOf(m_stream, MocapMotionResource::kPNMocapStreamClassId))
        node.m_recording = recording->GetMocapRecording();
    node.m_timeMode = m_timeMode;
    node.m_interpolation = m_interpolation;
    BindPropertyEnvelope(kAttributes, "Active", 0, &node.m_active);
    BindPropertyEnvelope(kAttributes, "Time Offset", 0, &node.m_timeOffset);
    BindPropertyEnvelope(kAttributes, "Playback Rate", 0, &node.m_playbackRate);
}

void FwdMocapStreamNode::HandleEvent(FXBase::Event* event)
{
    UpdateEnvelopes(0.0f, 0.0f);
    // Only the wrapper's own node is reset, not an engine node that was handed to
    // UpdateEngineNode. A null event skips the reset but still reaches the base.
    if (event && (event->GetType() == FXBase::Event::kOutOfRange || event->GetType() == FXBase::Event::kResetState))
        m_node.ResetTime();
    FwdBaseModifier::HandleEvent(event);
}

bool FwdMocapStreamNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (query.m_kind == FXBase::kQueryResourceClasses && WrapperQueries::NameOf(query) == "Mocap Stream")
    {
        // These are the two class ids UpdateEngineNode can sort. A further class needs an entry
        // here and a branch there, or it could be picked without playing.
        query.m_resourceClassIds.push_back(MocapMotionResource::kBVHClassId);
        query.m_resourceClassIds.push_back(MocapMotionResource::kPNMocapStreamClassId);
        return true;
    }
    if (WrapperQueries::AnswerChoice(query, kChoices))
        return true;
    return FwdBaseModifier::QueryProperty(query);
}

bool FwdMocapStreamNode::IsValid() const
{
    // Tests only that a resource is set, not that it yields a motion or a recording.
    return m_stream != nullptr;
}

} // namespace Halvenmark::FwdFX
