#include "Fwd/GlobalIllumination/VoxelGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/GlobalIllumination/HalfFloatTestSupport.h"
#include "Fwd/Objects/ObjectLoaderHandler.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Resource/Object.h"
#include "Resource/ObjectImportProperties.h"
#include "Resource/ObjectLayer.h"
#include "TestPaths.h"

// The cube of the geometry fixtures (half size 0.6) voxelised on the
// software rasteriser: per-slice counts against a CPU voxeliser of the same
// box, every voxel entry decoded and measured, and every quadtree walked
// from its slice's root to the voxels it addresses.

namespace Halvenmark::Fwd {
namespace VoxelGeneratorTesting {

constexpr float kCubeHalf = 0.6f;
constexpr uint32_t kEmpty = VoxelGenerator::kEmptyCell;

struct Record
{
    uint32_t child[4];
};

struct Voxel
{
    uint32_t x, y, slice;
    float value;
};

using Testing::HalfToFloat;

// The box of the cube in the grid's cube -1..1: the grown bounds map there.
struct CubeGrid
{
    uint32_t side = 0;
    uint32_t depth = 0;
    float half = 0.0f;

    // The texel's cube point: texel centres in x and y (row 0 at +y), the
    // slice's lower boundary in z.
    void Point(uint32_t x, uint32_t y, uint32_t k, float p[3]) const
    {
        p[0] = 2.0f * (float(x) + 0.5f) / float(side) - 1.0f;
        p[1] = 1.0f - 2.0f * (float(y) + 0.5f) / float(side);
        p[2] = 2.0f * float(k) / float(depth) - 1.0f;
    }
    // Signed distance to the box's surface, negative inside.
    float Distance(uint32_t x, uint32_t y, uint32_t k) const
    {
        float p[3];
        Point(x, y, k, p);
        float outside = 0.0f;
        float largest = -1e30f;
        for (float c : p)
        {
            const float q = std::fabs(c) - half;
            outside += std::max(q, 0.0f) * std::max(q, 0.0f);
            largest = std::max(largest, q);
        }
        return std::sqrt(outside) + std::min(largest, 0.0f);
    }
    // What the generator stores: inside values carry the bias.
    float Value(uint32_t x, uint32_t y, uint32_t k) const
    {
        const float d = Distance(x, y, k);
        return d < 0.0f ? d - 0.0003f : d;
    }
    bool IsVoxel(uint32_t x, uint32_t y, uint32_t k) const
    {
        return std::fabs(Value(x, y, k)) < VoxelGenerator::kSurfaceDistance;
    }
};

class VoxelGeneratorGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_handler = Core::MakeRefAdopted(new ObjectLoaderHandler);
        m_handler->SetImportProperties(&m_properties);
        m_object = Core::Ref<HalvenmarkResource::Object>(m_handler->CreateObject(), Core::AdoptRef);
        const std::string path = std::string(HM_TEST_ROOT) + "/fixtures/geometry/cube.obj";
        ASSERT_TRUE(m_object->LoadWavefront(path, *m_handler));
        ASSERT_GE(m_object->GetNumLayers(), 1);
        m_layer = m_object->GetLayer(0);
        ASSERT_NEAR(m_layer->m_boundsMin.x, -kCubeHalf, 1e-6f);
        ASSERT_NEAR(m_layer->m_boundsMax.z, kCubeHalf, 1e-6f);
    }
    void TearDown() override
    {
        if (m_context)
            m_context->ClearState();
        m_layer = nullptr;
        m_object = nullptr;
        if (m_handler)
            m_handler->SetImportProperties(nullptr);
        m_handler = nullptr;
        D3D11GLTest::TearDown();
    }

    template <typename T>
    std::vector<T> ReadBuffer(D3D11::StructuredBuffer* buffer)
    {
        std::vector<T> out;
        if (!buffer)
            return out;
        const void* data = buffer->LockDebugBuffer();
        EXPECT_NE(data, nullptr);
        if (data)
        {
            out.resize(size_t(buffer->m_elementCount) * buffer->m_elementSize / sizeof(T));
            std::memcpy(out.data(), data, out.size() * sizeof(T));
        }
        if (buffer->m_debugBuffer)
            buffer->m_debugBuffer->Unlock();
        return out;
    }

    HalvenmarkResource::ObjectImportProperties m_properties;
    Core::Ref<ObjectLoaderHandler> m_handler;
    Core::Ref<HalvenmarkResource::Object> m_object;
    HalvenmarkResource::ObjectLayer* m_layer = nullptr;
    RenderContext m_ctx;
};

struct GridCase
{
    uint32_t width, height, depth;
    float margin;
    uint32_t side;
    uint32_t levels;
    uint32_t stacks;
    int emptySlice; // a slice the cube's faces miss, -1 for none
};

