/*
 * Answers, for a node time, which two cache frames to blend and where the effect fades out.
 * BuildPlaybackTimeEnvelope integrates the speed curve into the keys of m_playbackTime;
 * GetFrameBlend evaluates that curve, adds the offset, wraps looping times and lets Bracket search
 * the frame times. The file handle and the chunk animation handle clear each other, so
 * GetFrameBlend meets at most one of them.
 */
#include "Resource/MDDNode.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "Core/Math/Keyframe.h"
#include "Core/Math/KeyframeKey.h"
#include "Resource/MDDChunkAnimation.h"
#include "Resource/MDDFile.h"

namespace Halvenmark::HalvenmarkResource {

namespace {

constexpr float kFramesPerSecond = 25.0f;
constexpr float kFrameSeconds = 0.04f;
// Document keys count hundredths of a second; the built curve counts
// seconds, as the node time does.
constexpr float kKeyUnitsPerSecond = 100.0f;
constexpr float kSpanParts = 20.0f;
constexpr float kTailSeconds = 10.0f;
constexpr float kCurveEndSeconds = 1000.0f;
// A falloff radius of 0 would make the scaling singular.
constexpr float kSmallestFalloff = 1e-6f;

// The frames around t in ascending frame times, searched down from frame k
// = last; true always (before the first time the last frame stands alone).
template <typename TimeOf>
void Bracket(MDDNode::FrameBlend& out, float t, int32_t frames, int32_t last, bool looping, TimeOf timeOf)
{
    // The first k, counting down, whose lower frame time is not above t wins: with times 0, 0.04
    // and 0.08, t = 0.05 stops at k = 2 and gives frame 2 a weight of about 0.25.
    for (int32_t k = last; k >= 1; --k)
    {
        const float m = timeOf(k - 1);
        float o = timeOf(k % frames);
        if (t < m)
            continue;
        // From the last frame back to frame 0: one frame's time further on.
        if (looping && m > o)
            o = m + kFrameSeconds;
        out.m_frame0 = k - 1;
        out.m_frame1 = k % frames;
        const float weight = (t - m) / (o - m);
        // Written so that a NaN also gives 1: two equal last times make the division 0 / 0 when t
        // meets them. A one-shot time past the last frame is held there by the same line.
        out.m_weight = weight <= 1.0f ? weight : 1.0f;
        return;
    }
    out.m_frame0 = out.m_frame1 = frames - 1;
    out.m_weight = 0.0f;
}

} // namespace

MDDNode::MDDNode()
{
    m_falloffNodeInput.AddAllowedNodeType(Scenegraph::Node::m_nodeTypeId);
}

MDDNode::~MDDNode() = default;

int32_t MDDNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_playbackSpeed, &m_playbackOffset, &m_playbackTime, &m_loopStart, &m_falloff})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void MDDNode::CopyTo(Scenegraph::BaseNode* target)
{
    Scenegraph::Node::CopyTo(target);
    auto* node = dynamic_cast<MDDNode*>(target);
    if (!node)
        return;
    // One setter only, as each clears the handle the other one sets.
    if (m_chunkAnimation)
        node->SetChunkAnimation(m_chunkAnimation);
    else
        node->SetMDDFile(m_mddFile);
    m_playbackSpeed.ShareKeyframesWith(&node->m_playbackSpeed);
    m_playbackOffset.ShareKeyframesWith(&node->m_playbackOffset);
    m_playbackTime.ShareKeyframesWith(&node->m_playbackTime);
    m_loopStart.ShareKeyframesWith(&node->m_loopStart);
}

void MDDNode::SetMDDFile(MDDHandle handle)
{
    m_mddFile = handle;
    m_chunkAnimation = nullptr;
}

void MDDNode::SetChunkAnimation(ChunkAnimationHandle handle)
{
    m_chunkAnimation = handle;
    m_mddFile = nullptr;
}

