#pragma once

#include <cstdint>

namespace Halvenmark::Core {

// Decodes the frames of the HAP family of block-compressed movie codecs: a
// frame is one section (or a section of several texture sections) whose
// payload is raw, snappy-compressed, or cut into chunks, each raw or
// snappy-compressed, that decode independently. The output is the texture's
// blocks, ready for a BC1, BC3, BC4 or BC7 texture.
enum HapResult : uint32_t
{
    kHapResultNoError = 0,
    kHapResultBadArguments = 1,
    kHapResultBufferTooSmall = 2,
    kHapResultBadFrame = 3,
    kHapResultInternalError = 4,
};

// The texture format of a decoded HAP texture.
enum HapTextureFormat : uint32_t
{
    kHapTextureRgbDxt1 = 0x83F0,
    kHapTextureRgbaDxt5 = 0x83F3,
    kHapTextureYCoCgDxt5 = 0x01,
    kHapTextureAlphaRgtc1 = 0x8DBB,
    kHapTextureRgbaBptc = 0x8E8C,
};

// The chunk jobs of one decode: the callback runs function(p, i) for every
// i below count, on whatever threads it likes, and returns when all ran.
using HapDecodeWorkFunction = void (*)(void* p, unsigned int index);
using HapDecodeCallback = void (*)(HapDecodeWorkFunction function, void* p, unsigned int count, void* info);

// Decodes texture `index` of the frame (0 for single-texture frames; 0
// colour and 1 alpha for two-texture frames) into output, which holds
// outputSize bytes. bytesUsed (or null) gets the bytes written and format
// (or null) the texture's format. Nothing is read past inputSize nor
// written past outputSize.
HapResult HapDecode(const void* input, uint64_t inputSize, unsigned int index, HapDecodeCallback callback,
                    void* info, void* output, uint64_t outputSize, uint64_t* bytesUsed, uint32_t* format);

// Section types and their high and low nibbles.
namespace HapSection {
constexpr uint8_t kCompressorNone = 0xA0;
constexpr uint8_t kCompressorSnappy = 0xB0;
constexpr uint8_t kCompressorComplex = 0xC0;
constexpr uint8_t kFormatRgbDxt1 = 0x0B;
constexpr uint8_t kFormatRgbaDxt5 = 0x0E;
constexpr uint8_t kFormatYCoCgDxt5 = 0x0F;
constexpr uint8_t kFormatRgbaBptc = 0x0C;
constexpr uint8_t kFormatAlphaRgtc1 = 0x01;
constexpr uint8_t kMultipleImages = 0x0D;
constexpr uint8_t kDecodeInstructions = 0x01;
constexpr uint8_t kChunkCompressorTable = 0x02;
constexpr uint8_t kChunkSizeTable = 0x03;
constexpr uint8_t kChunkOffsetTable = 0x04;
// Chunk compressors.
constexpr uint8_t kChunkNone = 0x0A;
constexpr uint8_t kChunkSnappy = 0x0B;
} // namespace HapSection

} // namespace Halvenmark::Core
