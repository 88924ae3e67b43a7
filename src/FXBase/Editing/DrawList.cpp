/*
 * Turns four Bezier coefficients into drawing commands for a small graph. It first settles the
 * value range, then maps values to rows in a rectangle inset by two pixels, and adds the zero
 * line, the curve and the coefficient squares in that order, so later items cover earlier ones.
 */
#include "FXBase/Editing/DrawList.h"

#include <algorithm>

namespace Halvenmark::FXBase {

namespace {

constexpr uint32_t kZeroLineColour = 0x505050;
constexpr uint32_t kCurveColour = 0;
constexpr uint32_t kSquareColour = 0x323232;
constexpr uint32_t kMarkerColour = 0x969696;
constexpr float kThird = 0.33333334f;

float Clamped(float v, bool clampAtZero, bool clampAtOne)
{
    if (clampAtZero && v <= 0.0f)
        v = 0.0f;
    if (clampAtOne && v >= 1.0f)
        v = 1.0f;
    return v;
}

} // namespace

void DrawCurveGraph(DrawList& list, const int32_t rect[4], const float c[4], bool clampAtZero, bool clampAtOne)
{
    // A Bezier curve never leaves the range of its coefficients, so their extremes bound the curve
    // without sampling it.
    float lo = std::min({c[0], c[1], c[2], c[3]});
    float hi = std::max({c[0], c[1], c[2], c[3]});
    if (clampAtZero)
    {
        lo = std::max(lo, 0.0f);
        hi = std::max(hi, 0.0f);
    }
    if (clampAtOne)
    {
        lo = std::min(lo, 1.0f);
        hi = std::min(hi, 1.0f);
    }
    // With both clamps the scale is fixed at 0 to 1, whatever the coefficients are.
    if (clampAtZero && clampAtOne)
    {
        lo = 0.0f;
        hi = 1.0f;
    }
    hi += 0.00001f;

    const int32_t leftX = rect[0] + 2;
    const int32_t rightX = rect[2] - 2;
    const int32_t baseY = rect[3] - 2;
    const int32_t topY = rect[1] + 2;
    // Negative, since y grows downwards. In a rectangle from y 0 to 104, baseY is 102 and span is
    // -100. With both clamps 0 maps to 102 and 1 to 3, because hi lies slightly above 1 and the
    // cast truncates -99.999 to -99.
    const int32_t span = topY - baseY;
    const auto yOf = [&](float v) { return baseY + static_cast<int32_t>(((v - lo) / (hi - lo)) * span); };

    if (!clampAtZero)
    {
        const int32_t zeroY = yOf(0.0f);
        // y grows downwards, so the top lies above the base: the line is
        // drawn when zero falls strictly between them.
        if (topY < zeroY && zeroY < baseY)
        {
            list.SetColour(kZeroLineColour);
            list.MoveTo(leftX, zeroY);
            list.LineTo(rightX, zeroY);
        }
    }

    list.SetColour(kCurveColour);
    // One sample per pixel column. A rectangle four pixels wide or less gives no columns, so the
    // division by the width below is never reached with zero.
    for (int32_t x = leftX; x < rightX; ++x)
    {
        const float t = static_cast<float>(x - leftX) / static_cast<float>(rightX - leftX);
        const float u = 1.0f - t;
        const float v = Clamped(u * u * u * c[0] + 3.0f * t * u * u * c[1] + 3.0f * t * t * u * c[2] + t * t * t * c[3],
                                clampAtZero, clampAtOne);
        if (x == leftX)
            list.MoveTo(x, yOf(v));
        else
            list.LineTo(x, yOf(v));
    }

    for (int32_t j = 0; j < 4; ++j)
    {
        // Evenly spaced coefficients make t run linearly with x: in an inner width of 96 the
        // squares sit at 0, 32, 64 and 96.
        const int32_t x = leftX + static_cast<int32_t>(static_cast<float>(rightX - leftX) * static_cast<float>(j) * kThird);
        const int32_t y = yOf(Clamped(c[j], clampAtZero, clampAtOne));
        list.FillRect({x - 2, y - 2, x + 2, y + 2}, kSquareColour);
        if (j == 1 || j == 2)
        {
            list.SetColour(kMarkerColour);
            list.MoveTo(x, rect[3]);
            list.LineTo(x, rect[1]);
        }
    }
}

} // namespace Halvenmark::FXBase