// Gathers sample times from the speed keys, sorts them and writes one key per time holding the
// running sum. An unkeyed speed of 2 leaves samples at 0 and 1000 seconds, with values 0 and 2000.
void MDDNode::BuildPlaybackTimeEnvelope()
{
    // The sample times, in seconds.
    std::vector<float> times = {0.0f};
    const Core::Keyframe* speedKeys = m_playbackSpeed.GetKeyframes();
    const Core::KeyframeKey* lastKey = nullptr;
    for (const Core::KeyframeKey* key = speedKeys ? speedKeys->GetFirstKey() : nullptr; key; key = key->GetNext())
    {
        lastKey = key;
        const float at = key->GetFTime() / kKeyUnitsPerSecond;
        if (at > 1e-6f)
            times.push_back(at);
        const Core::KeyframeKey* next = key->GetNext();
        // A stepped speed is constant up to the next key, so its end points are enough; the last
        // key is dealt with after the loop.
        if (key->GetInterpolation() == Core::kInterpolationStepped || !next)
            continue;
        const float until = next->GetFTime() / kKeyUnitsPerSecond;
        // At most twenty parts, none shorter than a frame: a 10 s span steps by 0.5 s, a 0.4 s
        // span by 0.04 s instead of 0.02 s.
        const float step = std::max((until - at) / kSpanParts, kFrameSeconds);
        for (int32_t i = 1; at + float(i) * step < until; ++i)
            times.push_back(at + float(i) * step);
    }
    if (lastKey && lastKey->GetInterpolation() != Core::kInterpolationStepped)
    {
        const float last = lastKey->GetFTime() / kKeyUnitsPerSecond;
        for (int32_t i = 1; last + float(i) * kFrameSeconds < last + kTailSeconds; ++i)
            times.push_back(last + float(i) * kFrameSeconds);
    }
    times.push_back(kCurveEndSeconds);
    // The key list sorts by whole time units; the samples are finer, so they
    // are ordered here and appended in order.
    std::sort(times.begin(), times.end());

    auto curve = std::make_shared<Core::Keyframe>();
    curve->Create(1, false);
    const auto speedAt = [this](float seconds) {
        m_playbackSpeed.Update(seconds * kKeyUnitsPerSecond);
        return m_playbackSpeed.GetCurrentValue();
    };
    float previousSpeed = speedAt(0.0f);
    float previousTime = 0.0f;
    double sum = 0.0;
    for (const float at : times)
    {
        const float speed = speedAt(at);
        // The speed at the start of the interval applies to all of it, so the new speed is kept
        // for the next round. The double sum limits rounding over many small steps.
        sum += double(at - previousTime) * double(previousSpeed);
        Core::KeyframeKey* key = curve->NewKey();
        key->SetTime(at);
        key->SetValue(0, float(sum));
        key->SetInterpolation(Core::kInterpolationLinear);
        curve->AddKey(key, false);
        previousSpeed = speed;
        previousTime = at;
    }
    curve->RebuildLookup();
    curve->SetPreBehaviour(Core::kBehaviourConstant);
    curve->SetPostBehaviour(Core::kBehaviourConstant);
    m_playbackTime.SetKeyframes(std::move(curve), m_playbackTime.GetValue(), 0, 1.0f, 0.0f);
}

bool MDDNode::GetFrameBlend(FrameBlend& out, float time)
{
    // Reset first, so the early returns, true or false, leave frame 0 with weight 0.
    out = FrameBlend();
    // Cache time at the node time. Both forms evaluate "Playback Time" here:
    // the scene updates this node's envelopes only after the object's
    // deformers have run, so the stored value would be the previous frame's.
    const auto cacheTime = [this, time] {
        m_playbackTime.Update(time);
        // The offset counts frames: 2 s with an offset of 5 gives (50 + 5) / 25 = 2.2 s.
        return (m_playbackTime.GetCurrentValue() * kFramesPerSecond + m_playbackOffset.GetCurrentValue()) /
               kFramesPerSecond;
    };
    if (m_mddFile)
    {
        const MDDFile* file = *m_mddFile;
        if (!file || file->m_numFrames < 1 || file->m_frames.size() < size_t(file->m_numFrames))
            return false;
        const int32_t frames = file->m_numFrames;
        float t = cacheTime();
        const float loopStart = m_loopStart.GetCurrentValue() / kFramesPerSecond;
        if (frames == 1)
            return true;
        const auto timeOf = [file](int32_t k) { return file->m_frames[size_t(k)].m_frameTime; };
        const bool looping = m_loopMode != kLoopOneShot;
        if (looping)
        {
            // Only times at or past the last frame wrap, so frames before the loop start play
            // once. With loop start 0.4 s, last frame 2 s and t = 2.5 s: fmod(2.1, 1.6) + 0.4 =
            // 0.9 s. A loop start at or after the last frame holds that frame.
            const float last = timeOf(frames - 1);
            if (last > 0.0f && t >= last)
                t = last > loopStart ? float(std::fmod(double(t - loopStart), double(last - loopStart)) + loopStart)
                                     : last;
        }
        else if (t < 0.0f)
            return false;
        Bracket(out, t, frames, looping ? frames : frames - 1, looping, timeOf);
        return true;
    }
    if (m_chunkAnimation)
    {
        const MDDChunkAnimation* animation = *m_chunkAnimation;
        if (!animation || animation->m_numFrames < 1 ||
            animation->m_frameTimes.size() < size_t(animation->m_numFrames))
            return false;
        const int32_t frames = animation->m_numFrames;
        const float t = cacheTime();
        if (frames == 1)
            return true;
        if (t < 0.0f)
            return false;
        // m_loopMode has no say here: the chunked form plays once and holds its last frame.
        Bracket(out, t, frames, frames - 1, false,
                [animation](int32_t k) { return animation->m_frameTimes[size_t(k)]; });
        return true;
    }
    return false;
}

Core::Matrix& MDDNode::GetFalloffTransform(Core::Matrix& out) const
{
    out.SetScaling(0.0f, 0.0f, 0.0f);
    if (m_blendMode == kBlendNone)
        return out;
    float radius = m_falloff.GetCurrentValue();
    // The negated test also catches NaN; a small negative radius keeps its sign.
    if (!(std::fabs(radius) >= kSmallestFalloff))
        radius = radius < 0.0f ? -kSmallestFalloff : kSmallestFalloff;
    Core::Matrix scaling;
    scaling.SetScaling(radius, radius, radius);
    const Core::BaseNode* placed = m_falloffNodeInput.GetNumNodes() > 0 ? m_falloffNodeInput.GetNode(0) : nullptr;
    const Core::Matrix& world = placed ? placed->m_worldMatrix : m_worldMatrix;
    // Inverting radius times placement divides distances by the radius: at radius 4, a point 4
    // units from an unscaled placing node lands at distance 1.
    out.Invert(scaling * world, false);
    return out;
}

} // namespace Halvenmark::HalvenmarkResource
