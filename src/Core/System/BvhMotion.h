#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Halvenmark::Core {

// The motion of a BVH file as the stream node plays it: the joints of the
// hierarchy in file order, each with the index of its first channel within
// a frame, and the frames of channel values. The file reader fills it in
// place, so the values exist once. Six consecutive values from a
// joint's first channel are read as position x, y, z and three angles in
// degrees (about Y, X and Z, the order of a joint sample).
struct BvhMotion
{
    struct Joint
    {
        // The channels declared before this joint.
        int32_t m_firstChannel = 0;
        std::string m_name;
        float m_offset[3] = {0.0f, 0.0f, 0.0f};
        int32_t m_channelCount = 0;
    };

    std::vector<Joint> m_joints;
    // Seconds per frame.
    double m_frameTime = 0.0;
    // The index into m_values of each frame's first value.
    std::vector<int32_t> m_frameStarts;
    std::vector<float> m_values;

    int32_t GetNumJoints() const { return static_cast<int32_t>(m_joints.size()); }
    int32_t GetNumFrames() const { return static_cast<int32_t>(m_frameStarts.size()); }
    // The values of one frame: from its start to the next frame's start (or
    // the end of the values); empty for a frame outside the motion or one
    // whose start lies outside the values.
    int32_t GetFrameValueCount(int32_t frame) const;
};

inline int32_t BvhMotion::GetFrameValueCount(int32_t frame) const
{
    if (frame < 0 || frame >= GetNumFrames())
        return 0;
    const auto total = static_cast<int64_t>(m_values.size());
    const int64_t start = m_frameStarts[static_cast<size_t>(frame)];
    const int64_t end = frame + 1 < GetNumFrames() ? m_frameStarts[static_cast<size_t>(frame + 1)] : total;
    if (start < 0 || start > total || end < start)
        return 0;
    return static_cast<int32_t>((end > total ? total : end) - start);
}

} // namespace Halvenmark::Core
