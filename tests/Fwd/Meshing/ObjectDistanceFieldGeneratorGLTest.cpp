/*
 * Checks the volumes the distance-field generator makes from a cube by reading them back from the
 * GPU and comparing them with geometry worked out on the CPU. The fixture builds the cube once and
 * hands it over through an object input. Most device tests then resolve a description, call
 * Generate and read voxels with x running fastest, then y, then z. All expected distances are in
 * the volume's own -1..1 space, so the cube's corners are divided by kCubeHalf before they are
 * compared. The last tests catch log messages through global handlers, which are installed only
 * around the calls they watch.
 */
#include "Fwd/Meshing/ObjectDistanceFieldGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Base/LogMessage.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Geometry/ObjectGeometryDesc.h"
#include "Fwd/GeometryII/Primitive3DNode.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/ObjectDeformContext.h"
#include "Fwd/Render/RenderContext.h"
#include "Scenegraph/TestNodes.h"

// The object distance-field generator on the software rasteriser, fed the
// cube with corners at -1 and 1 (12 triangles, outward normals and
// texture coordinates per vertex) through an object input: the distances
// against the cube's exact signed distance, the pyramid's levels, the sign
// sweeps, the quantised coarse volume, and the colour and texture-coordinate
// volumes at the nearest surface point.

namespace Halvenmark::Fwd {
namespace {

using Scenegraph::Testing::kLongTime;
using Vec3 = std::array<float, 3>;

// Half side of the volume's cube around the unit cube: 1 x 1.05 + 0.1.
constexpr float kCubeHalf = 1.15f;

// Sixteen bytes, matching the element size given to the position and normal buffers.
struct Float4Element
{
    float x, y, z, w;
};

// Widens a 16-bit float as read from the texture-coordinate volume. 0x3800 has exponent 14 and
// mantissa 0, so it becomes 1024 * 2^-11 = 0.5.
float HalfToFloat(uint16_t h)
{
    const uint32_t sign = (h >> 15) & 1u, exponent = (h >> 10) & 0x1Fu, mantissa = h & 0x3FFu;
    float value;
    // Exponent 0 has no implied leading bit: the mantissa counts steps of 2^-24, which also gives
    // zero for a zero mantissa.
    if (exponent == 0)
        value = std::ldexp(float(mantissa), -24);
    else if (exponent == 31)
        value = mantissa ? NAN : INFINITY;
    else
        value = std::ldexp(float(mantissa | 0x400u), int(exponent) - 25);
    return sign ? -value : value;
}

Vec3 Sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
float Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float Length(const Vec3& a) { return std::sqrt(Dot(a, a)); }

// The nearest point of triangle abc to p, by brute force over the plane's
// projection and the three edges.
Vec3 NearestOnTriangle(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c)
{
    // Clamping t keeps the point between the two ends. The ends must differ, since the squared
    // length is a divisor.
    const auto onSegment = [](const Vec3& q, const Vec3& s, const Vec3& e) {
        const Vec3 d = Sub(e, s);
        const float t = std::clamp(Dot(Sub(q, s), d) / Dot(d, d), 0.0f, 1.0f);
        return Vec3{s[0] + t * d[0], s[1] + t * d[1], s[2] + t * d[2]};
    };
    const Vec3 ab = Sub(b, a), ac = Sub(c, a);
    // The normal is left unnormalised. Dividing by its squared length in k makes k * n the exact
    // offset from the plane without a square root; a triangle without area would divide by zero.
    const Vec3 n = {ab[1] * ac[2] - ab[2] * ac[1], ab[2] * ac[0] - ab[0] * ac[2], ab[0] * ac[1] - ab[1] * ac[0]};
    const float k = Dot(Sub(p, a), n) / Dot(n, n);
    const Vec3 inPlane = {p[0] - k * n[0], p[1] - k * n[1], p[2] - k * n[2]};
    // Inside when it lies on the inner side of all three edges.
    const auto side = [&](const Vec3& s, const Vec3& e) {
        const Vec3 d = Sub(e, s), q = Sub(inPlane, s);
        // The cross product points along n when the projected point is on the inner side of the
        // edge. Reversed winding turns both n and the edges round, so the test holds for either
        // winding, and points on an edge count as inside.
        const Vec3 x = {d[1] * q[2] - d[2] * q[1], d[2] * q[0] - d[0] * q[2], d[0] * q[1] - d[1] * q[0]};
        return Dot(x, n) >= 0.0f;
    };
    if (side(a, b) && side(b, c) && side(c, a))
        return inPlane;
    // When the projection misses the triangle, the nearest point must lie on its outline, so the
    // closest of the three edge points is the answer.
    Vec3 best = onSegment(p, a, b);
    for (const Vec3& candidate : {onSegment(p, b, c), onSegment(p, c, a)})
        if (Length(Sub(p, candidate)) < Length(Sub(p, best)))
            best = candidate;
    return best;
}

// The exact signed distance to the cube of half side h around the origin.
float CubeDistance(const Vec3& p, float h)
{
    // Starts far below any real value, so the first axis always replaces it.
    float outside = 0.0f, inside = -1e30f;
    for (float v : p)
    {
        const float q = std::fabs(v) - h;
        outside += std::max(q, 0.0f) * std::max(q, 0.0f);
        inside = std::max(inside, q);
    }
    // One of the two terms is always zero. With h = 0.87, the origin gives 0 + -0.87, while (1, 1,
    // 0) has 0.13 beyond two faces and gives sqrt(0.0338), about 0.184.
    return std::sqrt(outside) + std::min(inside, 0.0f);
}

// Voxel v of an n-voxel side lies at its corner, v / n * 2 - 1.
Vec3 VoxelPosition(uint32_t x, uint32_t y, uint32_t z, uint32_t n)
{
    // For n = 32, voxel 0 is at -1, voxel 16 at 0 and voxel 31 at 0.9375; no voxel reaches 1, so
    // the grid is not symmetric about the centre.
    const auto at = [n](uint32_t v) { return float(v) / float(n) * 2.0f - 1.0f; };
    return {at(x), at(y), at(z)};
}

// Holds the cube both as GPU buffers and as CPU corners and indices. The two copies must stay in
// step, because the expected values come from the CPU one.
class ObjectDistanceFieldGeneratorGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11::Test::D3D11GLTest::SetUp();
        // Without a device the generator stays null and the input empty, which is why each test of
        // this fixture checks NoDevice before anything else.
        if (NoDevice())
            return;
        m_generator = std::make_unique<ObjectDistanceFieldGenerator>();
        MakeCube();
        m_shape.m_endTime = kLongTime;
        m_input.AddNode(&m_shape);
    }

