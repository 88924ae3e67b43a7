/*
 * Computes a modifier value from a time argument: a selected function is evaluated, scaled, offset
 * and, on request, summed over time. In delta mode the argument is a phase that Step advances;
 * otherwise it is "Speed" times the owner's local time, so the value follows the timeline. The
 * noise functions read a table and a noise object shared by all instances, which the constructor
 * prepares before a function can run.
 */
#include "Scenegraph/Modifiers/MathModifierNode.h"

#include <algorithm>
#include <cmath>

#include "Core/Math/PerlinNoise.h"
#include "Scenegraph/Graph/RandomHashRange.h"
#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::Scenegraph {

namespace {

// 2 pi in single precision, as the functions have always multiplied it.
constexpr float kTwoPi = static_cast<float>(6.283185307179586);

struct NoiseTable
{
    float values[MathModifierNode::kNoiseTableSize];
    bool built = false;
};

NoiseTable& SharedNoiseTable()
{
    static NoiseTable table;
    return table;
}

Core::PerlinNoise& SharedNoise()
{
    static Core::PerlinNoise noise = [] {
        Core::PerlinNoise n;
        n.SetAlpha(2.0f);
        n.SetBeta(2.0f);
        n.SetOctaves(8);
        return n;
    }();
    return noise;
}

// Built once, on the render thread, by the first math modifier.
void BuildNoiseTable()
{
    NoiseTable& table = SharedNoiseTable();
    if (table.built)
        return;
    table.built = true;
    for (int32_t i = 0; i < MathModifierNode::kNoiseTableSize; ++i)
        table.values[i] = RandomFromSeed(static_cast<uint32_t>(i), -1.0f, 1.0f);
    SharedNoise().Init(0);
}

float InterpolatedNoiseAt(float x)
{
    const float truncated = std::trunc(x);
    const float f = x - truncated;
    const int32_t i = TruncateToInt(truncated);
    const float* values = SharedNoiseTable().values;
    // The unsigned mask wraps the index in both directions, so the neighbours of the first and
    // last entries exist: -1 reads entry 4095 and 4096 reads entry 0.
    const auto at = [values](int32_t k) { return values[static_cast<uint32_t>(k) & (MathModifierNode::kNoiseTableSize - 1)]; };
    const float a = at(i - 1);
    const float b = at(i);
    const float c = at(i + 1);
    const float d = at(i + 2);
    // Cubic through four neighbours: at f = 0 it gives b, and at f = 1 the terms add up to c, so
    // adjoining pieces meet at the table values.
    const float p = (d - c) - (a - b);
    const float q = (a - b) - p;
    return p * f * f * f + q * f * f + (c - a) * f + b;
}

} // namespace

MathModifierNode::MathModifierNode()
{
    BuildNoiseTable();
}

const float* MathModifierNode::GetNoiseTable()
{
    BuildNoiseTable();
    return SharedNoiseTable().values;
}

Core::PerlinNoise& MathModifierNode::GetSharedNoise()
{
    return SharedNoise();
}

int32_t MathModifierNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    for (Core::Envelope* e : {static_cast<Core::Envelope*>(&m_blendAmount), static_cast<Core::Envelope*>(&m_scale),
                              static_cast<Core::Envelope*>(&m_speed), static_cast<Core::Envelope*>(&m_timeOffset),
                              static_cast<Core::Envelope*>(&m_resetTimer), static_cast<Core::Envelope*>(&m_offset)})
        AppendBounded<Core::Envelope>(out, capacity, count, e);
    return count;
}

void MathModifierNode::Step(TransformState& ctx)
{
    m_phase += static_cast<double>(m_speed.m_currentValue) * ctx.m_timeStep;
    const float reset = m_resetTimer.m_currentValue;
    // Only the crossing resets, so a timer held high lets the phase run on. The test follows the
    // advance, which makes the phase exactly 0 on the reset frame.
    if (reset > 0.5f && m_lastResetTimer < 0.5f)
        m_phase = 0.0;
    m_lastResetTimer = reset;
}

void MathModifierNode::ResetTimer()
{
    // With the remembered value at 0, a "Reset Timer" still above 0.5 counts as a new edge at the
    // next Step.
    m_lastResetTimer = 0.0f;
    m_phase = 0.0;
    m_integral = 0.0;
}

float MathModifierNode::Function(float x) const
{
    switch (m_function)
    {
    case Sine: return std::sin(kTwoPi * x);
    case Cosine: return std::cos(kTwoPi * x);
    case InterpolatedNoise: return InterpolatedNoiseAt(x);
    // The 0.05 threshold keeps the output low at whole x, where the sine is about 0; x = 0.25
    // gives 1.
    case Square: return std::sin(kTwoPi * x) >= 0.05f ? 1.0f : 0.0f;
    case SquareInverted: return std::sin(kTwoPi * x) < 0.05f ? 1.0f : 0.0f;
    case RandomNoise:
    {
        // The seed changes once per hundredth of x: 0.237 and 0.239 both give 23 and so share one
        // value.
        auto counter = static_cast<uint32_t>(TruncateToInt(100.0 * x));
        return RandomRange(&counter, 0.0f, 1.0f);
    }
    case PerlinNoise:
    {
        Core::PerlinNoise& noise = SharedNoise();
        // The noise object is shared, so another node may have left its own octave count in it;
        // set it before each evaluation.
        noise.SetOctaves(static_cast<unsigned>(std::clamp(m_perlinOctaves, 1, 16)));
        return 2.0f * noise.Fractal1D(x);
    }
    case Saw: return std::fmod(x, 1.0f);
    case Triangle:
    {
        // Rises to 1 at half a cycle and falls back: x = 0.75 gives w = 1.5 and returns 0.5.
        const float w = 2.0f * std::fmod(x, 1.0f);
        return w > 1.0f ? 2.0f - w : w;
    }
    default: return 0.0f;
    }
}

float MathModifierNode::Shaped(float x) const
{
    // "Time Offset" is added after the speed has been applied, so it shifts by cycles of the
    // function, not by seconds.
    float s = m_scale.m_currentValue * Function(x + m_timeOffset.m_currentValue);
    // Taken before the offset is added, so a negative "Offset" can still make the result negative.
    if (m_absolute)
        s = std::fabs(s);
    return m_offset.m_currentValue + s;
}

void MathModifierNode::ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope,
                                       float ownerLocalTime, int32_t alternateTime)
{
    UpdateOwnEnvelopes(ctx, alternateTime);
    const float argument =
        m_timeMode == LockedToTimecode ? m_speed.m_currentValue * ownerLocalTime : static_cast<float>(m_phase);
    float result = Shaped(argument);
    if (m_restoreValues == 0)
    {
        // The sum grows by value times time step: a result of 2 with a step of 0.5 adds 1.
        m_integral += static_cast<double>(ctx.m_timeStep) * result;
        result = static_cast<float>(m_integral);
    }
    StoreValue(result);
    BaseModifierNode::ApplyToEnvelope(ctx, owner, envelope, ownerLocalTime, alternateTime);
}

void MathModifierNode::SamplePreview(Core::Array<float>& out, float from, float to, int32_t count, int32_t leadIn)
{
    // Samples the shaped function directly, so drawing a preview leaves the phase and the integral
    // untouched.
    SamplePreviewOf(out, from, to, count, leadIn,
                    [this](float seconds) { return Shaped(seconds * m_speed.m_currentValue); });
}

} // namespace Halvenmark::Scenegraph
