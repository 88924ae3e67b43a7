#pragma once

#include <cstdint>

// The one table of driver workarounds: each has a name, a comment in the
// table saying what breaks and how the layer avoids it, and a test of the
// driver that turns it on. Code asks `Workarounds::Active(...)` instead of
// testing driver strings itself.
namespace Halvenmark::Platform::Gpu {

enum class Workaround : uint8_t
{
    StripHlslDecorations,
    Count
};

namespace Workarounds {

// Chooses the workarounds for the driver whose strings are given (the GL
// vendor, renderer and version strings). Called once a context is current.
void Detect(const char* vendor, const char* renderer, const char* version);
bool Active(Workaround workaround);
const char* Name(Workaround workaround);

} // namespace Workarounds

} // namespace Halvenmark::Platform::Gpu