    // Also runs after a skipped test, when there may be nothing to let go. The input drops the
    // shape first, then the geometry, buffers, texture and generator go, all before the base class
    // tears down.
    void TearDown() override
    {
        m_input.ClearNodes();
        m_shape.m_geometry = GeometryBuffers();
        m_buffers.clear();
        m_texture = nullptr;
        m_generator.reset();
        D3D11::Test::D3D11GLTest::TearDown();
    }

    // The returned pointer is borrowed: m_buffers holds the reference that keeps the buffer alive
    // until TearDown. A failed Create is recorded but does not stop the test.
    D3D11::StructuredBuffer* Make(uint32_t count, uint32_t size, const void* data)
    {
        auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        EXPECT_TRUE(buffer->Create(count, size, false, false, data));
        m_buffers.push_back(buffer);
        return buffer.Get();
    }

    // Corners at -1 and 1, two triangles a face wound outwards; normals
    // point out through the corners, texture coordinates follow x and y.
    void MakeCube()
    {
        std::vector<Float4Element> positions, normals;
        std::vector<std::array<float, 2>> uvs;
        // Scales a corner such as (1, 1, 1), whose length is sqrt(3), to a unit normal.
        const float r = 1.0f / std::sqrt(3.0f);
        for (int i = 0; i < 8; ++i)
        {
            // The low three bits of i pick the signs of x, y and z, so corner 5 is (1, -1, 1).
            m_corners[i] = {(i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f};
            positions.push_back({m_corners[i][0], m_corners[i][1], m_corners[i][2], 1.0f});
            normals.push_back({m_corners[i][0] * r, m_corners[i][1] * r, m_corners[i][2] * r, 0.0f});
            uvs.push_back({m_corners[i][0] * 0.5f + 0.5f, m_corners[i][1] * 0.5f + 0.5f});
        }
        // Each row is one face, split below into triangles (0, 1, 2) and (0, 2, 3) of its four
        // entries. The first, corners 0, 2, 3, has edges (0, 2, 0) and (2, 2, 0), whose cross
        // product is (0, 0, -4): outwards through z = -1. Triangles 2k and 2k + 1 belong to face
        // k.
        const uint32_t faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                      {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        m_indices.clear();
        for (const auto& f : faces)
            m_indices.insert(m_indices.end(), {f[0], f[1], f[2], f[0], f[2], f[3]});
        GeometryBuffers& g = m_shape.m_geometry;
        g = GeometryBuffers();
        g.m_vertexBuffers[ObjectDeformContext::kPositionRole] = Make(8, 16, positions.data());
        g.m_vertexBuffers[ObjectDeformContext::kNormalRole] = Make(8, 16, normals.data());
        g.m_vertexBuffers[ObjectDeformContext::kUvRole] = Make(8, 8, uvs.data());
        g.m_indexBuffer = Make(uint32_t(m_indices.size()), 4, m_indices.data());
        g.m_vertexCount = 8;
        g.m_primitiveCount = uint32_t(m_indices.size());
        // Written by hand rather than measured from the positions. It has to match the corners,
        // since kCubeHalf is worked out from it.
        g.m_bounds = Core::BoundingBox(Core::Vector3(-1.0f, -1.0f, -1.0f), Core::Vector3(1.0f, 1.0f, 1.0f));
    }

    // Gives a new description on every call, so a test can alter its copy without touching the
    // shape or later calls.
    ObjectGeometryDesc Resolve()
    {
        ObjectGeometryDesc desc;
        EXPECT_TRUE(m_input.ResolveAnyGeometry(desc, m_ctx, true));
        return desc;
    }

    // Copies subresource 0 and reads its bytes as T, so T has to fit the volume's format. With one
    // channel as T, a voxel takes several entries: two uint16_t for texture coordinates, four
    // uint8_t for colour.
    template <typename T>
    std::vector<T> ReadVolume(D3D11::VolumeTexture* volume)
    {
        const std::vector<uint8_t> bytes =
            Platform::Gpu::Test::ReadSubresource(m_device, m_context, volume->m_texture.Get(), 0);
        std::vector<T> values(bytes.size() / sizeof(T));
        std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
        return values;
    }

    // Triangle k's corners in the volume's cube.
    std::array<Vec3, 3> VolumeTriangle(uint32_t k) const
    {
        // The volume's cube is centred on the origin, so dividing is enough and no offset is
        // needed: a corner at 1 lands at about 0.8696.
        std::array<Vec3, 3> t;
        for (int c = 0; c < 3; ++c)
            for (int a = 0; a < 3; ++a)
                t[c][a] = m_corners[m_indices[3 * k + c]][a] / kCubeHalf;
        return t;
    }

    // Unsigned, in volume units.
    float TriangleDistance(const Vec3& q, uint32_t k) const
    {
        const auto t = VolumeTriangle(k);
        return Length(Sub(q, NearestOnTriangle(q, t[0], t[1], t[2])));
    }

    Primitive3DNode m_shape;
    ObjectNodeInput m_input{"Object Node", 1};
    // Owns what Make creates.
    std::vector<Core::Ref<D3D11::StructuredBuffer>> m_buffers;
    Core::Ref<D3D11::Texture> m_texture;
    std::array<Vec3, 8> m_corners{};
    // The same list that fills the index buffer, kept so a triangle number read from a volume can
    // be turned back into corners.
    std::vector<uint32_t> m_indices;
    RenderContext m_ctx;
    // Made once the device is up: it takes the shared effect from it.
    std::unique_ptr<ObjectDistanceFieldGenerator> m_generator;
};

// Needs no device, so it stands outside the fixture and still runs where the others skip.
TEST(ObjectDistanceFieldCubeTest, TheCubeKeepsItsSidesEqualForAFlatObject)
{
    struct Case
    {
        float low[3], high[3];
        // The expected diagonal and translation row of the matrix. In the second case the extents
        // are 4, 1 and 0, so the half side is 2 * 1.05 + 0.1 = 2.2 on all three axes.
        float half, centre[3];
    };
    const Case cases[] = {
        {{-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}, 1.15f, {0.0f, 0.0f, 0.0f}},
        // Zero extent along z: still a cube, sized by the largest extent.
        {{-1.0f, 0.0f, 2.0f}, {3.0f, 1.0f, 2.0f}, 2.0f * 1.05f + 0.1f, {1.0f, 0.5f, 2.0f}},
    };
    for (const Case& c : cases)
    {
        const Core::Matrix m = ObjectDistanceFieldGenerator::CubeAround(c.low, c.high);
        for (int axis = 0; axis < 3; ++axis)
        {
            EXPECT_NEAR(m.m[axis][axis], c.half, 1e-6f);
            EXPECT_NEAR(m.m[3][axis], c.centre[axis], 1e-6f);
        }
    }
}

TEST_F(ObjectDistanceFieldGeneratorGLTest, TheUnitCubeGetsItsSignedDistanceThroughThePyramid)
{
    if (NoDevice())
        GTEST_SKIP();
    ASSERT_NE(m_generator->GetEffect(), nullptr);
    EXPECT_EQ(m_generator->GetEffect()->GetLastError(), "");
    const uint32_t n = 32;
    ObjectDistanceField field;
    // The last two arguments ask for the colour and texture-coordinate volumes; with both false,
    // the two pointers checked below stay null.
    ASSERT_TRUE(m_generator->Generate(field, Resolve(), m_ctx, n, n, n, true, nullptr, false, false));
    ASSERT_NE(field.m_distance, nullptr);
    EXPECT_EQ(field.m_colour, nullptr);
    EXPECT_EQ(field.m_uv, nullptr);
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(field.m_matrix.m[axis][axis], kCubeHalf, 1e-6f);
    // Only the reduced levels are listed, not the 32-voxel volume they start from.
    const std::vector<ObjectDistanceFieldGenerator::Size3> levels = {{16, 16, 16}, {8, 8, 8}, {4, 4, 4}};
    EXPECT_EQ(m_generator->GetLastLevels(), levels);
    EXPECT_EQ(m_generator->GetLastSweepCount(), 2u);
    // Eight asked for, the device's most given.
    EXPECT_GE(m_generator->GetLastRasterSamples(), 1u);
    EXPECT_LE(m_generator->GetLastRasterSamples(), ObjectDistanceFieldGenerator::kRasterSamples);

    const std::vector<float> d = ReadVolume<float>(field.m_distance);
    ASSERT_EQ(d.size(), size_t(n) * n * n);
    const auto at = [&](uint32_t x, uint32_t y, uint32_t z) { return d[(size_t(z) * n + y) * n + x]; };
    // The faces lie at 1 / 1.15 of the volume's half side.
    EXPECT_NEAR(at(16, 16, 16), -1.0f / kCubeHalf, 1e-3f);
    const float face = 1.0f / kCubeHalf;
    const float voxel = 2.0f / float(n);
    // Within a voxel of the faces the rasterised volume measured the
    // distance itself, up to its quantisation step; further in, the pyramid
    // hands on a triangle that was nearest to a neighbour, so the distance
    // may be too long (the wrong half of a face) but never too short, and
    // every voxel gets one.
    const float step = 1.0f / 500.0f;
    // Faults are counted over all 32768 voxels and checked once afterwards, so a broken field
    // gives a few failures instead of thousands.
    int wrongSigns = 0, tooShort = 0, far = 0;
    float worstNear = 0.0f;
    for (uint32_t z = 0; z < n; ++z)
        for (uint32_t y = 0; y < n; ++y)
            for (uint32_t x = 0; x < n; ++x)
            {
                const Vec3 q = VoxelPosition(x, y, z, n);
                const float expected = CubeDistance(q, face);
                const float got = at(x, y, z);
                far += got == 1000.0f;
                tooShort += std::fabs(got) < std::fabs(expected) - 1e-4f;
                // Signs are judged only more than a voxel away from the surface, on either side. A
                // distance of exactly 0 there counts as wrong too.
                wrongSigns += (expected < -voxel && got >= 0.0f) || (expected > voxel && got <= 0.0f);
                if (std::fabs(expected) <= voxel)
                    worstNear = std::max(worstNear, std::fabs(got - expected));
            }
    EXPECT_EQ(far, 0);
    EXPECT_EQ(tooShort, 0);
    EXPECT_EQ(wrongSigns, 0);
    EXPECT_LT(worstNear, step);
    field.Release();
}

TEST_F(ObjectDistanceFieldGeneratorGLTest, ThePyramidAndTheSweepsRunOnlyWhereTheyApply)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        uint32_t side;
        bool signedField;
        size_t levels;
        uint32_t sweeps;
    };
    // A side is halved while it exceeds 4: 5 once (to 2), 10 twice (5, 2).
    const Case cases[] = {{4, true, 0, 2}, {32, false, 3, 0}, {5, true, 1, 2}, {10, false, 2, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.side) + (c.signedField ? " signed" : " unsigned"));
        ObjectDistanceField field;
        ASSERT_TRUE(m_generator->Generate(field, Resolve(), m_ctx, c.side, c.side, c.side, c.signedField, nullptr,
                                         false, false));
        EXPECT_EQ(m_generator->GetLastLevels().size(), c.levels);
        EXPECT_EQ(m_generator->GetLastSweepCount(), c.sweeps);
        const std::vector<float> d = ReadVolume<float>(field.m_distance);
        // Even the smallest signed case has an inside: side 4 puts voxels at -1, -0.5, 0 and 0.5,
        // and the 27 with no coordinate at -1 lie within the faces at 0.87.
        const auto inside = std::count_if(d.begin(), d.end(), [](float v) { return v < 0.0f; });
        EXPECT_EQ(inside > 0, c.signedField);
        field.Release();
    }
}

