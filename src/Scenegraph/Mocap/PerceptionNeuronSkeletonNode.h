#pragma once

#include <cstdint>

#include "Scenegraph/Mocap/RetargetingSkeletonNode.h"

namespace Halvenmark::Core {
class PerceptionNeuron;
}

namespace Halvenmark::Scenegraph {

// The retargeting skeleton of a motion-capture suit: it follows a playing
// stream node linked to "Mocap Stream" when there is one, else one of the
// eight performers of the render device's suit reader, and can mirror the
// performer. "Skeleton Valid" tells whether the last evaluation drove the
// rig.
class PerceptionNeuronSkeletonNode : public RetargetingSkeletonNode
{
public:
    static const char* const kJointNames[kJointCount];
    static const BindRotation kBindRotations[kJointCount];

    PerceptionNeuronSkeletonNode();
    ~PerceptionNeuronSkeletonNode() override;

    Core::BaseNode* CreateClone() override { return new PerceptionNeuronSkeletonNode(); }

    // The render device's suit reader; null without a device.
    static Core::PerceptionNeuron* FindReader();

    NodeInput m_mocapStream{"Mocap Stream", Core::kManyLinkInput};
    Envelope m_skeletonValid{"Skeleton Valid", 0.0f};
    int32_t m_avatarIndex = 0;
    bool m_mirrored = false;

protected:
    const MocapStreamNode* FindPlayingStream(const RenderContext& ctx) override;
    ReaderState FindReaderTable(const Core::MocapJointTable*& table) override;
    int32_t GetAvatarIndex() const override { return m_avatarIndex; }
    bool IsMirrored() const override { return m_mirrored; }
    void ConnectReader() override;
    void StoreValid(float valid) override;
    int32_t AppendSourceInputs(Core::NodeInput** out, int32_t capacity, int32_t count) override;
    int32_t AppendOutputEnvelopes(Core::Envelope** out, int32_t capacity, int32_t count) override;
};

} // namespace Halvenmark::Scenegraph
