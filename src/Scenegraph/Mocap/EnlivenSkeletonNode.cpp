/*
 * Supplies the retargeting skeleton with the joint names, bind rotations and reader lookups of an
 * Enliven server. The lookup override only reports what it finds, while ConnectReader is the one
 * that asks for a connection. The reader is fetched from the render device on each call, so this
 * class stores no pointer to it.
 */
#include "Scenegraph/Mocap/EnlivenSkeletonNode.h"

#include "Core/Renderer/BaseRenderDevice.h"
#include "Devices/Enliven.h"

namespace Halvenmark::Scenegraph {

const char* const EnlivenSkeletonNode::kJointNames[kJointCount] = {
    "Hips",          "RightUpLeg", "RightLeg",     "RightFoot", "LeftUpLeg",    "LeftLeg", "LeftFoot",
    "RightShoulder", "RightArm",   "RightForeArm", "RightHand", "LeftShoulder", "LeftArm", "LeftForeArm",
    "LeftHand",      "Head",       "Neck",         "Spine3",    "Spine2",       "Spine1",  "Spine",
};

// Paired with kJointNames by index, so both tables must be changed together: entry 3,
// kBindQuarterTurnX, belongs to RightFoot.
const RetargetingSkeletonNode::BindRotation EnlivenSkeletonNode::kBindRotations[kJointCount] = {
    kBindIdentity, kBindHalfTurnZ, kBindHalfTurnZ, kBindQuarterTurnX, kBindHalfTurnZ, kBindHalfTurnZ,
    kBindQuarterTurnX, kBindRightArm, kBindRightArm, kBindRightArm, kBindRightArm, kBindLeftArm,
    kBindLeftArm, kBindLeftArm, kBindLeftArm, kBindIdentity, kBindIdentity, kBindIdentity,
    kBindIdentity, kBindIdentity, kBindIdentity,
};

EnlivenSkeletonNode::EnlivenSkeletonNode() : RetargetingSkeletonNode(kJointNames, kBindRotations) {}

EnlivenSkeletonNode::~EnlivenSkeletonNode() = default;

Core::Enliven* EnlivenSkeletonNode::FindReader()
{
    Core::BaseRenderDevice* device = Core::BaseRenderDevice::GetInstance();
    return device ? device->GetEnliven() : nullptr;
}

RetargetingSkeletonNode::ReaderState EnlivenSkeletonNode::FindReaderTable(const Core::MocapJointTable*& table)
{
    Core::Enliven* reader = FindReader();
    if (!reader)
        return ReaderState::kNoReader;
    const Core::EnlivenConnection* connection = reader->Find(GetServerAddress(), GetServerPort());
    if (!connection)
        return ReaderState::kNoConnection;
    // Only this path writes the table; the earlier returns leave the caller's pointer as it was.
    // It points into the connection's own record and is valid no longer than that.
    table = &connection->m_joints;
    return ReaderState::kConnected;
}

void EnlivenSkeletonNode::ConnectReader()
{
    if (Core::Enliven* reader = FindReader())
        reader->Connect(GetServerAddress(), GetServerPort());
}

} // namespace Halvenmark::Scenegraph
