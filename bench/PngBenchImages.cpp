/*
 * Builds a repeatable set of PNG files in memory and the table of decoders that can be run over
 * them. Pixel generators make noisy, photograph-like or flat images, and Encode turns them into
 * PNG bytes through libpng on the first call of BenchImages. The decoders share one signature and
 * report failure by returning false. Those that write to the destination need width * height * 4
 * bytes there, even when the file holds only RGB.
 */
#include "PngBenchImages.h"

#include "Core/Image/PNGLoader.h"
#include "Core/File/MemStream.h"

#include <png.h>
#if HM_BENCH_SPNG
#include <spng.h>
#endif
#if HM_BENCH_STB
#include <stb_image.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace HalvenmarkBench {

namespace {

using namespace Halvenmark;

// Linear congruential step that wraps modulo 2^32. The low bits of such a sequence repeat after
// short periods, so callers shift right and keep the high ones.
uint32_t NextRandom(uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return state;
}

// The original bench image: smooth gradients with a little noise, which
// makes the encoder use every filter type.
std::vector<uint8_t> GradientImage(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    uint32_t state = 12345;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            // The top three bits give 0 to 7, so the noise runs from -4 to 3. Without the clamps
            // below, column 0 with noise -4 would wrap to 252.
            const int noise = static_cast<int>(NextRandom(state) >> 29) - 4;
            uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
            p[0] = static_cast<uint8_t>(std::clamp(int(x * 255 / width) + noise, 0, 255));
            p[1] = static_cast<uint8_t>(std::clamp(int(y * 255 / height) + noise, 0, 255));
            // Stays between 28 and 228, so it needs no clamp.
            p[2] = static_cast<uint8_t>(128 + 100 * std::sin((x + y) * 0.01));
            p[3] = 255;
        }
    return rgba;
}

// Photograph-like: several octaves of smoothly interpolated value noise per
// channel over a lighting gradient, plus sensor grain.
std::vector<uint8_t> PhotoImage(uint32_t width, uint32_t height, int channels, uint32_t seed)
{
    constexpr int kLattice = 257;
    std::vector<float> lattice(kLattice * kLattice * 3);
    uint32_t state = seed;
    // 24 bits fit a float exactly, so the value is at least 0 and never rounds up to 1.
    for (float& v : lattice)
        v = static_cast<float>(NextRandom(state) >> 8) / 16777216.0f;
    // Blends the four surrounding lattice values with smoothstep weights, whose slope is zero at
    // lattice points, so no creases show at cell edges. The casts act as floor only because the
    // coordinates passed are never negative.
    auto noise = [&](float x, float y, int c) {
        const int xi = static_cast<int>(x), yi = static_cast<int>(y);
        const float fx = x - xi, fy = y - yi;
        const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
        // The wrap is needed: at x = 2559 the finest octave asks for 255.9 + 68 = 323.9, and
        // column 323 becomes 66.
        auto at = [&](int i, int j) { return lattice[((j % kLattice) * kLattice + (i % kLattice)) * 3 + c]; };
        const float top = at(xi, yi) + (at(xi + 1, yi) - at(xi, yi)) * sx;
        const float bottom = at(xi, yi + 1) + (at(xi + 1, yi + 1) - at(xi, yi + 1)) * sx;
        return top + (bottom - top) * sy;
    };
    std::vector<uint8_t> pixels(size_t(width) * height * channels);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            uint8_t* p = &pixels[(size_t(y) * width + x) * channels];
            const float light = 0.35f + 0.65f * (1.0f - float(y) / height) * (0.6f + 0.4f * float(x) / width);
            for (int c = 0; c < std::min(channels, 3); ++c)
            {
                // Cells shrink from 160 pixels to 10 over the five octaves, and the amplitudes sum
                // to 0.96875. The per-octave offsets keep the octaves from meeting at the same
                // lattice point in the image's corner.
                float v = 0, amplitude = 0.5f, scale = 1.0f / 160.0f;
                for (int octave = 0; octave < 5; ++octave, amplitude *= 0.5f, scale *= 2.0f)
                    v += amplitude * noise(x * scale + octave * 17.0f, y * scale + octave * 31.0f, c);
                const float grain = (static_cast<float>(NextRandom(state) >> 29) - 3.5f) * 1.5f;
                // Bright spots can pass 255, and converting an out-of-range float to uint8_t is
                // undefined, so the clamp comes before the cast.
                p[c] = static_cast<uint8_t>(std::clamp(v * light * 330.0f + grain, 0.0f, 255.0f));
            }
            if (channels == 4)
                p[3] = static_cast<uint8_t>(std::clamp(200.0f + 55.0f * noise(x / 90.0f, y / 90.0f, 0), 0.0f, 255.0f));
        }
    return pixels;
}

// Large flat areas: a background and a few solid rectangles.
std::vector<uint8_t> FlatImage(uint32_t width, uint32_t height, int channels)
{
    std::vector<uint8_t> pixels(size_t(width) * height * channels);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            uint8_t* p = &pixels[(size_t(y) * width + x) * channels];
            // The rectangles cannot overlap, since A ends above half the height and B starts below
            // three fifths. At 4096 square, A covers rows 683 to 2047 and B rows 2458 to 3685.
            const bool inA = x > width / 8 && x < width / 2 && y > height / 6 && y < height / 2;
            const bool inB = x > width / 3 && x < width * 7 / 8 && y > height * 3 / 5 && y < height * 9 / 10;
            const uint8_t colour[4] = {uint8_t(inA ? 220 : inB ? 30 : 64), uint8_t(inA ? 40 : inB ? 160 : 64),
                                       uint8_t(inA ? 40 : inB ? 200 : 72), 255};
            std::memcpy(p, colour, channels);
        }
    return pixels;
}