TEST_F(ObjectDistanceFieldGeneratorGLTest, TheCoarseVolumeQuantisesDistancesAndCapsThemAt254)
{
    if (NoDevice())
        GTEST_SKIP();
    // Voxels a quarter of the cube apart: the five slices reach far enough
    // for distances past the cap.
    const uint32_t n = 8;
    // Has to come before Generate; the volume is then collected with TakeCoarseVolume afterwards.
    m_generator->KeepCoarseVolume(true);
    ObjectDistanceField field;
    ASSERT_TRUE(m_generator->Generate(field, Resolve(), m_ctx, n, n, n, true, nullptr, false, false));
    D3D11::VolumeTextureLease coarse = m_generator->TakeCoarseVolume();
    ASSERT_NE(coarse, nullptr);
    const std::vector<uint32_t> codes = ReadVolume<uint32_t>(coarse);
    ASSERT_EQ(codes.size(), size_t(n) * n * n);
    int capped = 0, reached = 0;
    for (uint32_t z = 0; z < n; ++z)
        for (uint32_t y = 0; y < n; ++y)
            for (uint32_t x = 0; x < n; ++x)
            {
                const uint32_t code = codes[(size_t(z) * n + y) * n + x];
                // All bits set means no triangle was written here. A stored distance stops at 254,
                // so its top byte can never be 255 and no real entry looks like this one.
                if (code == 0xFFFFFFFFu)
                    continue;
                ++reached;
                const uint32_t triangle = code & 0xFFFFFFu;
                // Stops the test here, because a larger number would make VolumeTriangle read past
                // the end of the index list.
                ASSERT_LT(triangle, 12u);
                const float distance = TriangleDistance(VoxelPosition(x, y, z, n), triangle);
                const uint32_t quantised = code >> 24;
                // The top byte counts steps of 1/500, rounded down: 0.1313 * 500 = 65.65 is stored
                // as 65. The cap begins at 0.508 because 0.508 * 500 = 254. Below it one step of
                // difference is allowed, as rounding can tip a value across a whole step; at the
                // cap the match must be exact.
                const float expected = distance >= 0.508f ? 254.0f : std::trunc(distance * 500.0f);
                EXPECT_NEAR(float(quantised), expected, distance >= 0.508f ? 0.0f : 1.0f)
                    << x << "," << y << "," << z;
                capped += quantised == 254u;
            }
    // Unreached voxels are skipped above, so without these two counts an empty volume, or one that
    // never met the cap, would pass.
    EXPECT_GT(reached, 0);
    EXPECT_GT(capped, 0);
    field.Release();
}

