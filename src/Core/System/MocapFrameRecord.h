#pragma once

#include "Core/System/MocapJointSample.h"

namespace Halvenmark::Core {

// One recorded motion-capture frame: every source bone in order, then the
// seconds from the start of the recording to the frame's arrival.
struct MocapFrameRecord
{
    MocapJointSample m_joints[kMocapBoneCount];
    double m_time = 0.0;
};

static_assert(sizeof(MocapFrameRecord) == 1424, "recording files store frames of 1,424 bytes");

} // namespace Halvenmark::Core
