/*
 * Puts one shape under a root node, has the generator build its emission cells on the device, and
 * compares them with CpuCells, which runs the same coarse-to-fine refinement over a distance
 * function written in C++. Cells goes from Generate through the GPU counter to a trimmed, sorted
 * list; CpuCells sorts too, so comparison does not depend on the order in which the GPU appends.
 * The fixture links the shape once, and a test sets its kind and size before generating. Where no
 * device opens, the device parts are skipped.
 */
#include "Fwd/Meshing/MeshingParticleGeneratorNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Meshing/MeshingShapeNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Scenegraph/TestNodes.h"

// The meshing particle generator on the software rasteriser, evaluating a
// graph of one shape: its emission cells against the same three levels run
// on the CPU with the same distance function.

namespace Halvenmark::Fwd {
namespace {

using Scenegraph::Testing::kLongTime;

using Distance = std::function<float(float, float, float)>;

// An entry holds a position on the finest grid, one byte an axis with x lowest, and the density in
// the top byte. A coarse grid of 16 has 16 * 16 = 256 finest cells a side, so the largest
// coordinate, 255, just fits.
uint32_t Pack(uint32_t x, uint32_t y, uint32_t z, uint32_t density)
{
    return (x & 255) | ((y & 255) << 8) | ((z & 255) << 16) | (density << 24);
}

// The three levels on the CPU, the grid transform being the identity (the
// cube -1..1) and cells evaluated at their centres.
std::vector<uint32_t> CpuCells(const Distance& f, int32_t n, float scale)
{
    // Distances are negative inside, so coverage rises with depth: with a slope of 10, a depth of
    // 0.05 gives 0.5 and a depth of 0.1 or more gives 1.
    const float a = MeshingParticleGeneratorNode::AlphaScaleOf(scale);
    auto coverage = [a](float d) { return std::clamp(-d * a, 0.0f, 1.0f); };
    // Maps a cell index to its centre in -1..1 on a grid of g cells: cell 0 of 16 lies at 0.5 / 16
    // * 2 - 1 = -0.9375.
    auto at = [&f](int32_t g, int32_t x, int32_t y, int32_t z) {
        auto s = [g](int32_t c) { return (float(c) + 0.5f) / float(g) * 2.0f - 1.0f; };
        return f(s(x), s(y), s(z));
    };
    // True for the outermost layer of a grid, whose cells are refined even when they are full.
    auto edge = [](int32_t g, int32_t x, int32_t y, int32_t z) {
        return x == 0 || y == 0 || z == 0 || x == g - 1 || y == g - 1 || z == g - 1;
    };
    const Core::Matrix identity;
    std::vector<uint32_t> out;
    std::vector<std::array<int32_t, 3>> level0, level1;
    const float r0 = MeshingParticleGeneratorNode::CellRadiusOf(identity, n, n, n);
    for (int32_t z = 0; z < n; ++z)
        for (int32_t y = 0; y < n; ++y)
            for (int32_t x = 0; x < n; ++x)
            {
                const float d = at(n, x, y, z);
                // A distance changes by no more than the length moved, so d - r0 and d + r0
                // bracket its values over the whole cell. The coverages at both ends therefore
                // tell whether the cell is full, empty or has to be split.
                const float lo = std::min(coverage(d - r0), coverage(d + r0));
                const float hi = std::max(coverage(d - r0), coverage(d + r0));
                // A full cell is 16 finest cells wide, so its one entry sits at the middle, x * 16
                // + 8. A cell with no coverage is dropped, and what remains goes to the next
                // level.
                if (lo > 0.99995f && !edge(n, x, y, z))
                    out.push_back(Pack(uint32_t(x * 16 + 8), uint32_t(y * 16 + 8), uint32_t(z * 16 + 8), 255));
                else if (!(hi < 0.00005f))
                    level0.push_back({x, y, z});
            }
    const int32_t g1 = n * 4;
    const float r1 = MeshingParticleGeneratorNode::CellRadiusOf(identity, g1, g1, g1);
    for (const auto& p : level0)
        for (int32_t k = 0; k < 64; ++k)
        {
            // The bits of k pick one of 4 x 4 x 4 children, x in the lowest two: k = 27 gives the
            // offsets 3, 2, 1.
            const int32_t x = p[0] * 4 + (k & 3), y = p[1] * 4 + ((k >> 2) & 3), z = p[2] * 4 + (k >> 4);
            const float d = at(g1, x, y, z);
            const float lo = std::min(coverage(d - r1), coverage(d + r1));
            const float hi = std::max(coverage(d - r1), coverage(d + r1));
            const bool e = edge(g1, x, y, z);
            if ((lo > 0.9999f && !e) || hi < 0.00001f)
            {
                // A child spans 4 finest cells, so its middle is at x * 4 + 2; the last child of
                // 64 gives 254, still within a byte.
                if (lo > 0.99995f && !e)
                    out.push_back(Pack(uint32_t(x * 4 + 2), uint32_t(y * 4 + 2), uint32_t(z * 4 + 2), 255));
            }
            else
                level1.push_back({x, y, z});
        }
    const int32_t g2 = n * 16;
    for (const auto& p : level1)
        for (int32_t k = 0; k < 64; ++k)
        {
            const int32_t x = p[0] * 4 + (k & 3), y = p[1] * 4 + ((k >> 2) & 3), z = p[2] * 4 + (k >> 4);
            // The finest level has no bracket: the coverage at the centre decides and becomes the
            // density, rounded down. A coverage of 0.5 is stored as 127.
            const float alpha = coverage(at(g2, x, y, z));
            if (alpha > 0.1f)
                out.push_back(Pack(uint32_t(x), uint32_t(y), uint32_t(z), uint32_t(std::floor(alpha * 255.0f))));
        }
    std::sort(out.begin(), out.end());
    return out;
}

class MeshingParticleGeneratorGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        // The base opens the device, so it runs before NoDevice is asked and before the generator
        // is made.
        D3D11::Test::D3D11GLTest::SetUp();
        if (NoDevice())
            return;
        m_generator = std::make_unique<MeshingParticleGeneratorNode>();
        // Both end times lie far ahead, so that shape and root are active at the context's time of
        // 1.
        m_shape.m_endTime = kLongTime;
        m_root.SetEndTime(kLongTime);
        m_root.AddChild(&m_shape);
        m_ctx.m_time = 1.0f;
    }