// Follows a quadtree from slice k's root: each record's children lie on the
// level below, down to voxel indices on level 0 whose texel is the path's.
struct QuadtreeWalk
{
    const std::vector<Record>& records;
    const std::vector<Voxel>& voxels;
    uint32_t slice;
    uint32_t voxelFirst, voxelEnd;
    uint32_t recordFirst, recordEnd;
    std::vector<int>& voxelVisits;
    std::vector<int>& recordVisits;

    void Cell(uint32_t address, uint32_t level, uint32_t x, uint32_t y)
    {
        if (level == 0)
        {
            ASSERT_GE(address, voxelFirst);
            ASSERT_LT(address, voxelEnd);
            const Voxel& v = voxels[address];
            EXPECT_EQ(v.x, x);
            EXPECT_EQ(v.y, y);
            EXPECT_EQ(v.slice, slice);
            ++voxelVisits[address];
            return;
        }
        ASSERT_GE(address, recordFirst);
        ASSERT_LT(address, recordEnd);
        ++recordVisits[address];
        Children(records[address], level, x, y);
    }
    // The record of cell (x, y) of `level` names the 2 x 2 cells below.
    void Children(const Record& r, uint32_t level, uint32_t x, uint32_t y)
    {
        for (uint32_t i = 0; i < 4; ++i)
        {
            if (r.child[i] != kEmpty)
                Cell(r.child[i], level - 1, 2 * x + (i & 1), 2 * y + (i >> 1));
        }
    }
};

