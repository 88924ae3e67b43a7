#include "Core/Image/PNGFile.h"

#include "Core/Image/PNGFormat.h"
#include "Core/Image/PNGPaethSse2.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Halvenmark::Core {

namespace {

constexpr uint8_t kGreyType = 0;
constexpr uint8_t kRGBAType = 6;
// The common PNG writers' defaults: the default level, a 32 KiB window,
// and the strategy for filtered data (short matches are coded as
// literals, which suits small differences).
constexpr int kCompressionLevel = 6;
constexpr int kWindowBits = 15;
constexpr int kMemoryLevel = 8;
// Chunk framing: length, type, CRC.
constexpr size_t kChunkFraming = 12;
constexpr size_t kHeaderData = 13;
constexpr size_t kLongestChunk = 0x7FFFFFFF;

enum FilterType : uint8_t
{
    kNone = 0,
    kSub = 1,
    kUp = 2,
    kAverage = 3,
    kPaeth = 4,
};
constexpr int kFilterTypes = 5;

void PutBigEndian(uint8_t* out, uint32_t value)
{
    out[0] = uint8_t(value >> 24);
    out[1] = uint8_t(value >> 16);
    out[2] = uint8_t(value >> 8);
    out[3] = uint8_t(value);
}

// Writes a chunk's length and type before its data and its CRC after; the
// data must already be at out + 8.
size_t FrameChunk(uint8_t* out, const char* type, size_t length)
{
    PutBigEndian(out, uint32_t(length));
    std::memcpy(out + 4, type, 4);
    PutBigEndian(out + 8 + length, uint32_t(crc32(0, out + 4, uInt(length + 4))));
    return length + kChunkFraming;
}

// The cost the selection minimises: the sum of the filtered bytes taken as
// signed magnitudes, which favours rows of small differences.
uint64_t SignedMagnitudes(const uint8_t* row, size_t n)
{
    uint64_t sum = 0;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i total = zero;
    for (; i + 16 <= n; i += 16)
    {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        // min(v, 256 - v): the magnitude of v read as a signed byte.
        const __m128i magnitude = _mm_min_epu8(v, _mm_sub_epi8(zero, v));
        total = _mm_add_epi64(total, _mm_sad_epu8(magnitude, zero));
    }
    sum = uint64_t(_mm_cvtsi128_si64(total)) + uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total)));
#endif
    for (; i < n; ++i)
        sum += row[i] < 128 ? row[i] : 256 - row[i];
    return sum;
}

void FilterSub(const uint8_t* cur, uint8_t* out, size_t n, size_t bpp)
{
    for (size_t i = 0; i < bpp && i < n; ++i)
        out[i] = cur[i];
    for (size_t i = bpp; i < n; ++i)
        out[i] = uint8_t(cur[i] - cur[i - bpp]);
}

void FilterUp(const uint8_t* cur, const uint8_t* prev, uint8_t* out, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        out[i] = uint8_t(cur[i] - prev[i]);
}

void FilterAverage(const uint8_t* cur, const uint8_t* prev, uint8_t* out, size_t n, size_t bpp)
{
    for (size_t i = 0; i < bpp && i < n; ++i)
        out[i] = uint8_t(cur[i] - (prev[i] >> 1));
    for (size_t i = bpp; i < n; ++i)
        out[i] = uint8_t(cur[i] - ((unsigned(cur[i - bpp]) + prev[i]) >> 1));
}

void FilterPaeth(const uint8_t* cur, const uint8_t* prev, uint8_t* out, size_t n, size_t bpp)
{
    for (size_t i = 0; i < bpp && i < n; ++i)
        out[i] = uint8_t(cur[i] - prev[i]);
    size_t i = bpp;
#if defined(__SSE2__)
    // Every predictor reads unfiltered bytes only, so eight bytes go at a
    // time in 16-bit lanes.
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8)
    {
        auto load = [&](const uint8_t* p) {
            return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
        };
        const __m128i a = load(cur + i - bpp);
        const __m128i b = load(prev + i);
        const __m128i c = load(prev + i - bpp);
        const __m128i x = load(cur + i);
        const __m128i predictor = PaethPredictorSse2(a, b, c);
        const __m128i filtered = _mm_and_si128(_mm_sub_epi16(x, predictor), _mm_set1_epi16(0xFF));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(filtered, zero));
    }
#endif
    for (; i < n; ++i)
    {
        const int a = cur[i - bpp], b = prev[i], c = prev[i - bpp];
        const int pa = b > c ? b - c : c - b;
        const int pb = a > c ? a - c : c - a;
        const int pc = a + b - 2 * c > 0 ? a + b - 2 * c : 2 * c - a - b;
        const int predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        out[i] = uint8_t(cur[i] - predictor);
    }
}

