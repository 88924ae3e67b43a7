#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "Fwd/Render/DeferredLightingGBuffer.h"
#include "Fwd/Render/DeferredLightingReference.h"

// The receiver of the deferred shadow tests: a layer whose every pixel sees
// a plane at z = 6 facing the camera, which sits at the origin looking down
// +z.

namespace Halvenmark::Fwd::Test {

inline constexpr float kPlaneZ = 6.0f;

// World position on the plane under the centre of pixel (x, y) of a
// width x height layer.
inline F3 PlanePoint(uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    const float ndcX = (float(x) + 0.5f) / float(width) * 2.0f - 1.0f;
    const float ndcY = 1.0f - (float(y) + 0.5f) / float(height) * 2.0f;
    const Core::Matrix projection = Projection();
    return {ndcX * kPlaneZ / projection.m[0][0], ndcY * kPlaneZ / projection.m[1][1], kPlaneZ};
}

// The single-sample G-buffer of a width x height layer that sees only the
// plane.
inline GBuffer PlaneGBuffer(uint32_t width, uint32_t height)
{
    GBuffer g;
    g.width = width;
    g.height = height;
    g.samples = 1;
    g.texels.assign(size_t(width) * height * 16, 0.0f);
    const float q = kFar / (kFar - kNear);
    const float depth = Unorm24(q - kNear * q / kPlaneZ);
    for (size_t i = 0; i < size_t(width) * height; ++i)
    {
        float* t = &g.texels[i * 16];
        const float v[12] = {Quantised(0.8f), Quantised(0.8f), Quantised(0.8f), 1.0f, 0.0f, 0.0f,
                             Quantised(-1.0f), 0.0f, 0.0f, 0.0f, 0.0f, Unorm8(0.5f)};
        std::copy(v, v + 12, t);
        t[12] = depth;
    }
    return g;
}

} // namespace Halvenmark::Fwd::Test
