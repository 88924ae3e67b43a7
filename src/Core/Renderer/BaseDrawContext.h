#pragma once

#include <cstdint>

#include "Base/RefCounter.h"
#include "Core/Math/Colour.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"

namespace Halvenmark::D3D11 {
class Texture;
}

namespace Halvenmark::Core {

// A 2D line segment: from (x0, y0) to (x1, y1).
struct LineSegment2D
{
    float x0 = 0.0f;
    float y0 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;
};

// A 3D line segment.
struct LineSegment3D
{
    Vector3 start;
    Vector3 end;
};

// Immediate 2D drawing for overlays, previews and loading screens. Every
// call draws at once into the bound target; vertices pass through the
// transform, then the projection (row vectors). Textures are the device
// layer's.
class BaseDrawContext : public RefCounter
{
public:
    ~BaseDrawContext() override = default;

    // Makes the projection map pixels of the rectangle (x, y, width,
    // height), y down, to clip space: (x, y) to (-1, 1) and the far corner
    // to (1, -1). A rectangle without area leaves the projection as it is.
    void SetScreenRect(int32_t x, int32_t y, int32_t width, int32_t height);

    virtual void SetScissorRect(int32_t /*left*/, int32_t /*top*/, int32_t /*right*/, int32_t /*bottom*/) {}
    virtual void DrawRectangle(const Vector2& min, const Vector2& max, const Colour& colour) = 0;
    virtual void DrawRectangleAtDepth(const Vector3& corner, const Vector2& max, const Colour& colour) = 0;
    // Top edge (min.y) in the first colour, bottom edge in the second.
    virtual void DrawGradientRectangle(const Vector2& min, const Vector2& max, const Colour& first,
                                       const Colour& /*second*/)
    {
        DrawRectangle(min, max, first);
    }
    virtual void DrawLines(const LineSegment2D* segments, int32_t count, const Colour& colour) = 0;
    // A ribbon along a chain of segments, `width` on either side.
    virtual void DrawThickLines(const LineSegment2D* segments, int32_t count, const Colour& colour, float width) = 0;
    // A triangle fan around points[0].
    virtual void DrawTriangles(const Vector2* points, int32_t count, const Colour& colour) = 0;
    // Rotation in degrees, about the position.
    virtual void DrawText(const char* fontName, int32_t size, const char* text, const Vector2& position, float scale,
                          const Colour& colour, float rotation) = 0;
    virtual int32_t MeasureText(const char* fontName, int32_t size, const char* text) = 0;
    virtual void DrawLines3D(const LineSegment3D* segments, int32_t count, const Colour& colour) = 0;
    virtual D3D11::Texture* FindTextureByName(const char* name) = 0;
    virtual D3D11::Texture* FindTextureById(int32_t id) = 0;
    virtual D3D11::Texture* CreateTexture(int32_t id, const char* name, const void* pixels, int32_t width,
                                          int32_t height, int32_t bitsPerPixel) = 0;
    // Texel coordinates t0 and t1 are in texels of the texture. Blend mode
    // 0 alpha, 1 additive, 2 alpha only (the texture's colour taken as
    // white), -1 opaque.
    virtual void DrawTexture(D3D11::Texture* texture, const Vector2& p0, const Vector2& p1, const Vector2& t0,
                             const Vector2& t1, const Colour& colour, int32_t blendMode) = 0;
    virtual void DrawTextureWithAlpha(D3D11::Texture* texture, D3D11::Texture* alphaTexture, const Vector2& p0,
                                      const Vector2& p1, const Vector2& t0, const Vector2& t1, const Colour& colour,
                                      int32_t blendMode) = 0;

    Matrix m_transform;
    Matrix m_projection;
};

} // namespace Halvenmark::Core
