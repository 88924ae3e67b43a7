#include "Core/Zip/ZipCrc32.h"

#include <zlib.h>

#include <array>
#include <climits>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Halvenmark::Core {

namespace {

// Steps the bare register (no inversions) over a few bytes.
uint32_t TableSteps(uint32_t reg, const uint8_t* data, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        reg = ZipCrc32Step(reg, data[i]);
    return reg;
}

// zlib's own routine takes at most UINT_MAX bytes a call.
uint32_t ZlibCrc(uint32_t crc, const uint8_t* data, size_t size)
{
    uLong out = crc;
    while (size > 0)
    {
        const size_t n = size < UINT_MAX ? size : UINT_MAX;
        out = crc32(out, data, static_cast<uInt>(n));
        data += n;
        size -= n;
    }
    return static_cast<uint32_t>(out);
}

#if defined(__x86_64__)

constexpr size_t kFoldBlock = 64;

// Folding constants in the bit-reflected domain: the residues of x^(512+-32)
// and x^(128+-32) modulo the polynomial, for folding a 128-bit lane forward
// over four lanes and over one lane.
constexpr uint64_t kFold4Low = 0x154442bd4ull;
constexpr uint64_t kFold4High = 0x1c6e41596ull;
constexpr uint64_t kFold1Low = 0x1751997d0ull;
constexpr uint64_t kFold1High = 0x0ccaa009eull;

__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i lane, __m128i constants)
{
    return _mm_xor_si128(_mm_clmulepi64_si128(lane, constants, 0x00), _mm_clmulepi64_si128(lane, constants, 0x11));
}

__attribute__((target("pclmul,sse2"))) inline __m128i Load(const uint8_t* data)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
}

// The bare register over size bytes (at least one block), folded down to one
// lane whose own CRC is the CRC of everything folded into it.
__attribute__((target("pclmul,sse2"))) uint32_t FoldedSteps(uint32_t reg, const uint8_t* data, size_t size)
{
    // The register enters as the first four bytes of the message.
    __m128i x0 = _mm_xor_si128(Load(data), _mm_cvtsi32_si128(static_cast<int>(reg)));
    __m128i x1 = Load(data + 16);
    __m128i x2 = Load(data + 32);
    __m128i x3 = Load(data + 48);
    data += kFoldBlock;
    size -= kFoldBlock;

    const __m128i fold4 = _mm_set_epi64x(static_cast<long long>(kFold4High), static_cast<long long>(kFold4Low));
    while (size >= kFoldBlock)
    {
        x0 = _mm_xor_si128(Fold(x0, fold4), Load(data));
        x1 = _mm_xor_si128(Fold(x1, fold4), Load(data + 16));
        x2 = _mm_xor_si128(Fold(x2, fold4), Load(data + 32));
        x3 = _mm_xor_si128(Fold(x3, fold4), Load(data + 48));
        data += kFoldBlock;
        size -= kFoldBlock;
    }

    const __m128i fold1 = _mm_set_epi64x(static_cast<long long>(kFold1High), static_cast<long long>(kFold1Low));
    __m128i x = _mm_xor_si128(Fold(x0, fold1), x1);
    x = _mm_xor_si128(Fold(x, fold1), x2);
    x = _mm_xor_si128(Fold(x, fold1), x3);
    while (size >= 16)
    {
        x = _mm_xor_si128(Fold(x, fold1), Load(data));
        data += 16;
        size -= 16;
    }

    uint8_t lane[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lane), x);
    return TableSteps(TableSteps(0, lane, sizeof(lane)), data, size);
}

bool HasCarrylessMultiply()
{
    static const bool s_supported = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    return s_supported;
}

#endif

} // namespace

uint32_t ZipCrc32(uint32_t crc, const uint8_t* data, size_t size)
{
#if defined(__x86_64__)
    if (size >= kFoldBlock && HasCarrylessMultiply())
        return ~FoldedSteps(~crc, data, size);
#endif
    return ZlibCrc(crc, data, size);
}

} // namespace Halvenmark::Core