TEST_F(ObjectDistanceFieldGeneratorGLTest, TheSweepsTurnLeakedSignsPositiveAndKeepTheInside)
{
    if (NoDevice())
        GTEST_SKIP();
    // Near the surface means within length(2/16, 2/16, 2/16) = 0.2165.
    constexpr uint32_t n = 16;
    // One line of voxels along z at a fixed x and y, with its values before and after the sweeps.
    // Only signs change between the two; the magnitudes must come through untouched.
    struct Column
    {
        uint32_t x, y;
        std::array<float, n> before, after;
    };
    // Lies above the 0.2165 limit, so the filler counts as outside and away from the surface,
    // while the -0.1 entries count as surface voxels.
    const float o = 0.3f;
    const Column columns[] = {
        // Leaked from both ends, a surface voxel at z = 2.
        {1, 2, {-0.9f, -0.8f, -0.1f, -0.5f, o, o, o, o, o, o, o, o, o, o, o, -0.6f},
         {0.9f, 0.8f, -0.1f, 0.5f, o, o, o, o, o, o, o, o, o, o, o, 0.6f}},
        // A true inside between two surface voxels stays negative.
        {5, 7, {o, o, -0.1f, -0.5f, -0.7f, -0.1f, o, o, o, o, o, o, o, o, o, o},
         {o, o, -0.1f, -0.5f, -0.7f, -0.1f, o, o, o, o, o, o, o, o, o, o}},
        // No surface voxel at all: every sign leaked.
        {15, 15, {-0.5f, -0.5f, -0.5f, -0.5f, o, o, o, o, o, o, o, o, o, o, o, o},
         {0.5f, 0.5f, 0.5f, 0.5f, o, o, o, o, o, o, o, o, o, o, o, o}},
    };
    std::vector<float> values(size_t(n) * n * n, o);
    for (const Column& c : columns)
        for (uint32_t z = 0; z < n; ++z)
            values[(size_t(z) * n + c.y) * n + c.x] = c.before[z];
    auto volume = Core::MakeRefAdopted(new D3D11::VolumeTexture);
    ASSERT_TRUE(volume->Create(n, n, n, 1, Platform::Gpu::Format::R32_Float, values.data(), n * 4,
                               Platform::Gpu::Format::R32_Float, true));
    D3D11::VolumeTextureLease field = D3D11::VolumeTextureLease::Unpooled(volume.Get());
    ASSERT_TRUE(m_generator->ValidateSigns(m_ctx, field, n, n, n));
    // ValidateSigns leaves a different volume in the lease, so the result must be read through the
    // lease and not through the texture passed in.
    EXPECT_NE(field.Get(), volume.Get());
    EXPECT_EQ(m_generator->GetLastSweepCount(), 2u);
    const std::vector<float> swept = ReadVolume<float>(field);
    for (const Column& c : columns)
        for (uint32_t z = 0; z < n; ++z)
            EXPECT_FLOAT_EQ(swept[(size_t(z) * n + c.y) * n + c.x], c.after[z]) << c.x << "," << c.y << "," << z;
    // A voxel in a column that held only filler must not change.
    EXPECT_FLOAT_EQ(swept[(size_t(9) * n + 9) * n + 9], o);
    field.Reset();
}

