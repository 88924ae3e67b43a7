#pragma once

// Feeds one text through the Lumarca node's "Line Depths" parser and, when
// it makes a buildable count of lines, through the quad builder with the
// wrapper's default structure, checking that every index stays inside the
// built corners. Shared by the libFuzzer target and by the test that
// replays the stored corpus.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Core/System/Array.h"
#include "Fwd/GeometryII/LumarcaGeneratorNode.h"

namespace Halvenmark::Fuzz {

inline void FeedLineDepthsText(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Core::Array<float> depths;
    Fwd::LumarcaGeneratorNode::ParseLineDepths(text, depths);
    const auto count = static_cast<uint32_t>(depths.GetCount());
    // Every depth is a run of at least one byte, and the parser stops one
    // past the most it accepts.
    if (count > size || count > Fwd::LumarcaGeneratorNode::kMaxLineCount + 1)
        std::abort();
    if (count == 0 || count > Fwd::LumarcaGeneratorNode::kMaxLineCount)
        return;
    const Fwd::LumarcaLineMesh mesh =
        Fwd::LumarcaGeneratorNode::BuildLineMesh(16.0f, 17.0f, 4.0f, 30.0f, count, depths.GetData());
    if (mesh.m_positions.size() != size_t(count) * 12 || mesh.m_uvs.size() != size_t(count) * 8 ||
        mesh.m_indices.size() != size_t(count) * 6)
        std::abort();
    for (uint32_t index : mesh.m_indices)
        if (index >= 4 * count)
            std::abort();
}

} // namespace Halvenmark::Fuzz
