/*
 * Packs an RGB picture into one array of 32-bit words and unpacks such an array to RGBA8.
 * EncodeFrame codes each 16x16 chroma block through EncodeChromaGroup, which tries EncodeRecord at
 * shrinking block sizes, then packs the variable-width rows from EncodeLumaBlock as a bit stream.
 * DecodeFrame follows the same offsets, masks and control words back. RecordPixel serves both
 * directions, so the error that decides a split is measured on decoded chroma. Bit positions,
 * record order and section order must change in encoder and decoder together.
 */
#include "Fwd/PostProcess/VkrtReference.h"

#include <algorithm>
#include <cmath>

#include "Fwd/PostProcess/ImageCompression/VkrtFrame.h"

namespace Halvenmark::Fwd::Test {

namespace {

using Vec2 = std::array<float, 2>;

float Saturate(float v)
{
    return std::min(std::max(v, 0.0f), 1.0f);
}

float LumaOf(const std::array<float, 3>& c)
{
    return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
}

// The scales bring the blue and red differences to about 0..1 with grey at 0.5: pure blue has y =
// 0.114, so its first component is 0.886 * 0.5642202 + 0.5, about 0.9999.
Vec2 ChromaOf(const std::array<float, 3>& c)
{
    const float y = LumaOf(c);
    return {(c[2] - y) * 0.5642202f + 0.5f, (c[0] - y) * 0.7130081f + 0.5f};
}

float Dot(Vec2 a, Vec2 b)
{
    return a[0] * b[0] + a[1] * b[1];
}

Vec2 Sub(Vec2 a, Vec2 b)
{
    return {a[0] - b[0], a[1] - b[1]};
}

Vec2 Lerp(Vec2 a, Vec2 b, float t)
{
    return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t};
}

// Truncates instead of rounding: 0.5 gives 127.5 and is stored as 127, which RecordSample reads
// back as about 0.498.
uint32_t EndpointByte(float v)
{
    return uint32_t(std::floor(Saturate(v) * 255.0f));
}

// Bytes 0 and 1 of endpoints hold the first endpoint, bytes 2 and 3 the second. The 2-bit index of
// sample (1, 2) sits at bit 8 * 2 + 2 * 1 = 18, and index 1 means a third of the way to the second
// endpoint. Both i and j must be at most 3.
Vec2 RecordSample(uint32_t endpoints, uint32_t indices, uint32_t i, uint32_t j)
{
    const Vec2 e0{float(endpoints & 0xFF) / 255.0f, float((endpoints >> 8) & 0xFF) / 255.0f};
    const Vec2 e1{float((endpoints >> 16) & 0xFF) / 255.0f, float((endpoints >> 24) & 0xFF) / 255.0f};
    const uint32_t index = (indices >> (8 * j + 2 * i)) & 3;
    const float t = float(index) / 3.0f;
    return {e0[0] + t * (e1[0] - e0[0]), e0[1] + t * (e1[1] - e0[1])};
}

// Extends the 4x4 stored samples to the 5x5 grid that RecordPixel interpolates. Column 4 repeats
// column 3, while row 4 continues the slope of rows 2 and 3, so 0.5 above 0.6 gives 0.7.
// Extrapolated values are not clamped and can leave 0..1.
Vec2 RecordGrid(uint32_t endpoints, uint32_t indices, uint32_t i, uint32_t j)
{
    if (j <= 3)
        return RecordSample(endpoints, indices, std::min(i, 3u), j);
    if (i <= 3)
    {
        const Vec2 a = RecordSample(endpoints, indices, i, 3), b = RecordSample(endpoints, indices, i, 2);
        return {2.0f * a[0] - b[0], 2.0f * a[1] - b[1]};
    }
    // The far corner follows only half the slope of column 3: 0.5 above 0.6 extrapolates to 0.7,
    // and averaging that with 0.6 gives 0.65.
    const Vec2 g33 = RecordSample(endpoints, indices, 3, 3), g23 = RecordSample(endpoints, indices, 3, 2);
    const Vec2 g43{2.0f * g33[0] - g23[0], 2.0f * g33[1] - g23[1]};
    return {(g33[0] + g43[0]) / 2.0f, (g33[1] + g43[1]) / 2.0f};
}

// Bilinear between the four grid points around the pixel. With step 4, px = 14 lies between
// columns 3 and 4 at fx = 0.5; with step 1 both fractions are 0 and the pixel is the sample
// itself.
Vec2 RecordPixel(uint32_t endpoints, uint32_t indices, uint32_t step, uint32_t px, uint32_t py)
{
    const uint32_t gx = px / step, gy = py / step;
    const float fx = float(px % step) / float(step), fy = float(py % step) / float(step);
    const Vec2 top = Lerp(RecordGrid(endpoints, indices, gx, gy), RecordGrid(endpoints, indices, gx + 1, gy), fx);
    const Vec2 bottom =
        Lerp(RecordGrid(endpoints, indices, gx, gy + 1), RecordGrid(endpoints, indices, gx + 1, gy + 1), fx);
    return Lerp(top, bottom, fy);
}

// (endpoints, indices, accepted) of the 4S x 4S block at (tx, ty) of level S.
struct Record
{
    uint32_t endpoints = 0;
    uint32_t indices = 0;
    bool accepted = false;
};

Record EncodeRecord(const RgbImage& image, uint32_t tx, uint32_t ty, uint32_t step, float threshold)
{
    const int32_t ox = int32_t(tx * 4 * step), oy = int32_t(ty * 4 * step);
    Vec2 s[16];
    for (uint32_t k = 0; k < 16; ++k)
        s[k] = ChromaOf(image.At(ox + int32_t((k % 4) * step), oy + int32_t((k / 4) * step)));
    // A two-step search for a distant pair: a is the sample farthest from sample 0, b the one
    // farthest from a. Strict comparisons keep the lowest index on ties, and in a flat block both
    // stay 0.
    uint32_t a = 0;
    float best = 0.0f;
    for (uint32_t k = 1; k < 16; ++k)
        if (Dot(Sub(s[k], s[0]), Sub(s[k], s[0])) > best)
        {
            best = Dot(Sub(s[k], s[0]), Sub(s[k], s[0]));
            a = k;
        }
    uint32_t b = 0;
    best = Dot(Sub(s[0], s[a]), Sub(s[0], s[a]));
    for (uint32_t k = 1; k < 16; ++k)
        if (Dot(Sub(s[k], s[a]), Sub(s[k], s[a])) > best)
        {
            best = Dot(Sub(s[k], s[a]), Sub(s[k], s[a]));
            b = k;
        }
    // The endpoint with the smaller squared length goes first, and b does on a tie. The order
    // gives the indices their meaning, as index 0 selects e0.
    const bool aFirst = Dot(s[a], s[a]) < Dot(s[b], s[b]);
    const Vec2 e0 = aFirst ? s[a] : s[b], e1 = aFirst ? s[b] : s[a];
    const Vec2 palette[4] = {e0,
                             {(2.0f * e0[0] + e1[0]) / 3.0f, (2.0f * e0[1] + e1[1]) / 3.0f},
                             {(e0[0] + 2.0f * e1[0]) / 3.0f, (e0[1] + 2.0f * e1[1]) / 3.0f},
                             e1};
    Record record;
    for (uint32_t j = 0; j < 4; ++j)
    {
        // Error diffusion along a row: what a sample loses to its palette entry is added to the
        // next. A value of 0.50 coded as 0.45 makes a following 0.50 be matched as 0.55. The carry
        // starts at zero in each row.
        Vec2 previousValue{0.0f, 0.0f}, previousEntry{0.0f, 0.0f};
        for (uint32_t i = 0; i < 4; ++i)
        {
            const Vec2 raw = s[j * 4 + i];
            const Vec2 value{Saturate(raw[0] + previousValue[0] - previousEntry[0]),
                             Saturate(raw[1] + previousValue[1] - previousEntry[1])};
            uint32_t chosen = 0;
            float nearest = 1e30f;
            for (uint32_t p = 0; p < 4; ++p)
            {
                const float d = std::fabs(value[0] - palette[p][0]) + std::fabs(value[1] - palette[p][1]);
                // A tie goes to the later entry, so in a block of one colour within 0..1 every
                // index becomes 3.
                if (d <= nearest)
                {
                    nearest = d;
                    chosen = p;
                }
            }
            record.indices |= chosen << (8 * j + 2 * i);
            previousValue = value;
            previousEntry = palette[chosen];
        }
    }
    // The indices were chosen against the unrounded endpoints; they become bytes only here.
    record.endpoints = EndpointByte(e0[0]) | EndpointByte(e0[1]) << 8 | EndpointByte(e1[0]) << 16 |
                       EndpointByte(e1[1]) << 24;
    const uint32_t side = 4 * step;
    // Compares the packed record with every pixel, not just the 16 samples, so byte rounding and
    // interpolation both count.
    float error = 0.0f;
    for (uint32_t py = 0; py < side; ++py)
        for (uint32_t px = 0; px < side; ++px)
        {
            const Vec2 d = Sub(RecordPixel(record.endpoints, record.indices, step, px, py),
                               ChromaOf(image.At(ox + int32_t(px), oy + int32_t(py))));
            error += std::sqrt(Dot(d, d));
        }
    // A mean per pixel, so one threshold serves all block sizes. The test is strict: threshold 0
    // accepts nothing, not even an exact match.
    record.accepted = error / float(side * side) < 0.01f * threshold;
    return record;
}

// Each row has four pixels of one width, stored as width minus one. Widths 1, 1, 2 and 4 give 4 +
// 4 + 8 + 16 = 32 bits; the result lies in 16..64.
uint32_t BitsOfControl(uint32_t control)
{
    uint32_t bits = 0;
    for (uint32_t r = 0; r < 4; ++r)
        bits += 4 * (((control >> (24 + 2 * r)) & 3) + 1);
    return bits;
}

// An index past the end reads the last word and an empty frame reads 0, so a short frame or a
// large offset still yields a value.
uint32_t Word(const std::vector<uint32_t>& frame, uint64_t index)
{
    return frame.empty() ? 0 : frame[std::min<uint64_t>(index, frame.size() - 1)];
}

} // namespace

