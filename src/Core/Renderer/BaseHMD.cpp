/*
 * Gives the base headset its do-nothing overlay and tracking defaults, and keeps a running mean of
 * head positions as a sum plus a sample count.
 */
#include "Core/Renderer/BaseHMD.h"

namespace Halvenmark::Core {

BaseHMD::~BaseHMD() = default;

bool BaseHMD::PollStatus()
{
    return true;
}

void BaseHMD::SetTrackingOrigin(int32_t)
{
}

void BaseHMD::ClearOverlay()
{
}

void BaseHMD::CommitOverlay()
{
}

void BaseHMD::DrawOverlayTexture(BaseTexture*, const Vector3&, const Vector2&, const Vector4&, float)
{
}

void BaseHMD::DrawOverlayBlend(const Vector2&, const Vector2&, const Vector4&)
{
}

void BaseHMD::DrawOverlayRect(const Vector2&, const Vector2&, const Vector4&)
{
}

Vector3 BaseHMD::GetAverageOffset() const
{
    // Keeps the divisor below from being zero.
    if (m_headOffsetSamples == 0)
        return Vector3(m_headOffsetSum[0], m_headOffsetSum[1], m_headOffsetSum[2]);
    const float count = static_cast<float>(m_headOffsetSamples);
    return Vector3(m_headOffsetSum[0] / count, m_headOffsetSum[1] / count, m_headOffsetSum[2] / count);
}

void BaseHMD::CollapseAverage()
{
    if (m_headOffsetSamples == 0)
        return;
    const float count = static_cast<float>(m_headOffsetSamples);
    // Sums (6, 3, 0) from 3 samples become (2, 1, 0) counted once; one later sample (4, 1, 0) then
    // gives a mean of (3, 1, 0).
    for (float& sum : m_headOffsetSum)
        sum /= count;
    m_headOffsetSamples = 1;
}

} // namespace Halvenmark::Core
