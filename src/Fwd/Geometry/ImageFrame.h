#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/ForwardDeclarations.h"

namespace Halvenmark::Fwd {

// What the image nodes share about the frame they show: the cell of a
// texture-animation page and the stand-in texture for a missing image.
namespace ImageFrame {

// Columns and rows of an animation page are held to this, so that their
// product and the cell arithmetic stay well inside 32 bits.
constexpr int32_t kMaxSheetFrames = 4096;

enum NoImageBehaviour : int32_t
{
    kOpaqueWhite = 0,
    kOpaqueBlack = 1,
    kTransparentBlack = 2,
};

struct UvTransform
{
    Core::Vector2 scale{1.0f, 1.0f};
    Core::Vector2 offset{0.0f, 0.0f};
};

// The cell of a page of framesX x framesY animation frames shown at the
// time: frame trunc(time x rate + offset) (0 when negative or not a
// number), wrapped at the page's frame count or at the loop end frame when
// that is smaller. The counts are clamped to 1..kMaxSheetFrames and written
// back.
UvTransform SheetCell(float time, float frameRate, float frameOffset, float loopEndFrame, int32_t& framesX,
                      int32_t& framesY);

// A 1 x 1 RGBA8 texture of one colour; the caller holds the reference.
D3D11::Texture* MakeSolidTexture(uint8_t r, uint8_t g, uint8_t b, uint8_t a);

// The scale matrix the aspect modes fit the frame to the output with.
inline Core::Matrix Scaling(float x, float y, float z)
{
    Core::Matrix m;
    m.SetScaling(x, y, z);
    return m;
}

} // namespace ImageFrame
} // namespace Halvenmark::Fwd