// Pixels are stored row by row. The image needs at least one pixel, since clamping requires an
// upper bound of 0 or more.
const std::array<float, 3>& RgbImage::At(int32_t x, int32_t y) const
{
    x = std::clamp(x, 0, int32_t(width) - 1);
    y = std::clamp(y, 0, int32_t(height) - 1);
    return pixels[size_t(y) * width + size_t(x)];
}

LumaBlock EncodeLumaBlock(const RgbImage& image, uint32_t bx, uint32_t by, float threshold)
{
    float luma[16];
    float low = 1.0f, high = 0.0f;
    for (uint32_t k = 0; k < 16; ++k)
    {
        const std::array<float, 3>& c = image.At(int32_t(bx * 4 + k % 4), int32_t(by * 4 + k / 4));
        luma[k] = LumaOf({Saturate(c[0]), Saturate(c[1]), Saturate(c[2])});
        low = std::min(low, luma[k]);
        high = std::max(high, luma[k]);
    }
    const float range = high - low;
    LumaBlock block;
    // Both bounds are floored to 12 bits, while the levels below come from the unrounded range;
    // the decoder sees only the floored bounds.
    block.control = uint32_t(std::floor(low * 4095.0f)) | uint32_t(std::floor(high * 4095.0f)) << 12;
    uint32_t position = 0;
    for (uint32_t r = 0; r < 4; ++r)
    {
        // Four bits is the fallback, taken without an error test when 1 to 3 bits all miss the
        // limit.
        uint32_t bits = 4;
        for (uint32_t m = 1; m < 4; ++m)
        {
            const float levels = float((1u << m) - 1);
            float error = 0.0f;
            for (uint32_t i = 0; i < 4; ++i)
            {
                const float y = luma[r * 4 + i];
                // A flat block has range 0; the guard avoids dividing by it and puts every pixel
                // at level 0, which stands for low.
                const float n = range > 0.0f ? Saturate((y - low) / range) : 0.0f;
                const float q = std::floor(n * levels + 0.5f);
                error += std::fabs(low + q * range / levels - y);
            }
            // The error is summed over the row's four pixels. As the test is strict, threshold 0
            // gives four bits even to a flat block.
            if (error < threshold)
            {
                bits = m;
                break;
            }
        }
        block.control |= (bits - 1) << (24 + 2 * r);
        const float levels = float((1u << bits) - 1);
        for (uint32_t i = 0; i < 4; ++i)
        {
            const float y = luma[r * 4 + i];
            const float n = range > 0.0f ? Saturate((y - low) / range) : 0.0f;
            // Rounds to the nearest level: n = 0.5 at 2 bits gives floor(1.5 + 0.5) = 2. Values
            // fill the field from bit 0 up, and sixteen 4-bit pixels use exactly 64 bits.
            block.bits |= uint64_t(std::floor(n * levels + 0.5f)) << position;
            position += bits;
        }
    }
    return block;
}

