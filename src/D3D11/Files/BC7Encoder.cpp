/*
 * Compresses 4x4 RGBA8 texels into 16-byte BC7 mode 6 blocks and reads such blocks back. Encoding
 * starts from the ends of the texels' principal axis, quantises them under each choice of low
 * bits, gives every texel its nearest palette entry, then refits the endpoints to those indices
 * while the error falls. The winner is written bit by bit in the order the decoder reads. Both
 * directions share the endpoint expansion, the interpolation and the weight table, so the error
 * measured while encoding is the one decoding here produces.
 */
#include "D3D11/Files/BC7Encoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace Halvenmark::D3D11 {

namespace {

constexpr int kChannels = 4;
constexpr int kTexels = 16;
constexpr int kIndexCount = 16;
// The decoder's interpolation weights of 4-bit indices, out of 64.
constexpr std::array<int, kIndexCount> kWeights{0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};
// Least-squares passes after the first fit; more gain little.
constexpr int kRefinements = 2;

using Colour = std::array<float, kChannels>;
using Endpoint = std::array<int, kChannels>; // 8-bit decoded values

// One candidate for a block. Index 0 stands for endpoint 0 exactly and 15 for endpoint 1; error is
// the squared difference summed over all texels and channels.
struct Encoding
{
    std::array<int, kChannels> q0{}, q1{}; // 7-bit endpoint values
    int p0 = 0, p1 = 0;                   // their shared low bits
    std::array<int, kTexels> indices{};
    float error = 0.0f;
};

// Adding 32 rounds to nearest before the shift divides by 64: 10 and 20 at weight 34 give (300 +
// 680 + 32) >> 6 = 15. Weights 0 and 64 return the endpoints unchanged.
int Interpolate(int e0, int e1, int weight)
{
    return ((64 - weight) * e0 + weight * e1 + 32) >> 6;
}

// The low bit is common to all four channels, so an endpoint is entirely even or entirely odd: q =
// 100 with p = 1 gives 201.
Endpoint Decoded(const std::array<int, kChannels>& q, int p)
{
    Endpoint e{};
    for (int c = 0; c < kChannels; ++c)
        e[c] = (q[c] << 1) | p;
    return e;
}

// The 7-bit value whose decoding with the low bit p lies nearest v.
int Quantise(float v, int p)
{
    // The clamp matters at both ends of the range: 0 with p = 1 rounds to -1, and 255 with p = 0
    // rounds to 128, neither of which fits 7 bits.
    return std::clamp(int(std::lround((v - float(p)) * 0.5f)), 0, 127);
}

// Picks the nearest palette entry for every texel; answers the total
// squared error.
float ChooseIndices(const uint8_t* rgba, const Endpoint& e0, const Endpoint& e1, std::array<int, kTexels>& indices)
{
    std::array<Endpoint, kIndexCount> palette{};
    for (int i = 0; i < kIndexCount; ++i)
        for (int c = 0; c < kChannels; ++c)
            palette[size_t(i)][size_t(c)] = Interpolate(e0[size_t(c)], e1[size_t(c)], kWeights[size_t(i)]);
    float total = 0.0f;
    for (int t = 0; t < kTexels; ++t)
    {
        // The start value exceeds the worst possible texel error, 4 * 255 * 255 = 260100, so some
        // entry is always chosen. Ties keep the lower index; equal endpoints therefore give index
        // 0 throughout.
        int best = 0, bestError = 1 << 30;
        for (int i = 0; i < kIndexCount; ++i)
        {
            int error = 0;
            for (int c = 0; c < kChannels; ++c)
            {
                const int d = int(rgba[t * 4 + c]) - palette[size_t(i)][size_t(c)];
                error += d * d;
            }
            if (error < bestError)
            {
                bestError = error;
                best = i;
            }
        }
        indices[size_t(t)] = best;
        total += float(bestError);
    }
    return total;
}

// The best of the four low-bit choices for two unquantised endpoints.
Encoding Fit(const uint8_t* rgba, const Colour& a, const Colour& b)
{
    Encoding best;
    // A negative error marks that nothing has been tried yet, so the first candidate is accepted
    // whatever its error.
    best.error = -1.0f;
    for (int p0 = 0; p0 < 2; ++p0)
        for (int p1 = 0; p1 < 2; ++p1)
        {
            // The low bits are tried in all combinations because they bind the channels together:
            // alpha 255 is only reachable with p = 1, which forces that endpoint's colours to be
            // odd.
            Encoding candidate;
            candidate.p0 = p0;
            candidate.p1 = p1;
            for (int c = 0; c < kChannels; ++c)
            {
                candidate.q0[size_t(c)] = Quantise(a[size_t(c)], p0);
                candidate.q1[size_t(c)] = Quantise(b[size_t(c)], p1);
            }
            candidate.error = ChooseIndices(rgba, Decoded(candidate.q0, p0), Decoded(candidate.q1, p1), candidate.indices);
            if (best.error < 0.0f || candidate.error < best.error)
                best = candidate;
        }
    return best;
}

// The endpoints that best reproduce the texels with the chosen indices;
// false when the indices do not separate them (all the same weight).
bool RefitEndpoints(const uint8_t* rgba, const std::array<int, kTexels>& indices, Colour& a, Colour& b)
{
    // Sums for the least-squares problem texel = v * a + w * b, with v = 1 - w. The 2x2 matrix is
    // the same for every channel; only the right-hand sides ax and bx differ.
    float aa = 0.0f, ab = 0.0f, bb = 0.0f;
    Colour ax{}, bx{};
    for (int t = 0; t < kTexels; ++t)
    {
        const float w = float(kWeights[size_t(indices[size_t(t)])]) / 64.0f;
        const float v = 1.0f - w;
        aa += v * v;
        ab += v * w;
        bb += w * w;
        for (int c = 0; c < kChannels; ++c)
        {
            ax[size_t(c)] += v * float(rgba[t * 4 + c]);
            bx[size_t(c)] += w * float(rgba[t * 4 + c]);
        }
    }
    // Equals the sum of squared weight differences over all texel pairs, so it vanishes only when
    // every texel has the same weight. With eight texels at each end it is 8 * 8 - 0 = 64, and
    // each endpoint becomes the mean of its eight texels.
    const float determinant = aa * bb - ab * ab;
    if (std::fabs(determinant) < 1e-6f)
        return false;
    for (int c = 0; c < kChannels; ++c)
    {
        // The solution may lie outside the texels' own range, hence the clamp to what 8 bits can
        // hold.
        a[size_t(c)] = std::clamp((bb * ax[size_t(c)] - ab * bx[size_t(c)]) / determinant, 0.0f, 255.0f);
        b[size_t(c)] = std::clamp((aa * bx[size_t(c)] - ab * ax[size_t(c)]) / determinant, 0.0f, 255.0f);
    }
    return true;
}

// The texels' extremes along their principal axis.
void InitialEndpoints(const uint8_t* rgba, Colour& a, Colour& b)
{
    Colour mean{};
    for (int t = 0; t < kTexels; ++t)
        for (int c = 0; c < kChannels; ++c)
            mean[size_t(c)] += float(rgba[t * 4 + c]) / float(kTexels);
    // Left undivided by the texel count, since only its direction is used.
    float covariance[kChannels][kChannels] = {};
    for (int t = 0; t < kTexels; ++t)
        for (int i = 0; i < kChannels; ++i)
            for (int j = 0; j < kChannels; ++j)
                covariance[i][j] += (float(rgba[t * 4 + i]) - mean[size_t(i)]) * (float(rgba[t * 4 + j]) - mean[size_t(j)]);
    // Power iteration from the diagonal of largest spread.
    Colour axis{1.0f, 1.0f, 1.0f, 1.0f};
    for (int iteration = 0; iteration < 8; ++iteration)
    {
        Colour next{};
        for (int i = 0; i < kChannels; ++i)
            for (int j = 0; j < kChannels; ++j)
                next[size_t(i)] += covariance[i][j] * axis[size_t(j)];
        float length = 0.0f;
        for (float v : next)
            length = std::max(length, std::fabs(v));
        // A block of one colour has zero covariance: the axis stays as it was, every projection is
        // 0 and both endpoints become the mean.
        if (length < 1e-6f)
            break;
        for (int c = 0; c < kChannels; ++c)
            axis[size_t(c)] = next[size_t(c)] / length;
    }
    // Projections are taken relative to the mean, so they fall on both sides of zero and zero is a
    // valid start for both extremes.
    float lowest = 0.0f, highest = 0.0f;
    float norm = 0.0f;
    for (float v : axis)
        norm += v * v;
    if (norm > 0.0f)
        for (int t = 0; t < kTexels; ++t)
        {
            float projection = 0.0f;
            for (int c = 0; c < kChannels; ++c)
                projection += (float(rgba[t * 4 + c]) - mean[size_t(c)]) * axis[size_t(c)];
            // The axis is scaled to a largest component of 1, not to unit length, so the division
            // is needed. Along (1, 1, 0, 0) an offset of (10, 10, 0, 0) projects to 20 / 2 = 10,
            // and 10 times the axis restores it.
            projection /= norm;
            lowest = std::min(lowest, projection);
            highest = std::max(highest, projection);
        }
    for (int c = 0; c < kChannels; ++c)
    {
        a[size_t(c)] = std::clamp(mean[size_t(c)] + lowest * axis[size_t(c)], 0.0f, 255.0f);
        b[size_t(c)] = std::clamp(mean[size_t(c)] + highest * axis[size_t(c)], 0.0f, 255.0f);
    }
}

class BitWriter
{
public:
    // Clearing first is required because Put only ever sets bits. The block stays the caller's,
    // and the caller must keep the total within its 128 bits.
    explicit BitWriter(uint8_t* block) : m_block(block) { std::memset(m_block, 0, kBC7BlockBytes); }
    void Put(uint32_t value, int bits)
    {
        // Lowest bit first, filling each byte from its lowest bit: Put(64, 7) on a new block sets
        // only bit 6 of byte 0.
        for (int i = 0; i < bits; ++i, ++m_position)
            if ((value >> i) & 1u)
                m_block[m_position >> 3] = uint8_t(m_block[m_position >> 3] | (1u << (m_position & 7)));
    }

private:
    uint8_t* m_block;
    int m_position = 0;
};

// Mirror of BitWriter: fields must be fetched in the order and with the widths they were put.
class BitReader
{
public:
    explicit BitReader(const uint8_t* block) : m_block(block) {}
    uint32_t Get(int bits)
    {
        uint32_t value = 0;
        for (int i = 0; i < bits; ++i, ++m_position)
            value |= uint32_t((m_block[m_position >> 3] >> (m_position & 7)) & 1u) << i;
        return value;
    }

private:
    const uint8_t* m_block;
    int m_position = 0;
};

void Pack(Encoding encoding, uint8_t* block)
{
    // The first texel's index is stored without its top bit, which must
    // therefore be 0: swapping the endpoints mirrors every index.
    if (encoding.indices[0] & 8)
    {
        // The weights are symmetric (entry 15 - i is 64 minus entry i), so the swap leaves every
        // decoded colour identical; a first index of 9 becomes 6. The low bits must move with
        // their endpoints.
        std::swap(encoding.q0, encoding.q1);
        std::swap(encoding.p0, encoding.p1);
        for (int& index : encoding.indices)
            index = kIndexCount - 1 - index;
    }
    // The fields fill the block exactly: 7 mode bits, 56 endpoint bits, 2 low bits, 3 + 15 * 4
    // index bits, 128 in all.
    BitWriter bits(block);
    bits.Put(1u << 6, 7); // mode 6: six zero bits, then a one
    for (int c = 0; c < kChannels; ++c)
    {
        bits.Put(uint32_t(encoding.q0[size_t(c)]), 7);
        bits.Put(uint32_t(encoding.q1[size_t(c)]), 7);
    }
    bits.Put(uint32_t(encoding.p0), 1);
    bits.Put(uint32_t(encoding.p1), 1);
    bits.Put(uint32_t(encoding.indices[0]), 3);
    for (int t = 1; t < kTexels; ++t)
        bits.Put(uint32_t(encoding.indices[size_t(t)]), 4);
}

} // namespace

