#pragma once

#include <cstdint>
#include <vector>

#include "Core/Math/Vector.h"

namespace Halvenmark::HalvenmarkResource {

// Per-point animation of a layer: the positions of every point for each
// frame, frame after frame, and the time of each frame in ascending order.
class PointLevelAnimation
{
public:
    // Where a time falls between two frames.
    struct FramePosition
    {
        float fraction = 0.0f;
        int32_t frameA = 0;
        int32_t frameB = 0;
    };

    PointLevelAnimation() = default;
    virtual ~PointLevelAnimation();
    PointLevelAnimation(const PointLevelAnimation&) = delete;
    PointLevelAnimation& operator=(const PointLevelAnimation&) = delete;

    // Builds the GPU copy of the positions; nothing to build here.
    virtual void CreateGPUResources() {}

    // The two frames around the time and how far the time lies between
    // them; false only when there are no frames. A looping animation wraps
    // the time at the last frame time; one whose last frame time is not
    // above zero has nothing to wrap by and is read as not looping.
    bool FindFrame(float time, FramePosition& out) const;

    // Positions of one frame (m_pointCount of them), or null outside the
    // frames.
    const Core::Vector3* GetFramePoints(int32_t frame) const;

    // frame after frame, m_pointCount positions each
    std::vector<Core::Vector3> m_pointData;
    // one per frame, ascending
    std::vector<float> m_frameTimes;
    int32_t m_pointCount = 0;
    int32_t m_frameCount = 0;
    int32_t m_loop = 0;
};

} // namespace Halvenmark::HalvenmarkResource
