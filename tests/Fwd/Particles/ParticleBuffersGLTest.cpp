/*
 * Runs the particle buffer set, the header shared with the shaders and the depth sort on the test
 * device, and checks what they leave in GPU buffers against values from C++. A buffer set takes
 * its buffers in Create and gives them back in Release, while the step buffers come with BeginStep
 * and go with ReleaseStepBuffers. The sort tests build on the same fixture: SortAndCheck uploads
 * positions, sorts them and compares the order with the cells that CpuCell works out.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleDepthSort.h"
#include "Fwd/Particles/ParticleRenderTestSupport.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/DeviceContext.h"

// The particle buffer set and the depth sort on the software rasteriser,
// read back and compared with values computed on the CPU.

namespace Halvenmark::Fwd {
namespace {

// Writes the shared header's random numbers and packing into a buffer.
const char kParticleProbeEffect[] = R"(
#include "ParticleShaderStructures.h"
RWStructuredBuffer<uint> Out : RWOUTBUFFER;
[numthreads(1, 1, 1)]
void CSProbe()
{
    Out[0] = asuint(IRand(0));
    Out[1] = asuint(IRand(1));
    const uint2 packed = PackHalf4(float4(0.25, 0.5, 0.75, 1.0));
    Out[2] = packed.x;
    Out[3] = packed.y;
    Out[4] = asuint(IRand(-123456));
    Out[5] = asuint(IRand(2147483647));
}
technique11 Probe
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSProbe())); }
}
)";

using Test::Float4;

class ParticleBuffersGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    template <typename T>
    std::vector<T> Read(D3D11::StructuredBuffer* buffer)
    {
        return Platform::Gpu::Test::ReadBufferAs<T>(m_device, m_context, buffer->m_buffer.Get());
    }

    void Upload(D3D11::StructuredBuffer* buffer, const void* data)
    {
        m_context->UpdateSubresource(buffer->m_buffer.Get(), 0, nullptr, data, 0, 0);
    }

    RenderContext m_ctx;
};

TEST_F(ParticleBuffersGLTest, CreateLeavesEveryParticleDeadEvenInAReusedCacheEntry)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleBufferSet set;
    ASSERT_TRUE(set.Create(128));
    // 0x3F800000 is the bit pattern of 1.0f, so each particle looks alive when the buffers go
    // back. If the cache hands the same ones out again, the checks below pass only when Create
    // clears them.
    set.m_positionLife->ClearUAVUint(0x3F800000u);
    set.m_property->ClearUAVUint(7);
    set.Release();
    EXPECT_EQ(set.m_positionLife, nullptr);

    ASSERT_TRUE(set.Create(128));
    EXPECT_EQ(set.m_capacity, 128u);
    for (const Float4& p : Read<Float4>(set.m_positionLife))
        ASSERT_EQ(p.w, 0.0f);
    for (uint32_t word : Read<uint32_t>(set.m_property))
        ASSERT_EQ(word, 0u);
    EXPECT_EQ(set.m_emitterParticleCounts->m_elementCount, 256u);
    EXPECT_EQ(set.m_emitterParticleOffsetCounts->m_elementSize, 8u);
    EXPECT_EQ(set.m_respawnOffset->m_elementCount, 4u);
}

TEST_F(ParticleBuffersGLTest, TheRespawnListNeedsFeatureLevel11)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleBufferSet set;
    ASSERT_TRUE(set.Create(64));
    ASSERT_TRUE(set.BeginStep());
    EXPECT_NE(set.m_affectorVelocity, nullptr);
    ASSERT_NE(set.m_respawnList, nullptr);
    EXPECT_EQ(set.m_respawnList->m_elementCount, 64u);

    const Platform::Gpu::FeatureLevel level = m_renderDevice->m_featureLevel;
    m_renderDevice->m_featureLevel = Platform::Gpu::FeatureLevel::Level10_1;
    EXPECT_TRUE(set.BeginStep());
    // Restored before the checks, so that a failing ASSERT cannot leave the device at the lower
    // level.
    m_renderDevice->m_featureLevel = level;
    EXPECT_NE(set.m_affectorVelocity, nullptr);
    EXPECT_EQ(set.m_respawnList, nullptr);
    set.ReleaseStepBuffers();
    EXPECT_EQ(set.m_affectorVelocity, nullptr);

    D3D11::DrawIndirectArgumentBuffer* arguments = set.GetRespawnArguments();
    ASSERT_NE(arguments, nullptr);
    EXPECT_EQ(arguments->GetType(), uint32_t(D3D11::DrawIndirectArgumentBuffer::kDispatch));
    EXPECT_EQ(set.GetRespawnArguments(), arguments);
}

TEST_F(ParticleBuffersGLTest, MaterialsUploadAsTheGpuRecord)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleBufferSet set;
    set.ResetStep();
    // The first slot handed out is 1; slot 0 keeps a default record with size 0 and alpha 0.
    // Writes through the pointer reach the GPU with UploadMaterials.
    ParticleMaterialRecord* slot = set.TakeMaterialSlot();
    ASSERT_NE(slot, nullptr);
    slot->m_colour[0] = 0.5f;
    slot->m_particleSize = 3.0f;
    slot->m_emitterLife = 5.0f;
    slot->m_fadePower = 2.0f;
    ASSERT_TRUE(set.UploadMaterials());
    // Read through the shader's struct and not ParticleMaterialRecord, so the checked fields must
    // lie at the same places in both.
    const auto gpu = Read<ShaderStructures::ParticleMaterial>(set.m_materialBuffer.Get());
    ASSERT_EQ(gpu.size(), 64u);
    EXPECT_EQ(gpu[0].m_colour[3], 0.0f);
    EXPECT_EQ(gpu[0].m_glossiness, 1.0f);
    EXPECT_EQ(gpu[0].m_particleSize, 0.0f);
    EXPECT_EQ(gpu[1].m_colour[0], 0.5f);
    EXPECT_EQ(gpu[1].m_particleSize, 3.0f);
    EXPECT_EQ(gpu[1].m_emitterLife, 5.0f);
    EXPECT_EQ(gpu[1].m_fadePower, 2.0f);
    // A slot that was not taken still holds the defaults.
    EXPECT_EQ(gpu[2].m_fadeInTime, 0.1f);
}

TEST_F(ParticleBuffersGLTest, LightingTextureGrowsSquareishAndKeepsItsSize)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleBufferSet set;
    ASSERT_TRUE(set.Create(128));
    D3D11::RenderTarget* first = set.EnsureLightingTexture(4);
    ASSERT_NE(first, nullptr);
    // 4 x 4 -> 8 x 4 -> 8 x 8 -> 16 x 8 cells hold 128.
    EXPECT_EQ(first->m_desc.width, 64u);
    EXPECT_EQ(first->m_desc.height, 32u);
    EXPECT_EQ(set.EnsureLightingTexture(4), first);
    D3D11::RenderTarget* larger = set.EnsureLightingTexture(8);
    ASSERT_NE(larger, nullptr);
    // The same 16 x 8 cells at 8 texels a side are 128 across.
    EXPECT_EQ(larger->m_desc.width, 128u);
    EXPECT_EQ(set.m_lightingCellSize, 8u);
}

TEST_F(ParticleBuffersGLTest, SharedHeaderHashesAndPacksAsTheCpuDoes)
{
    if (NoDevice())
        GTEST_SKIP();
    BaseShader* slot = nullptr;
    Core::Ref<BaseShader> probe = TakeSharedComputeEffect(slot, "ParticleProbe", kParticleProbeEffect, nullptr);
    ASSERT_NE(probe.Get(), nullptr);
    ASSERT_NE(probe->GetTechniqueByName("Probe"), nullptr) << probe->GetLastError();
    auto out = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    ASSERT_TRUE(out->Create(6, 4, false, true, nullptr));
    SetWritable(*probe, "RWOUTBUFFER", out.Get());
    probe->SetTechnique(probe->GetTechniqueByName("Probe"));
    probe->Dispatch(m_ctx, 1, 1, 1);
    // Unbound before the read-back and before out is released, so the effect does not keep
    // pointing at the buffer.
    SetWritable(*probe, "RWOUTBUFFER", nullptr);
    const std::vector<uint32_t> words = Read<uint32_t>(out.Get());

    // Fixed numbers for 0 and 1 pin the sequence itself; comparing the two sides alone would not
    // notice a change made to both.
    EXPECT_EQ(words[0], 1376312589u);
    EXPECT_EQ(words[1], 1316808037u);
    EXPECT_EQ(ShaderStructures::IRand(0), 1376312589);
    EXPECT_EQ(ShaderStructures::IRand(1), 1316808037);
    EXPECT_EQ(words[4], uint32_t(ShaderStructures::IRand(-123456)));
    EXPECT_EQ(words[5], uint32_t(ShaderStructures::IRand(2147483647)));

    // The halves are paired x with z and y with w. 0.25 is 0x3400 and 0.75 is 0x3A00, which makes
    // 0x3A003400; 0.5 is 0x3800 and 1 is 0x3C00, which makes 0x3C003800.
    EXPECT_EQ(words[2], 0x3A003400u);
    EXPECT_EQ(words[3], 0x3C003800u);
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    uint32_t packed[2];
    ShaderStructures::PackHalf4(colour, packed);
    EXPECT_EQ(packed[0], 0x3A003400u);
    EXPECT_EQ(packed[1], 0x3C003800u);
    DropSharedComputeEffect(probe, slot);
}

// ---- Depth sort -----------------------------------------------------------

uint32_t CpuCell(float viewZ)
{
    // Turns the depth round, so that the largest view z gets cell 0 and ascending cells run from
    // far to near. At 25 the key is 0.5 and the cell 2048. The 50 must match the value
    // SortAndCheck passes to Sort, and the clamp to 4095 keeps key 1 inside the last of the 4096
    // cells.
    const float key = 1.0f - viewZ / 50.0f;
    const float scaled = std::clamp(key * 4096.0f, 0.0f, 4095.0f);
    return uint32_t(scaled);
}

class ParticleDepthSortGLTest : public ParticleBuffersGLTest
{
protected:
    // Sorts particles at the view depths (life 1, or 0 where dead) and
    // checks the live slots come out ascending by cell with the live count
    // as draw arguments.
    void SortAndCheck(const std::vector<float>& depths, const std::vector<bool>& alive)
    {
        ParticleBufferSet set;
        ASSERT_TRUE(set.Create(uint32_t(depths.size())));
        std::vector<Float4> positions(depths.size());
        uint32_t live = 0;
        for (size_t i = 0; i < depths.size(); ++i)
        {
            // Only z and w matter to the checks; with the identity view set below, z is the view
            // depth itself.
            positions[i] = {float(i % 7), 1.0f, depths[i], alive[i] ? 1.0f : 0.0f};
            live += alive[i] ? 1 : 0;
        }
        Upload(set.m_positionLife, positions.data());

        ParticleDepthSort sort;
        ASSERT_NE(sort.GetShader(), nullptr);
        ASSERT_NE(sort.GetShader()->GetTechniqueByName("GenerateCellIndices"), nullptr)
            << sort.GetShader()->GetLastError();
        m_ctx.m_view.SetIdentity();
        D3D11::StructuredBuffer* sorted = sort.Sort(m_ctx, set, 0.0f, 50.0f);
        ASSERT_NE(sorted, nullptr);
        // The buffer has 4096 entries more than there are slots; only the first live entries are
        // read as slots below.
        ASSERT_EQ(sorted->m_elementCount, depths.size() + 4096);
        const std::vector<uint32_t> indices = Read<uint32_t>(sorted);

        std::vector<uint32_t> got(indices.begin(), indices.begin() + live);
        std::vector<uint32_t> cells;
        for (uint32_t slot : got)
        {
            ASSERT_LT(slot, depths.size());
            EXPECT_TRUE(alive[slot]) << "dead slot " << slot;
            cells.push_back(CpuCell(depths[slot]));
        }
        // Compares cells and not slots, because the order of particles within one cell is left
        // open.
        EXPECT_TRUE(std::is_sorted(cells.begin(), cells.end()));
        m_firstCell = cells.empty() ? 0 : cells.front();
        m_lastCell = cells.empty() ? 0 : cells.back();
        // Sorting by slot brings duplicates together. With as many entries as live particles, none
        // dead and none twice, each live slot must appear exactly once.
        std::sort(got.begin(), got.end());
        EXPECT_TRUE(std::adjacent_find(got.begin(), got.end()) == got.end()) << "a slot twice";

        // Vertex count, instance count and two start offsets: one vertex for each live particle,
        // drawn as one instance.
        const std::vector<uint32_t> arguments = Read<uint32_t>(sort.GetDrawArguments()->GetWritableBuffer());
        EXPECT_EQ(arguments[0], live);
        EXPECT_EQ(arguments[1], 1u);
        EXPECT_EQ(arguments[2], 0u);
        EXPECT_EQ(arguments[3], 0u);
    }

    uint32_t m_firstCell = 0;
    uint32_t m_lastCell = 0;
};

TEST_F(ParticleDepthSortGLTest, DispatchesFoldPastTheGroupLimit)
{
    struct Case
    {
        uint32_t capacity, x, y;
    };
    // With 64 particles a group, 65535 * 64 just fits the limit of 65535 groups in x. 16777216
    // particles need 262144 groups; a fold by 4 would leave 65536, one too many, so y becomes 8
    // and x 32768.
    const Case cases[] = {{64, 1, 1}, {65536, 1024, 1}, {65535u * 64, 65535, 1}, {16777216, 32768, 8}};
    for (const Case& c : cases)
    {
        const ShaderStructures::ParticleDispatch d = ShaderStructures::ParticleDispatchFor(c.capacity);
        EXPECT_EQ(d.x, c.x) << c.capacity;
        EXPECT_EQ(d.y, c.y) << c.capacity;
        EXPECT_EQ(d.z, 1u);
    }
}

TEST_F(ParticleDepthSortGLTest, SixtyFourParticlesSortInOneGroupWithClampedKeys)
{
    if (NoDevice())
        GTEST_SKIP();
    std::vector<float> depths(64);
    std::vector<bool> alive(64, true);
    // 37 has no common factor with 64, so i * 37 % 64 takes each value from 0 to 63 once, out of
    // order. The depths run from -5 to 58 before the overrides.
    for (uint32_t i = 0; i < 64; ++i)
        depths[i] = float((i * 37) % 64) - 5.0f;
    depths[3] = 60.0f;  // key below 0: cell 0
    depths[4] = 50.0f;  // on the near plane: key 0
    depths[5] = 0.0f;   // key 1: the last cell
    depths[6] = -30.0f; // behind the camera
    alive[10] = alive[11] = false;
    SortAndCheck(depths, alive);
    // The clamped keys open and close the order.
    EXPECT_EQ(m_firstCell, 0u);
    EXPECT_EQ(m_lastCell, 4095u);
    EXPECT_EQ(CpuCell(60.0f), 0u);
    EXPECT_EQ(CpuCell(0.0f), 4095u);
}

TEST_F(ParticleDepthSortGLTest, ManyParticlesComeOutAscendingByCell)
{
    if (NoDevice())
        GTEST_SKIP();
    const uint32_t n = 8192;
    std::vector<float> depths(n);
    std::vector<bool> alive(n);
    for (uint32_t i = 0; i < n; ++i)
    {
        // The random values depend on i alone, so each run sorts the same data. 8192 particles on
        // 4096 cells mean that cells are shared.
        depths[i] = ShaderStructures::NormalisedRand(int32_t(i)) * 70.0f - 10.0f;
        alive[i] = ShaderStructures::IRand(int32_t(i) + 99) % 5 != 0;
    }
    SortAndCheck(depths, alive);
}

TEST_F(ParticleDepthSortGLTest, WithoutParticleBuffersTheLastResultStays)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleBufferSet empty;
    ParticleDepthSort sort;
    // Create was not called on the set, and this sort has no earlier result to keep, so the answer
    // is null.
    EXPECT_EQ(sort.Sort(m_ctx, empty, 0.0f, 50.0f), nullptr);
}

} // namespace
} // namespace Halvenmark::Fwd
