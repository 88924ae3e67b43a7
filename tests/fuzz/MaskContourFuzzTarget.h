#pragma once

// Feeds arbitrary text to the freehand mask's "Contour" reader and the
// non-zero tessellation of what it reads. Shared by the libFuzzer target
// and by the test that sweeps mutations of its seeds in every build.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Fwd/TextureGenerators/FreehandMaskGeneratorNode.h"

namespace Halvenmark::Fuzz {

inline void FeedMaskContour(const uint8_t* data, size_t size)
{
    Fwd::FreehandMaskGeneratorNode node;
    Core::Array<Core::Vector2> scratch;
    node.ParseContour(std::string_view(reinterpret_cast<const char*>(data), size), scratch);
    node.TessellateStrokes();
    // Every triangle names vertices the tessellation made.
    const Core::RegionTessellator& tessellator = node.GetTessellator();
    const auto vertices = uint32_t(tessellator.GetVertices().GetCount());
    for (int32_t i = 0; i < tessellator.GetTriangles().GetCount(); ++i)
    {
        const Core::TriangleIndices& t = tessellator.GetTriangles()[i];
        if (t.a >= vertices || t.b >= vertices || t.c >= vertices)
            __builtin_trap();
    }
}

} // namespace Halvenmark::Fuzz
