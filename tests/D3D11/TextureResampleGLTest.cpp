// LoadFromTexture between sizes and formats on the software rasteriser: every
// level and slice read back and compared with a resampling computed here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Core/Image/FloatToHalf.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "D3D11TestDevice.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::D3D11::Test {
namespace {

using namespace Platform::Gpu;
using Halvenmark::TestSupport::ReportCapture;

// How the test writes and reads the texels of a format: per channel, the
// encoding and the number of channels stored.
enum class Encoding
{
    Unorm8,
    Srgb8,
    Unorm16,
    Snorm8,
    Float16,
    Float32,
    Uint8,
    Uint16,
    Uint32,
    Sint8,
    // All four channels share one 32-bit word here, so Decode and Encode handle this encoding
    // before their per-channel switches.
    Unorm1010102,
};

// One row of the table below. Decode and Encode take a texel's memory layout from it, and Quantise
// and Tolerance use its encoding to work out what a target would have kept.
struct Codec
{
    Format format;
    Encoding encoding;
    uint32_t channels;       // stored channels
    // The stride between texels in a tightly packed level. It must agree with the encoding and
    // channel count: four Float16 channels make 8 bytes.
    uint32_t texelBytes;
    bool blueFirst = false;  // memory order B, G, R, A
    bool alphaOnly = false;  // the one channel stored is alpha
};

// A format used in a resampling case needs a row here. The typeless row decodes as Unorm8 because
// MakeSource views that texture as R8G8B8A8_Unorm.
const Codec kCodecs[] = {
    {Format::R8G8B8A8_Unorm, Encoding::Unorm8, 4, 4},
    {Format::R8G8B8A8_Typeless, Encoding::Unorm8, 4, 4},
    {Format::R8G8B8A8_Unorm_Srgb, Encoding::Srgb8, 4, 4},
    {Format::B8G8R8A8_Unorm, Encoding::Unorm8, 4, 4, true},
    {Format::R8G8B8A8_Snorm, Encoding::Snorm8, 4, 4},
    {Format::R8_Unorm, Encoding::Unorm8, 1, 1},
    {Format::A8_Unorm, Encoding::Unorm8, 1, 1, false, true},
    {Format::R16G16B16A16_Unorm, Encoding::Unorm16, 4, 8},
    {Format::R16G16B16A16_Float, Encoding::Float16, 4, 8},
    {Format::R16G16_Float, Encoding::Float16, 2, 4},
    {Format::R32G32B32A32_Float, Encoding::Float32, 4, 16},
    {Format::R32G32_Float, Encoding::Float32, 2, 8},
    {Format::R32G32B32_Float, Encoding::Float32, 3, 12},
    {Format::R32_Float, Encoding::Float32, 1, 4},
    {Format::R10G10B10A2_Unorm, Encoding::Unorm1010102, 4, 4},
    {Format::R8_Uint, Encoding::Uint8, 1, 1},
    {Format::R8G8B8A8_Uint, Encoding::Uint8, 4, 4},
    {Format::R8G8B8A8_Sint, Encoding::Sint8, 4, 4},
    {Format::R16_Uint, Encoding::Uint16, 1, 2},
    {Format::R32_Uint, Encoding::Uint32, 1, 4},
    {Format::R32G32_Uint, Encoding::Uint32, 2, 8},
};

// Searches the table linearly. An unlisted format is recorded as a test failure, but the caller
// still gets a valid reference, so the test goes on with the first row's layout.
const Codec& CodecOf(Format format)
{
    for (const Codec& codec : kCodecs)
        if (codec.format == format)
            return codec;
    ADD_FAILURE() << "no codec for format " << uint32_t(format);
    return kCodecs[0];
}

// Expands a half by scaling its integer mantissa with a power of two, which a float holds exactly.
// 0x3C00 has exponent 15 and mantissa 0, giving 1024 * 2^-10 = 1. The value is expected to be
// finite, as exponent 31 has no case of its own.
float HalfToFloat(uint16_t half)
{
    const int exponent = (half >> 10) & 0x1F;
    const int mantissa = half & 0x3FF;
    const float sign = (half & 0x8000) ? -1.0f : 1.0f;
    // Zero and subnormals have no implied leading one, so the mantissa counts steps of 2^-24
    // directly: 0x0001 becomes 2^-24.
    if (exponent == 0)
        return sign * std::ldexp(float(mantissa), -24);
    // 0x400 restores the implied leading one. The 25 is the exponent bias of 15 plus the 10
    // mantissa bits that the integer form has shifted up.
    return sign * std::ldexp(float(mantissa | 0x400), exponent - 25);
}

// Takes a stored value in 0 to 1 to linear light, with a straight segment near black and a power
// curve above it. A stored 0.5 becomes about 0.214.
double SrgbToLinear(double v)
{
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double LinearToSrgb(double v)
{
    // An sRGB target holds only 0 to 1, so values outside are clamped before the curve: an input
    // of 4 is stored as 1.
    v = std::clamp(v, 0.0, 1.0);
    return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

// The channel's position in memory and its value as a shader reads it
// (RGBA, missing channels 0 and alpha 1).
struct Texel
{
    // The defaults survive resampling: blending 0 with 0 or 1 with 1 under weights that sum to one
    // changes nothing, so a channel the source lacks still has the value a shader would see.
    double c[4] = {0, 0, 0, 1};
};

uint32_t Slot(const Codec& codec, uint32_t channel)
{
    // Only red and blue trade places: red is found at 2, green at 1, blue at 0, and alpha stays at
    // 3. The result counts channels, so callers multiply it by the channel's size in bytes.
    if (codec.blueFirst && channel < 3)
        return 2 - channel;
    return channel;
}

// `stored`: sRGB channels as their stored bytes rather than as shaders
// read them (targets are compared in the encoding they keep).
Texel Decode(const Codec& codec, const uint8_t* p, bool stored = false)
{
    Texel t;
    if (codec.alphaOnly)
    {
        // The single byte belongs to alpha, not to red as in R8. Colour reads as zero, which is
        // what the case from alpha to colour expects to find in the target.
        t.c[3] = p[0] / 255.0;
        t.c[0] = t.c[1] = t.c[2] = 0;
        return t;
    }
    if (codec.encoding == Encoding::Unorm1010102)
    {
        uint32_t w;
        std::memcpy(&w, p, 4);
        // Red sits in the lowest ten bits, then green, then blue. The top two bits left over are
        // alpha, with the four values 0, 1/3, 2/3 and 1.
        for (uint32_t c = 0; c < 3; ++c)
            t.c[c] = ((w >> (10 * c)) & 0x3FF) / 1023.0;
        t.c[3] = (w >> 30) / 3.0;
        return t;
    }
    // Channels beyond the stored count keep the texel's defaults.
    for (uint32_t c = 0; c < codec.channels; ++c)
    {
        const uint32_t at = Slot(codec, c);
        double v = 0;
        switch (codec.encoding)
        {
        case Encoding::Unorm8: v = p[at] / 255.0; break;
        // Alpha is linear even in sRGB formats, so the curve applies to the first three channels
        // only.
        case Encoding::Srgb8: v = c < 3 && !stored ? SrgbToLinear(p[at] / 255.0) : p[at] / 255.0; break;
        // Both -128 and -127 stand for -1. Without the lower limit -128 would read as about
        // -1.008.
        case Encoding::Snorm8: v = std::max(-1.0, int8_t(p[at]) / 127.0); break;
        case Encoding::Uint8: v = p[at]; break;
        case Encoding::Sint8: v = int8_t(p[at]); break;
        case Encoding::Unorm16:
        case Encoding::Uint16:
        case Encoding::Float16:
        {
            uint16_t h;
            // Copied rather than read through a cast pointer, since a texel in a byte vector is
            // not typed or aligned as a uint16_t.
            std::memcpy(&h, p + at * 2, 2);
            v = codec.encoding == Encoding::Float16 ? HalfToFloat(h) : codec.encoding == Encoding::Uint16 ? h : h / 65535.0;
            break;
        }
        case Encoding::Float32:
        case Encoding::Uint32:
        {
            uint32_t w;
            std::memcpy(&w, p + at * 4, 4);
            float f;
            std::memcpy(&f, &w, 4);
            // An integer goes straight from the 32-bit word to double, which holds each such value
            // exactly. Going through float would lose the low bits that the large-integer case
            // compares.
            v = codec.encoding == Encoding::Float32 ? f : double(w);
            break;
        }
        // Already returned above; the case only completes the switch.
        case Encoding::Unorm1010102: break;
        }
        t.c[c] = v;
    }
    return t;
}

// What a target of the format stores for a shader's value, as the test
// decodes it (sRGB targets in their stored encoding).
double Quantise(const Codec& codec, uint32_t channel, double v)
{
    // Rounds to the nearest of top + 1 evenly spaced values. With a top of 255, 0.5 becomes 127.5,
    // rounds to 128 and comes back as about 0.50196.
    auto unorm = [](double x, double top) { return std::round(std::clamp(x, 0.0, 1.0) * top) / top; };
    switch (codec.encoding)
    {
    case Encoding::Unorm8: return unorm(v, 255);
    // The result stays in the curved encoding, so it must be compared with texels decoded with
    // `stored` set, as ExpectResampled does.
    case Encoding::Srgb8: return channel < 3 ? unorm(LinearToSrgb(v), 255) : unorm(v, 255);
    case Encoding::Snorm8: return std::round(std::clamp(v, -1.0, 1.0) * 127) / 127;
    case Encoding::Unorm16: return unorm(v, 65535);
    // Uses the same FloatToHalf as Encode, then widens the result, so the expected value is one
    // that a half can hold.
    case Encoding::Float16: return HalfToFloat(Core::FloatToHalf(float(v)));
    case Encoding::Float32: return float(v);
    // Integers round to the nearest and saturate instead of wrapping. The R32_Uint source starts
    // at 0xFFFFF000, so its R16_Uint target is expected to hold 65535 in each texel.
    case Encoding::Uint8: return std::clamp(std::round(v), 0.0, 255.0);
    case Encoding::Uint16: return std::clamp(std::round(v), 0.0, 65535.0);
    case Encoding::Uint32: return std::clamp(std::round(v), 0.0, 4294967295.0);
    case Encoding::Sint8: return std::clamp(std::round(v), -128.0, 127.0);
    case Encoding::Unorm1010102: return channel < 3 ? unorm(v, 1023) : unorm(v, 3);
    }
    return v;
}

// How far a read-back value may lie from the computed one: a step of the
// stored encoding (float blends on the GPU round differently), exact for
// integers.
double Tolerance(const Codec& codec, double expected)
{
    switch (codec.encoding)
    {
    // Slightly over one step, so a value exactly one step away still passes after the rounding of
    // the double arithmetic.
    case Encoding::Unorm8: case Encoding::Srgb8: return 1.01 / 255;
    case Encoding::Snorm8: return 1.01 / 127;
    case Encoding::Unorm16: return 2.01 / 65535;
    // Relative to the value, because a float's step grows with its magnitude, with a fixed floor
    // so that an expected 0 does not demand an exact match. For 3.0 the allowance is 0.003,
    // against a half's step of about 0.002 there.
    case Encoding::Float16: return std::max(1e-3 * std::fabs(expected), 1e-4);
    case Encoding::Float32: return std::max(1e-5 * std::fabs(expected), 1e-6);
    // Measured in ten-bit steps for alpha as well. Two-bit alpha moves in steps of 1/3, so in
    // effect it has to match exactly.
    case Encoding::Unorm1010102: return 1.01 / 1023;
    default: return 0;
    }
}

// Encodes a value for a source texel, in the encoding's own steps.
void Encode(const Codec& codec, uint32_t channel, double v, uint8_t* p)
{
    // Takes v in 0 to 1 and writes one channel of one texel. Channels the format does not store
    // are ignored, which lets callers loop over all four for each format.
    if (codec.alphaOnly)
    {
        if (channel == 3)
            p[0] = uint8_t(std::lround(v * 255));
        return;
    }
    if (codec.encoding == Encoding::Unorm1010102)
    {
        uint32_t w;
        std::memcpy(&w, p, 4);
        const uint32_t bits = channel < 3 ? uint32_t(std::lround(v * 1023)) : uint32_t(std::lround(v * 3));
        // The bits are ORed into what is already there, so the texel must start as zero and each
        // channel may be written once. Both callers allocate zeroed buffers. Alpha's shift is 10 *
        // 3 = 30, the top two bits.
        w |= bits << (10 * channel);
        std::memcpy(p, &w, 4);
        return;
    }
    if (channel >= codec.channels)
        return;
    const uint32_t at = Slot(codec, channel);
    switch (codec.encoding)
    {
    case Encoding::Unorm8: p[at] = uint8_t(std::lround(v * 255)); break;
    case Encoding::Srgb8: p[at] = uint8_t(std::lround(v * 255)); break; // stored bytes, read through the decode
    // Spreads 0 to 1 over -127 to 127, so signed formats are tested on both sides of zero: v =
    // 0.25 gives -63.5, which rounds to -64.
    case Encoding::Snorm8: p[at] = uint8_t(int8_t(std::lround(v * 254 - 127))); break;
    // Integer formats get plain whole numbers, here 0 to 250, and not a normalised range.
    case Encoding::Uint8: p[at] = uint8_t(std::lround(v * 250)); break;
    case Encoding::Sint8: p[at] = uint8_t(int8_t(std::lround(v * 250 - 125))); break;
    case Encoding::Unorm16:
    case Encoding::Uint16:
    case Encoding::Float16:
    {
        // Half sources run from -1 to 3, so they hold negatives and values above one. A normalised
        // target has to clamp these, while a float target has to keep them.
        const uint16_t h = codec.encoding == Encoding::Float16 ? Core::FloatToHalf(float(v * 4 - 1))
                           : codec.encoding == Encoding::Uint16 ? uint16_t(std::lround(v * 60000))
                                                                : uint16_t(std::lround(v * 65535));
        std::memcpy(p + at * 2, &h, 2);
        break;
    }
    case Encoding::Float32:
    {
        // Full floats cover -3 to 5, wider than the range of the half sources.
        const float f = float(v * 8 - 3);
        std::memcpy(p + at * 4, &f, 4);
        break;
    }
    // The largest value written is 0xFFFFF000 + 4000 = 4294967200, still below 2^32, so the sum
    // does not wrap. Floats near that size are 256 apart.
    case Encoding::Uint32:
    {
        // Above 2^24: exact copies must not pass through a float.
        const uint32_t w = 0xFFFFF000u + uint32_t(std::lround(v * 4000));
        std::memcpy(p + at * 4, &w, 4);
        break;
    }
    case Encoding::Unorm1010102: break;
    }
}

// A pattern whose neighbours all differ: per channel, level and slice.
double Pattern(uint32_t x, uint32_t y, uint32_t channel, uint32_t level, uint32_t slice)
{
    // Each coordinate has its own odd multiplier, so swapped axes, channels, levels or slices
    // shift the values visibly. At x = 3, y = 2 in channel 0 of the first level and slice, 111 +
    // 182 = 293 wraps to 37. Dividing by 255 makes each value exact in an 8-bit channel.
    const uint32_t n = (x * 37 + y * 91 + channel * 53 + level * 17 + slice * 29) % 256;
    return n / 255.0;
}

// A decoded level in row-major order without padding. The texel vector must hold width * height
// entries.
struct Image
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<Texel> texels;

    // Performs no bounds check; callers clamp or limit their coordinates first.
    const Texel& At(uint32_t x, uint32_t y) const { return texels[size_t(y) * width + x]; }
};

// The source's texels as a shader reads them.
Image DecodeLevel(const Codec& codec, const std::vector<uint8_t>& bytes, uint32_t width, uint32_t height,
                  bool stored = false)
{
    // The bytes must be tightly packed, as the offset of texel i is simply i * texelBytes with no
    // row pitch.
    Image image{width, height, std::vector<Texel>(size_t(width) * height)};
    for (size_t i = 0; i < image.texels.size(); ++i)
        image.texels[i] = Decode(codec, &bytes[i * codec.texelBytes], stored);
    return image;
}

// One axis of the resampling: the texel pair around destination pixel x and
// the weight of the second.
void Axis(uint32_t x, uint32_t sourceSize, uint32_t destSize, uint32_t& p0, uint32_t& p1, double& t)
{
    // Pixel centres are mapped onto the source: (x + 0.5) * source / dest - 0.5, put over the
    // common denominator 2 * dest so that integers carry it without rounding. From 4 to 8, pixel 3
    // gives (7 * 4 - 8) / 16 = 20 / 16: texel 1, weight 4 / 16 = 0.25 for texel 2. With equal
    // sizes it reduces to x with weight 0, an exact copy.
    const int64_t numerator = int64_t(2 * x + 1) * sourceSize - destSize;
    const int64_t denominator = 2 * int64_t(destSize);
    // The first pixels of an enlargement have centres left of the first texel's centre. From 4 to
    // 8, pixel 0 gives -4, which becomes texel 0 with weight 0. The signed 64-bit type is what
    // lets the numerator go below zero.
    p0 = numerator > 0 ? uint32_t(numerator / denominator) : 0;
    int64_t remainder = numerator > 0 ? numerator % denominator : 0;
    // At the far edge the last texel is repeated. From 4 to 8, pixel 7 gives 52 / 16, texel 3 with
    // a remainder of 4, and the remainder is dropped. A source one texel wide always ends here; a
    // size of zero is not allowed.
    if (p0 >= sourceSize - 1)
    {
        p0 = sourceSize - 1;
        remainder = 0;
    }
    p1 = std::min(p0 + 1, sourceSize - 1);
    t = double(remainder) / double(denominator);
}

// The reference the GPU is held to: a bilinear blend of four source texels at the requested size.
// Shrinking does not average the area covered: going from 8 to 3, the middle pixel blends just
// texels 3 and 4 on that axis, half each.
Texel Resampled(const Image& source, uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    uint32_t x0, x1, y0, y1;
    double tx, ty;
    Axis(x, source.width, width, x0, x1, tx);
    Axis(y, source.height, height, y0, y1, ty);
    Texel out;
    for (uint32_t c = 0; c < 4; ++c)
    {
        // Blends along x in both rows, then between the rows along y. Float sources are blended
        // unclamped, and Quantise applies the target's limits afterwards.
        const double top = source.At(x0, y0).c[c] * (1 - tx) + source.At(x1, y0).c[c] * tx;
        const double bottom = source.At(x0, y1).c[c] * (1 - tx) + source.At(x1, y1).c[c] * tx;
        out.c[c] = top * (1 - ty) + bottom * ty;
    }
    return out;
}

// Describes a texture to be made. Width and height are those of level 0, and each further level
// halves them, never going below 1.
struct Shape
{
    Format format;
    uint32_t width;
    uint32_t height;
    uint32_t levels = 1;
    uint32_t slices = 1;
};

// A pair to run through LoadFromTexture. The name appears in the trace of a failure.
struct Case
{
    const char* name;
    Shape source;
    Shape destination;
};

// Fixture for the resampling tests. A test makes a patterned source and an empty destination,
// calls LoadFromTexture, and passes both shapes to ExpectResampled, which needs no access to the
// source texture because the pattern can be rebuilt from the shape.
class TextureResampleGLTest : public D3D11GLTest
{
protected:
    // A texture of the shape filled with the pattern; typeless ones are
    // viewed through their first typed member.
    Core::Ref<Texture> MakeSource(const Shape& shape)
    {
        const Codec& codec = CodecOf(shape.format);
        std::vector<std::vector<uint8_t>> levels;
        std::vector<SubresourceData> data;
        // Slices on the outside and levels inside give the order in which Direct3D takes initial
        // data: all levels of slice 0, then those of slice 1. The modulo further down relies on
        // this order to recover the level.
        for (uint32_t slice = 0; slice < shape.slices; ++slice)
            for (uint32_t level = 0; level < shape.levels; ++level)
            {
                const uint32_t w = std::max(1u, shape.width >> level), h = std::max(1u, shape.height >> level);
                std::vector<uint8_t> bytes(size_t(w) * h * codec.texelBytes, 0);
                for (uint32_t y = 0; y < h; ++y)
                    for (uint32_t x = 0; x < w; ++x)
                        for (uint32_t c = 0; c < 4; ++c)
                            Encode(codec, c, Pattern(x, y, c, level, slice), &bytes[(size_t(y) * w + x) * codec.texelBytes]);
                levels.push_back(std::move(bytes));
            }
        // The entries point into `levels`, which therefore has to stay alive and unchanged until
        // CreateTexture2D returns. The row pitch is that of the level's own width, without
        // padding.
        for (size_t i = 0; i < levels.size(); ++i)
        {
            const uint32_t level = uint32_t(i % shape.levels);
            data.push_back({levels[i].data(), std::max(1u, shape.width >> level) * codec.texelBytes, 0});
        }
        Texture2DDesc desc;
        desc.width = shape.width;
        desc.height = shape.height;
        desc.mipLevels = shape.levels;
        desc.arraySize = shape.slices;
        desc.format = shape.format;
        desc.bindFlags = BindFlag::ShaderResource;
        Core::Ref<Texture2D> texture;
        EXPECT_EQ(m_device->CreateTexture2D(desc, data.data(), &texture), kOk);
        Core::Ref<Texture> wrapped = Core::MakeRefAdopted(new Texture);
        // The local Ref gives up its own reference on return, so the count is raised first for the
        // wrapper.
        texture->AddRef();
        EXPECT_TRUE(wrapped->Wrap(texture.Get()));
        EXPECT_TRUE(wrapped->CreateViews(shape.format == Format::R8G8B8A8_Typeless ? Format::R8G8B8A8_Unorm
                                                                                   : Format::Unknown));
        return wrapped;
    }

    // Makes a texture without initial data, so what ExpectResampled finds in it comes from the
    // load under test.
    Core::Ref<Texture> MakeDestination(const Shape& shape, Usage usage = Usage::Default)
    {
        Texture2DDesc desc;
        desc.width = shape.width;
        desc.height = shape.height;
        desc.mipLevels = shape.levels;
        desc.arraySize = shape.slices;
        desc.format = shape.format;
        desc.usage = usage;
        desc.bindFlags = usage == Usage::Staging ? 0u : BindFlag::ShaderResource;
        desc.cpuAccessFlags = usage == Usage::Staging ? CpuAccess::Read | CpuAccess::Write : 0u;
        Core::Ref<Texture> texture = Core::MakeRefAdopted(new Texture);
        // The staging path passes on only width, height and format, so a staging shape must keep
        // the default single level and slice.
        if (usage == Usage::Staging)
            EXPECT_TRUE(texture->CreateStaging(shape.width, shape.height, shape.format));
        else
            EXPECT_TRUE(texture->CreateFromDesc(desc, nullptr, 0, Format::Unknown));
        return texture;
    }

    // Every level and slice of the destination against the resampling of
    // the source's matching level and slice.
    void ExpectResampled(Texture& destination, const Shape& to, const Shape& from)
    {
        const Codec& sourceCodec = CodecOf(from.format);
        const Codec& destCodec = CodecOf(to.format);
        // sRGB texels are decoded by the rasteriser with an approximation
        // good to about a thousandth, not by the exact curve used here.
        const double decodeSlack = sourceCodec.encoding == Encoding::Srgb8 ? 2e-3 : 0.0;
        for (uint32_t slice = 0; slice < to.slices; ++slice)
            for (uint32_t level = 0; level < to.levels; ++level)
            {
                SCOPED_TRACE("level " + std::to_string(level) + " slice " + std::to_string(slice));
                // A destination with more levels or slices than the source takes the source's last
                // one for the rest. In the mip chain case, level 2 (1 x 1) comes from source level
                // 1 (4 x 4). In the array case, slice 2 comes from source slice 1.
                const uint32_t fromLevel = std::min(level, from.levels - 1);
                const uint32_t fromSlice = std::min(slice, from.slices - 1);
                const uint32_t sw = std::max(1u, from.width >> fromLevel), sh = std::max(1u, from.height >> fromLevel);
                // The source is rebuilt from the pattern instead of being read back, so an upload
                // error cannot hide in the reference. The Pattern and Encode calls must stay the
                // same as in MakeSource.
                std::vector<uint8_t> sourceBytes(size_t(sw) * sh * sourceCodec.texelBytes, 0);
                for (uint32_t y = 0; y < sh; ++y)
                    for (uint32_t x = 0; x < sw; ++x)
                        for (uint32_t c = 0; c < 4; ++c)
                            Encode(sourceCodec, c, Pattern(x, y, c, fromLevel, fromSlice),
                                   &sourceBytes[(size_t(y) * sw + x) * sourceCodec.texelBytes]);
                // Decoded as a shader sees it, so an sRGB source is blended in linear light. The
                // read-back below is decoded in its stored form instead, to match Quantise.
                const Image source = DecodeLevel(sourceCodec, sourceBytes, sw, sh);
                const uint32_t w = std::max(1u, to.width >> level), h = std::max(1u, to.height >> level);
                const std::vector<uint8_t> got = Read(destination, CalcSubresource(level, slice, to.levels));
                // Indexing a short buffer would run past its end, so this stops here. It leaves
                // only this function; the calling test carries on.
                ASSERT_EQ(got.size(), size_t(w) * h * destCodec.texelBytes);
                const Image read = DecodeLevel(destCodec, got, w, h, true);
                uint32_t mismatches = 0;
                for (uint32_t y = 0; y < h; ++y)
                    for (uint32_t x = 0; x < w; ++x)
                    {
                        const Texel expected = Resampled(source, x, y, w, h);
                        for (uint32_t c = 0; c < 4; ++c)
                        {
                            // Picks the channels that exist in the target's memory. The others
                            // would merely compare the defaults that Decode fills in.
                            const bool stored = destCodec.alphaOnly ? c == 3
                                                : destCodec.encoding == Encoding::Unorm1010102 ? true
                                                                                               : c < destCodec.channels;
                            if (!stored)
                                continue;
                            const double want = Quantise(destCodec, c, expected.c[c]);
                            const double have = read.At(x, y).c[c];
                            // The count rises only for texels outside the tolerance, and the first
                            // eight of each level and slice are printed. Later ones stay silent,
                            // but the test has failed by then.
                            if (std::fabs(want - have) > Tolerance(destCodec, want) + decodeSlack && mismatches++ < 8)
                                ADD_FAILURE() << "texel " << x << ", " << y << " channel " << c << ": " << have
                                              << " where " << want << " was computed";
                        }
                    }
            }
    }
};

TEST_F(TextureResampleGLTest, EveryPairResamplesLikeTheComputedReference)
{
    // The numbers after a format are width, height, levels and slices, the last two being 1 when
    // left out. {4, 4, 1, 2} is therefore one level in two slices. Cases with equal sizes check
    // pure conversion, as their blend weights are zero.
    const Case cases[] = {
        {"same format, up", {Format::R8G8B8A8_Unorm, 4, 4}, {Format::R8G8B8A8_Unorm, 8, 8}},
        {"same format, down to odd sizes", {Format::R8G8B8A8_Unorm, 8, 8}, {Format::R8G8B8A8_Unorm, 3, 5}},
        {"to half floats", {Format::R8G8B8A8_Unorm, 6, 4}, {Format::R16G16B16A16_Float, 9, 2}},
        {"floats to bytes, same size", {Format::R32G32B32A32_Float, 5, 3}, {Format::R8G8B8A8_Unorm, 5, 3}},
        {"blue first to red first", {Format::B8G8R8A8_Unorm, 4, 4}, {Format::R8G8B8A8_Unorm, 4, 4}},
        {"red first to blue first", {Format::R8G8B8A8_Unorm, 4, 4}, {Format::B8G8R8A8_Unorm, 2, 6}},
        {"sixteen-bit to one channel", {Format::R16G16B16A16_Unorm, 6, 6}, {Format::R8_Unorm, 3, 3}},
        {"to sRGB", {Format::R8G8B8A8_Unorm, 4, 4}, {Format::R8G8B8A8_Unorm_Srgb, 7, 7}},
        {"from sRGB", {Format::R8G8B8A8_Unorm_Srgb, 4, 4}, {Format::R16G16B16A16_Float, 4, 4}},
        {"signed normalised", {Format::R8G8B8A8_Snorm, 4, 4}, {Format::R32G32B32A32_Float, 6, 6}},
        {"typeless through its view", {Format::R8G8B8A8_Typeless, 4, 4}, {Format::R10G10B10A2_Unorm, 5, 5}},
        {"two half channels to floats", {Format::R16G16_Float, 4, 2}, {Format::R32G32_Float, 8, 2}},
        {"float to one channel float", {Format::R32G32_Float, 3, 3}, {Format::R32_Float, 5, 4}},
        {"three floats, drawn as four", {Format::R16G16B16A16_Float, 4, 4}, {Format::R32G32B32_Float, 3, 5, 2}},
        {"alpha only from colour", {Format::R8G8B8A8_Unorm, 4, 4}, {Format::A8_Unorm, 6, 6}},
        {"alpha only to colour", {Format::A8_Unorm, 4, 4}, {Format::R8G8B8A8_Unorm, 4, 4}},
        {"unsigned integers blended to floats", {Format::R8_Uint, 2, 2}, {Format::R32_Float, 4, 4}},
        {"unsigned integers to narrower, same size", {Format::R32_Uint, 4, 4}, {Format::R16_Uint, 4, 4}},
        {"large unsigned integers exactly, same size", {Format::R32_Uint, 4, 4}, {Format::R32G32_Uint, 4, 4}},
        {"unsigned integers resampled", {Format::R16_Uint, 4, 4}, {Format::R8_Uint, 3, 3}},
        {"signed integers to floats", {Format::R8G8B8A8_Sint, 4, 4}, {Format::R16G16B16A16_Float, 2, 2}},
        {"mip chains", {Format::R8G8B8A8_Unorm, 8, 8, 2}, {Format::R16G16B16A16_Float, 4, 4, 3}},
        {"array slices", {Format::R8G8B8A8_Unorm, 4, 4, 1, 2}, {Format::R8G8B8A8_Unorm, 2, 2, 1, 3}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Core::Ref<Texture> source = MakeSource(c.source);
        Core::Ref<Texture> destination = MakeDestination(c.destination);
        // The two helpers use EXPECT, which records a failure and goes on, so a texture that was
        // not created has to be caught here before it is used.
        ASSERT_TRUE(source->m_texture && destination->m_texture);
        // Starts capturing after both textures exist, so the check below is about the load alone.
        // A fresh one per case keeps reports from carrying over.
        ReportCapture reports;
        ASSERT_TRUE(destination->LoadFromTexture(source.Get()));
        EXPECT_FALSE(reports.Contains("LoadFromTexture"));
        ExpectResampled(*destination, c.destination, c.source);
    }
}

// ---- Formats written as integers of their size -----------------------------

uint32_t Read16(const uint8_t* p) { return p[0] | uint32_t(p[1]) << 8; }

// Builds the value from its last byte down, so byte 0 ends up lowest whatever the host's byte
// order. Eight readable bytes are required.
uint64_t Read64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

// A 5- or 6-bit end point channel widened to 8 bits as decoders do.
double Widen(uint32_t bits, uint32_t width)
{
    // Repeats the top bits in the gap at the bottom, so full scale stays full scale: 31 becomes
    // 248 | 7 = 255, and 16 becomes 128 | 4 = 132. For six bits the shifts are 2 and 4, and 63
    // becomes 252 | 3 = 255.
    return double((bits << (8 - width)) | (bits >> (2 * width - 8))) / 255.0;
}

// The colour half of a BC1 to BC3 block: RGB of its 16 texels.
void DecodeColourBlock(const uint8_t* block, bool punchThrough, double rgb[16][3])
{
    // Two 5:6:5 end points come first, with red in the high bits: 0xF800 is pure red.
    const uint32_t e[2] = {Read16(block), Read16(block + 2)};
    double palette[4][3];
    for (int i = 0; i < 2; ++i)
    {
        palette[i][0] = Widen(e[i] >> 11, 5);
        palette[i][1] = Widen((e[i] >> 5) & 63, 6);
        palette[i][2] = Widen(e[i] & 31, 5);
    }
    // In BC1 the order of the end points selects the palette. A larger first one gives two blends
    // at thirds; otherwise there is one midpoint, and entry 3 is black. BC2 and BC3 colour always
    // uses four colours, so they pass false.
    const bool fourColours = !punchThrough || e[0] > e[1];
    for (int c = 0; c < 3; ++c)
    {
        // With red first and blue second, as 0xF800 and 0x001F, entry 2 is two thirds red and one
        // third blue, and entry 3 the reverse. In the other order entry 2 is half of each.
        palette[2][c] = fourColours ? (2 * palette[0][c] + palette[1][c]) / 3 : (palette[0][c] + palette[1][c]) / 2;
        palette[3][c] = fourColours ? (palette[0][c] + 2 * palette[1][c]) / 3 : 0;
    }
    // The upper four bytes hold two bits per texel, with texel 0 in the lowest bits.
    const uint32_t indices = uint32_t(Read64(block) >> 32);
    for (int t = 0; t < 16; ++t)
        for (int c = 0; c < 3; ++c)
            rgb[t][c] = palette[(indices >> (2 * t)) & 3][c];
}

// An interpolated single-channel block (BC3 alpha, BC4, BC5).
void DecodeChannelBlock(const uint8_t* block, double values[16])
{
    const double e0 = block[0] / 255.0, e1 = block[1] / 255.0;
    double palette[8] = {e0, e1};
    // The raw bytes decide the mode. If the first is larger, six blends in sevenths follow: 255
    // and 0 give 6/7 for entry 2 and 1/7 for entry 7. Otherwise four blends in fifths follow, and
    // entries 6 and 7 are fixed at 0 and 1, so both extremes are available whatever the end
    // points.
    for (int i = 2; i < 8; ++i)
        palette[i] = block[0] > block[1] ? ((8 - i) * e0 + (i - 1) * e1) / 7
                                         : (i < 6 ? ((6 - i) * e0 + (i - 1) * e1) / 5 : (i == 6 ? 0.0 : 1.0));
    // Dropping the two end point bytes leaves 48 bits, three for each of the 16 texels.
    const uint64_t indices = Read64(block) >> 16;
    for (int t = 0; t < 16; ++t)
        values[t] = palette[(indices >> (3 * t)) & 7];
}

// What the test needs to know of a compressed format: how to step through its blocks and which
// channels to compare.
struct BlockFormat
{
    Format format;
    uint32_t blockBytes;
    // Tells the test to put its expected colours through the sRGB curve. The decoder does not use
    // it, and returns colours in their stored encoding.
    bool srgb;
    // Channels the format keeps: 3 colour (BC1), 4 (BC2, BC3), 1 or 2.
    uint32_t channels;
};

// Decodes one level of block-compressed bytes into RGBA texels (channels
// the format lacks stay at the texel's defaults).
Image DecodeBlocks(const BlockFormat& f, const std::vector<uint8_t>& bytes, uint32_t width, uint32_t height)
{
    Image image{width, height, std::vector<Texel>(size_t(width) * height)};
    // Partial blocks still occupy a whole one: a width of 6 takes (6 + 3) / 4 = 2 blocks.
    const uint32_t blocksWide = (width + 3) / 4;
    for (uint32_t by = 0; by < (height + 3) / 4; ++by)
        for (uint32_t bx = 0; bx < blocksWide; ++bx)
        {
            const uint8_t* block = &bytes[(size_t(by) * blocksWide + bx) * f.blockBytes];
            double rgb[16][3] = {};
            double first[16] = {}, second[16] = {}, alpha[16];
            // BC1 has no separate alpha block, so its texels stay opaque here, including those
            // that pick the black entry.
            std::fill(std::begin(alpha), std::end(alpha), 1.0);
            switch (f.format)
            {
            case Format::BC1_Unorm: case Format::BC1_Unorm_Srgb: DecodeColourBlock(block, true, rgb); break;
            case Format::BC2_Unorm:
                // BC2 stores alpha outright, four bits per texel in the first eight bytes, with no
                // end points or blending. The colour half follows at offset 8, as it does in BC3.
                for (int t = 0; t < 16; ++t)
                    alpha[t] = ((Read64(block) >> (4 * t)) & 15) / 15.0;
                DecodeColourBlock(block + 8, false, rgb);
                break;
            case Format::BC3_Unorm:
                DecodeChannelBlock(block, alpha);
                DecodeColourBlock(block + 8, false, rgb);
                break;
            case Format::BC4_Unorm: DecodeChannelBlock(block, first); break;
            case Format::BC5_Unorm:
                DecodeChannelBlock(block, first);
                DecodeChannelBlock(block + 8, second);
                break;
            default: ADD_FAILURE() << "no decoder"; break;
            }
            for (uint32_t t = 0; t < 16; ++t)
            {
                const uint32_t x = bx * 4 + t % 4, y = by * 4 + t / 4;
                // Blocks at the right and bottom edges also carry texels outside the level. These
                // are skipped, as writing them would land in the next row or past the end of the
                // vector.
                if (x >= width || y >= height)
                    continue;
                Texel& out = image.texels[size_t(y) * width + x];
                if (f.channels <= 2)
                {
                    out.c[0] = first[t];
                    out.c[1] = second[t];
                }
                else
                {
                    for (int c = 0; c < 3; ++c)
                        out.c[c] = rgb[t][c];
                    out.c[3] = alpha[t];
                }
            }
        }
    return image;
}

// A float source whose colour is constant over each 4 x 4 block of a
// same-sized destination, or a smooth ramp along one diagonal (whose
// colours within a block lie on a line, as a block's palette does).
Core::Ref<Texture> MakeFloatSource(uint32_t width, uint32_t height, bool smooth, std::vector<float>& texels)
{
    // Also hands the floats back through `texels`, because the caller computes its reference from
    // the very values uploaded.
    texels.assign(size_t(width) * height * 4, 0);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t c = 0; c < 4; ++c)
            {
                // The ramp's slope grows with the channel and stays below 1. In a 4 x 4 source the
                // last pixel has 6 / 32 in red and 24 / 32 in alpha. The flat variant divides the
                // coordinates by 4, so all texels of a block get the same pattern value.
                const double value = smooth ? (x + y) * (c + 1) / double(4 * (width + height))
                                            : Pattern(x / 4, y / 4, c, 0, 0);
                texels[(size_t(y) * width + x) * 4 + c] = float(value);
            }
    Core::Ref<Texture> texture = Core::MakeRefAdopted(new Texture);
    // The row pitch is 16 bytes per pixel, four floats of four bytes.
    EXPECT_TRUE(texture->Create(width, height, 1, Format::R32G32B32A32_Float, false, texels.data(), width * 16));
    return texture;
}

TEST_F(TextureResampleGLTest, BlockCompressedDestinationsAreEncodedOnTheGpu)
{
    // Hides the outer Case within this test. Source and destination are both square, so one number
    // gives each size.
    struct Case
    {
        BlockFormat format;
        uint32_t sourceSize;
        uint32_t size;
        uint32_t levels;
        // False asks for one colour per block. That holds in the destination only if sourceSize
        // equals size, since resampling would otherwise blend across block borders.
        bool smooth;
    };
    // The flat cases test the end points alone, the smooth ones the palette as well. The one from
    // 5 to 6 with two levels has sizes 6 and 3, so both its levels end in partial blocks.
    const Case cases[] = {
        {{Format::BC1_Unorm, 8, false, 3}, 8, 8, 1, false},
        {{Format::BC1_Unorm, 8, false, 3}, 4, 16, 3, true},
        {{Format::BC1_Unorm_Srgb, 8, true, 3}, 8, 8, 1, false},
        {{Format::BC2_Unorm, 16, false, 4}, 8, 8, 1, false},
        {{Format::BC3_Unorm, 16, false, 4}, 8, 8, 1, false},
        {{Format::BC3_Unorm, 16, false, 4}, 5, 6, 2, true},
        {{Format::BC4_Unorm, 8, false, 1}, 4, 12, 1, true},
        {{Format::BC5_Unorm, 16, false, 2}, 8, 8, 1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("format " + std::to_string(uint32_t(c.format.format)) + " from " +
                     std::to_string(c.sourceSize) + " to " + std::to_string(c.size));
        std::vector<float> texels;
        Core::Ref<Texture> source = MakeFloatSource(c.sourceSize, c.sourceSize, c.smooth, texels);
        Texture2DDesc desc;
        desc.width = desc.height = c.size;
        desc.mipLevels = c.levels;
        desc.format = c.format.format;
        desc.bindFlags = BindFlag::ShaderResource;
        Core::Ref<Texture> blocks = Core::MakeRefAdopted(new Texture);
        ASSERT_TRUE(blocks->CreateFromDesc(desc, nullptr, 0, Format::Unknown));
        ASSERT_TRUE(blocks->LoadFromTexture(source.Get()));

        // Wraps the uploaded floats as an Image so that Resampled can read them like any decoded
        // level.
        Image sourceImage{c.sourceSize, c.sourceSize, std::vector<Texel>(texels.size() / 4)};
        for (size_t i = 0; i < sourceImage.texels.size(); ++i)
            for (uint32_t ch = 0; ch < 4; ++ch)
                sourceImage.texels[i].c[ch] = texels[i * 4 + ch];
        for (uint32_t level = 0; level < c.levels; ++level)
        {
            SCOPED_TRACE("level " + std::to_string(level));
            const uint32_t size = std::max(1u, c.size >> level);
            // With a single array slice, the subresource index is the level itself.
            const Image decoded = DecodeBlocks(c.format, Read(*blocks, level), size, size);
            // What each texel should be, and per block and channel how far
            // the encoding may stray: the end points' quantisation, plus a
            // sixth (four-colour palette) or fourteenth (eight values) of
            // the block's spread for the blends between them.
            std::vector<Texel> expected(size_t(size) * size);
            for (uint32_t y = 0; y < size; ++y)
                for (uint32_t x = 0; x < size; ++x)
                {
                    // The source has one level, so each destination level is resampled straight
                    // from it and not from the level above.
                    Texel t = Resampled(sourceImage, x, y, size, size);
                    // These formats hold 0 to 1 only. The clamp also comes before the spread is
                    // measured, which starts its search from those limits.
                    for (uint32_t ch = 0; ch < 4; ++ch)
                        t.c[ch] = std::clamp(t.c[ch], 0.0, 1.0);
                    // The blocks hold curved colours and DecodeBlocks leaves them so, hence the
                    // expectation is curved too. Alpha stays linear.
                    if (c.format.srgb)
                        for (uint32_t ch = 0; ch < 3; ++ch)
                            t.c[ch] = LinearToSrgb(t.c[ch]);
                    expected[size_t(y) * size + x] = t;
                }
            uint32_t mismatches = 0;
            for (uint32_t by = 0; by < (size + 3) / 4; ++by)
                for (uint32_t bx = 0; bx < (size + 3) / 4; ++bx)
                {
                    double spread[4] = {};
                    for (uint32_t ch = 0; ch < 4; ++ch)
                    {
                        double lo = 1, hi = 0;
                        for (uint32_t t = 0; t < 16; ++t)
                        {
                            // Texels outside the level are replaced by the nearest edge texel,
                            // which lies in the same block, so padding never widens the spread and
                            // with it the tolerance.
                            const uint32_t x = std::min(bx * 4 + t % 4, size - 1), y = std::min(by * 4 + t / 4, size - 1);
                            lo = std::min(lo, expected[size_t(y) * size + x].c[ch]);
                            hi = std::max(hi, expected[size_t(y) * size + x].c[ch]);
                        }
                        spread[ch] = hi - lo;
                    }
                    for (uint32_t t = 0; t < 16; ++t)
                    {
                        const uint32_t x = bx * 4 + t % 4, y = by * 4 + t / 4;
                        if (x >= size || y >= size)
                            continue;
                        // The loop covers at least three channels. BC2 and BC3 add alpha, and the
                        // check below drops the ones that BC4 and BC5 do not keep.
                        for (uint32_t ch = 0; ch < std::max(c.format.channels, 3u); ++ch)
                        {
                            if (c.format.channels <= 2 && ch >= c.format.channels)
                                continue;
                            const bool colour = c.format.channels >= 3 && ch < 3;
                            const bool explicitAlpha = c.format.format == Format::BC2_Unorm && ch == 3;
                            // The fixed parts are about half a step of what is stored: 1/62 for
                            // five-bit colour, loosened to 1/60; 1/30 for four-bit alpha; 1/510
                            // for 8-bit end points. A flat block has no spread, so its colour must
                            // lie within about 0.0177, while a spread of 0.3 adds another 0.05.
                            const double tolerance = colour          ? 1.0 / 60 + spread[ch] / 6 + 1e-3
                                                     : explicitAlpha ? 1.0 / 30 + 1e-3
                                                                     : 1.0 / 510 + spread[ch] / 14 + 1e-3;
                            const double want = expected[size_t(y) * size + x].c[ch];
                            const double have = decoded.At(x, y).c[ch];
                            if (std::fabs(want - have) > tolerance && mismatches++ < 8)
                                ADD_FAILURE() << "texel " << x << ", " << y << " channel " << ch << ": " << have
                                              << " where " << want << " was computed";
                        }
                    }
                }
        }
    }
}

// The shared-exponent format, packed per texel: every channel within half a
// step of the texel's largest channel's exponent.
TEST_F(TextureResampleGLTest, SharedExponentDestinationsArePackedOnTheGpu)
{
    // Source and destination have the same size, so no blending takes part and each packed word
    // can be checked against its own four floats.
    const uint32_t size = 4;
    std::vector<float> texels(size * size * 4);
    for (uint32_t i = 0; i < size * size; ++i)
    {
        texels[i * 4 + 0] = float(i) * 37.5f;        // up to 562.5
        texels[i * 4 + 1] = float(i) / 64.0f;        // small beside red
        texels[i * 4 + 2] = i % 3 == 0 ? -2.0f : 1.0f; // negatives clamp to 0
        texels[i * 4 + 3] = 1.0f;
    }
    Core::Ref<Texture> source = Core::MakeRefAdopted(new Texture);
    ASSERT_TRUE(source->Create(size, size, 1, Format::R32G32B32A32_Float, false, texels.data(), size * 16));
    Core::Ref<Texture> packed = Core::MakeRefAdopted(new Texture);
    ASSERT_TRUE(packed->Create(size, size, 1, Format::R9G9B9E5_SharedExp, false, nullptr, 0));
    ASSERT_TRUE(packed->LoadFromTexture(source.Get()));
    const std::vector<uint8_t> bytes = Read(*packed);
    ASSERT_EQ(bytes.size(), size_t(size) * size * 4);
    for (uint32_t i = 0; i < size * size; ++i)
    {
        uint32_t word;
        std::memcpy(&word, &bytes[i * 4], 4);
        // The top five bits hold the exponent with a bias of 15, and the mantissas are nine-bit
        // fractions, so one step is 2^(e - 24). Red at 562.5 needs a step of 2, as 511 steps of 1
        // would not reach it, which means e = 25.
        const double unit = std::ldexp(1.0, int(word >> 27) - 24);
        // The largest channel sets the step for all three. Negatives count as zero, as they do in
        // the packed result.
        double largest = 0;
        for (uint32_t c = 0; c < 3; ++c)
            largest = std::max(largest, double(std::max(0.0f, texels[i * 4 + c])));
        for (uint32_t c = 0; c < 3; ++c)
        {
            const double want = std::max(0.0f, texels[i * 4 + c]);
            const double have = ((word >> (9 * c)) & 511) * unit;
            // A largest channel using its top mantissa bit has at least 256 steps, so largest /
            // 512 is at least half a step. For 562.5 that allows about 1.1, and green's 0.23 may
            // come back as 0. Texel 0 is zero throughout, and the small floor avoids a tolerance
            // of zero.
            EXPECT_NEAR(have, want, std::max(largest / 512, 1e-6)) << "texel " << i << " channel " << c;
        }
    }
}

TEST_F(TextureResampleGLTest, CopiesOneShapeAsItIsAndLeavesTheBoundTargets)
{
    // Block-compressed textures of one shape copy block for block.
    const uint8_t red[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    Core::Ref<Texture> blocks = Core::MakeRefAdopted(new Texture);
    // Both end points are 0xF800, low byte first, and all indices are 0, so the whole block is
    // red. The pitch of 8 is one row of one block.
    ASSERT_TRUE(blocks->Create(4, 4, 1, Format::BC1_Unorm, false, red, 8));
    Core::Ref<Texture> copy = Core::MakeRefAdopted(new Texture);
    ASSERT_TRUE(copy->Create(4, 4, 1, Format::BC1_Unorm, false, nullptr, 0));
    ASSERT_TRUE(copy->LoadFromTexture(blocks.Get()));
    EXPECT_EQ(Read(*copy), std::vector<uint8_t>(std::begin(red), std::end(red)));

    // A compressed source resamples into any other format: one red block
    // becomes red pixels.
    Core::Ref<Texture> decoded = Core::MakeRefAdopted(new Texture);
    ASSERT_TRUE(decoded->Create(2, 2, 1, Format::R8G8B8A8_Unorm, false, nullptr, 0));
    // What the caller had bound stays bound.
    Core::Ref<RenderTarget> bound = Core::MakeRefAdopted(new RenderTarget);
    ASSERT_TRUE(bound->Create(16, 8, Format::R8G8B8A8_Unorm, 1));
    RenderTargetView* views[] = {bound->m_renderTargetView.Get()};
    // Set before the load, since drawing into a texture needs a target and viewport of its own.
    // The checks at the end look for these again.
    m_context->OMSetRenderTargets(1, views, nullptr);
    // Position and size differ from those of both textures, so a viewport left behind by the load
    // would be noticed.
    const Viewport viewport{1, 2, 3, 4, 0, 1};
    m_context->RSSetViewports(1, &viewport);
    ASSERT_TRUE(decoded->LoadFromTexture(blocks.Get()));
    // A block of one colour gives that colour at any size, so all four pixels are expected to be
    // opaque red without computing weights.
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(Platform::Gpu::Test::TexelRGBA8(Read(*decoded), 2, i % 2, i / 2), 0xFF0000FFu) << i;
    Core::Ref<RenderTargetView> still;
    m_context->OMGetRenderTargets(1, &still, nullptr);
    EXPECT_EQ(still.Get(), bound->m_renderTargetView.Get());
    Viewport after{};
    // Goes in as the room available and comes back as the number of viewports returned.
    uint32_t count = 1;
    m_context->RSGetViewports(&count, &after);
    EXPECT_EQ(after.topLeftX, 1.0f);
    EXPECT_EQ(after.width, 3.0f);
    // Unbinds the target so that the context does not keep it bound once the test has finished
    // with it.
    m_context->OMSetRenderTargets(0, nullptr, nullptr);
}

TEST_F(TextureResampleGLTest, StagingMultisampledAndRenderTargetTexturesTakePart)
{
    // A four-sample target resolves before it is resampled.
    Core::Ref<RenderTarget> samples = Core::MakeRefAdopted(new RenderTarget);
    // The last argument asks for four samples. Clearing sets them all to the same green, so
    // resolving and blending leave exactly 1 and the check can demand equality.
    ASSERT_TRUE(samples->Create(4, 4, Format::R8G8B8A8_Unorm, 4));
    samples->Clear(0, 1, 0, 1);
    Core::Ref<Texture> resolved = Core::MakeRefAdopted(new Texture);
    ASSERT_TRUE(resolved->CreateRenderTarget(2, 2, 1, Format::R16G16B16A16_Float));
    ASSERT_TRUE(resolved->LoadFromTexture(samples->m_texture.Get()));
    const std::vector<uint8_t> halves = Read(*resolved);
    uint16_t green;
    // Green is the second half of the first texel, at bytes 2 and 3.
    std::memcpy(&green, &halves[2], 2);
    EXPECT_EQ(HalfToFloat(green), 1.0f);

    // A staging texture is read through a copy and written through one.
    const Shape from{Format::R8G8B8A8_Unorm, 4, 4};
    Core::Ref<Texture> source = MakeSource(from);
    Core::Ref<Texture> staged = MakeDestination({Format::R8G8B8A8_Unorm, 4, 4}, Usage::Staging);
    ASSERT_TRUE(staged->LoadFromTexture(source.Get()));
    // At one size and format the staged texture must match the source's pattern, and this is what
    // allows `from` to serve as the reference for the second load as well.
    ExpectResampled(*staged, {Format::R8G8B8A8_Unorm, 4, 4}, from);
    const Shape to{Format::R32G32B32A32_Float, 3, 3};
    Core::Ref<Texture> fromStaging = MakeDestination(to);
    ASSERT_TRUE(fromStaging->LoadFromTexture(staged.Get()));
    // Compared with the original shape, not with a read-back of the staging texture, so an error
    // in either load shows up here.
    ExpectResampled(*fromStaging, to, from);
}

TEST_F(TextureResampleGLTest, DestinationsTheGpuCannotWriteFailWithTheReport)
{
    Core::Ref<Texture> source = MakeSource({Format::R8G8B8A8_Unorm, 4, 4});
    // No encoder writes BC7's modes and partitions.
    Core::Ref<Texture> blocks = Core::MakeRefAdopted(new Texture);
    ASSERT_TRUE(blocks->Create(8, 8, 1, Format::BC7_Unorm, false, nullptr, 0));
    Core::Ref<Texture> dynamic = Core::MakeRefAdopted(new Texture);
    // True makes the texture dynamic: the CPU writes such a texture and the GPU only reads it.
    ASSERT_TRUE(dynamic->Create(4, 4, 1, Format::R8G8B8A8_Unorm, true, nullptr, 0));
    // Never created, so it has no size or format to resample to.
    Core::Ref<Texture> empty = Core::MakeRefAdopted(new Texture);
    for (Texture* destination : {blocks.Get(), dynamic.Get(), empty.Get()})
    {
        // A new capture per destination, so each of the three has to produce its own report and
        // none can pass on an earlier one.
        ReportCapture reports;
        EXPECT_FALSE(destination->LoadFromTexture(source.Get()));
        EXPECT_TRUE(reports.Contains("Texture.LoadFromTexture failed"));
    }
    // Loading a texture from itself changes nothing.
    const std::vector<uint8_t> before = Read(*source);
    // Source and destination are the same object, and this counts as success rather than as an
    // error. The bytes are compared because a pass that read and wrote one texture could damage
    // it.
    EXPECT_TRUE(source->LoadFromTexture(source.Get()));
    EXPECT_EQ(Read(*source), before);
}

} // namespace
} // namespace Halvenmark::D3D11::Test
