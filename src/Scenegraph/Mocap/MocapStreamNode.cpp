#include "Scenegraph/Mocap/MocapStreamNode.h"

#include <algorithm>
#include <cmath>

#include "Core/System/BvhMotion.h"
#include "Core/System/MocapRecording.h"
#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::Scenegraph {

namespace {

// The six channels a motion joint reads from its first channel on.
constexpr int32_t kChannelsPerJoint = 6;

// An angle difference taken the short way round, so that 179 and -179
// degrees meet at 180 rather than at 0.
float WrapDegrees(float d)
{
    if (d > 180.0f)
        return d - 360.0f;
    if (d < -180.0f)
        return d + 360.0f;
    return d;
}

struct CubicWeights
{
    float w0, w1, w2, w3;
};

// Catmull-Rom weights of the four frames around the fraction.
CubicWeights CatmullRom(float f)
{
    const float f2 = f * f;
    const float f3 = f2 * f;
    return {f2 - 0.5f * f3 - 0.5f * f, 1.5f * f3 - 2.5f * f2 + 1.0f, 2.0f * f2 - 1.5f * f3 + 0.5f * f,
            0.5f * f3 - 0.5f * f2};
}

Core::MocapJointSample SampleFromValues(const float* values)
{
    return {values[0], values[1], values[2], values[3], values[4], values[5]};
}

// Blends one bone from the four frames around the sampled time: frame 1 is
// the current one and the fraction runs from it to frame 2. The mode and the
// cubic weights are settled once for every bone of a frame.
class BoneBlend
{
public:
    BoneBlend(int32_t interpolation, float fraction)
        : m_interpolation(interpolation), m_fraction(fraction), m_weights(CatmullRom(fraction))
    {
    }

    Core::MocapJointSample operator()(const Core::MocapJointSample& p0, const Core::MocapJointSample& p1,
                                      const Core::MocapJointSample& p2, const Core::MocapJointSample& p3) const
    {
        if (m_interpolation == MocapStreamNode::kStepped)
            return p1;
        if (m_interpolation == MocapStreamNode::kCubic)
            return {Cubic(p0.x, p1.x, p2.x, p3.x),
                    Cubic(p0.y, p1.y, p2.y, p3.y),
                    Cubic(p0.z, p1.z, p2.z, p3.z),
                    CubicAngle(p0.rotY, p1.rotY, p2.rotY, p3.rotY),
                    CubicAngle(p0.rotX, p1.rotX, p2.rotX, p3.rotX),
                    CubicAngle(p0.rotZ, p1.rotZ, p2.rotZ, p3.rotZ)};
        return {Linear(p1.x, p2.x),
                Linear(p1.y, p2.y),
                Linear(p1.z, p2.z),
                LinearAngle(p1.rotY, p2.rotY),
                LinearAngle(p1.rotX, p2.rotX),
                LinearAngle(p1.rotZ, p2.rotZ)};
    }

private:
    float Cubic(float v0, float v1, float v2, float v3) const
    {
        return m_weights.w0 * v0 + m_weights.w1 * v1 + m_weights.w2 * v2 + m_weights.w3 * v3;
    }
    // Each neighbour's angle is taken the short way round from frame 1's.
    float CubicAngle(float v0, float a, float v2, float v3) const
    {
        return m_weights.w1 * a + m_weights.w0 * (a + WrapDegrees(v0 - a)) + m_weights.w2 * (a + WrapDegrees(v2 - a)) +
               m_weights.w3 * (a + WrapDegrees(v3 - a));
    }
    float Linear(float v1, float v2) const { return v1 + (v2 - v1) * m_fraction; }
    float LinearAngle(float a, float v2) const { return a + WrapDegrees(v2 - a) * m_fraction; }

    int32_t m_interpolation;
    float m_fraction;
    CubicWeights m_weights;
};

} // namespace

MocapBoneRotation MocapBoneRotation::Of(const Core::MocapJointSample& sample)
{
    MocapBoneRotation rotation;
    sample.GetLocalRotation(rotation.m_matrix);
    rotation.m_quaternion.SetFromMatrix(rotation.m_matrix);
    return rotation;
}

MocapStreamNode::MocapStreamNode() = default;

MocapStreamNode::~MocapStreamNode() = default;

void MocapStreamNode::Update(RenderContext& ctx, BaseRenderManager* rm)
{
    BaseNode::Update(ctx, rm);
    UpdateStream(ctx, ctx.m_time, ctx.m_timeStep);
}

void MocapStreamNode::UpdateHierarchy(BaseNode*, RenderContext& ctx, BaseRenderManager*)
{
    UpdateStream(ctx, ctx.m_time, ctx.m_timeStep);
}

int32_t MocapStreamNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    for (Envelope* envelope : {&m_active, &m_playbackRate, &m_timeOffset})
        AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void MocapStreamNode::UpdateStream(TransformState& ctx, float time, float delta)
{
    m_formedBoneRotations = 0;
    UpdateEnvelopes(ctx, time, 0);
    AdvanceStreamTime(time, delta);
    const double offset = m_timeOffset.m_currentValue;
    if (m_recording && m_recording->GetNumFrames() > 0)
        SampleRecording(offset);
    else if (m_motion && m_motion->GetNumFrames() > 0)
        SampleMotion(offset);
    else
        std::fill(std::begin(m_frame), std::end(m_frame), Core::MocapJointSample{});
}

