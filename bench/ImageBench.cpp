#include "Core/Renderer/PNGLoader.h"
#include "Core/System/MemStream.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace Halvenmark;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;

// Photograph-like content: smooth gradients with a little noise, which
// makes the encoder use every filter type.
std::vector<uint8_t> MakeImage()
{
    std::vector<uint8_t> rgba(size_t(kWidth) * kHeight * 4);
    uint32_t state = 12345;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            state = state * 1664525u + 1013904223u;
            const int noise = static_cast<int>(state >> 29) - 4;
            uint8_t* p = &rgba[(size_t(y) * kWidth + x) * 4];
            p[0] = static_cast<uint8_t>(std::clamp(int(x * 255 / kWidth) + noise, 0, 255));
            p[1] = static_cast<uint8_t>(std::clamp(int(y * 255 / kHeight) + noise, 0, 255));
            p[2] = static_cast<uint8_t>(128 + 100 * std::sin((x + y) * 0.01));
            p[3] = 255;
        }
    return rgba;
}

void WriteToVector(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void FlushNothing(png_structp) {}

const std::vector<uint8_t>& EncodedImage()
{
    static const std::vector<uint8_t> file = [] {
        const std::vector<uint8_t> rgba = MakeImage();
        std::vector<uint8_t> out;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_write_fn(png, &out, WriteToVector, FlushNothing);
        png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (uint32_t y = 0; y < kHeight; ++y)
            png_write_row(png, rgba.data() + size_t(y) * kWidth * 4);
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        return out;
    }();
    return file;
}

void BM_PNGLoaderDecode1080p(benchmark::State& state)
{
    const std::vector<uint8_t>& file = EncodedImage();
    std::vector<uint8_t> destination(size_t(kWidth) * kHeight * 4, 1);
    // One loader for all iterations: its buffers stay warm, as for a
    // sequence of frames.
    Core::PNGLoader loader;
    for (auto _ : state)
    {
        Core::MemStream stream;
        stream.Open(const_cast<uint8_t*>(file.data()), file.size(), 0);
        const bool ok = loader.Load(stream, destination.data(), size_t(kWidth) * 4);
        if (!ok)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(destination.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(destination.size()));
}
BENCHMARK(BM_PNGLoaderDecode1080p)->Unit(benchmark::kMillisecond);

struct ReadState
{
    const uint8_t* data;
    size_t pos;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length)
{
    auto* s = static_cast<ReadState*>(png_get_io_ptr(png));
    std::memcpy(out, s->data + s->pos, length);
    s->pos += length;
}

void BM_LibpngDecode1080p(benchmark::State& state)
{
    const std::vector<uint8_t>& file = EncodedImage();
    std::vector<uint8_t> destination(size_t(kWidth) * kHeight * 4, 1);
    std::vector<png_bytep> rows(kHeight);
    for (uint32_t y = 0; y < kHeight; ++y)
        rows[y] = destination.data() + size_t(y) * kWidth * 4;
    for (auto _ : state)
    {
        ReadState read{file.data(), 0};
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_read_fn(png, &read, ReadFromMemory);
        png_read_info(png, info);
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(destination.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(destination.size()));
}
BENCHMARK(BM_LibpngDecode1080p)->Unit(benchmark::kMillisecond);

} // namespace
