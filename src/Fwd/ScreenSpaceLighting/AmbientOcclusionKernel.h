#pragma once

#include <cstdint>

#include "Core/Math/Vector.h"

namespace Halvenmark::Fwd {

// The hemisphere kernel of the screen-space ambient occlusion pass: 6 x 6
// points on a jittered grid over the unit disc, lifted onto the hemisphere
// around +z and scaled to random lengths within the sample radius. It is a
// pure function of its seed, so every ordinary frame (seed 0) uses the same
// kernel and each motion-blur sub-frame its own.
struct AmbientOcclusionKernel
{
    static constexpr int32_t kGridSize = 6;
    static constexpr int32_t kPoints = kGridSize * kGridSize;
    static constexpr int32_t kHeightVectors = kPoints / 4;

    // (x, y, z, 1) per point, rows one after another. A point whose jitter
    // carries it outside the unit disc has no height on the hemisphere: it
    // is stored as (x, y, 0, 0), and the pass gives it neither occlusion nor
    // weight (w = 0 marks it).
    Core::Vector4 m_points[kPoints];
    // The points' heights (z), four a vector, and their reciprocals (0 for
    // a marked point, so that nothing infinite reaches the GPU).
    Core::Vector4 m_heights[kHeightVectors];
    Core::Vector4 m_inverseHeights[kHeightVectors];

    void Build(uint32_t seed, float sampleRadius);
    bool IsMarked(int32_t point) const { return m_points[point].w == 0.0f; }
};

} // namespace Halvenmark::Fwd