TEST_F(ObjectDistanceFieldGeneratorGLTest, TheColourAndUvVolumesHoldTheSurfaceAtTheNearestPoint)
{
    if (NoDevice())
        GTEST_SKIP();
    const uint8_t texel[4] = {51, 102, 153, 255};
    // All four texels are alike, so the colour does not depend on where or how the texture is
    // sampled. That lets it be checked in every voxel, even where the nearest point is ambiguous.
    const uint8_t pixels[16] = {51, 102, 153, 255, 51, 102, 153, 255, 51, 102, 153, 255, 51, 102, 153, 255};
    m_texture = Core::MakeRefAdopted(new D3D11::Texture);
    ASSERT_TRUE(m_texture->Create(2, 2, 1, Platform::Gpu::Format::R8G8B8A8_Unorm, false, pixels, 8));
    ObjectGeometryDesc desc = Resolve();
    desc.m_materialTexture = m_texture.Get();
    const uint32_t n = 16;
    ObjectDistanceField field;
    ASSERT_TRUE(m_generator->Generate(field, desc, m_ctx, n, n, n, true, nullptr, true, true));
    ASSERT_NE(field.m_colour, nullptr);
    ASSERT_NE(field.m_uv, nullptr);
    EXPECT_EQ(field.m_uv->m_desc.format, Platform::Gpu::Format::R16G16_Float);
    const std::vector<float> d = ReadVolume<float>(field.m_distance);
    const std::vector<uint16_t> uv = ReadVolume<uint16_t>(field.m_uv);
    const std::vector<uint8_t> colour = ReadVolume<uint8_t>(field.m_colour);
    ASSERT_EQ(uv.size(), size_t(n) * n * n * 2);
    ASSERT_EQ(colour.size(), size_t(n) * n * n * 4);
    int checked = 0;
    for (uint32_t z = 0; z < n; ++z)
        for (uint32_t y = 0; y < n; ++y)
            for (uint32_t x = 0; x < n; ++x)
            {
                const size_t i = (size_t(z) * n + y) * n + x;
                for (int c = 0; c < 4; ++c)
                    EXPECT_NEAR(colour[i * 4 + c], texel[c], 1) << x << "," << y << "," << z;
                // Where the nearest surface point is unique, the UVs are
                // the corners' interpolated there: (x, y) * 0.5 + 0.5.
                const Vec3 q = VoxelPosition(x, y, z, n);
                std::vector<Vec3> nearest;
                float best = 1e30f;
                // The smallest distance has to be known before the second loop can gather every
                // triangle that ties with it.
                for (uint32_t k = 0; k < 12; ++k)
                    best = std::min(best, TriangleDistance(q, k));
                for (uint32_t k = 0; k < 12; ++k)
                {
                    const auto t = VolumeTriangle(k);
                    if (TriangleDistance(q, k) < best + 1e-4f)
                        nearest.push_back(NearestOnTriangle(q, t[0], t[1], t[2]));
                }
                // Ties are fine if they meet in one point, as for two triangles sharing an edge.
                // The voxel at the centre is equally far from all six faces, has different nearest
                // points and is left out.
                const bool unique = std::all_of(nearest.begin(), nearest.end(), [&](const Vec3& p) {
                    return Length(Sub(p, nearest[0])) < 1e-3f;
                });
                // Also leaves out voxels whose stored distance is not the true minimum: the
                // pyramid gave them another triangle, whose nearest point has other texture
                // coordinates.
                if (!unique || std::fabs(std::fabs(d[i]) - best) > 1e-4f)
                    continue;
                ++checked;
                // Multiplying by kCubeHalf returns to object space, then the corner formula
                // applies: 0.4348 becomes 0.5 and u is 0.75.
                const float u = nearest[0][0] * kCubeHalf * 0.5f + 0.5f;
                const float v = nearest[0][1] * kCubeHalf * 0.5f + 0.5f;
                EXPECT_NEAR(HalfToFloat(uv[i * 2]), u, 2e-3f) << x << "," << y << "," << z;
                EXPECT_NEAR(HalfToFloat(uv[i * 2 + 1]), v, 2e-3f) << x << "," << y << "," << z;
            }
    // More than 2048 of the 4096 voxels must get past the filters, so the test cannot pass by
    // skipping nearly everything.
    EXPECT_GT(checked, int(n * n * n / 2));
    field.Release();
}

