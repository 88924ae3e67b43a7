#pragma once

#include "Core/Math/MathUtils.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace Halvenmark::Core {

// RGBA colour of floats, nominally 0..1, laid out as HLSL's float4.
struct Colour
{
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;

    Colour() = default;
    Colour(float r_, float g_, float b_, float a_) : r(r_), g(g_), b(b_), a(a_) {}

    bool operator==(const Colour& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const Colour& o) const { return !(*this == o); }

    // Packs as A8R8G8B8 (alpha in the high byte). Each channel is clamped to
    // 0..1 and scaled by 255 with truncation, so 1.0 gives 255, 0.999 gives 254.
    uint32_t ToARGB() const
    {
        return (ToByte(a) << 24) | (ToByte(r) << 16) | (ToByte(g) << 8) | ToByte(b);
    }

    // Unpacks A8R8G8B8; 255 gives exactly 1.0.
    void FromARGB(uint32_t argb)
    {
        constexpr float kByteToUnit = 0.003921569f;
        r = static_cast<float>((argb >> 16) & 0xFF) * kByteToUnit;
        g = static_cast<float>((argb >> 8) & 0xFF) * kByteToUnit;
        b = static_cast<float>(argb & 0xFF) * kByteToUnit;
        a = static_cast<float>(argb >> 24) * kByteToUnit;
    }

    static Colour MakeFromARGB(uint32_t argb)
    {
        Colour c;
        c.FromARGB(argb);
        return c;
    }

private:
    static uint32_t ToByte(float channel)
    {
        // NaN packs as 0: converting it to an integer is undefined.
        if (!(channel > 0.0f))
            return 0;
        // The conversion truncates toward zero.
        return static_cast<uint32_t>(Min(channel, 1.0f) * 255.0f);
    }
};

static_assert(sizeof(Colour) == 16 && offsetof(Colour, g) == 4 && offsetof(Colour, a) == 12);
static_assert(std::is_trivially_copyable_v<Colour> && std::is_standard_layout_v<Colour>);

} // namespace Halvenmark::Core
