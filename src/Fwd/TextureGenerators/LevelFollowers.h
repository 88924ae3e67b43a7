#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Halvenmark::Fwd {

// The envelope values a bank of level followers reads at each step.
struct LevelFollowerSettings
{
    float scale = 1.0f;
    float offset = 0.0f;
    float attack = 0.0f;
    float decay = 0.0f;
    float smoothness = 0.0f;
    float minValue = 0.0f;
    float maxValue = 0.0f;
    float maxClamp = 1.0f;
    // Inputs below it count as 0; the note followers have none (0).
    float changeThreshold = 0.0f;
    float spikiness = 0.0f;
};

// N envelope followers, one a frequency band or a note: each holds the
// normalised input as a decaying peak, follows the peak with the attack and
// falls with the decay, shapes the result by the spikiness curve, scale and
// clamp, smooths it and adds the offset. Steps are of a fixed length in
// seconds; the rates are per 1/240 s.
template <int32_t N>
struct LevelFollowerBank
{
    static constexpr int32_t kCount = N;
    static constexpr float kMinSpikiness = 0.02f;
    static constexpr float kMinRate = 0.001f;
    static constexpr float kRateScale = 240.0f;
    static constexpr float kMinRange = 0.0001f;

    float peak[N] = {};
    float level[N] = {};
    float output[N] = {};
    float final[N] = {};
    // The largest scaled value since the last reset.
    float maximum = 0.0f;

    void Reset() { *this = LevelFollowerBank(); }

    // The follower constant of a rate for a step of dt seconds.
    static float RateConstant(float rate, float dt) { return 1.0f - std::exp(-rate * dt); }

    void Step(float dt, const LevelFollowerSettings& s, const float* levels)
    {
        const float power = s.spikiness > kMinSpikiness ? s.spikiness : kMinSpikiness;
        const float kS = RateConstant(std::max(s.smoothness, 0.0f) * kRateScale, dt);
        const float kA = RateConstant(std::max(s.attack, kMinRate) * kRateScale, dt);
        const float kD = RateConstant(std::max(s.decay, kMinRate) * kRateScale, dt);
        const float range = std::max(s.maxValue - s.minValue, kMinRange);
        for (int32_t i = 0; i < N; ++i)
        {
            float u = levels[i];
            if (s.changeThreshold > u)
                u = 0.0f;
            if (u < s.minValue)
                u = s.minValue;
            else if (u > s.maxValue)
                u = s.maxValue;
            const float n = (u - s.minValue) / range;
            peak[i] = (1.0f - kA) * peak[i];
            if (n > peak[i])
                peak[i] = n;
            if (peak[i] > level[i])
                level[i] = (1.0f - kA) * level[i] + kA * peak[i];
            else
                level[i] = (1.0f - kD) * level[i];
            const float v = std::max(std::pow(level[i], power), 0.0f) * s.scale;
            maximum = std::max(maximum, v);
            const float c = std::clamp(v, 0.0f, std::max(s.maxClamp, 0.0f));
            output[i] = (1.0f - kS) * c + kS * output[i];
            final[i] = output[i] + s.offset;
        }
    }
};

} // namespace Halvenmark::Fwd