// Filters one row of n bytes into out[1..n] with the type of the smallest
// signed magnitudes (the first of equals), and sets out[0] to the type.
// `trial` holds room for four filtered rows.
void FilterRow(const uint8_t* cur, const uint8_t* prev, size_t n, size_t bpp, uint8_t* trial, uint8_t* out)
{
    uint8_t* rows[kFilterTypes] = {nullptr, trial, trial + n, trial + 2 * n, trial + 3 * n};
    FilterSub(cur, rows[kSub], n, bpp);
    FilterUp(cur, prev, rows[kUp], n);
    FilterAverage(cur, prev, rows[kAverage], n, bpp);
    FilterPaeth(cur, prev, rows[kPaeth], n, bpp);
    uint8_t best = kNone;
    uint64_t bestCost = SignedMagnitudes(cur, n);
    for (uint8_t type = kSub; type < kFilterTypes; ++type)
    {
        const uint64_t cost = SignedMagnitudes(rows[type], n);
        if (cost < bestCost)
        {
            bestCost = cost;
            best = type;
        }
    }
    out[0] = best;
    std::memcpy(out + 1, best == kNone ? cur : rows[best], n);
}

} // namespace

PNGFile::PNGFile() = default;

PNGFile::~PNGFile()
{
    if (m_ownsPixels)
        delete[] m_pixels;
}

bool PNGFile::SetImage(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bitDepth,
                       uint32_t channels)
{
    if (m_ownsPixels)
        delete[] m_pixels;
    m_ownsPixels = false;
    m_pixels = pixels;
    m_width = width;
    m_height = height;
    m_bitDepth = bitDepth;
    m_channels = channels;
    m_colourType = channels == 1 ? kGreyType : kRGBAType;
    return true;
}

bool PNGFile::Encode(uint8_t* buffer, size_t& size) const
{
    if (!m_pixels || m_width == 0 || m_height == 0 || (m_bitDepth != 8 && m_bitDepth != 16) ||
        m_width > kLongestChunk || m_height > kLongestChunk)
        return false;
    const size_t fileChannels = m_colourType == kGreyType ? 1 : 4;
    const size_t bpp = fileChannels * (m_bitDepth / 8);
    const size_t rowBytes = size_t(m_width) * bpp;
    // zlib takes a row (and its type byte) in one call.
    if (rowBytes >= std::numeric_limits<uInt>::max())
        return false;
    // Room before the compressed data (signature, header chunk, data chunk's
    // length and type) and after it (its CRC, the end chunk).
    const size_t before = sizeof(kPNGSignature) + kHeaderData + kChunkFraming + 8;
    const size_t after = 4 + kChunkFraming;
    if (size < before + after)
        return false;
    const size_t room = std::min(size - before - after, kLongestChunk);

    // A filtered row with its type byte, four trial rows, a row of zeros
    // above the first, and for 16-bit samples the current and previous rows
    // in file byte order.
    const size_t scratch = (rowBytes + 1) + 7 * rowBytes;
    if (m_scratch.size() < scratch)
    {
        try
        {
            m_scratch.resize(scratch);
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }
    }
    uint8_t* const filtered = m_scratch.data();
    uint8_t* const trial = filtered + rowBytes + 1;
    uint8_t* const zeros = trial + 4 * rowBytes;
    uint8_t* swapped[2] = {zeros + rowBytes, zeros + 2 * rowBytes};
    std::memset(zeros, 0, rowBytes);

    z_stream stream{};
    if (deflateInit2(&stream, kCompressionLevel, Z_DEFLATED, kWindowBits, kMemoryLevel, Z_FILTERED) != Z_OK)
        return false;
    stream.next_out = buffer + before;
    // At most what a chunk may hold, which fits zlib's counter.
    stream.avail_out = uInt(room);
    bool ok = true;
    const uint8_t* prev = zeros;
    for (uint32_t y = 0; y < m_height && ok; ++y)
    {
        const uint8_t* cur = m_pixels + size_t(y) * rowBytes;
        if (m_bitDepth == 16)
        {
            // Samples are held little-endian; the file's are big-endian.
            uint8_t* row = swapped[y & 1];
            for (size_t i = 0; i < rowBytes; i += 2)
            {
                row[i] = cur[i + 1];
                row[i + 1] = cur[i];
            }
            cur = row;
        }
        FilterRow(cur, prev, rowBytes, bpp, trial, filtered);
        prev = cur;
        // zlib takes the whole row while output room is left.
        stream.next_in = filtered;
        stream.avail_in = uInt(rowBytes + 1);
        const int flush = y + 1 == m_height ? Z_FINISH : Z_NO_FLUSH;
        const int result = deflate(&stream, flush);
        ok = flush == Z_FINISH ? result == Z_STREAM_END : (result == Z_OK && stream.avail_in == 0);
    }
    const size_t compressed = stream.total_out;
    deflateEnd(&stream);
    if (!ok)
        return false;

    std::memcpy(buffer, kPNGSignature, sizeof(kPNGSignature));
    uint8_t* out = buffer + sizeof(kPNGSignature);
    uint8_t* header = out + 8;
    PutBigEndian(header, m_width);
    PutBigEndian(header + 4, m_height);
    header[8] = uint8_t(m_bitDepth);
    header[9] = uint8_t(m_colourType);
    header[10] = 0; // deflate
    header[11] = 0; // adaptive filtering
    header[12] = 0; // not interlaced
    out += FrameChunk(out, "IHDR", kHeaderData);
    out += FrameChunk(out, "IDAT", compressed);
    out += FrameChunk(out, "IEND", 0);
    size = size_t(out - buffer);
    return true;
}

} // namespace Halvenmark::Core