// One table drives the grid rules: width and height become the larger,
// the pyramid has floor(log2 W) + 1 levels, slices go in stacks of 8 and
// only the asked-for slices are compacted. The margins put the cube's faces
// where texels lie well inside or outside the 0.005 band: 0.0095 moves the
// side faces onto the border texels of a 64-wide grid and leaves slice 0
// without a voxel.
TEST_F(VoxelGeneratorGLTest, VoxelisesTheCubeIntoAddressedQuadtrees)
{
    if (NoDevice())
        GTEST_SKIP();
    const GridCase cases[] = {
        {100, 120, 1, 0.001f, 120, 7, 1, -1},
        {64, 64, 12, 0.0095f, 64, 7, 2, 0},
        {256, 256, 2, 0.001f, 256, 9, 1, -1},
        {1, 1, 2, 0.001f, 1, 1, 1, -1},
    };
    for (const GridCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " x " << c.depth);
        VoxelGenerator generator;
        ASSERT_NE(generator.m_shader.Get(), nullptr);
        ASSERT_NE(generator.m_shader->GetTechniqueByName("RenderGeometry"), nullptr) << "the effect did not load";
        generator.Generate(m_ctx, m_layer, c.width, c.height, c.depth, c.margin);
        EXPECT_EQ(generator.m_width, c.side);
        EXPECT_EQ(generator.m_height, c.side);
        EXPECT_EQ(generator.m_numLevels, c.levels);
        EXPECT_EQ(generator.m_stacksRendered, c.stacks);
        ASSERT_EQ(generator.m_sliceVoxelCounts.size(), c.depth);

        const CubeGrid grid{c.side, c.depth, kCubeHalf / (kCubeHalf + c.margin)};
        std::vector<uint32_t> expected(c.depth, 0);
        for (uint32_t k = 0; k < c.depth; ++k)
            for (uint32_t y = 0; y < c.side; ++y)
                for (uint32_t x = 0; x < c.side; ++x)
                {
                    const float v = std::fabs(grid.Value(x, y, k));
                    ASSERT_FALSE(v > 0.0045f && v < 0.0055f) << "the case puts a texel on the band's edge";
                    expected[k] += grid.IsVoxel(x, y, k) ? 1u : 0u;
                }
        if (c.emptySlice >= 0)
        {
            // It adds nothing to either buffer.
            ASSERT_EQ(expected[size_t(c.emptySlice)], 0u);
            EXPECT_EQ(generator.m_sliceRecordCounts[size_t(c.emptySlice)], 0u);
        }
        uint32_t total = 0;
        uint32_t totalRecords = 0;
        for (uint32_t k = 0; k < c.depth; ++k)
        {
            EXPECT_EQ(generator.m_sliceVoxelCounts[k], expected[k]) << "slice " << k;
            total += generator.m_sliceVoxelCounts[k];
            totalRecords += generator.m_sliceRecordCounts[k];
        }
        ASSERT_GT(total, 0u);
        ASSERT_NE(generator.m_voxelBuffer.Get(), nullptr);
        ASSERT_NE(generator.m_cellAddressBuffer.Get(), nullptr);
        EXPECT_EQ(generator.m_voxelBuffer->m_elementCount, total);
        EXPECT_EQ(generator.m_cellAddressBuffer->m_elementCount, c.depth + totalRecords);

        const std::vector<uint32_t> words = ReadBuffer<uint32_t>(generator.m_voxelBuffer);
        const std::vector<Record> records = ReadBuffer<Record>(generator.m_cellAddressBuffer);
        ASSERT_EQ(words.size(), size_t(total) * 2);
        ASSERT_EQ(records.size(), size_t(c.depth + totalRecords));

        // Entries lie in slice order; each is a texel of the band with the
        // distance the CPU finds.
        std::vector<Voxel> voxels(total);
        std::vector<uint32_t> voxelFirst(c.depth + 1, 0);
        std::vector<uint32_t> recordFirst(c.depth + 1, c.depth);
        for (uint32_t k = 0; k < c.depth; ++k)
        {
            voxelFirst[k + 1] = voxelFirst[k] + generator.m_sliceVoxelCounts[k];
            recordFirst[k + 1] = recordFirst[k] + generator.m_sliceRecordCounts[k];
        }
        for (uint32_t i = 0; i < total; ++i)
        {
            Voxel& v = voxels[i];
            v.x = words[2 * i] & 0xFFFFu;
            v.y = words[2 * i] >> 16;
            v.slice = words[2 * i + 1] & 0xFFFFu;
            v.value = HalfToFloat(words[2 * i + 1] >> 16);
            ASSERT_LT(v.x, c.side);
            ASSERT_LT(v.y, c.side);
            ASSERT_LT(v.slice, c.depth);
            EXPECT_GE(i, voxelFirst[v.slice]);
            EXPECT_LT(i, voxelFirst[v.slice + 1]);
            EXPECT_TRUE(grid.IsVoxel(v.x, v.y, v.slice)) << v.x << ", " << v.y << ", " << v.slice;
            const float want = grid.Value(v.x, v.y, v.slice);
            EXPECT_NEAR(v.value, want, 2e-5f + 1e-3f * std::fabs(want)) << v.x << ", " << v.y << ", " << v.slice;
        }

        // Every root, record and voxel reached from the roots is where its
        // address says; with a power-of-two side the walks reach them all,
        // otherwise the voxels of the linked top-left 2^(L-1) square.
        std::vector<int> voxelVisits(total, 0);
        std::vector<int> recordVisits(records.size(), 0);
        const uint32_t linked = c.levels >= 2 ? 1u << (c.levels - 1) : 0u;
        for (uint32_t k = 0; k < c.depth; ++k)
        {
            SCOPED_TRACE(testing::Message() << "slice " << k);
            QuadtreeWalk walk{records,         voxels,           k,           voxelFirst[k], voxelFirst[k + 1],
                              recordFirst[k], recordFirst[k + 1], voxelVisits, recordVisits};
            // One level has no record above it, and a slice without voxels
            // links nothing: their roots stay empty.
            if (c.levels >= 2)
                walk.Children(records[k], c.levels - 1, 0, 0);
            if (c.levels < 2 || expected[k] == 0)
            {
                for (uint32_t word : records[k].child)
                    EXPECT_EQ(word, kEmpty);
            }
            uint32_t reached = 0;
            uint32_t reachable = 0;
            for (uint32_t i = voxelFirst[k]; i < voxelFirst[k + 1]; ++i)
            {
                EXPECT_LE(voxelVisits[i], 1);
                reached += voxelVisits[i] == 1 ? 1u : 0u;
                reachable += voxels[i].x < linked && voxels[i].y < linked ? 1u : 0u;
            }
            EXPECT_EQ(reached, reachable);
        }
        const bool powerOfTwo = (c.side & (c.side - 1)) == 0;
        for (uint32_t r = c.depth; r < records.size() && powerOfTwo; ++r)
            EXPECT_EQ(recordVisits[r], 1) << "record " << r;
        if (c.side == 256)
        {
            // Level 7 is 2 x 2 and, the bottom face filling slice 0, all
            // four of its cells feed the root.
            for (uint32_t word : records[0].child)
                EXPECT_NE(word, kEmpty);
        }
        generator.Release();
        m_context->ClearState();
    }
}

// Sides of 0 build nothing, and so does a missing object; nothing is read
// back and nothing is left leased.
TEST_F(VoxelGeneratorGLTest, EmptyGridsAndMissingObjectsBuildNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        uint32_t width, height, depth;
        bool object;
    };
    const Case cases[] = {{0, 0, 4, true}, {16, 16, 0, true}, {16, 16, 4, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " x " << c.depth);
        VoxelGenerator generator;
        generator.Generate(m_ctx, c.object ? m_layer : nullptr, c.width, c.height, c.depth, 0.001f);
        EXPECT_EQ(generator.m_voxelBuffer.Get(), nullptr);
        EXPECT_EQ(generator.m_cellAddressBuffer.Get(), nullptr);
        EXPECT_EQ(generator.m_stacksRendered, 0u);
        EXPECT_TRUE(generator.m_sliceVoxelCounts.empty());
    }
}

} // namespace VoxelGeneratorTesting
} // namespace Halvenmark::Fwd
