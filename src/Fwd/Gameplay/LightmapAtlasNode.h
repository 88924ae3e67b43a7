#pragma once

#include <cstdint>
#include <memory>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"

namespace Halvenmark::Fwd {

// One non-empty bake set's place in the lightmap: where its triangles fall
// in its own orthographic projection and the atlas rectangle they are
// mapped to, both in [0, 1].
struct BakeSetRecord
{
    Core::Matrix m_viewProjection;
    Core::Vector2 m_projectedOffset;
    Core::Vector2 m_projectedSize;
    Core::Vector2 m_atlasOffset;
    Core::Vector2 m_atlasSize;
    uint32_t m_setIndex = 0xFFFFFFFFu;
    float m_area = 0.0f;
};

// A node of the binary-tree rectangle packer: a leaf is free or holds one
// record; a split node's two children cover its rectangle.
class LightmapAtlasNode
{
public:
    struct Rect
    {
        int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0; // x1 and y1 exclusive
        int32_t Width() const { return x1 - x0; }
        int32_t Height() const { return y1 - y0; }
    };

    explicit LightmapAtlasNode(const Rect& rect) : m_rect(rect) {}

    // The leaf that takes a width x height rectangle, split off a free leaf
    // where it does not fit exactly; null when nothing has room.
    LightmapAtlasNode* Insert(int32_t width, int32_t height);

    Rect m_rect;
    int32_t m_recordIndex = -1;
    std::unique_ptr<LightmapAtlasNode> m_left;
    std::unique_ptr<LightmapAtlasNode> m_right;
};

} // namespace Halvenmark::Fwd