std::vector<uint32_t> EncodeChromaGroup(const RgbImage& image, uint32_t bx, uint32_t by, float threshold)
{
    const Record whole = EncodeRecord(image, bx, by, 4, threshold);
    // Mask 0 marks a single record for the whole block. It cannot arise below, where each quadrant
    // sets at least one bit.
    if (whole.accepted)
        return {0u, whole.endpoints, whole.indices};
    std::vector<uint32_t> group{0u};
    for (uint32_t q = 0; q < 4; ++q)
    {
        const uint32_t qx = bx * 2 + (q & 1), qy = by * 2 + (q >> 1);
        const Record quadrant = EncodeRecord(image, qx, qy, 2, threshold);
        if (quadrant.accepted)
        {
            group[0] |= 1u << q;
            group.insert(group.end(), {quadrant.endpoints, quadrant.indices});
            continue;
        }
        // With quadrants 0 and 3 accepted and 1 and 2 split, the mask is 0x0FF00009 and the group
        // has 1 + 2 + 8 + 8 + 2 = 21 words. The 4x4 records are stored whether accepted or not, as
        // there is no smaller size to try.
        group[0] |= 0xFu << (16 + 4 * q);
        for (uint32_t k = 0; k < 4; ++k)
        {
            const Record quarter = EncodeRecord(image, qx * 2 + (k & 1), qy * 2 + (k >> 1), 1, threshold);
            group.insert(group.end(), {quarter.endpoints, quarter.indices});
        }
    }
    return group;
}

