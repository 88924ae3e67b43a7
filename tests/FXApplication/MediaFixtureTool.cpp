// Build-time writer of the media files the media-lighting project plays: a
// DXV clip of solid BC1 frames, a picture of one colour and a silent WAV.
//   hm_media_fixture dxv <out.dxv> <frames per second> <rrggbb> [<rrggbb>...]
//   hm_media_fixture flat <out.png> <width> <height> <rrggbb>
//   hm_media_fixture wav <out.wav> <milliseconds>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Core/Renderer/BaseRenderDevice.h"
#include "Core/Video/DxvFileBuilder.h"
#include "FXBase/Sound/WaveFile.h"

namespace {

using namespace Halvenmark;

// The clip's sides: four BC1 blocks square.
constexpr uint32_t kClipSide = 16;
constexpr uint32_t kBlockSide = 4;
constexpr uint32_t kBlockBytes = 8;
constexpr int32_t kWaveRate = 44100;

bool ParseColour(const char* text, uint8_t rgb[3])
{
    if (std::strlen(text) != 6)
        return false;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 16);
    if (*end != '\0')
        return false;
    rgb[0] = uint8_t(value >> 16);
    rgb[1] = uint8_t(value >> 8);
    rgb[2] = uint8_t(value);
    return true;
}

// One colour as a BC1 block: both end points that colour in 5:6:5 and every
// index 0, so the block decodes to it exactly for pure primaries.
std::vector<uint8_t> SolidBlocks(const uint8_t rgb[3], uint32_t blocks)
{
    const uint16_t packed = uint16_t(((rgb[0] >> 3) << 11) | ((rgb[1] >> 2) << 5) | (rgb[2] >> 3));
    std::vector<uint8_t> bytes(size_t(blocks) * kBlockBytes, 0);
    for (uint32_t b = 0; b < blocks; ++b)
    {
        bytes[b * kBlockBytes + 0] = uint8_t(packed);
        bytes[b * kBlockBytes + 1] = uint8_t(packed >> 8);
        bytes[b * kBlockBytes + 2] = uint8_t(packed);
        bytes[b * kBlockBytes + 3] = uint8_t(packed >> 8);
    }
    return bytes;
}

bool WriteDxv(const char* path, int framesPerSecond, int colours, char** texts)
{
    Test::DxvFileBuilder builder;
    builder.width = builder.height = kClipSide;
    builder.rowPitch = kClipSide / kBlockSide * kBlockBytes;
    builder.blockRows = kClipSide / kBlockSide;
    builder.framesPerSecond = uint32_t(framesPerSecond);
    for (int i = 0; i < colours; ++i)
    {
        uint8_t rgb[3];
        if (!ParseColour(texts[i], rgb))
            return false;
        builder.frames.push_back(SolidBlocks(rgb, (kClipSide / kBlockSide) * (kClipSide / kBlockSide)));
    }
    const std::string bytes = builder.Bytes();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out.flush());
}

bool WriteFlat(const char* path, int width, int height, const char* text)
{
    uint8_t rgb[3];
    if (width <= 0 || height <= 0 || !ParseColour(text, rgb))
        return false;
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < pixels.size(); i += 4)
    {
        pixels[i] = rgb[0];
        pixels[i + 1] = rgb[1];
        pixels[i + 2] = rgb[2];
        pixels[i + 3] = 255;
    }
    std::vector<uint8_t> scratch(pixels.size() * 2 + 1024);
    return Core::BaseRenderDevice::WriteImageFile(path, ".png", pixels.data(), uint32_t(width), uint32_t(height),
                                                  scratch.data(), scratch.size(), true);
}

bool WriteSilence(const char* path, int milliseconds)
{
    if (milliseconds <= 0)
        return false;
    const std::vector<int16_t> samples(size_t(kWaveRate) * size_t(milliseconds) / 1000 * 2, 0);
    return FXBase::WriteWaveFile(path, 2, kWaveRate, 16, uint32_t(samples.size() * sizeof(int16_t)), samples.data());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 5 && std::strcmp(argv[1], "dxv") == 0)
        return WriteDxv(argv[2], std::atoi(argv[3]), argc - 4, argv + 4) ? 0 : 1;
    if (argc == 6 && std::strcmp(argv[1], "flat") == 0)
        return WriteFlat(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), argv[5]) ? 0 : 1;
    if (argc == 4 && std::strcmp(argv[1], "wav") == 0)
        return WriteSilence(argv[2], std::atoi(argv[3])) ? 0 : 1;
    std::fprintf(stderr, "usage: %s dxv <out> <fps> <rrggbb>... | flat <out> <w> <h> <rrggbb> | wav <out> <ms>\n",
                 argv[0]);
    return 2;
}
