#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Halvenmark::HalvenmarkResource::SVG {

// Outside input is refused past these bounds rather than read on.
constexpr int kMaxElementDepth = 256;
constexpr size_t kMaxPathCommands = 1000000;
constexpr uint64_t kMaxSvgFileSize = 64ull * 1024 * 1024;

// The text of every refusal.
constexpr const char* kMalformedSvgMessage = "Error: SVG file is malformed";

// A 2D affine map, x' = a x + c y + e, y' = b x + d y + f.
struct Affine
{
    float a = 1.0f, b = 0.0f, c = 0.0f, d = 1.0f, e = 0.0f, f = 0.0f;

    void Apply(float x, float y, float& outX, float& outY) const
    {
        outX = a * x + c * y + e;
        outY = b * x + d * y + f;
    }
    // This map after `first`: (this * first)(p) = this(first(p)).
    Affine After(const Affine& first) const
    {
        return {a * first.a + c * first.b,     b * first.a + d * first.b,     a * first.c + c * first.d,
                b * first.c + d * first.d,     a * first.e + c * first.f + e, b * first.e + d * first.f + f};
    }
};

// One sub-path as a chain of cubic segments: the start point, then three
// points (two controls and the end) per segment, x and y interleaved.
struct SvgPath
{
    std::vector<float> points;
    bool closed = false;

    int SegmentCount() const { return points.size() < 2 ? 0 : static_cast<int>((points.size() / 2 - 1) / 3); }
};

struct SvgPaint
{
    bool none = true;
    // Alpha in bits 24-31 (the paint's own opacity), then red, green, blue.
    uint32_t argb = 0;
};

struct SvgShape
{
    SvgPaint fill;
    SvgPaint stroke;
    float opacity = 1.0f;
    // In pixels after the shape's transform.
    float strokeWidth = 1.0f;
    bool visible = true;
    std::vector<SvgPath> paths;
};

// A whole parsed file in pixel units (96 dpi), y down.
struct SvgImage
{
    float width = 0.0f;
    float height = 0.0f;
    std::vector<SvgShape> shapes;
};

enum class SvgParseResult
{
    Parsed,
    // Not XML with an "svg" root: nothing to draw, nothing wrong.
    NotSvg,
    // Past one of the bounds above, or numbers that are not finite.
    Malformed,
};

// text must be zero-terminated at text[size].
SvgParseResult ParseSvg(const char* text, size_t size, SvgImage& image);

// The pieces the parser is made of, open for the tests.
// A length with its unit in pixels at 96 dpi; `percentOf` is what 100% is.
// False when the text holds no number.
bool ParseSvgLength(const char* text, float percentOf, float& pixels);
// A transform list; false when it is not one.
bool ParseSvgTransform(const char* text, Affine& transform);
// A colour (#rgb, #rrggbb, rgb(), a colour name) as 0xRRGGBB; false when none.
bool ParseSvgColour(const char* text, uint32_t& rgb);
enum class PathDataResult
{
    Parsed,
    TooManyCommands,
    NotFinite,
};
// Path data into sub-paths; `commands` counts on across calls.
PathDataResult ParseSvgPathData(const char* text, std::vector<SvgPath>& paths, size_t& commands);

} // namespace Halvenmark::HalvenmarkResource::SVG
