#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Core/Math/Quaternion.h"
#include "Core/System/MocapJointSample.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Core {
class MocapRecording;
struct BvhMotion;
} // namespace Halvenmark::Core

namespace Halvenmark::Scenegraph {

// The turn of one bone in one frame: the rotation matrix of its sample's
// angles and that matrix's quaternion.
struct MocapBoneRotation
{
    Core::Matrix m_matrix;
    Core::Quaternion m_quaternion;

    static MocapBoneRotation Of(const Core::MocapJointSample& sample);
};

// Plays recorded body motion: a suit recording, else BVH motion, sampled at
// the stream time with the chosen interpolation into one frame of joint
// samples that a retargeting skeleton reads. Both sources loop at their
// length.
class MocapStreamNode : public BaseNode
{
public:
    static constexpr uint32_t kStreamPrime = 2333;
    static constexpr uint32_t m_nodeTypeId = Core::BaseNode::m_nodeTypeId * kStreamPrime;

    enum TimeMode : int32_t
    {
        // Stream time grows by rate x frame delta at every update.
        kUseDeltas = 0,
        // Stream time = rate x context time.
        kLockedToTimecode = 1,
        // Stream time = the rate envelope integrated over the context time.
        kTimecodeAnimatableRate = 2,
    };
    enum Interpolation : int32_t
    {
        kStepped = 0,
        kLinear = 1,
        kCubic = 2,
    };

    // A skeleton follows the stream only while "Active" is above this.
    static constexpr float kActiveThreshold = 0.001f;
    // The step of the rate integral of the animatable-rate mode, seconds.
    static constexpr double kRateIntegralStep = 0.1;

    MocapStreamNode();
    ~MocapStreamNode() override;

    uint32_t GetNodeTypeId() const override { return m_nodeTypeId; }
    Core::BaseNode* CreateClone() override { return new MocapStreamNode(); }
    void Update(RenderContext& ctx, BaseRenderManager* rm) override;
    void UpdateHierarchy(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // One stream update at context time `time` with frame delta `delta`.
    void UpdateStream(TransformState& ctx, float time, float delta);
    void ResetTime() { m_streamTime = 0.0; }

    const Core::MocapJointSample& GetSample(int32_t bone) const { return m_frame[bone]; }
    const Core::MocapJointSample* GetFrame() const { return m_frame; }
    // The rotation of a bone's sample in the current frame, formed at the
    // first request after each update, so that every skeleton following the
    // stream shares one turn of each bone a frame.
    const MocapBoneRotation& GetBoneRotation(int32_t bone) const;
    double GetStreamTime() const { return m_streamTime; }
    bool IsPlaying() const { return m_active.m_currentValue > kActiveThreshold; }

    // Either source is held, not owned; the recording wins when both are set.
    const Core::MocapRecording* m_recording = nullptr;
    const Core::BvhMotion* m_motion = nullptr;
    Envelope m_active{"Active", 1.0f};
    Envelope m_playbackRate{"Playback Rate", 1.0f};
    Envelope m_timeOffset{"Time Offset", 0.0f};
    int32_t m_timeMode = kLockedToTimecode;
    int32_t m_interpolation = kLinear;

    // The four frames around the sampled time and the fraction between the
    // second and the third.
    struct Span
    {
        int32_t prev = 0;
        int32_t current = 0;
        int32_t next = 0;
        int32_t next2 = 0;
        float fraction = 0.0f;
    };
    // The span of a recording around its frame `current` at time t: the
    // neighbours loop, and a span whose next frame is not later than the
    // current one (the last frame, whose next is frame 0) holds the current
    // frame.
    static Span RecordingSpan(const Core::MocapRecording& recording, int32_t current, double t);

private:
    void AdvanceStreamTime(float time, float delta);
    // The rate envelope integrated over [0, end] in steps of 0.1 s.
    double IntegrateRate(double end);
    void SampleRecording(double offset);
    void SampleMotion(double offset);
    static Span Around(int32_t current, int32_t count, float fraction);

    Core::MocapJointSample m_frame[Core::kMocapBoneCount];
    // The bone rotations of the current frame asked for so far: one bit per
    // bone, cleared by every update, which is the only writer of the frame.
    mutable MocapBoneRotation m_boneRotations[Core::kMocapBoneCount];
    mutable uint64_t m_formedBoneRotations = 0;
    static_assert(Core::kMocapBoneCount <= 64, "one bit per bone");
    double m_streamTime = 0.0;
};

} // namespace Halvenmark::Scenegraph
