#pragma once

#include <cstdint>

namespace Halvenmark::Platform {

// How the tessellator hands back each piece of the fill. The numbers follow
// OpenGL's primitive numbering, which recorded primitive types elsewhere in
// the engine already use, so a kind converts to and from those without a table.
enum class PrimitiveKind : uint32_t
{
    Triangles = 4,
    TriangleStrip = 5,
    TriangleFan = 6,
};

// Problems the tessellator meets inside a polygon. A coordinate too large is
// clamped and the polygon goes on; running out of memory abandons it.
enum class TessellationError
{
    CoordinateTooLarge,
    OutOfMemory,
    Other,
};

// Receives the output of a PolygonTessellator while a polygon is being ended.
// Vertices are named by the indices given to AddVertex, or returned by
// OnCombine for the points the tessellator creates where edges cross.
class TessellationListener
{
public:
    virtual void OnBeginPrimitive(PrimitiveKind kind) = 0;
    virtual void OnVertex(uint32_t index) = 0;
    // A new vertex at (x, y, z); returns the index it is to be known by.
    virtual uint32_t OnCombine(double x, double y, double z) = 0;
    virtual void OnEndPrimitive() = 0;
    // Ignored unless a listener cares.
    virtual void OnError(TessellationError /*error*/) {}

protected:
    ~TessellationListener() = default;
};

} // namespace Halvenmark::Platform
