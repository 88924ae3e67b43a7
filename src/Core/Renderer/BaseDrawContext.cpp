#include "Core/Renderer/BaseDrawContext.h"

namespace Halvenmark::Core {

void BaseDrawContext::SetScreenRect(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (width == 0 || height == 0)
        return;
    // The inverse of the map from clip space to the rectangle's pixels
    // (scale by (0.5, -0.5) about the centre, then by the size, moved to
    // (x, y)): a pixel (px, py) goes to (2 (px - x) / w - 1, 1 - 2 (py - y) / h).
    const float w = float(width);
    const float h = float(height);
    m_projection = Matrix(2.0f / w, 0.0f, 0.0f, 0.0f,
                          0.0f, -2.0f / h, 0.0f, 0.0f,
                          0.0f, 0.0f, 1.0f, 0.0f,
                          -2.0f * float(x) / w - 1.0f, 2.0f * float(y) / h + 1.0f, 0.0f, 1.0f);
}

} // namespace Halvenmark::Core
