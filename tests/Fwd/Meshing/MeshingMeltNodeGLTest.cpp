/*
 * Runs the melt effect on a real device context and compares the volumes it writes with values
 * computed on the CPU. The fixture supplies the path most tests follow: SetPrevious uploads a
 * float volume as the node's last result, BlurPass runs one pass that replaces it, and ReadMelt
 * reads the half-float result back. The frame test goes through PrepareGPUData instead, and the
 * folding test binds its own buffers to the effect to reach a block count that the small grid
 * cannot. Volumes belong to the device, so the fixture releases its own before the device is torn
 * down.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Meshing/MeshingBaseRootNode.h"
#include "Fwd/Meshing/MeshingMeltNode.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Meshing/ProceduralTestNodes.h"
#include "Fwd/Particles/ParticleShadingTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Scenegraph/TestNodes.h"

// The melt operator on the software rasteriser, 16 cells a side: one pass of
// its built-in effect over volumes made by the test (a ramp, a spike, far
// blocks) against the blur worked on the CPU, and whole frames that sample
// a stand-in graph below a source root.

namespace Halvenmark::Fwd {
namespace MeltGLTesting {

using Format = Platform::Gpu::Format;
using Scenegraph::Testing::kLongTime;

constexpr uint32_t kGrid = 16;
// Results are stored as half floats. The largest ramp value checked is 0.13, where neighbouring
// halves lie about 0.00012 apart, so rounding stays within this tolerance.
constexpr float kHalfTolerance = 2e-4f;
// Weights for the offsets -2 to 2 along one axis. They sum to 2.6, so a mean along one axis
// divides by 2.6 and one over three axes by 2.6 cubed, 17.576.
const float kWeights[5] = {0.2f, 0.6f, 1.0f, 0.6f, 0.2f};

// Moves the node's end time far out, so that its time span does not end during a test.
template <typename T>
struct Live : T
{
    Live() { this->m_endTime = kLongTime; }
};

size_t CellIndex(uint32_t x, uint32_t y, uint32_t z)
{
    // x runs fastest, then y, then z, the order of texels in an uploaded or read-back volume: cell
    // (1, 2, 3) is at (3 * 16 + 2) * 16 + 1 = 801.
    return (size_t(z) * kGrid + y) * kGrid + x;
}

class MeshingMeltNodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void TearDown() override
    {
        // A D3D11 context holds references to whatever is bound to it, so the bindings go first,
        // then the fixture's volume, then the device. A skipped test has no device and nothing to
        // clear.
        if (m_renderDevice)
            m_context->ClearState();
        m_source = nullptr;
        D3D11GLTest::TearDown();
    }

    void Prepare(MeshingMeltNode& node)
    {
        node.m_gridWidth = node.m_gridHeight = node.m_gridDepth = kGrid;
    }
    // Makes the volume the node's previous result, from a value per cell.
    void SetPrevious(MeshingMeltNode& node, const std::function<float(uint32_t, uint32_t, uint32_t)>& value)
    {
        std::vector<float> cells(size_t(kGrid) * kGrid * kGrid);
        for (uint32_t z = 0; z < kGrid; ++z)
            for (uint32_t y = 0; y < kGrid; ++y)
                for (uint32_t x = 0; x < kGrid; ++x)
                    cells[CellIndex(x, y, z)] = value(x, y, z);
        // The fixture keeps a reference to this volume until the next call or the teardown. It is
        // R32 while a pass writes R16, which lets ReadMelt tell the two apart by size.
        m_source = Core::MakeRefAdopted(new D3D11::VolumeTexture());
        ASSERT_TRUE(m_source->Create(kGrid, kGrid, kGrid, 1, Format::R32_Float, cells.data(), kGrid * 4,
                                     Format::R32_Float, false));
        node.m_meltVolume = D3D11::VolumeTextureLease::Unpooled(m_source.Get());
    }
    std::vector<float> ReadMelt(MeshingMeltNode& node)
    {
        // The fatal gtest checks need a void function, so a missing volume is recorded here and
        // returned as an empty vector, which callers must test before indexing.
        EXPECT_TRUE(node.m_meltVolume);
        if (!node.m_meltVolume)
            return {};
        const std::vector<uint8_t> bytes =
            Platform::Gpu::Test::ReadSubresource(m_device, m_context, node.m_meltVolume->m_texture.Get(), 0);
        std::vector<float> cells(bytes.size() / 2);
        for (size_t i = 0; i < cells.size(); ++i)
        {
            uint16_t half = 0;
            std::memcpy(&half, &bytes[i * 2], 2);
            cells[i] = Fwd::Test::HalfToFloat(half);
        }
        // Also shows that a pass has replaced the uploaded volume: 4096 R32 cells read as halves
        // would give 8192 values.
        EXPECT_EQ(cells.size(), size_t(kGrid) * kGrid * kGrid);
        return cells;
    }
    void BlurPass(MeshingMeltNode& node, float blend)
    {
        // The effect and its technique are checked before the pass, so a failed compile shows the
        // effect's own error text instead of a bare false from RunPass.
        ASSERT_NE(node.GetDefaultShader(), nullptr);
        ASSERT_NE(node.GetDefaultShader()->GetTechniqueByName("GenerateVoxels"), nullptr)
            << node.GetDefaultShader()->GetLastError();
        ASSERT_TRUE(node.RunPass(m_ctx, *node.GetDefaultShader(), false, blend, Core::Matrix()));
    }

    RenderContext m_ctx;
    Core::Ref<D3D11::VolumeTexture> m_source;
};

TEST_F(MeshingMeltNodeGLTest, BlurLeavesARampAndSpreadsASpikeByTheSeparableWeights)
{
    if (NoDevice())
        GTEST_SKIP();
    Live<MeshingMeltNode> node;
    Prepare(node);
    SetPrevious(node, [](uint32_t x, uint32_t, uint32_t) { return 0.01f * float(x); });
    BlurPass(node, 1.0f);
    ASSERT_NO_FATAL_FAILURE();
    std::vector<float> cells = ReadMelt(node);
    ASSERT_FALSE(cells.empty());
    // Symmetric weights leave a linear ramp as it is, since the terms at -2 and 2, and at -1 and
    // 1, cancel around x. The kernel reaches two cells to each side, so the two outermost layers
    // are left out.
    for (uint32_t z = 2; z < kGrid - 2; ++z)
        for (uint32_t y = 2; y < kGrid - 2; ++y)
            for (uint32_t x = 2; x < kGrid - 2; ++x)
                ASSERT_NEAR(cells[CellIndex(x, y, z)], 0.01f * float(x), kHalfTolerance) << x << ", " << y << ", " << z;

    // A unit spike at (5, 5, 5): its block holds the product of the
    // weighted means along the three axes.
    for (float blend : {1.0f, 0.5f})
    {
        SCOPED_TRACE(blend);
        // The spike is uploaded again for each blend, because the pass before left its own result
        // as the node's volume.
        SetPrevious(node, [](uint32_t x, uint32_t y, uint32_t z) { return x == 5 && y == 5 && z == 5 ? 1.0f : 0.0f; });
        BlurPass(node, blend);
        ASSERT_NO_FATAL_FAILURE();
        cells = ReadMelt(node);
        ASSERT_FALSE(cells.empty());
        for (uint32_t z = 4; z < 8; ++z)
            for (uint32_t y = 4; y < 8; ++y)
                for (uint32_t x = 4; x < 8; ++x)
                {
                    // The weight index is the offset from the spike plus 2, so x - 5 + 2 = x - 3.
                    // At the spike itself the product is 1 / 17.576, about 0.057; with a blend of
                    // 0.5 the expected value there is 1 + 0.5 * (0.057 - 1), about 0.528.
                    const float blurred = kWeights[x - 3] * kWeights[y - 3] * kWeights[z - 3] / (2.6f * 2.6f * 2.6f);
                    const float original = x == 5 && y == 5 && z == 5 ? 1.0f : 0.0f;
                    const float expected = original + blend * (blurred - original);
                    // The tolerance is a thousandth of the expected value, because half-float
                    // rounding grows with the value; the floor of 0.01 keeps it from vanishing for
                    // the small far corners.
                    EXPECT_NEAR(cells[CellIndex(x, y, z)], expected, 1e-3f * std::max(expected, 0.01f))
                        << x << ", " << y << ", " << z;
                }
    }
}

TEST_F(MeshingMeltNodeGLTest, BlocksWhoseCornerIsFarOutKeepTheClearValue)
{
    if (NoDevice())
        GTEST_SKIP();
    Live<MeshingMeltNode> node;
    Prepare(node);
    // The threshold at 16 cells: length of the coarse grid's inverse size
    // (a quarter per axis) times 8, about 3.46.
    SetPrevious(node, [](uint32_t x, uint32_t, uint32_t) { return x >= 8 ? 3.5f : 3.4f; });
    // A blend of 0 keeps the input of the blocks that are processed, so the near half must come
    // back as 3.4.
    BlurPass(node, 0.0f);
    ASSERT_NO_FATAL_FAILURE();
    const std::vector<float> cells = ReadMelt(node);
    ASSERT_FALSE(cells.empty());
    for (uint32_t z = 0; z < kGrid; ++z)
        for (uint32_t y = 0; y < kGrid; ++y)
            for (uint32_t x = 0; x < kGrid; ++x)
                ASSERT_NEAR(cells[CellIndex(x, y, z)], x >= 8 ? 100.0f : 3.4f, 2e-3f) << x << ", " << y << ", " << z;
}

TEST_F(MeshingMeltNodeGLTest, AFrameSamplesTheSourceGraphAndAnInactiveRootKeepsTheLastResult)
{
    if (NoDevice())
        GTEST_SKIP();
    Live<MeshingMeltNode> node;
    Prepare(node);
    Live<MeshingBaseRootNode> root;
    Live<MeshingPrimitiveNode> sphere;
    Fwd::Test::MakePrimitive(sphere, MeshingPrimitiveNode::kSphere);
    root.AddChild(&sphere);

    // Nothing linked: no volume.
    node.PrepareGPUData(m_ctx, Core::Matrix(), 32, 32, 32, 0, 0);
    EXPECT_FALSE(node.m_meltVolume);

    node.m_sourceRootInput.AddNode(&root);
    node.PrepareGPUData(m_ctx, Core::Matrix(), 32, 32, 32, 0, 0);
    ASSERT_NE(node.m_generatedShader.GetCompiledShader(), nullptr);
    ASSERT_NE(node.m_generatedShader.GetCompiledShader()->GetEffect(), nullptr)
        << node.m_generatedShader.GetCompiledShader()->GetLastError();
    const std::vector<float> cells = ReadMelt(node);
    ASSERT_FALSE(cells.empty());
    // "Iterations" 0: one pass that blends nothing, so every active block
    // holds the graph's distance at its cells' world positions.
    int32_t wrong = 0;
    for (uint32_t z = 0; z < kGrid; ++z)
        for (uint32_t y = 0; y < kGrid; ++y)
            for (uint32_t x = 0; x < kGrid; ++x)
            {
                // Cells are sampled at their lower corner, without a half-cell offset: x = 0 gives
                // -1, x = 8 gives 0 and x = 15 gives 0.875. The greatest distance, about 0.73 at
                // cell (0, 0, 0), is below the threshold, so every block is active.
                const float wx = float(x) / kGrid * 2 - 1, wy = float(y) / kGrid * 2 - 1, wz = float(z) / kGrid * 2 - 1;
                const float expected = std::sqrt(wx * wx + wy * wy + wz * wz) - 1.0f;
                // The counter limits the output to the first eight mismatches; one is enough to
                // fail the test.
                if (std::fabs(cells[CellIndex(x, y, z)] - expected) > 1e-3f && wrong++ < 8)
                    ADD_FAILURE() << x << ", " << y << ", " << z << ": " << cells[CellIndex(x, y, z)];
            }

    D3D11::VolumeTexture* last = node.m_meltVolume.Get();
    root.m_enabled = 0;
    node.PrepareGPUData(m_ctx, Core::Matrix(), 32, 32, 32, 0, 0);
    EXPECT_EQ(node.m_meltVolume.Get(), last);
    root.m_enabled = 1;
    // The root is enabled again but starts at 500, so this time it is inactive through its time
    // span and not through the flag.
    root.SetStartTime(500);
    node.PrepareGPUData(m_ctx, Core::Matrix(), 32, 32, 32, 0, 0);
    EXPECT_EQ(node.m_meltVolume.Get(), last);
    node.ResetState();
    EXPECT_FALSE(node.m_meltVolume);
    // The sphere is declared after the root and therefore destroyed first, so it is unlinked while
    // both still exist.
    root.RemoveChild(&sphere);
}

// More listed blocks than one dispatch axis holds: the blur's groups fold
// into a second row, and the groups the folding adds past the count do
// nothing.
TEST_F(MeshingMeltNodeGLTest, BlurGroupsPastOneAxisFoldIntoRowsAndSkipPastTheCount)
{
    if (NoDevice())
        GTEST_SKIP();
    Live<MeshingMeltNode> node;
    BaseShader* shader = node.GetDefaultShader();
    ASSERT_NE(shader, nullptr);
    // A layer has 256 x 256 = 65536 blocks of 4 cells, and the depth of 8 gives two layers, 131072
    // blocks in all.
    constexpr uint32_t kWide = 1024, kDeep = 8, kBlocksPerRow = kWide / 4;
    // D3D11 allows at most 65535 groups along one dispatch axis, so 65537 blocks need a second
    // row. The sentinel is a block inside the volume, (160, 134, 1), that is not among the listed
    // ones.
    constexpr uint32_t kListed = 65537, kSentinel = 100000;
    const auto blockOf = [](uint32_t b) {
        return std::array<uint32_t, 3>{b % kBlocksPerRow, (b / kBlocksPerRow) % kBlocksPerRow,
                                       b / (kBlocksPerRow * kBlocksPerRow)};
    };
    std::vector<uint32_t> entries;
    // The loop runs one step past the listed blocks and puts the sentinel right behind them. A
    // group that ignored the count would read this entry and blur its block.
    for (uint32_t b = 0; b <= kListed; ++b)
    {
        const std::array<uint32_t, 3> c = blockOf(b < kListed ? b : kSentinel);
        // An entry is two words, matching the stride of 8 bytes: x in the low and y in the high 16
        // bits of the first, z in the second.
        entries.push_back(c[0] | (c[1] << 16));
        entries.push_back(c[2]);
    }
    auto list = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    ASSERT_TRUE(list->Create(kListed + 1, 8, false, false, entries.data()));
    auto count = Core::MakeRefAdopted(new D3D11::RawBuffer());
    ASSERT_TRUE(count->Create(16, true, false));
    const uint32_t words[4] = {kListed, 0, 0, 0};
    m_context->UpdateSubresource(count->m_buffer.Get(), 0, nullptr, words, 0, 0);
    auto arguments = Core::MakeRefAdopted(new D3D11::DrawIndirectArgumentBuffer());
    ASSERT_TRUE(arguments->Create(D3D11::DrawIndirectArgumentBuffer::kDispatch, nullptr));
    auto generate = Core::MakeRefAdopted(new D3D11::GenerateDrawCall());
    generate->GenerateFoldedDispatchRaw(arguments.Get(), count.Get(), 1, 2 * kBlocksPerRow * kBlocksPerRow);

    auto zeros = Core::MakeRefAdopted(new D3D11::VolumeTexture());
    ASSERT_TRUE(zeros->Create(kWide, kWide, kDeep, 1, Format::R16_Float, nullptr, 0, Format::R16_Float, true));
    zeros->ClearUAVFloat(0.0f);
    auto result = Core::MakeRefAdopted(new D3D11::VolumeTexture());
    ASSERT_TRUE(result->Create(kWide, kWide, kDeep, 1, Format::R16_Float, nullptr, 0, Format::R16_Float, true));
    // Zeros blurred with full blend stay 0, so a cell of the result reads 0 where a group wrote it
    // and the clear distance where none did.
    result->ClearUAVFloat(MeshingMeltNode::kClearDistance);

    ASSERT_TRUE(SelectTechnique(*shader, "GenerateVoxels"));
    SetReadableVolume(*shader, "VOXELTEXTURE", zeros.Get());
    SetReadable(*shader, "ACTIVECELLBUFFER", list.Get());
    SetRaw(*shader, "ACTIVECELLCOUNT", count.Get());
    SetWritableVolume(*shader, "RWVOXELTEXTURE", result.Get());
    SetFloat(*shader, "LEVELBLENDAMOUNT", 1.0f);
    shader->DispatchIndirect(m_ctx, *arguments);
    // The effect is shared by the nodes of the class, while these volumes and buffers end with the
    // test, so the resource parameters are emptied again.
    SetWritableVolume(*shader, "RWVOXELTEXTURE", nullptr);
    SetReadable(*shader, "ACTIVECELLBUFFER", nullptr);
    SetRaw(*shader, "ACTIVECELLCOUNT", nullptr);
    SetReadableVolume(*shader, "VOXELTEXTURE", nullptr);

    const std::vector<uint8_t> bytes =
        Platform::Gpu::Test::ReadSubresource(m_device, m_context, result->m_texture.Get(), 0);
    ASSERT_EQ(bytes.size(), size_t(kWide) * kWide * kDeep * 2);
    const auto cellAt = [&](const std::array<uint32_t, 3>& block, uint32_t corner) {
        const size_t x = block[0] * 4 + corner, y = block[1] * 4 + corner, z = block[2] * 4 + corner;
        uint16_t half = 0;
        std::memcpy(&half, &bytes[((z * kWide + y) * kWide + x) * 2], 2);
        return Fwd::Test::HalfToFloat(half);
    };
    // The first block, the two blocks on either side of the 65535 limit and the last listed one,
    // which lies in the second layer. Corners 0 and 3 are the first and last cell on a block's
    // diagonal.
    for (uint32_t b : {0u, 65534u, 65535u, kListed - 1})
        for (uint32_t corner : {0u, 3u})
            EXPECT_EQ(cellAt(blockOf(b), corner), 0.0f) << "listed block " << b;
    for (uint32_t corner : {0u, 3u})
        EXPECT_EQ(cellAt(blockOf(kSentinel), corner), MeshingMeltNode::kClearDistance);
}

TEST_F(MeshingMeltNodeGLTest, LastNodeOfTheClassReleasesTheSharedEffect)
{
    if (NoDevice())
        GTEST_SKIP();
    RenderServices* services = RenderServices::Current();
    ASSERT_NE(services, nullptr);
    {
        MeshingMeltNode first;
        MeshingMeltNode second;
        EXPECT_EQ(first.GetDefaultShader(), second.GetDefaultShader());
        EXPECT_NE(first.GetDefaultShader(), nullptr);
    }
    EXPECT_EQ(services->FindShared<BaseShader>(MeshingMeltNode::kEffectKey), nullptr);
    EXPECT_EQ(services->FindShared<BaseShader>(MeshingMeltNode::kTemplateKey), nullptr);
}

} // namespace MeltGLTesting
} // namespace Halvenmark::Fwd
