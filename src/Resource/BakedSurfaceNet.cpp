#include "Resource/BakedSurfaceNet.h"

#include "Base/LogMessage.h"

namespace Halvenmark::HalvenmarkResource {

BakedSurfaceNet::~BakedSurfaceNet() = default;

bool BakedSurfaceNet::Load(Core::Stream& /*stream*/)
{
    HM_WARNING() << "baked meshing animation not read: no reader is available";
    return false;
}

bool BakedSurfaceNet::Save(Core::Stream& /*stream*/) const
{
    HM_WARNING() << "baked meshing animation not written: no writer is available";
    return false;
}

bool BakedSurfaceNet::IsFrameValid(uint32_t frame) const
{
    if (frame >= m_frames.size())
        return false;
    const Frame& entry = m_frames[frame];
    const uint64_t end = uint64_t(entry.m_first) + entry.m_count;
    return end <= m_values.size() && entry.m_count <= m_maxValuesPerFrame;
}

} // namespace Halvenmark::HalvenmarkResource