std::vector<uint32_t> EncodeFrame(const RgbImage& image, float lumaThreshold, float chromaThreshold)
{
    const VkrtFrameLayout layout = VkrtFrameLayout::Of(image.width, image.height);
    std::vector<uint32_t> chroma;
    std::vector<uint32_t> offsets;
    for (uint32_t by = 0; by < layout.chromaY; ++by)
        for (uint32_t bx = 0; bx < layout.chromaX; ++bx)
        {
            // Counted in words from the start of the chroma data.
            offsets.push_back(uint32_t(chroma.size()));
            const std::vector<uint32_t> group = EncodeChromaGroup(image, bx, by, chromaThreshold);
            chroma.insert(chroma.end(), group.begin(), group.end());
        }
    std::vector<uint32_t> luma;
    std::vector<uint32_t> rowOffsets;
    // Indexed as picture rows of blocksX entries; entries past the last luma block stay 0.
    std::vector<uint32_t> controls(16 * size_t(layout.chromaBlocks), 0u);
    for (uint32_t by = 0; by < layout.blocksY; ++by)
    {
        // Counted in bytes, unlike the chroma offsets. Each block row starts on a new word, which
        // lets the decoder enter the bit stream at any row.
        rowOffsets.push_back(uint32_t(4 * luma.size()));
        std::vector<uint32_t> row;
        uint64_t position = 0;
        for (uint32_t bx = 0; bx < layout.blocksX; ++bx)
        {
            const LumaBlock block = EncodeLumaBlock(image, bx, by, 0.1f * lumaThreshold);
            controls[size_t(by) * layout.blocksX + bx] = block.control;
            const uint32_t bits = BitsOfControl(block.control);
            for (uint32_t b = 0; b < bits; ++b, ++position)
            {
                if (row.size() <= position / 32)
                    row.push_back(0);
                row[position / 32] |= uint32_t((block.bits >> b) & 1u) << (position % 32);
            }
        }
        luma.insert(luma.end(), row.begin(), row.end());
    }
    std::vector<uint32_t> frame(VkrtFrameLayout::kHeaderWords);
    frame[0] = image.width;
    frame[1] = image.height;
    frame[2] = layout.chromaOffsetDataOffset;
    frame[3] = layout.lumaControlDataOffset;
    frame[4] = layout.chromaDataOffset;
    frame[5] = uint32_t(4 * luma.size());
    frame[6] = uint32_t(chroma.size());
    // The whole frame's size in bytes: chroma start plus chroma length, both in words, times four,
    // plus the luma bytes.
    frame[7] = 4 * (layout.chromaDataOffset + frame[6]) + frame[5];
    // This order must agree with the layout's offsets. Luma has no offset in the header; the
    // decoder finds it at the end of the chroma data through word 6.
    for (const std::vector<uint32_t>* part : {&rowOffsets, &offsets, &controls, &chroma, &luma})
        frame.insert(frame.end(), part->begin(), part->end());
    return frame;
}

