/*
 * Checks a GPU-built grid against a brute-force search on the CPU. Each build test makes points
 * with a fixed generator, hands them to a ClosestPointsFinder as particles or as vertices, and
 * passes the points it expects to ExpectGrid. That helper reads back the count, list, bounds and
 * cells in turn, each step relying on the one before. The effect is shared, so the fixture takes
 * it once a device exists and drops it before the device goes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Deformers/ClosestPointsFinder.h"
#include "Fwd/Geometry/ObjectGeometryDesc.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/ParticleRenderTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"

// The nearest-point grid on the software rasteriser: the gathered list
// holds exactly the live particles or the vertices, its bounds are the
// points' bounds, and each cell names the point nearest its centre.

namespace Halvenmark::Fwd {
namespace {

using Test::Float4;

constexpr uint32_t kGridSide = 8;

// Laid over the raw bytes of the gathered buffer, so the field order and the padding must match
// its elements. Only the position is compared.
struct ActivePoint
{
    float x, y, z, padding;
    Float4 colour;
};

// Scattered, reproducible points.
std::vector<Float4> Scatter(uint32_t count, float w)
{
    std::vector<Float4> points(count);
    uint32_t state = 12345u;
    // The seed is fixed, so equal counts give equal points. The shift leaves 24 bits, which a
    // float holds exactly, and the division brings them into the range from 0 up to but not
    // including 1. So x runs from -2 to 2, y from 0 to 2 and z from -1 to 2.
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 24);
    };
    for (Float4& p : points)
        p = {next() * 4.0f - 2.0f, next() * 2.0f, next() * 3.0f - 1.0f, w};
    return points;
}

class ClosestPointsFinderGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11::Test::D3D11GLTest::SetUp();
        if (NoDevice())
            return;
        m_effect = ClosestPointsFinder::TakeSharedEffect();
    }
    void TearDown() override
    {
        // Also runs after a skipped test, when m_effect is still null.
        ClosestPointsFinder::DropSharedEffect(m_effect);
        D3D11::Test::D3D11GLTest::TearDown();
    }

    template <typename T>
    std::vector<T> Read(D3D11::StructuredBuffer* buffer)
    {
        return Platform::Gpu::Test::ReadBufferAs<T>(m_device, m_context, buffer->m_buffer.Get());
    }

    std::vector<uint32_t> Cells(D3D11::VolumeTexture* volume)
    {
        const std::vector<uint8_t> bytes =
            Platform::Gpu::Test::ReadSubresource(m_device, m_context, volume->m_texture.Get(), 0);
        std::vector<uint32_t> cells(bytes.size() / 4);
        // Each cell is one 32-bit index; copying the bytes avoids reading them through a pointer
        // of another type.
        std::memcpy(cells.data(), bytes.data(), cells.size() * 4);
        return cells;
    }

    // The gathered list (as a set), its bounds and the cells, against a CPU
    // search over the expected points.
    void ExpectGrid(const ClosestPointsFinder& finder, std::vector<Float4> expected)
    {
        ASSERT_NE(finder.GetActivePoints(), nullptr);
        const uint32_t count = Read<uint32_t>(finder.GetActivePointCount())[0];
        ASSERT_EQ(count, expected.size());
        std::vector<ActivePoint> gathered = Read<ActivePoint>(finder.GetActivePoints());
        // The buffer can be longer than the list it holds, so entries past the count are cut off
        // before comparing.
        gathered.resize(count);
        auto key = [](float x, float y, float z) { return std::vector<float>{x, y, z}; };
        std::vector<std::vector<float>> got, want;
        for (const ActivePoint& p : gathered)
            got.push_back(key(p.x, p.y, p.z));
        for (const Float4& p : expected)
            want.push_back(key(p.x, p.y, p.z));
        // The order of gathering is not fixed, so sorted copies are compared, and repeated points
        // still have to match in number. The gathered list itself must stay unsorted, because the
        // cells hold indices into it.
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        ASSERT_EQ(got, want);

        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
        for (const Float4& p : expected)
            for (int c = 0; c < 3; ++c)
            {
                lo[c] = std::min(lo[c], (&p.x)[c]);
                hi[c] = std::max(hi[c], (&p.x)[c]);
            }
        const std::vector<Float4> bounds = Read<Float4>(finder.GetBounds());
        for (int c = 0; c < 3; ++c)
        {
            // Element 0 is the minimum and element 1 the maximum. Both are coordinates of actual
            // points, so they are compared without a tolerance.
            EXPECT_EQ((&bounds[0].x)[c], lo[c]) << c;
            EXPECT_EQ((&bounds[1].x)[c], hi[c]) << c;
        }

        const std::vector<uint32_t> cells = Cells(finder.GetCellGrid());
        ASSERT_EQ(cells.size(), size_t(kGridSide * kGridSide * kGridSide));
        for (uint32_t c = 0; c < cells.size(); ++c)
        {
            SCOPED_TRACE(c);
            // Cells are stored with x running fastest, then y, then z: index 83 is cell (3, 2, 1).
            // With bounds from -2 to 2, x cell 3 has its centre at 3.5 / 8 * 4 - 2 = -0.25.
            const uint32_t cell[3] = {c % kGridSide, (c / kGridSide) % kGridSide, c / (kGridSide * kGridSide)};
            float centre[3];
            for (int a = 0; a < 3; ++a)
                centre[a] = lo[a] + (float(cell[a]) + 0.5f) / float(kGridSide) * (hi[a] - lo[a]);
            auto distance = [&](float x, float y, float z) {
                const float d[3] = {x - centre[0], y - centre[1], z - centre[2]};
                return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
            };
            float nearest = 1e30f;
            for (const Float4& p : expected)
                nearest = std::min(nearest, distance(p.x, p.y, p.z));
            // The index must be checked before it is used to look up the chosen point.
            ASSERT_LT(cells[c], count);
            const ActivePoint& chosen = gathered[cells[c]];
            // Compares squared distances rather than indices, since two points may be equally near
            // and either is a right answer.
            EXPECT_NEAR(distance(chosen.x, chosen.y, chosen.z), nearest, 1e-5f);
        }
    }

    Core::Ref<BaseShader> m_effect;
    RenderContext m_ctx;
};

TEST_F(ClosestPointsFinderGLTest, ParticlesGatherOnlyTheLiveOnesAndCellsNameTheNearest)
{
    if (NoDevice())
        GTEST_SKIP();
    ASSERT_NE(m_effect, nullptr);
    EXPECT_EQ(m_effect->GetLastError(), "");
    constexpr uint32_t kCapacity = 128;
    ParticleBufferSet buffers;
    ASSERT_TRUE(buffers.Create(kCapacity));
    std::vector<Float4> slots = Scatter(kCapacity, 1.0f);
    std::vector<Float4> live;
    // The w component is the life, and zero means dead. Slots 0, 3, up to 126 die, which leaves 85
    // of the 128 alive.
    for (uint32_t s = 0; s < kCapacity; ++s)
    {
        // Every third slot dead.
        if (s % 3 == 0)
            slots[s].w = 0.0f;
        else
            live.push_back(slots[s]);
    }
    // No box is given, so the whole buffer is written and the array must have all kCapacity slots.
    m_context->UpdateSubresource(buffers.m_positionLife->m_buffer.Get(), 0, nullptr, slots.data(), 0, 0);
    ClosestPointsFinder finder(kGridSide, m_effect.Get());
    EXPECT_EQ(finder.GetGridDimension(), kGridSide);
    finder.BuildFromParticles(m_ctx, buffers);
    ExpectGrid(finder, live);
    // A second build starts from an empty list.
    finder.BuildFromParticles(m_ctx, buffers);
    // A count carried over from the first build would give 170 points here instead of 85.
    ExpectGrid(finder, live);
}

TEST_F(ClosestPointsFinderGLTest, GeometryGathersEveryVertexInWorldSpace)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kVertices = 70;
    const std::vector<Float4> vertices = Scatter(kVertices, 1.0f);
    auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    ASSERT_TRUE(buffer->Create(kVertices, 16, false, false, vertices.data()));
    ObjectGeometryDesc geometry;
    geometry.m_vertexCount = kVertices;
    geometry.m_buffers[ObjectGeometryDesc::kPositionSlot] = buffer.Get();
    geometry.m_worldMatrix.m[3][0] = 10.0f;
    geometry.m_worldMatrix.m[3][2] = -4.0f;
    // The translation sits in row 3 of the matrix. The same offsets are added here in float,
    // because ExpectGrid compares the positions exactly.
    std::vector<Float4> world = vertices;
    for (Float4& p : world)
    {
        p.x += 10.0f;
        p.z -= 4.0f;
    }
    ClosestPointsFinder finder(kGridSide, m_effect.Get());
    finder.BuildFromGeometry(m_ctx, geometry);
    ExpectGrid(finder, world);
}

TEST_F(ClosestPointsFinderGLTest, WithoutEffectOrSlotsNothingIsBuilt)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleBufferSet empty;
    // Two separate causes are tried: a finder with no effect but good buffers, then a good finder
    // with a buffer set on which Create was never called. Both must leave the outputs null, which
    // also shows that constructing a finder makes none of them.
    ClosestPointsFinder without(kGridSide, nullptr);
    ParticleBufferSet buffers;
    ASSERT_TRUE(buffers.Create(64));
    without.BuildFromParticles(m_ctx, buffers);
    EXPECT_EQ(without.GetActivePoints(), nullptr);
    ClosestPointsFinder finder(kGridSide, m_effect.Get());
    finder.BuildFromParticles(m_ctx, empty);
    EXPECT_EQ(finder.GetActivePoints(), nullptr);
    EXPECT_EQ(finder.GetCellGrid(), nullptr);
}

} // namespace
} // namespace Halvenmark::Fwd
