#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Core/BaseImagePostProcessNode.h"

namespace Halvenmark::Fwd {

// The base of the effects that rewrite the layer's image line by line: a
// copy of the input into a scratch texture ("CopyImages"), one single-thread
// group per row ("SortHoriz") or per column ("SortVert") that rewrites its
// line there from the input, and "ApplyToScreen", which blends the scratch
// texture over the input into the new image.
class LineGlitchPostProcess : public BaseImagePostProcessNode
{
public:
    static constexpr int32_t kRows = 0;
    static constexpr int32_t kColumns = 1;
    // The copy's groups are 8 x 8 threads.
    static constexpr uint32_t kCopyGroupSide = 8;

    // Groups of the line pass: one per row, or one per column.
    struct LineGroups
    {
        uint32_t x = 0;
        uint32_t y = 0;
    };
    static LineGroups LinePassGroups(int32_t direction, uint32_t width, uint32_t height);
    // Pixels along one line of the direction.
    static uint32_t LineLength(int32_t direction, uint32_t width, uint32_t height);

    // 0 rows ("Horizontal"), 1 columns ("Vertical").
    int32_t m_direction = kRows;

protected:
    // The three passes on the image with m_shader, whose own variables the
    // caller has set; false, the image untouched, when the effect lacks one
    // of the three techniques or the cache gives no scratch texture.
    bool RenderLines(D3D11::RenderTarget*& inOut, RenderContext& ctx);
};

} // namespace Halvenmark::Fwd