    void TearDown() override
    {
        // The generator is null when SetUp stopped early for want of a device; then nothing was
        // linked either.
        if (m_generator)
        {
            // The shape is declared after the root and so destroyed before it; unlinking here
            // keeps the root from still listing it by then.
            m_root.RemoveChild(&m_shape);
            m_generator.reset();
        }
        D3D11::Test::D3D11GLTest::TearDown();
    }

    template <typename T>
    std::vector<T> Read(D3D11::StructuredBuffer* buffer)
    {
        return Platform::Gpu::Test::ReadBufferAs<T>(m_device, m_context, buffer->m_buffer.Get());
    }

    // The raw counter, which can exceed the number of entries stored. It needs a Generate that
    // produced a counter buffer.
    uint32_t Count() { return Read<uint32_t>(m_generator->GetEmissionCellCount())[0]; }

    std::vector<uint32_t> Cells(float scale)
    {
        m_generator->Generate(m_ctx, Core::Matrix(), scale, &m_root);
        std::vector<uint32_t> cells;
        if (!m_generator->GetEmissionCells() || !m_generator->GetEmissionCellCount())
            return cells;
        // The counter runs on when the list is full, so it is held to the capacity; the buffer is
        // read whole and then cut to the entries in use.
        const uint32_t count = std::min(Count(), m_generator->GetEmissionCellCapacity());
        cells = Read<uint32_t>(m_generator->GetEmissionCells());
        cells.resize(count);
        std::sort(cells.begin(), cells.end());
        return cells;
    }

    std::unique_ptr<MeshingParticleGeneratorNode> m_generator;
    Scenegraph::Node m_root;
    MeshingShapeNode m_shape;
    RenderContext m_ctx;
};

Distance Sphere(float radius)
{
    return [radius](float x, float y, float z) { return std::sqrt(x * x + y * y + z * z) - radius; };
}

Distance Box(float half)
{
    return [half](float x, float y, float z) {
        const float q[3] = {std::fabs(x) - half, std::fabs(y) - half, std::fabs(z) - half};
        float outside = 0.0f;
        for (float v : q)
            outside += std::max(v, 0.0f) * std::max(v, 0.0f);
        // Outside, the distance is the length of the positive parts; inside, it is the least
        // negative axis. With half = 0.5, the origin gives -0.5 and (1, 0, 0) gives 0.5.
        return std::sqrt(outside) + std::min(std::max(q[0], std::max(q[1], q[2])), 0.0f);
    };
}

