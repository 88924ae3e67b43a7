/*
 * Encodes a 4 x 4 block to BC1 or BC4 bits and notes whether float rounding could have chosen
 * otherwise. The colour path dithers pixels to 5:6:5 levels, compares the bounding-box corners
 * with the extremes along the principal axis as endpoints, then assigns indices with error
 * diffusion. The single-channel path takes its endpoints straight from the block's extremes. The
 * colour helpers share a ColourBlock whose nearTie flag is raised but never lowered, so one close
 * choice marks the whole result.
 */
#include "Fwd/PostProcess/BlockEncoderReference.h"

#include <algorithm>
#include <cmath>

namespace Halvenmark::Fwd::Test {

namespace {

// The two sum to 0.999996, not 1, so an entry blended from two equal endpoints lands just short of
// them: 31 and 31 give about 30.9999.
constexpr float kTwoThirds = 0.666666f;
constexpr float kOneThird = 0.33333f;
// Differences below these are treated as ties that float evaluation on
// another processor may decide the other way.
constexpr float kNearHalf = 1e-4f;
constexpr float kNearDistance = 1e-3f;

struct Vec3
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(float s, Vec3 a) { return {s * a.x, s * a.y, s * a.z}; }
Vec3 operator/(Vec3 a, Vec3 b) { return {a.x / b.x, a.y / b.y, a.z / b.z}; }
Vec3 operator/(Vec3 a, float s) { return {a.x / s, a.y / s, a.z / s}; }
bool operator==(Vec3 a, Vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
float SquaredLength(Vec3 v) { return v.x * v.x + v.y * v.y + v.z * v.z; }
float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

const Vec3 kLevels{31.0f, 63.0f, 31.0f};

float Unorm(uint8_t value) { return float(value) / 255.0f; }

// Round half to even, noting values within rounding of one half.
float RoundEven(float value, bool& nearTie)
{
    // Subtracting the floor also works below zero: -0.5 leaves 0.5 and is flagged. In the default
    // rounding mode nearbyint takes 30.5 to 30 and 31.5 to 32.
    const float fraction = value - std::floor(value);
    if (std::fabs(fraction - 0.5f) < kNearHalf)
        nearTie = true;
    return std::nearbyint(value);
}

struct ColourBlock
{
    std::array<Vec3, 16> q;
    bool anyTransparent = false;
    bool nearTie = false;
};

ColourBlock LoadColours(const ReferenceImage& image, uint32_t bx, uint32_t by, float threshold)
{
    static const std::array<uint32_t, 256> bayer = BayerMatrix16();
    ColourBlock block;
    for (uint32_t i = 0; i < 16; ++i)
    {
        const uint32_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
        const uint8_t* p = image.Pixel(x, y);
        // The offset runs from -0.5 to about 0.498, so rounding stays in range: red 255 gives at
        // most 31.498, hence 31, and red 0 at least -0.5, hence zero. Pack565 relies on this, as
        // it does not clamp.
        const float d = float(bayer[(y % 16) * 16 + x % 16]) / 256.0f - 0.5f;
        block.q[i] = {RoundEven(Unorm(p[0]) * 31.0f + d, block.nearTie),
                      RoundEven(Unorm(p[1]) * 63.0f + d, block.nearTie),
                      RoundEven(Unorm(p[2]) * 31.0f + d, block.nearTie)};
        block.anyTransparent = block.anyTransparent || Unorm(p[3]) < threshold;
    }
    return block;
}

// Sums plain distances to the nearest of four entries, without diffusion. It only ranks the two
// endpoint pairs; the modes are compared by the squared errors from DiffusedIndices.
float PaletteError(const ColourBlock& block, Vec3 e0, Vec3 e1)
{
    const Vec3 p2 = kTwoThirds * e0 + kOneThird * e1;
    const Vec3 p3 = kOneThird * e0 + kTwoThirds * e1;
    float total = 0.0f;
    for (const Vec3& q : block.q)
        total += std::min(std::min(std::sqrt(SquaredLength(q - e0)), std::sqrt(SquaredLength(q - e1))),
                          std::min(std::sqrt(SquaredLength(q - p2)), std::sqrt(SquaredLength(q - p3))));
    return total;
}

void PrincipalAxisEndpoints(ColourBlock& block, Vec3 boxMax, Vec3 boxMin, Vec3& e0, Vec3& e1)
{
    Vec3 mean;
    for (const Vec3& q : block.q)
        mean = mean + q / kLevels;
    mean = mean / 16.0f;
    Vec3 diagonal, cross;
    for (const Vec3& q : block.q)
    {
        const Vec3 d = q / kLevels - mean;
        diagonal = diagonal + Vec3{d.x * d.x, d.y * d.y, d.z * d.z};
        cross = cross + Vec3{d.x * d.y, d.x * d.z, d.y * d.z};
    }
    // Power iteration: four products with the unscaled covariance matrix (cross holds xy, xz, yz)
    // turn the box diagonal towards the widest spread. The vector is not normalised, since only
    // the order of projections matters.
    Vec3 v = (boxMax - boxMin) / kLevels;
    for (int k = 0; k < 4; ++k)
        v = {diagonal.x * v.x + cross.x * v.y + cross.y * v.z, cross.x * v.x + diagonal.y * v.y + cross.z * v.z,
             cross.y * v.x + cross.z * v.y + diagonal.z * v.z};
    const float length = std::sqrt(SquaredLength(v));
    if (std::fabs(length - 0.01f) < 1e-6f)
        block.nearTie = true;
    // With little spread the vector nearly vanishes and a fixed axis replaces it. In a uniform
    // block the projections are then equal and pixel 0 supplies both endpoints.
    if (length < 0.01f)
        v = {0.299f, 0.587f, 0.114f};
    std::array<float, 16> projection;
    for (uint32_t i = 0; i < 16; ++i)
        projection[i] = Dot(block.q[i] / kLevels, v);
    uint32_t greatest = 0, least = 0;
    for (uint32_t i = 1; i < 16; ++i)
    {
        if (projection[i] > projection[greatest])
            greatest = i;
        if (projection[i] < projection[least])
            least = i;
    }
    // Another colour whose projection is within rounding of the extreme
    // could be taken instead.
    const float scale = std::max(1e-6f, std::fabs(projection[greatest]) + std::fabs(projection[least]));
    for (uint32_t i = 0; i < 16; ++i)
    {
        // Pixels of the same colour are skipped, since choosing them would give the same endpoint.
        if (!(block.q[i] == block.q[greatest]) && std::fabs(projection[i] - projection[greatest]) < 1e-5f * scale)
            block.nearTie = true;
        if (!(block.q[i] == block.q[least]) && std::fabs(projection[i] - projection[least]) < 1e-5f * scale)
            block.nearTie = true;
    }
    e0 = block.q[greatest];
    e1 = block.q[least];
}

uint32_t Pack565(Vec3 q) { return (uint32_t(q.x) << 11) | (uint32_t(q.y) << 5) | uint32_t(q.z); }

// Errors start at zero on each call and stay inside the block, so two palettes can be tried in
// turn; only nearTie carries over. Indices take two bits a pixel, pixel 0 lowest.
uint32_t DiffusedIndices(ColourBlock& block, const Vec3* palette, uint32_t count, float& error)
{
    std::array<Vec3, 16> e{};
    uint32_t indices = 0;
    error = 0.0f;
    for (uint32_t i = 0; i < 16; ++i)
    {
        const uint32_t x = i % 4, y = i / 4;
        // Pixel 5 takes 7/16 of the error of pixel 4, 3/16 of pixel 2, 5/16 of pixel 1 and 1/16 of
        // pixel 0. Neighbours outside the block count as zero.
        const Vec3 left = x > 0 ? e[i - 1] : Vec3{};
        const Vec3 aboveRight = (x < 3 && y > 0) ? e[i - 3] : Vec3{};
        const Vec3 above = y > 0 ? e[i - 4] : Vec3{};
        const Vec3 aboveLeft = (x > 0 && y > 0) ? e[i - 5] : Vec3{};
        const Vec3 t =
            block.q[i] + (7.0f * left + 3.0f * aboveRight + 5.0f * above + 1.0f * aboveLeft) / 16.0f;
        uint32_t best = 0;
        float bestDistance = SquaredLength(t - palette[0]);
        for (uint32_t k = 1; k < count; ++k)
        {
            const float d = SquaredLength(t - palette[k]);
            // The later entry wins an exact tie, which decides the index when two entries share a
            // colour.
            if (d <= bestDistance)
            {
                best = k;
                bestDistance = d;
            }
        }
        for (uint32_t k = 0; k < count; ++k)
            if (k != best && !(palette[k] == palette[best]) &&
                SquaredLength(t - palette[k]) - bestDistance < kNearDistance)
                block.nearTie = true;
        // Measured from the pixel's own colour, not from t, so error received from neighbours is
        // not passed on again.
        e[i] = block.q[i] - palette[best];
        error += SquaredLength(e[i]);
        indices |= best << (2 * i);
    }
    return indices;
}

bool Near(float a, float b) { return std::fabs(a - b) < kNearDistance * std::max(1.0f, std::fabs(a)); }

} // namespace

std::array<uint32_t, 256> BayerMatrix16()
{
    std::array<uint32_t, 256> matrix{};
    for (uint32_t size = 1; size < 16; size *= 2)
        for (uint32_t y = size; y-- > 0;)
            for (uint32_t x = size; x-- > 0;)
            {
                // Works in place: the value is read before its cell is overwritten, and the other
                // three writes land outside the corner being expanded. The first row grows from 0
                // to 0 2, then 0 8 2 10.
                const uint32_t v = matrix[y * 16 + x];
                matrix[y * 16 + x] = 4 * v;
                matrix[y * 16 + x + size] = 4 * v + 2;
                matrix[(y + size) * 16 + x] = 4 * v + 3;
                matrix[(y + size) * 16 + x + size] = 4 * v + 1;
            }
    return matrix;
}

ReferenceBlock EncodeColourBlock(const ReferenceImage& image, uint32_t bx, uint32_t by, float alphaThreshold,
                                 bool threeColour)
{
    ColourBlock block = LoadColours(image, bx, by, alphaThreshold);
    if (!threeColour)
        block.anyTransparent = false;
    Vec3 boxMax = block.q[0], boxMin = block.q[0];
    for (const Vec3& q : block.q)
    {
        boxMax = {std::max(boxMax.x, q.x), std::max(boxMax.y, q.y), std::max(boxMax.z, q.z)};
        boxMin = {std::min(boxMin.x, q.x), std::min(boxMin.y, q.y), std::min(boxMin.z, q.z)};
    }
    Vec3 axisMax, axisMin;
    PrincipalAxisEndpoints(block, boxMax, boxMin, axisMax, axisMin);
    const float boxError = PaletteError(block, boxMax, boxMin);
    const float axisError = PaletteError(block, axisMax, axisMin);
    // A swapped pair counts as the same, because the packed values settle the order below.
    const bool sameEndpoints = (boxMax == axisMax && boxMin == axisMin) || (boxMax == axisMin && boxMin == axisMax);
    if (Near(boxError, axisError) && !sameEndpoints)
        block.nearTie = true;
    const bool box = boxError < axisError;
    const Vec3 a = box ? boxMax : axisMax, b = box ? boxMin : axisMin;
    const uint32_t packedA = Pack565(a), packedB = Pack565(b);
    // BC1 reads a block as four-colour only if the first stored colour is the greater.
    const bool aFirst = packedA >= packedB;
    const Vec3 c0 = aFirst ? a : b, c1 = aFirst ? b : a;
    const uint32_t colour0 = aFirst ? packedA : packedB, colour1 = aFirst ? packedB : packedA;

    const Vec3 four[4] = {c0, c1, kTwoThirds * c0 + kOneThird * c1, kOneThird * c0 + kTwoThirds * c1};
    float error4 = 0.0f, error3 = 0.0f;
    const uint32_t indices4 = DiffusedIndices(block, four, 4, error4);
    ReferenceBlock result;
    // BC3 colour blocks decode as four-colour in either order, so equal endpoints need no special
    // case.
    if (!threeColour)
    {
        result.bits = uint64_t(colour0 | (colour1 << 16)) | uint64_t(indices4) << 32;
        result.nearTie = block.nearTie;
        return result;
    }
    // The smaller endpoint leads, matching the swapped order stored below, which selects
    // three-colour mode. If the two orders differed, indices 0 and 1 would trade colours.
    const Vec3 three[3] = {c1, c0, 0.5f * (c0 + c1)};
    const uint32_t indices3 = DiffusedIndices(block, three, 3, error3);
    if (!block.anyTransparent && colour0 != colour1 && Near(error4, error3))
        block.nearTie = true;
    // Equal endpoints must not take this branch: the decoder would read them as three-colour and
    // give the indices another meaning.
    if (!block.anyTransparent && error4 < error3 && colour0 != colour1)
        result.bits = uint64_t(colour0 | (colour1 << 16)) | uint64_t(indices4) << 32;
    else
        result.bits = uint64_t(colour1 | (colour0 << 16)) | uint64_t(indices3) << 32;
    result.nearTie = block.nearTie;
    return result;
}

ReferenceBlock EncodeValueBlock(const ReferenceImage& image, uint32_t bx, uint32_t by, uint32_t channel)
{
    std::array<float, 16> values;
    for (uint32_t i = 0; i < 16; ++i)
        values[i] = Unorm(image.Pixel(bx * 4 + i % 4, by * 4 + i / 4)[channel]);
    const float high = *std::max_element(values.begin(), values.end());
    const float low = *std::min_element(values.begin(), values.end());
    // Matched at seven times the scale, where the entries are whole numbers.
    const float a0 = std::floor(255.0f * high + 0.5f), a1 = std::floor(255.0f * low + 0.5f);
    // With a0 = 100 and a1 = 30 the entries are 700, 210, 630, 560 and so on down to 280; the
    // pixel values are scaled by 7 to match.
    std::array<float, 8> palette{7.0f * a0, 7.0f * a1};
    for (uint32_t k = 1; k < 7; ++k)
        palette[k + 1] = float(7 - k) * a0 + float(k) * a1;
    ReferenceBlock result;
    uint64_t indices = 0;
    for (uint32_t i = 0; i < 16; ++i)
    {
        const float v = 7.0f * (255.0f * values[i]);
        uint32_t best = 0;
        float bestDistance = std::fabs(v - palette[0]);
        for (uint32_t e = 1; e < 8; ++e)
        {
            const float d = std::fabs(v - palette[e]);
            if (d <= bestDistance)
            {
                best = e;
                bestDistance = d;
            }
        }
        for (uint32_t e = 0; e < 8; ++e)
            if (palette[e] != palette[best] && std::fabs(std::fabs(v - palette[e]) - bestDistance) < kNearDistance)
                result.nearTie = true;
        indices |= uint64_t(best) << (16 + 3 * i);
    }
    uint32_t byte0 = uint32_t(std::floor(255.0f * high)), byte1 = uint32_t(std::floor(255.0f * low));
    // BC4 blends eight values only if the first byte is greater, so equal bytes are moved apart:
    // 40, 40 becomes 41, 40. The indices are already fixed by then; a uniform block has index 7
    // throughout, which decodes close to the second byte.
    if (byte0 == byte1)
    {
        if (byte0 == 255)
            byte1 = 254;
        else
            ++byte0;
    }
    result.bits = indices | byte0 | (byte1 << 8);
    return result;
}

} // namespace Halvenmark::Fwd::Test
