#include "Fwd/Gameplay/LightmapAtlasNode.h"

namespace Halvenmark::Fwd {

LightmapAtlasNode* LightmapAtlasNode::Insert(int32_t width, int32_t height)
{
    if (m_left)
    {
        if (LightmapAtlasNode* placed = m_left->Insert(width, height))
            return placed;
        return m_right->Insert(width, height);
    }
    if (m_recordIndex != -1 || width > m_rect.Width() || height > m_rect.Height())
        return nullptr;
    if (width == m_rect.Width() && height == m_rect.Height())
        return this;
    // Split along the side with more room left, so that the remainder stays
    // as large a rectangle as it can.
    const int32_t dw = m_rect.Width() - width;
    const int32_t dh = m_rect.Height() - height;
    Rect first = m_rect, rest = m_rect;
    if (dh < dw)
    {
        first.x1 = m_rect.x0 + width;
        rest.x0 = first.x1;
    }
    else
    {
        first.y1 = m_rect.y0 + height;
        rest.y0 = first.y1;
    }
    m_left = std::make_unique<LightmapAtlasNode>(first);
    m_right = std::make_unique<LightmapAtlasNode>(rest);
    return m_left->Insert(width, height);
}

} // namespace Halvenmark::Fwd