TEST_F(MeshingParticleGeneratorGLTest, TheTemplateAndTheGeneratedShaderHaveTheLevels)
{
    if (NoDevice())
        GTEST_SKIP();
    BaseShader* templ = m_generator->GetTemplateShader();
    ASSERT_NE(templ, nullptr);
    EXPECT_EQ(templ->GetLastError(), "");
    m_generator->Generate(m_ctx, Core::Matrix(), 10.0f, &m_root);
    BaseShader* generated = m_generator->m_generatedShader.GetCompiledShader();
    ASSERT_NE(generated, nullptr);
    EXPECT_EQ(generated->GetLastError(), "");
    for (const char* name :
         {"GenerateDistanceFieldLevel0", "GenerateDistanceFieldLevelN", "GenerateDistanceFieldLevelLast"})
    {
        EXPECT_NE(templ->GetTechniqueByName(name), nullptr) << name;
        EXPECT_NE(generated->GetTechniqueByName(name), nullptr) << name;
    }
    EXPECT_EQ(generated->GetTechniqueByName("EvaluateParticleColour"), nullptr);
    // The same layout keeps the shader; another shape kind compiles anew.
    m_generator->Generate(m_ctx, Core::Matrix(), 10.0f, &m_root);
    // An equal pointer shows that the second Generate did not replace the shader.
    EXPECT_EQ(m_generator->m_generatedShader.GetCompiledShader(), generated);
    m_shape.m_shape = MeshingShapeNode::kBox;
    int32_t count = 0;
    // The check runs before another Generate, so it still compares with the layout of the shape
    // compiled above. The count starts at 0 and ends at the single shape under the root.
    EXPECT_TRUE(m_generator->m_generatedShader.HasLayoutChangedForInput(&m_root, count, true));
    EXPECT_EQ(count, 1);
}

TEST_F(MeshingParticleGeneratorGLTest, ASphereGivesTheCellsOfTheCpuEvaluation)
{
    if (NoDevice())
        GTEST_SKIP();
    m_shape.m_size = 0.6f;
    const std::vector<uint32_t> gpu = Cells(10.0f);
    const std::vector<uint32_t> cpu = CpuCells(Sphere(0.6f), 16, 10.0f);
    ASSERT_FALSE(cpu.empty());
    // Cells whose coverage sits on a threshold may fall either way in the
    // last bit; all others are the same.
    std::vector<uint32_t> difference;
    std::set_symmetric_difference(gpu.begin(), gpu.end(), cpu.begin(), cpu.end(), std::back_inserter(difference));
    // A cell whose density differs by one step counts twice here, once for each list's entry, so
    // the allowance is in entries rather than cells.
    EXPECT_LE(difference.size(), cpu.size() / 200 + 2) << gpu.size() << " vs " << cpu.size();
    // Every listed cell lies inside the sphere within one finest cell.
    for (uint32_t e : gpu)
    {
        const float s[3] = {(float(e & 255) + 0.5f) / 128.0f - 1.0f, (float((e >> 8) & 255) + 0.5f) / 128.0f - 1.0f,
                            (float((e >> 16) & 255) + 0.5f) / 128.0f - 1.0f};
        // 2 / 256 is the width of a finest cell, and 1.8 is a little over sqrt(3), its diagonal in
        // widths.
        EXPECT_LE(Sphere(0.6f)(s[0], s[1], s[2]), 2.0f / 256.0f * 1.8f);
    }
}

TEST_F(MeshingParticleGeneratorGLTest, AWellInsideCoarseCellIsOneEntryNotFourThousand)
{
    if (NoDevice())
        GTEST_SKIP();
    m_shape.m_shape = MeshingShapeNode::kBox;
    m_shape.m_size = 0.5f;
    const std::vector<uint32_t> gpu = Cells(100.0f);
    // This comparison is exact. The box's faces fall on cell borders, so the outermost finest
    // cells inside are 1 / 256 deep: coverage 0.39, density 99, well away from the 0.1 limit.
    EXPECT_EQ(gpu, CpuCells(Box(0.5f), 16, 100.0f));
    // Coarse cell (8, 8, 8) lies well inside: its centre entry, and no other
    // entry inside it.
    const uint32_t centre = Pack(136, 136, 136, 255);
    EXPECT_EQ(std::count(gpu.begin(), gpu.end(), centre), 1);
    for (uint32_t e : gpu)
        if (e != centre)
        {
            // Dividing a finest coordinate by 16 gives its coarse cell: 128 to 143 all give 8.
            const bool inCell = (e & 255) / 16 == 8 && ((e >> 8) & 255) / 16 == 8 && ((e >> 16) & 255) / 16 == 8;
            EXPECT_FALSE(inCell) << std::hex << e;
        }
}

