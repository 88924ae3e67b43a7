/*
 * Connects a point-cache resource and its playback settings to an engine deformer node. Each
 * update first hands over the resource's handle, then binds the playback envelopes, and last
 * copies the blend and loop modes. Playback is driven by one time curve: the keyed one if there is
 * one, else a curve built from the speed. Queries are answered for the accepted resource class and
 * the two mode lists before the base is asked.
 */
#include "FwdFX/Deformers/FwdMDDDeformerNode.h"

#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Resources/FwdMDDResource.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;
using WrapperQueries::Option;

// The option values are the engine's own constants, so the number a user picks can be copied to
// the node without translation.
constexpr Option kLoopModes[] = {{Fwd::MDDNode::kLoopOneShot, "One Shot"}, {Fwd::MDDNode::kLooping, "Looping"}};
constexpr Option kBlendModes[] = {
    {Fwd::MDDNode::kBlendNone, "None"}, {Fwd::MDDNode::kBlendBlend, "Blend"}, {Fwd::MDDNode::kBlendAdditive, "Additive"}};
constexpr WrapperQueries::ChoiceProperty kChoices[] = {{"Loop Mode", kLoopModes}, {"Blend Mode", kBlendModes}};

} // namespace

FwdMDDDeformerNode::FwdMDDDeformerNode()
{
    AddResourceProperty(kAttributes, kMDDFileProperty, "0", &m_mddFile);
    AddFloatProperty(kAttributes, "Playback Time", "0", &m_playbackTime);
    AddFloatProperty(kAttributes, "Playback Speed", "1", &m_playbackSpeed);
    AddFloatProperty(kAttributes, "Playback Offset", "0", &m_playbackOffset);
    AddFloatProperty(kAttributes, "Loop Start", "0", &m_loopStart);
    AddIntProperty(kAttributes, "Loop Mode", "0", &m_loopMode);
    AddIntProperty(kAttributes, "Blend Mode", "0", &m_blendMode);
    AddFloatProperty(kAttributes, "Falloff", "100000000", &m_falloff);
    AddIntProperty(kAttributes, "Falloff Mode", "0", &m_falloffMode);
    SetName("MDD Deformer");
}

FwdMDDDeformerNode::~FwdMDDDeformerNode() = default;

// The property can hold any kind of resource, so the cast decides; callers must expect null for an
// empty property as well as for another class.
FwdMDDResource* FwdMDDDeformerNode::GetMDDResource() const
{
    return FXBase::ResourceCast<FwdMDDResource>(m_mddFile);
}

void FwdMDDDeformerNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::MDDNode& node = Target(engineNode);
    // The chunked form wins; either setter clears the other handle.
    const FwdMDDResource* resource = GetMDDResource();
    // With no usable resource the else branch passes null to SetMDDFile, which also clears a
    // chunked handle left from an earlier update, so emptying the property detaches the cache.
    if (resource && resource->GetChunkAnimationHandle())
        node.SetChunkAnimation(resource->GetChunkAnimationHandle());
    else
        node.SetMDDFile(resource ? resource->GetMDDHandle() : nullptr);
    BindPlayback(node);
    node.m_blendMode = m_blendMode;
    node.m_loopMode = m_loopMode;
}

// The order matters: the time envelope must be bound before its keys are tested, and the speed
// envelope must be bound and have its scale and offset set before a curve is built from it.
void FwdMDDDeformerNode::BindPlayback(Fwd::MDDNode& node)
{
    BindPropertyEnvelope(kAttributes, "Playback Time", 0, &node.m_playbackTime);
    BindPropertyEnvelope(kAttributes, "Playback Offset", 0, &node.m_playbackOffset);
    BindPropertyEnvelope(kAttributes, "Loop Start", 0, &node.m_loopStart);
    BindPropertyEnvelope(kAttributes, "Falloff", 0, &node.m_falloff);
    // The speed keys are read in their own units when the playback curve is
    // built, so the envelope takes them unscaled.
    BindPropertyEnvelope(kAttributes, "Playback Speed", 0, &node.m_playbackSpeed);
    node.m_playbackSpeed.m_timeScale = 1.0f;
    node.m_playbackSpeed.m_timeOffset = 0.0f;
    // Keys of "Playback Time" drive the playback themselves; without them
    // the speed's integral does.
    if (!node.m_playbackTime.GetKeyframes())
        node.BuildPlaybackTimeEnvelope();
}

bool FwdMDDDeformerNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The property name is compared only for a resource class query; the id is appended, so
    // entries already in the list stay.
    if (query.m_kind == FXBase::kQueryResourceClasses && WrapperQueries::NameOf(query) == kMDDFileProperty)
    {
        query.m_resourceClassIds.push_back(FwdMDDResource::kClassId);
        return true;
    }
    return WrapperQueries::AnswerChoice(query, kChoices) || FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