void EncodeBC7Mode6Block(const uint8_t rgba[64], uint8_t block[kBC7BlockBytes])
{
    Colour a{}, b{};
    InitialEndpoints(rgba, a, b);
    Encoding best = Fit(rgba, a, b);
    for (int pass = 0; pass < kRefinements && best.error > 0.0f; ++pass)
    {
        if (!RefitEndpoints(rgba, best.indices, a, b))
            break;
        const Encoding refined = Fit(rgba, a, b);
        // Quantising can undo what the refit gained, so a result is kept only if strictly better;
        // the error never rises from pass to pass.
        if (refined.error >= best.error)
            break;
        best = refined;
    }
    Pack(best, block);
}

bool DecodeBC7Mode6Block(const uint8_t block[kBC7BlockBytes], uint8_t rgba[64])
{
    BitReader bits(block);
    // Tested before anything is written to rgba.
    if (bits.Get(7) != (1u << 6))
        return false;
    std::array<int, kChannels> q0{}, q1{};
    for (int c = 0; c < kChannels; ++c)
    {
        q0[size_t(c)] = int(bits.Get(7));
        q1[size_t(c)] = int(bits.Get(7));
    }
    const int p0 = int(bits.Get(1));
    const int p1 = int(bits.Get(1));
    const Endpoint e0 = Decoded(q0, p0), e1 = Decoded(q1, p1);
    for (int t = 0; t < kTexels; ++t)
    {
        // The first index has 3 stored bits; its missing top bit reads as 0, matching Pack.
        const int index = int(bits.Get(t == 0 ? 3 : 4));
        for (int c = 0; c < kChannels; ++c)
            rgba[t * 4 + c] = uint8_t(Interpolate(e0[size_t(c)], e1[size_t(c)], kWeights[size_t(index)]));
    }
    return true;
}

void EncodeBC7Image(const uint8_t* rgba, uint32_t width, uint32_t height, uint8_t* blocks)
{
    const uint32_t columns = (width + 3) / 4, rows = (height + 3) / 4;
    uint8_t texels[64];
    for (uint32_t by = 0; by < rows; ++by)
        for (uint32_t bx = 0; bx < columns; ++bx)
        {
            for (uint32_t y = 0; y < 4; ++y)
                for (uint32_t x = 0; x < 4; ++x)
                {
                    // Clamping repeats the edge texels: at width 5 the second block's columns 4 to
                    // 7 all read column 4. A zero width or height gives no blocks, so the
                    // subtraction never wraps.
                    const uint32_t sx = std::min(bx * 4 + x, width - 1), sy = std::min(by * 4 + y, height - 1);
                    std::memcpy(&texels[(y * 4 + x) * 4], &rgba[(size_t(sy) * width + sx) * 4], 4);
                }
            EncodeBC7Mode6Block(texels, &blocks[(size_t(by) * columns + bx) * kBC7BlockBytes]);
        }
}

} // namespace Halvenmark::D3D11
