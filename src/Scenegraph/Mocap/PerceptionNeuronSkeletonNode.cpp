/*
 * Supplies a retargeting skeleton with its joint tables and with the two places its motion can
 * come from: a linked mocap stream or the render device's Perception Neuron reader.
 * FindPlayingStream picks the stream, while FindReaderTable and ConnectReader address a reader
 * connection by the node's server address and port. Looking for a table never opens a connection;
 * that is left to ConnectReader. The remaining methods publish the validity value and add this
 * class's input and output to the node's lists.
 */
#include "Scenegraph/Mocap/PerceptionNeuronSkeletonNode.h"

#include "Core/Renderer/BaseRenderDevice.h"
#include "Devices/PerceptionNeuron.h"
#include "Scenegraph/Mocap/MocapStreamNode.h"
#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::Scenegraph {

// The position in this list is the joint's index, and kBindRotations is matched to it by that
// index, so a joint can only be moved in both tables together.
const char* const PerceptionNeuronSkeletonNode::kJointNames[kJointCount] = {
    "Hips",         "RightUpLeg",  "RightLeg",     "RightToeBase", "LeftUpLeg", "LeftLeg",  "LeftToeBase",
    "RightShoulder", "RightArm",   "RightForeArm", "RightHand",    "LeftShoulder", "LeftArm", "LeftForeArm",
    "LeftHand",     "Head",        "Neck",         "Spine3",       "Spine2",    "Spine1",   "Spine",
};

// Index 3, RightToeBase, takes kBindFoot, for example, and indices 7 to 10, the right shoulder
// down to the hand, take kBindRightArm.
const RetargetingSkeletonNode::BindRotation PerceptionNeuronSkeletonNode::kBindRotations[kJointCount] = {
    kBindIdentity,  kBindHalfTurnZ, kBindHalfTurnZ, kBindFoot,     kBindHalfTurnZ, kBindHalfTurnZ, kBindFoot,
    kBindRightArm,  kBindRightArm,  kBindRightArm,  kBindRightArm, kBindLeftArm,   kBindLeftArm,   kBindLeftArm,
    kBindLeftArm,   kBindIdentity,  kBindIdentity,  kBindIdentity, kBindIdentity,  kBindIdentity,  kBindIdentity,
};

PerceptionNeuronSkeletonNode::PerceptionNeuronSkeletonNode() : RetargetingSkeletonNode(kJointNames, kBindRotations)
{
    m_mocapStream.AddAllowedNodeType(MocapStreamNode::kStreamPrime);
}

PerceptionNeuronSkeletonNode::~PerceptionNeuronSkeletonNode() = default;

Core::PerceptionNeuron* PerceptionNeuronSkeletonNode::FindReader()
{
    Core::BaseRenderDevice* device = Core::BaseRenderDevice::GetInstance();
    return device ? device->GetPerceptionNeuron() : nullptr;
}

const MocapStreamNode* PerceptionNeuronSkeletonNode::FindPlayingStream(const RenderContext& ctx)
{
    // Link order sets the priority: the first stream that passes every test is returned and later
    // ones are not looked at.
    for (int32_t i = 0; i < m_mocapStream.GetNumNodes(); ++i)
    {
        Core::BaseNode* linked = m_mocapStream.GetNode(i);
        if (!linked || !linked->IsAKindOf(MocapStreamNode::kStreamPrime))
            continue;
        const auto* stream = dynamic_cast<const MocapStreamNode*>(linked);
        // Activity is asked at the frame's time before time-control nodes
        // rewrote it.
        if (stream && stream->IsActiveAt(ctx.m_baseTime - StartTimeSeconds(*stream)) && stream->IsPlaying())
            return stream;
    }
    return nullptr;
}

// The table pointer is written only when the result is kConnected; in the other two states the
// caller's value is left as it was.
RetargetingSkeletonNode::ReaderState PerceptionNeuronSkeletonNode::FindReaderTable(const Core::MocapJointTable*& table)
{
    Core::PerceptionNeuron* reader = FindReader();
    if (!reader)
        return ReaderState::kNoReader;
    const Core::PerceptionNeuronConnection* connection = reader->GetConnection(GetServerAddress(), GetServerPort());
    if (!connection)
        return ReaderState::kNoConnection;
    // Points into the connection's own joints rather than at a copy, so it must not be used after
    // the connection is gone.
    table = &connection->m_joints;
    return ReaderState::kConnected;
}

void PerceptionNeuronSkeletonNode::ConnectReader()
{
    if (Core::PerceptionNeuron* reader = FindReader())
        reader->Connect(GetServerAddress(), GetServerPort());
}

void PerceptionNeuronSkeletonNode::StoreValid(float valid)
{
    // Both fields are written so that the new value is readable at once, without waiting for an
    // envelope update to carry m_value into m_currentValue.
    m_skeletonValid.m_value = valid;
    m_skeletonValid.m_currentValue = valid;
}

int32_t PerceptionNeuronSkeletonNode::AppendSourceInputs(Core::NodeInput** out, int32_t capacity, int32_t count)
{
    // The count is a by-value parameter that the append advances, so the caller has to take the
    // returned number to go on from there.
    AppendBounded<Core::NodeInput>(out, capacity, count, &m_mocapStream);
    return count;
}

int32_t PerceptionNeuronSkeletonNode::AppendOutputEnvelopes(Core::Envelope** out, int32_t capacity, int32_t count)
{
    AppendBounded<Core::Envelope>(out, capacity, count, &m_skeletonValid);
    return count;
}

} // namespace Halvenmark::Scenegraph
