#pragma once

// The Paeth predictor of PNG filtering over 16-bit lanes holding bytes:
// a left, b above, c above-left; the one of them nearest a + b - c, a
// winning ties, then b. Shared by the writer's filter and the reader's
// unfilter so that both choose alike.

#if defined(__SSE2__)
#include <emmintrin.h>

namespace Halvenmark::Core {

inline __m128i PaethPredictorSse2(__m128i a, __m128i b, __m128i c)
{
    // pa = |b - c|, pb = |a - c|, pc = |a + b - 2c|.
    const __m128i zero = _mm_setzero_si128();
    const __m128i bc = _mm_sub_epi16(b, c);
    const __m128i ac = _mm_sub_epi16(a, c);
    const __m128i sum = _mm_add_epi16(bc, ac);
    const __m128i pa = _mm_max_epi16(bc, _mm_sub_epi16(zero, bc));
    const __m128i pb = _mm_max_epi16(ac, _mm_sub_epi16(zero, ac));
    const __m128i pc = _mm_max_epi16(sum, _mm_sub_epi16(zero, sum));
    const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    const __m128i useC = _mm_cmpgt_epi16(pb, pc);
    const __m128i bOrC = _mm_or_si128(_mm_and_si128(useC, c), _mm_andnot_si128(useC, b));
    return _mm_or_si128(_mm_and_si128(notA, bOrC), _mm_andnot_si128(notA, a));
}

} // namespace Halvenmark::Core

#endif
