/*
 * Turns a layer's per-frame point positions into one GPU buffer, which stays null when there are
 * no points or frames or too few positions.
 */
#include "Fwd/Objects/PointLevelAnimation.h"

#include "Base/LogMessage.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Objects/GpuArrayBuffer.h"

namespace Halvenmark::Fwd {

PointLevelAnimation::PointLevelAnimation() = default;

PointLevelAnimation::~PointLevelAnimation() = default;

void PointLevelAnimation::CreateGPUResources()
{
    m_pointBuffer.Reset();
    if (m_pointData.empty() || m_pointCount <= 0 || m_frameCount <= 0)
        return;
    // Widened before multiplying, as a 32-bit product could overflow: 100,000 points over 50,000
    // frames make 5,000,000,000 positions.
    const uint64_t count = static_cast<uint64_t>(m_pointCount) * static_cast<uint64_t>(m_frameCount);
    if (m_pointData.size() < count)
    {
        HM_WARNING() << "Error: point animation of " << m_frameCount << " frames of " << m_pointCount
                     << " points holds only " << m_pointData.size() << " positions";
        return;
    }
    m_pointBuffer = CreateArrayBuffer(count, sizeof(Core::Vector3), m_pointData.data());
}

} // namespace Halvenmark::Fwd