const MocapBoneRotation& MocapStreamNode::GetBoneRotation(int32_t bone) const
{
    const uint64_t formed = uint64_t(1) << bone;
    if (!(m_formedBoneRotations & formed))
    {
        m_boneRotations[bone] = MocapBoneRotation::Of(m_frame[bone]);
        m_formedBoneRotations |= formed;
    }
    return m_boneRotations[bone];
}

void MocapStreamNode::AdvanceStreamTime(float time, float delta)
{
    const double rate = m_playbackRate.m_currentValue;
    switch (m_timeMode)
    {
    case kUseDeltas:
        m_streamTime += rate * static_cast<double>(delta);
        break;
    case kTimecodeAnimatableRate:
    {
        const double duration =
            static_cast<double>(static_cast<int64_t>(m_endTime) - static_cast<int64_t>(m_startTime)) * 0.01;
        m_streamTime = IntegrateRate(std::min(static_cast<double>(time), duration));
        break;
    }
    case kLockedToTimecode:
    default:
        m_streamTime = rate * static_cast<double>(time);
        break;
    }
}

double MocapStreamNode::IntegrateRate(double end)
{
    // The envelope is evaluated at the integration times; what the rest of
    // the frame reads is its value at the frame's own time.
    const float frameValue = m_playbackRate.m_currentValue;
    auto rateAt = [this](double s) {
        m_playbackRate.Update(static_cast<float>(s));
        return static_cast<double>(m_playbackRate.m_currentValue);
    };
    double sum = 0.0;
    if (end <= 0.0)
    {
        sum = end * rateAt(0.0);
    }
    else
    {
        double s = 0.0;
        do
        {
            sum += kRateIntegralStep * rateAt(s);
            s += kRateIntegralStep;
        } while (s < end);
        // The last step overshoots the end; its excess is taken back.
        sum += (end - s) * rateAt(s);
    }
    m_playbackRate.m_currentValue = frameValue;
    return sum;
}

MocapStreamNode::Span MocapStreamNode::Around(int32_t current, int32_t count, float fraction)
{
    Span span;
    span.current = current;
    span.prev = current > 0 ? (current + count - 1) % count : 0;
    span.next = (current + 1) % count;
    span.next2 = (span.next + 1) % count;
    span.fraction = fraction;
    return span;
}

MocapStreamNode::Span MocapStreamNode::RecordingSpan(const Core::MocapRecording& recording, int32_t current, double t)
{
    Span span = Around(current, recording.GetNumFrames(), 0.0f);
    const double from = recording.GetFrame(span.current)->m_time;
    const double to = recording.GetFrame(span.next)->m_time;
    if (to > from)
        span.fraction = static_cast<float>((t - from) / (to - from));
    return span;
}

void MocapStreamNode::SampleRecording(double offset)
{
    const Core::MocapRecording& recording = *m_recording;
    const double duration = recording.GetDuration();
    Span span;
    // One frame, or every frame at one time, has no length to loop over:
    // the first frame is shown instead of a lookup at a time of NaN.
    if (duration > 0.0 && std::isfinite(duration))
    {
        const double t = std::fmod(offset + m_streamTime, duration);
        span = RecordingSpan(recording, recording.FindFrame(t), t);
    }
    const Core::MocapFrameRecord& p0 = *recording.GetFrame(span.prev);
    const Core::MocapFrameRecord& p1 = *recording.GetFrame(span.current);
    const Core::MocapFrameRecord& p2 = *recording.GetFrame(span.next);
    const Core::MocapFrameRecord& p3 = *recording.GetFrame(span.next2);
    const BoneBlend blend(m_interpolation, span.fraction);
    for (int32_t bone = 0; bone < Core::kMocapBoneCount; ++bone)
        m_frame[bone] = blend(p0.m_joints[bone], p1.m_joints[bone], p2.m_joints[bone], p3.m_joints[bone]);
}

void MocapStreamNode::SampleMotion(double offset)
{
    const Core::BvhMotion& motion = *m_motion;
    const int32_t count = motion.GetNumFrames();
    const double frameTime = motion.m_frameTime;
    Span span;
    // A frame time of 0 gives the motion no length: its first frame plays.
    if (frameTime > 0.0 && std::isfinite(frameTime))
    {
        const auto k = static_cast<float>(std::fmod(offset + m_streamTime, count * frameTime));
        int32_t current = 0;
        if (k > 0.0f)
            current = std::min(static_cast<int32_t>(static_cast<double>(k) / frameTime), count - 1);
        span = Around(current, count, static_cast<float>((static_cast<double>(k) - current * frameTime) / frameTime));
    }
    const int32_t frames[4] = {span.prev, span.current, span.next, span.next2};
    const int32_t joints = std::min(motion.GetNumJoints(), Core::kMocapBoneCount);
    const BoneBlend blend(m_interpolation, span.fraction);
    for (int32_t joint = 0; joint < joints; ++joint)
    {
        const int32_t first = motion.m_joints[static_cast<size_t>(joint)].m_firstChannel;
        const float* values[4] = {};
        bool complete = first >= 0;
        for (int32_t i = 0; i < 4 && complete; ++i)
        {
            // A joint whose six channels run past the frame's values keeps
            // the sample it had.
            complete = first + kChannelsPerJoint <= motion.GetFrameValueCount(frames[i]);
            if (complete)
                values[i] = motion.m_values.data() + motion.m_frameStarts[static_cast<size_t>(frames[i])] + first;
        }
        if (!complete)
            continue;
        m_frame[joint] = blend(SampleFromValues(values[0]), SampleFromValues(values[1]), SampleFromValues(values[2]),
                               SampleFromValues(values[3]));
    }
}

} // namespace Halvenmark::Scenegraph