// libpng delivers the file in pieces, so each call appends to the vector registered as the io
// pointer.
void WriteToVector(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// With a null flush function libpng would fall back to its own, which treats the io pointer as a
// FILE*.
void FlushNothing(png_structp) {}

// Encoded with the reference library's default settings.
BenchImage Encode(const char* name, const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height, int channels)
{
    BenchImage image{name, width, height, {}};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &image.file, WriteToVector, FlushNothing);
    png_set_IHDR(png, info, width, height, 8, channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y)
        png_write_row(png, pixels.data() + size_t(y) * width * channels);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return image;
}

bool DecodeOurs(const BenchImage& image, uint8_t* destination)
{
    // One loader for the whole run: its buffers stay warm, as for a
    // sequence of frames.
    static Core::PNGLoader loader;
    Core::MemStream stream;
    stream.Open(const_cast<uint8_t*>(image.file.data()), image.file.size(), 0);
    return loader.Load(stream, destination, size_t(image.width) * 4);
}

// Read cursor over an encoded file; pos never exceeds size, so size - pos cannot wrap.
struct ReadState
{
    const uint8_t* data;
    size_t pos;
    size_t size;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length)
{
    auto* s = static_cast<ReadState*>(png_get_io_ptr(png));
    // png_error does not return: it jumps to the setjmp in DecodeLibpng, so the copy below is
    // never reached with too large a length.
    if (length > s->size - s->pos)
        png_error(png, "read past the end");
    std::memcpy(out, s->data + s->pos, length);
    s->pos += length;
}

bool DecodeLibpng(const BenchImage& image, uint8_t* destination)
{
    // Keeps its capacity between calls, but the pointers are refilled each time because the
    // destination may differ. Calls must not overlap, as they share this table.
    static std::vector<png_bytep> rows;
    rows.resize(image.height);
    for (uint32_t y = 0; y < image.height; ++y)
        rows[y] = destination + size_t(y) * image.width * 4;
    ReadState read{image.file.data(), 0, image.file.size()};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Returns zero at first, and nonzero when a libpng error in a later call jumps back here. Both
    // pointers are set before it and left unchanged, so the cleanup can rely on them.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &read, ReadFromMemory);
    png_read_info(png, info);
    // RGB files get alpha 255, as ours does.
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    // Applies the filler to the row layout: a 1920-pixel RGB row grows from 5760 to 7680 bytes,
    // matching the row spacing above.
    png_read_update_info(png, info);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

#if HM_BENCH_SPNG
bool DecodeSpng(const BenchImage& image, uint8_t* destination)
{
    spng_ctx* context = spng_ctx_new(0);
    bool ok = context && spng_set_png_buffer(context, image.file.data(), image.file.size()) == 0 &&
              spng_decode_image(context, destination, size_t(image.width) * image.height * 4, SPNG_FMT_RGBA8, 0) == 0;
    spng_ctx_free(context);
    return ok;
}
#endif

#if HM_BENCH_STB
// stb allocates its own pixels, so the destination stays untouched. The 4 forces RGBA output,
// while channels receives the file's own count.
bool DecodeStb(const BenchImage& image, uint8_t*)
{
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(image.file.data(), static_cast<int>(image.file.size()), &width, &height,
                                            &channels, 4);
    const bool ok = pixels && uint32_t(width) == image.width && uint32_t(height) == image.height;
    stbi_image_free(pixels);
    return ok;
}
#endif

} // namespace

const std::vector<BenchImage>& BenchImages()
{
    // Built once and kept, so the first call bears the whole cost of generating and encoding. The
    // channel count given to Encode must match the generator's, since it sets the row stride.
    static const std::vector<BenchImage> images = [] {
        std::vector<BenchImage> out;
        out.push_back(Encode("bench1080pRGBA", GradientImage(1920, 1080), 1920, 1080, 4));
        out.push_back(Encode("photo1080pRGB", PhotoImage(1920, 1080, 3, 7), 1920, 1080, 3));
        out.push_back(Encode("photo1440pRGBA", PhotoImage(2560, 1440, 4, 11), 2560, 1440, 4));
        out.push_back(Encode("flat4096RGBA", FlatImage(4096, 4096, 4), 4096, 4096, 4));
        out.push_back(Encode("flat2160pRGB", FlatImage(3840, 2160, 3), 3840, 2160, 3));
        return out;
    }();
    return images;
}

const std::vector<PngDecoder>& PngDecoders()
{
    // The last value is true for decoders that fill the caller's destination and false for stb,
    // which does not.
    static const std::vector<PngDecoder> decoders = {
        {"ours", DecodeOurs, true},
        {"libpng", DecodeLibpng, true},
#if HM_BENCH_SPNG
        {"spng", DecodeSpng, true},
#endif
#if HM_BENCH_STB
        {"stb", DecodeStb, false},
#endif
    };
    return decoders;
}

} // namespace HalvenmarkBench
