#pragma once

#include <cstdint>

#include "Core/System/Array.h"
#include "FXBase/Document/Node.h"

namespace Halvenmark::FXBase {

// One drawing step of a property preview, replayed by the editor's panel.
struct DrawCommand
{
    enum Kind : int32_t
    {
        kMoveTo = 0,
        kLineTo = 1,
        kSetColour = 2,
        kFillRect = 3,
    };

    int32_t kind = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t value = 0;

    bool operator==(const DrawCommand&) const = default;
};

// The commands of one preview in drawing order.
class DrawList : public Core::Array<DrawCommand>
{
public:
    void MoveTo(int32_t x, int32_t y) { Add({DrawCommand::kMoveTo, x, y}); }
    void LineTo(int32_t x, int32_t y) { Add({DrawCommand::kLineTo, x, y}); }
    void SetColour(uint32_t colour) { Add({DrawCommand::kSetColour, 0, 0, 0, 0, 0, 0, static_cast<int32_t>(colour)}); }
    void FillRect(const Rect& rect, uint32_t colour)
    {
        Add({DrawCommand::kFillRect, 0, 0, rect.left, rect.top, rect.right, rect.bottom, static_cast<int32_t>(colour)});
    }
};

// Draws four coefficients as a cubic Bezier curve in the rectangle (left,
// top, right, bottom), with the zero line when the curve is not clamped at
// zero and a square at each coefficient.
void DrawCurveGraph(DrawList& list, const int32_t rect[4], const float coefficients[4], bool clampAtZero,
                    bool clampAtOne);

} // namespace Halvenmark::FXBase
