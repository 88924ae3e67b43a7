#pragma once

#include <cstdint>

namespace Halvenmark::Core {

// One triangle as three 32-bit vertex indices, laid out as an index buffer
// takes them.
struct TriangleIndices
{
    uint32_t a = 0;
    uint32_t b = 0;
    uint32_t c = 0;

    bool operator==(const TriangleIndices& o) const { return a == o.a && b == o.b && c == o.c; }
};

static_assert(sizeof(TriangleIndices) == 12);

} // namespace Halvenmark::Core
