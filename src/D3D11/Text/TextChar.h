#pragma once

#include <cstdint>

namespace Halvenmark::D3D11 {

// One character of a text as the text effects read it from their character
// buffer (48 bytes, the effects' TextChar).
struct TextChar
{
    float m_uv[2];     // u of the left and the right edge of the character's atlas cell
    float m_pos[2];    // where the character's quad starts
    float m_colour[4];
    float m_size[4];   // quad width and height; z and w zero
};
static_assert(sizeof(TextChar) == 48);

// Characters one draw of a text class can take; longer batches are drawn
// in several draws.
constexpr uint32_t kTextCharCapacity = 4096;

} // namespace Halvenmark::D3D11