// The log handler is a plain function with no argument for its own data, so it finds the running
// test's list through this pointer. Null means that nothing is collected.
std::vector<std::string>* g_fieldReports = nullptr;

bool CaptureFieldReport(int, const std::string&, int, const std::string&, const std::string& text)
{
    if (g_fieldReports)
        g_fieldReports->push_back(text);
    return true;
}

TEST_F(ObjectDistanceFieldGeneratorGLTest, GeometryItCannotNumberOrMeasureMakesNoField)
{
    if (NoDevice())
        GTEST_SKIP();
    std::vector<std::string> reports;
    g_fieldReports = &reports;
    ASSERT_TRUE(Core::AddLogHandler(CaptureFieldReport));
    struct Case
    {
        const char* name;
        // The lambdas below capture nothing, which is what lets them convert to this plain
        // function pointer.
        void (*spoil)(ObjectGeometryDesc&);
        bool made;
        bool reported;
    };
    // Most refusals are silent; only the triangle count that does not fit is reported. With
    // 16777215 triangles the highest number is 16777214, so 0xFFFFFF stays free; one more would
    // use it. The inverted box moves min.x to 2, beyond the maximum of 1.
    const Case cases[] = {
        {"as resolved", [](ObjectGeometryDesc&) {}, true, false},
        {"no positions", [](ObjectGeometryDesc& g) { g.m_buffers[ObjectGeometryDesc::kPositionSlot] = nullptr; },
         false, false},
        {"no indices", [](ObjectGeometryDesc& g) { g.m_buffers[ObjectGeometryDesc::kIndexSlot] = nullptr; }, false,
         false},
        {"no triangles", [](ObjectGeometryDesc& g) { g.m_triangleCount = 0; }, false, false},
        {"inverted box", [](ObjectGeometryDesc& g) { g.m_bounds.min.x = 2.0f; }, false, false},
        {"24-bit numbers all used", [](ObjectGeometryDesc& g) { g.m_triangleCount = 16777215u; }, true, false},
        {"one triangle too many", [](ObjectGeometryDesc& g) { g.m_triangleCount = 16777216u; }, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        reports.clear();
        ObjectGeometryDesc desc = Resolve();
        c.spoil(desc);
        ObjectDistanceField field;
        // Records a mismatch without leaving the loop, so the remaining cases still run and the
        // handler is still removed below.
        EXPECT_EQ(m_generator->Generate(field, desc, m_ctx, 8, 8, 8, true, nullptr, true, true), c.made);
        EXPECT_EQ(field.IsEmpty(), !c.made);
        // Looks for the limit itself in the text, so unrelated messages logged during Generate do
        // not count.
        const bool reported = std::any_of(reports.begin(), reports.end(), [](const std::string& r) {
            return r.find("16777215") != std::string::npos;
        });
        EXPECT_EQ(reported, c.reported);
        field.Release();
    }
    // The handler goes first, then the pointer, both before the local list they lead to is
    // destroyed.
    Core::RemoveLogHandler(CaptureFieldReport);
    g_fieldReports = nullptr;
}

int g_assertReports = 0;

bool CountAssertReport(int severity, const std::string&, int, const std::string&, const std::string&)
{
    // Counts messages of assert severity and ignores the rest.
    g_assertReports += severity == Core::Assert ? 1 : 0;
    return false;
}

TEST_F(ObjectDistanceFieldGeneratorGLTest, TheLastGeneratorGoesWithItsEffectAndLeavesNothingBound)
{
    if (NoDevice())
        GTEST_SKIP();
    // The triangle draw leaves its input layout bound; the effect that made
    // it goes with the last generator, which unbinds it first.
    ObjectDistanceField field;
    ASSERT_TRUE(m_generator->Generate(field, Resolve(), m_ctx, 8, 8, 8, true, nullptr, false, false));
    field.Release();
    // Cleared after Generate and just before the handler is added, so only messages from
    // destroying the generator are counted. TearDown's own reset then finds the pointer already
    // null.
    g_assertReports = 0;
    ASSERT_TRUE(Core::AddLogHandler(CountAssertReport));
    m_generator.reset();
    Core::RemoveLogHandler(CountAssertReport);
    EXPECT_EQ(g_assertReports, 0);
}

} // namespace
} // namespace Halvenmark::Fwd
