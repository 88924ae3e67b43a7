#include "Resource/BakedLightmapAnimation.h"

#include <cmath>
#include <cstring>

#include "Base/LogMessage.h"

namespace Halvenmark::HalvenmarkResource {

BakedLightmapAnimation::~BakedLightmapAnimation() = default;

bool BakedLightmapAnimation::Load(Core::Stream& /*stream*/)
{
    HM_WARNING() << "baked lightmap animation not read: no reader is available";
    return false;
}

void BakedLightmapAnimation::DecodeFrame(float time, void* target, uint32_t rowPitch) const
{
    if (!target || m_frames.empty() || rowPitch < m_width)
        return;
    double frame = std::floor(double(time) * m_frameRate);
    if (!(frame >= 0.0))
        frame = 0.0;
    const size_t index = static_cast<size_t>(std::fmod(frame, double(m_frames.size())));
    const std::vector<uint8_t>& bytes = m_frames[index];
    if (bytes.size() < size_t(m_width) * m_height)
        return;
    auto* out = static_cast<uint8_t*>(target);
    for (uint32_t y = 0; y < m_height; ++y)
        std::memcpy(out + size_t(y) * rowPitch, bytes.data() + size_t(y) * m_width, m_width);
}

} // namespace Halvenmark::HalvenmarkResource
