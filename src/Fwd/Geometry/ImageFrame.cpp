#include "Fwd/Geometry/ImageFrame.h"

#include <algorithm>
#include <cmath>

#include "D3D11/Texture.h"

namespace Halvenmark::Fwd::ImageFrame {

UvTransform SheetCell(float time, float frameRate, float frameOffset, float loopEndFrame, int32_t& framesX,
                      int32_t& framesY)
{
    framesX = std::clamp(framesX, 1, kMaxSheetFrames);
    framesY = std::clamp(framesY, 1, kMaxSheetFrames);
    const int64_t columns = framesX;
    const int64_t rows = framesY;
    int64_t length = columns * rows;
    if (double(loopEndFrame) < double(length))
    {
        const double limit = std::trunc(double(loopEndFrame));
        length = limit < 1.0 ? 1 : static_cast<int64_t>(limit);
    }
    double frame = std::trunc(double(time) * double(frameRate) + double(frameOffset));
    if (!(frame >= 0.0))
        frame = 0.0;
    // The page repeats, so reducing first keeps the cell of a frame number
    // too large to convert.
    const int64_t f = static_cast<int64_t>(std::fmod(frame, double(length)));
    UvTransform uv;
    uv.scale = Core::Vector2(1.0f / float(columns), 1.0f / float(rows));
    uv.offset = Core::Vector2(float(f % columns) / float(columns), float(f / columns) / float(rows));
    return uv;
}

D3D11::Texture* MakeSolidTexture(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    auto* texture = new D3D11::Texture();
    const uint8_t texel[4] = {r, g, b, a};
    // A failed texture is still handed out, so that every node shares the
    // same (empty) one and the device reports the failure once.
    texture->Create(1, 1, 1, Platform::Gpu::Format::R8G8B8A8_Unorm, false, texel, 4);
    return texture;
}

} // namespace Halvenmark::Fwd::ImageFrame
