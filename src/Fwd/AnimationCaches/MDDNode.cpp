#include "Fwd/AnimationCaches/MDDNode.h"

#include <algorithm>

#include "Fwd/AnimationCaches/MDDChunkAnimation.h"
#include "Fwd/AnimationCaches/MDDFile.h"
#include "Fwd/Render/NodeInterfaces.h"

namespace Halvenmark::Fwd {

namespace {

// The frames around a time in ascending frame times; the times beyond the
// known ones repeat the nearest frame.
bool Bracket(const std::vector<float>& times, int32_t frames, float time, MDDNode::FramePair& out)
{
    out = MDDNode::FramePair();
    if (frames <= 0)
        return false;
    const int32_t known = std::min<int32_t>(frames, static_cast<int32_t>(times.size()));
    if (known < 2 || time <= times[0])
        return true;
    if (time >= times[known - 1])
    {
        out.m_frame0 = out.m_frame1 = known - 1;
        return true;
    }
    const auto upper = std::upper_bound(times.begin(), times.begin() + known, time);
    out.m_frame1 = static_cast<int32_t>(upper - times.begin());
    out.m_frame0 = out.m_frame1 - 1;
    const float span = times[out.m_frame1] - times[out.m_frame0];
    out.m_fraction = span > 0.0f ? (time - times[out.m_frame0]) / span : 0.0f;
    return true;
}

} // namespace

MDDNode::MDDNode()
{
    m_falloffTransform.SetZero();
    m_falloffTransform.m[3][3] = 1.0f;
}

bool MDDNode::GetFramePair(float time, FramePair& out) const
{
    if (m_pointCache)
    {
        std::vector<float> times;
        times.reserve(m_pointCache->m_frames.size());
        for (const auto& frame : m_pointCache->m_frames)
            times.push_back(frame.m_frameTime);
        return Bracket(times, m_pointCache->m_numFrames, time, out);
    }
    if (m_chunkAnimation)
        return Bracket(m_chunkAnimation->m_frameTimes, m_chunkAnimation->m_numFrames, time, out);
    out = FramePair();
    return false;
}

VertexAnimationValues GetVertexAnimationValues(const MDDNode& animation)
{
    VertexAnimationValues values;
    if (!animation.m_cacheEntries.empty())
    {
        const MDDNode::CacheEntry& entry = animation.m_cacheEntries[0];
        values.m_positionBuffer = entry.m_positionBuffer;
        values.m_vertexCount = entry.m_vertexCount;
        values.m_frameCount = entry.m_frameCount;
    }
    values.m_frameRate = animation.m_frameRate;
    return values;
}

} // namespace Halvenmark::Fwd
