/*
 * Works out dispatch grids, hash-based noise and half float packing on the CPU, with no state kept
 * between calls. The noise builds on IRand, so its values hold only while the 32-bit wrapping
 * there stays exact.
 */
#include "Fwd/Particles/Core/ParticleShaderStructures.h"

#include <cmath>

#include "Core/Image/FloatToHalf.h"

namespace Halvenmark::Fwd::ShaderStructures {

ParticleDispatch ParticleDispatchFor(uint32_t count)
{
    ParticleDispatch dispatch;
    // Rounds up to whole groups: 65 elements take 2, and a count of 0 gives x = 0.
    dispatch.x = (count + kParticleGroupSize - 1) / kParticleGroupSize;
    while (dispatch.x > kMaxGroupsPerAxis)
    {
        // Rounding up while halving keeps x * y at or above the groups needed: 65537 groups become
        // 32769 x 2, which is one group to spare.
        dispatch.x = (dispatch.x + 1) / 2;
        dispatch.y *= 2;
    }
    return dispatch;
}

int32_t IRand(int32_t n)
{
    // Wrapping arithmetic as the GPU does it: unsigned, then reinterpreted.
    uint32_t u = static_cast<uint32_t>(n);
    u = (u << 13) ^ u;
    const uint32_t r = u * (u * u * 15731u + 789221u) + 1376312589u;
    return static_cast<int32_t>(r & 0x7fffffffu);
}

float NormalisedRand(int32_t n)
{
    return static_cast<float>(IRand(n)) * (1.0f / 2147483647.0f);
}

float HashNoise(float x)
{
    const float v = std::sin(x) * 43758.5453f;
    return v - std::floor(v);
}

float Noise3f(float x, float y, float z)
{
    const float cx = std::floor(x), cy = std::floor(y), cz = std::floor(z);
    auto fade = [](float t) { return t * t * (3.0f - 2.0f * t); };
    const float tx = fade(x - cx), ty = fade(y - cy), tz = fade(z - cz);
    const int32_t n = static_cast<int32_t>(cx) + static_cast<int32_t>(cy) * 57 + static_cast<int32_t>(cz) * 113;
    auto value = [](int32_t i) { return static_cast<float>(IRand(i)); };
    auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
    // The steps 1, 57 and 113 stand for x, y and z, so the far corner of the cell is n + 1 + 57 +
    // 113 = n + 171.
    const float x00 = lerp(value(n), value(n + 1), tx);
    const float x10 = lerp(value(n + 57), value(n + 58), tx);
    const float x01 = lerp(value(n + 113), value(n + 114), tx);
    const float x11 = lerp(value(n + 170), value(n + 171), tx);
    // IRand spans 0 to 2^31 - 1; dividing by 2^30 and subtracting from 1 brings the blend to about
    // -1 to 1.
    return 1.0f - lerp(lerp(x00, x10, ty), lerp(x01, x11, ty), tz) * (1.0f / 1073741824.0f);
}

void PackHalf4(const float value[4], uint32_t out[2])
{
    out[0] = uint32_t(Core::FloatToHalf(value[0])) | (uint32_t(Core::FloatToHalf(value[2])) << 16);
    out[1] = uint32_t(Core::FloatToHalf(value[1])) | (uint32_t(Core::FloatToHalf(value[3])) << 16);
}

} // namespace Halvenmark::Fwd::ShaderStructures