TEST_F(MeshingParticleGeneratorGLTest, OuterFaceCellsAreRefinedNeverListedInside)
{
    if (NoDevice())
        GTEST_SKIP();
    // Everything is inside: only the grid's faces keep cells from being
    // listed whole.
    m_shape.m_shape = MeshingShapeNode::kBox;
    // The grid's cube ends at 1, so each of its points is at least 3 deep in this box and has full
    // coverage.
    m_shape.m_size = 4.0f;
    const std::vector<uint32_t> gpu = Cells(100.0f);
    const std::vector<uint32_t> cpu = CpuCells(Box(4.0f), 16, 100.0f);
    // Level 0 lists the 14^3 inner cells; of the level-1 cells inside the
    // 16^3 - 14^3 face cells, the 64^3 - 62^3 on the grid's faces are
    // refined to 64 entries each, the others listed whole.
    const uint32_t faceChildren = 64u * 64u * 64u - 62u * 62u * 62u;
    // In numbers: 2744 + (86528 - 23816) + 23816 * 64 = 1589680 entries.
    EXPECT_EQ(gpu.size(), 14u * 14u * 14u + ((16u * 16u * 16u - 14u * 14u * 14u) * 64u - faceChildren) +
                              faceChildren * 64u);
    EXPECT_EQ(gpu, cpu);
    for (uint32_t e : gpu)
        EXPECT_EQ(e >> 24, 255u);
}

TEST_F(MeshingParticleGeneratorGLTest, ASmallDistanceScaleIsRaisedToTheSmallest)
{
    // These checks need no device and so stand before the skip.
    EXPECT_FLOAT_EQ(MeshingParticleGeneratorNode::AlphaScaleOf(0.0005f), 0.001f);
    EXPECT_FLOAT_EQ(MeshingParticleGeneratorNode::AlphaScaleOf(0.001f), 0.001f);
    EXPECT_FLOAT_EQ(MeshingParticleGeneratorNode::AlphaScaleOf(-3.0f), 0.001f);
    EXPECT_FLOAT_EQ(MeshingParticleGeneratorNode::AlphaScaleOf(0.002f), 0.002f);
    Core::Matrix scaled;
    scaled.SetScaling(2.0f, 2.0f, 2.0f);
    // The radius is half a cell's diagonal, grown by 1.2. Scaled by 2, the cube is 4 wide and a
    // cell 0.25, which gives about 0.26.
    EXPECT_NEAR(MeshingParticleGeneratorNode::CellRadiusOf(scaled, 16, 16, 16),
                2.0f * std::sqrt(3.0f) * 1.2f / 16.0f, 1e-6f);
    if (NoDevice())
        GTEST_SKIP();
    m_shape.m_size = 0.6f;
    EXPECT_EQ(Cells(0.0005f), Cells(0.001f));
}

TEST_F(MeshingParticleGeneratorGLTest, PastTheListEntriesAreLostButCounted)
{
    if (NoDevice())
        GTEST_SKIP();
    // A single coarse cell lies on the grid's face, so it is always split. Of its 4^3 children the
    // inner 2^3 are listed whole and 56 are refined, 3592 entries in all for 2048 places.
    m_generator->m_width = m_generator->m_height = m_generator->m_depth = 1;
    m_shape.m_shape = MeshingShapeNode::kBox;
    m_shape.m_size = 4.0f;
    m_generator->Generate(m_ctx, Core::Matrix(), 100.0f, &m_root);
    ASSERT_NE(m_generator->GetEmissionCells(), nullptr);
    EXPECT_EQ(m_generator->GetEmissionCellCapacity(), 2048u);
    // Level N: 8 inner children listed, 56 on the faces refined into 64 each.
    EXPECT_EQ(Count(), 8u + 56u * 64u);
    // The reset drops both buffers, and the getters then return null, which Cells also checks for.
    m_generator->ResetState();
    EXPECT_EQ(m_generator->GetEmissionCells(), nullptr);
    EXPECT_EQ(m_generator->GetEmissionCellCount(), nullptr);
}

TEST_F(MeshingParticleGeneratorGLTest, NoRootGeneratesNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    m_generator->Generate(m_ctx, Core::Matrix(), 10.0f, nullptr);
    EXPECT_EQ(m_generator->GetEmissionCells(), nullptr);
    // The generator is new for each test, so a null shader shows that the call ended before
    // compiling.
    EXPECT_EQ(m_generator->m_generatedShader.GetCompiledShader(), nullptr);
}

} // namespace
} // namespace Halvenmark::Fwd