std::vector<uint8_t> DecodeFrame(const std::vector<uint32_t>& frame)
{
    const uint32_t width = Word(frame, 0), height = Word(frame, 1);
    const VkrtFrameLayout layout = VkrtFrameLayout::Of(width, height);
    std::vector<Vec2> chroma(size_t(width) * height, Vec2{0.0f, 0.0f});
    std::vector<float> luma(size_t(width) * height, 0.0f);
    // Blocks at the right and bottom edges can reach past the picture; those pixels are dropped.
    const auto decodeRecord = [&](uint64_t at, uint32_t ox, uint32_t oy, uint32_t step) {
        const uint32_t endpoints = Word(frame, at), indices = Word(frame, at + 1);
        for (uint32_t py = 0; py < 4 * step; ++py)
            for (uint32_t px = 0; px < 4 * step; ++px)
                if (ox + px < width && oy + py < height)
                    chroma[size_t(oy + py) * width + ox + px] = RecordPixel(endpoints, indices, step, px, py);
    };
    for (uint32_t block = 0; block < layout.chromaBlocks; ++block)
    {
        const uint32_t ox = (block % layout.chromaX) * 16, oy = (block / layout.chromaX) * 16;
        const uint64_t base = uint64_t(layout.chromaDataOffset) + Word(frame, layout.chromaOffsetDataOffset + block);
        const uint32_t mask = Word(frame, base);
        if (mask == 0)
        {
            decodeRecord(base + 1, ox, oy, 4);
            continue;
        }
        uint64_t at = base + 1;
        for (uint32_t q = 0; q < 4; ++q)
        {
            const uint32_t qx = ox + (q & 1) * 8, qy = oy + (q >> 1) * 8;
            if ((mask >> q) & 1)
            {
                decodeRecord(at, qx, qy, 2);
                at += 2;
                continue;
            }
            // A clear bit means four 4x4 records; the mask's upper half is not consulted. Records
            // lie back to back, so a wrong step of at would misread the rest of the group.
            for (uint32_t k = 0; k < 4; ++k, at += 2)
                decodeRecord(at, qx + (k & 1) * 4, qy + (k >> 1) * 4, 1);
        }
    }
    const uint64_t lumaStart = uint64_t(layout.chromaDataOffset) + Word(frame, 6);
    for (uint32_t by = 0; by < layout.blocksY; ++by)
    {
        uint64_t position = 8 * uint64_t(Word(frame, VkrtFrameLayout::kHeaderWords + by));
        for (uint32_t bx = 0; bx < layout.blocksX; ++bx)
        {
            const uint32_t control = Word(frame, layout.lumaControlDataOffset + uint64_t(by) * layout.blocksX + bx);
            const float low = float(control & 0xFFF) / 4095.0f, high = float((control >> 12) & 0xFFF) / 4095.0f;
            for (uint32_t r = 0; r < 4; ++r)
            {
                const uint32_t bits = ((control >> (24 + 2 * r)) & 3) + 1;
                const float levels = float((1u << bits) - 1);
                for (uint32_t i = 0; i < 4; ++i)
                {
                    // Bits are consumed even for pixels outside the picture, because the encoder
                    // wrote them; skipping them would shift every later pixel of the block row.
                    uint32_t q = 0;
                    for (uint32_t b = 0; b < bits; ++b, ++position)
                        q |= ((Word(frame, lumaStart + position / 32) >> (position % 32)) & 1u) << b;
                    const uint32_t x = bx * 4 + i, y = by * 4 + r;
                    if (x < width && y < height)
                        luma[size_t(y) * width + x] = float(_Float16(low + float(q) * (high - low) / levels));
                }
            }
        }
    }
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (size_t p = 0; p < luma.size(); ++p)
    {
        const float y = luma[p];
        // Chroma is rounded through half floats as well, then moved from 0..1 to -1..1, so the
        // neutral 0.5 becomes 0.
        const float cb = float(_Float16(chroma[p][0])) * 2.0f - 1.0f;
        const float cr = float(_Float16(chroma[p][1])) * 2.0f - 1.0f;
        const float rgb[3] = {y + cr * 0.7011f, y - cb * 0.17222f - cr * 0.357315f, y + cb * 0.886388f};
        for (int c = 0; c < 3; ++c)
            rgba[p * 4 + c] = uint8_t(std::lround(Saturate(rgb[c]) * 255.0f));
        rgba[p * 4 + 3] = 255;
    }
    return rgba;
}

} // namespace Halvenmark::Fwd::Test
