/*
 * Runs the node's compute effect and compares what it writes with values worked out on the CPU.
 * The usual path is to set envelopes and the context's time, call PrepareGPUData, and read
 * m_cellVolume back as half floats. That volume is on loan from the render cache's pool, so the
 * tests also follow the pool's entry count and the entry's lock. Two tests go further along the
 * path: one binds a prepared node to a probe shader, the other lets a particle system's job do the
 * preparing and releasing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Meshing/Code/ProceduralShapeCode.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Meshing/MeshingParticleGeneratorNode.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Meshing/MeshingPyroclasticNode.h"
#include "Fwd/Meshing/PyroclasticReference.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUProceduralEmitterNode.h"
#include "Fwd/Particles/ParticleSimulationTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Resource/HalfToFloat.h"
#include "Scenegraph/TestNodes.h"

// The pyroclastic displacement on the software rasteriser: its cell field
// read back against a CPU copy of the kernel, the life of the pooled
// volume, a replacement effect, the binding row, and a procedural emitter
// that prepares the node while it evaluates its graph.

namespace Halvenmark::Fwd {
namespace PyroclasticGLTesting {

using Scenegraph::Testing::kLongTime;
// The first factor is widened so that the whole product is taken in size_t.
constexpr size_t kPyroclasticVoxels = size_t(Fwd::Test::kPyroclasticGrid) * Fwd::Test::kPyroclasticGrid * Fwd::Test::kPyroclasticGrid;

// Sets the far end time on construction, which the emitter test has to do by hand for its other
// nodes.
struct LivePyroclastic : MeshingPyroclasticNode
{
    LivePyroclastic() { m_endTime = kLongTime; }
};

// Evaluates the envelope at time 0 right after setting it, because these tests run no scene update
// that would do so before the node is prepared.
void SetEnvelope(Scenegraph::Envelope& envelope, float value)
{
    envelope.SetValue(value);
    envelope.Update(0.0f);
}

// Writes one value everywhere, under the technique the node runs.
const char* const kConstantCellsEffect = R"(
RWTexture3D<float4> RWPyroclasticCellBuffer : RWPYROCLASTICCELLBUFFER;
[numthreads(4, 4, 4)] void CS(uint3 id : SV_DispatchThreadID) { RWPyroclasticCellBuffer[id] = float4(0.5, 0.5, 0.5, 0.5); }
technique11 GeneratePyroclasticCells { pass p0 { SetComputeShader(CompileShader(cs_5_0, CS())); } }
)";

// Reads back what the binding row set, under the names the generator
// would give the first pyroclastic node.
const char* const kPyroclasticProbe = R"(
RWStructuredBuffer<float4> PyroProbeOut : PYROPROBEOUT;
float4x4 Pyro0Transform;
float Pyro0NoiseScale;
float Pyro0Amplitude;
Texture3D<float> Pyro0Texture;
float4 Pyro0Colour0;
float4 Pyro0Colour1;
[numthreads(1, 1, 1)] void CS()
{
    PyroProbeOut[0] = float4(Pyro0NoiseScale, Pyro0Amplitude, Pyro0Texture.Load(int4(5, 6, 7, 0)), 0);
    PyroProbeOut[1] = Pyro0Colour0;
    PyroProbeOut[2] = Pyro0Colour1;
    PyroProbeOut[3] = mul(float4(1, 2, 3, 1), Pyro0Transform);
}
technique11 Probe { pass p0 { SetComputeShader(CompileShader(cs_5_0, CS())); } }
)";

// Adds a render context and the readback and pool helpers to the device fixture. The pool helpers
// go through RenderCache(), so they need a device and are called only after the NoDevice() check.
class MeshingPyroclasticNodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void TearDown() override
    {
        // A skipped test has no device and so no context to clear. Otherwise the bindings go
        // first, since a D3D11 context keeps references to what is bound to it.
        if (m_renderDevice)
            m_context->ClearState();
        D3D11GLTest::TearDown();
    }

    std::vector<float> ReadField(D3D11::VolumeTexture& volume)
    {
        const std::vector<uint8_t> bytes =
            Platform::Gpu::Test::ReadSubresource(m_device, m_context, volume.m_texture.Get(), 0);
        // Two bytes a voxel, one half float, with x running fastest, then y, then z.
        std::vector<float> field(bytes.size() / 2);
        for (size_t i = 0; i < field.size(); ++i)
        {
            uint16_t half = 0;
            std::memcpy(&half, bytes.data() + 2 * i, 2);
            field[i] = HalvenmarkResource::HalfToFloat(half);
        }
        return field;
    }

    // The voxels that differ from the reference by more than a half float
    // rounds, with the first of them named.
    static size_t Mismatches(const std::vector<float>& field, const std::vector<float>& reference, std::string& first)
    {
        size_t count = 0;
        // Stops at the shorter of the two, so a field of the wrong size could pass here; callers
        // check the size where that matters.
        for (size_t i = 0; i < field.size() && i < reference.size(); ++i)
        {
            // The relative part follows the step of a half float and the absolute part keeps
            // values near zero comparable. A reference of 0.5 allows 0.0001 + 0.001 = 0.0011.
            const float tolerance = 1e-4f + std::fabs(reference[i]) * 2e-3f;
            // Written as a test for being within tolerance, so that a NaN, for which the
            // comparison is false, counts as a mismatch.
            if (std::fabs(field[i] - reference[i]) <= tolerance)
                continue;
            if (count++ == 0)
                first = std::to_string(i) + ": " + std::to_string(field[i]) + " vs " + std::to_string(reference[i]);
        }
        return count;
    }

    static int32_t VolumeEntries() { return RenderCache()->m_volumeTextures.GetCount(); }
    static bool VolumeEntryLocked(int32_t i) { return RenderCache()->m_volumeTextures[i]->IsLocked(); }

    RenderContext m_ctx;
};

// Checks the field twice over: against the CPU copy of the kernel for three settings, and at blob
// size 0 also against a brute-force distance search that shares only the feature points with that
// copy.
TEST_F(MeshingPyroclasticNodeGLTest, TheCellFieldMatchesTheCpuKernel)
{
    if (NoDevice())
        GTEST_SKIP();
    LivePyroclastic node;
    // A built-in effect that failed to compile is reported here with its error text, before any
    // field is compared.
    ASSERT_NE(node.GetBuiltInShader(), nullptr);
    ASSERT_EQ(node.GetBuiltInShader()->GetLastError(), "");
    ASSERT_NE(node.GetBuiltInShader()->GetTechniqueByName(MeshingPyroclasticNode::kTechnique), nullptr);
    const struct
    {
        const char* what;
        float blobSize, rate, time;
    } cases[] = {{"default size, rate 2", 3.0f, 2.0f, 0.75f},
                 {"large blobs, rate 0", 8.0f, 0.0f, 5.0f},
                 {"size 0: distance to the nearest point", 0.0f, 2.0f, 0.75f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SetEnvelope(node.m_blobSize, c.blobSize);
        SetEnvelope(node.m_animationRate, c.rate);
        m_ctx.m_time = c.time;
        // The three 32s do not set the size of the field, which stays kPyroclasticGrid voxels a
        // side.
        node.PrepareGPUData(m_ctx, Core::Matrix(), 32, 32, 32, 0, 1);
        ASSERT_TRUE(node.m_cellVolume);
        const std::vector<float> field = ReadField(*node.m_cellVolume);
        ASSERT_EQ(field.size(), kPyroclasticVoxels);
        // The kernel takes the blob size in hundredths and the animation as rate times time. The
        // first case gives 3 * 0.01 = 0.03 and 2 * 0.75 = 1.5; the second gives 0.08 and 0,
        // whatever its time.
        const std::vector<float> reference = Fwd::Test::PyroclasticField(c.blobSize * 0.01f, c.rate * c.time);
        std::string first;
        EXPECT_EQ(Mismatches(field, reference, first), 0u) << first;
        if (c.blobSize == 0.0f)
        {
            // No blob takes anything off: every voxel is the distance to the
            // nearest feature point of the repeating field, on whichever side
            // of the voxel it lies, measured here against every periodic
            // copy of the points of the surrounding cells.
            float lowest = 1.0f;
            for (float v : field)
                lowest = std::min(lowest, v);
            EXPECT_GE(lowest, 0.0f);
            const float inv = 1.0f / float(Fwd::Test::kPyroclasticGrid);
            // A step of 5 thins out a costly search, 27 cells by 3 points by 27 copies for one
            // voxel. Cells are 4 voxels wide, so 0, 5, 10 and 15 still land on the four different
            // positions within a cell.
            for (int32_t z = 0; z < Fwd::Test::kPyroclasticGrid; z += 5)
                for (int32_t y = 0; y < Fwd::Test::kPyroclasticGrid; y += 5)
                    for (int32_t x = 0; x < Fwd::Test::kPyroclasticGrid; x += 5)
                    {
                        const float p[3] = {float(x) * inv, float(y) * inv, float(z) * inv};
                        float nearest = 1.0e6f;
                        // The three base-3 digits of o, less one, are the neighbour's offsets in
                        // x, y and z. For o = 14 they are 2, 1, 1, which gives the cell at (+1, 0,
                        // 0).
                        for (int32_t o = 0; o < 27; ++o)
                        {
                            // The mask wraps the index round the repeating field and needs a
                            // power-of-two cell count. At x = 0 the offset -1 becomes the last
                            // cell.
                            const int32_t cell[3] = {(x / 4 + o % 3 - 1) & (Fwd::Test::kPyroclasticCells - 1),
                                                     (y / 4 + o / 3 % 3 - 1) & (Fwd::Test::kPyroclasticCells - 1),
                                                     (z / 4 + o / 9 - 1) & (Fwd::Test::kPyroclasticCells - 1)};
                            for (int32_t k = 0; k < 3; ++k)
                            {
                                const Fwd::Test::PyroclasticPoint point =
                                    Fwd::Test::PyroclasticFeaturePoint(cell[0], cell[1], cell[2], k);
                                // A wrapped cell returns its points at the far side of the field,
                                // so whole-field shifts are needed to bring them next to the
                                // voxel. On a 64 grid, a point at 62 is 0.97 away from a voxel at
                                // 0, but its copy shifted by -1 is only 0.03 away.
                                for (int32_t image = 0; image < 27; ++image)
                                {
                                    const float shift[3] = {float(image % 3 - 1), float(image / 3 % 3 - 1),
                                                            float(image / 9 - 1)};
                                    float len2 = 0.0f;
                                    for (int a = 0; a < 3; ++a)
                                    {
                                        // The points are given in voxels, so they are scaled by
                                        // inv to the unit cube that p and shift use.
                                        const float d = p[a] - point.q[a] * inv - shift[a];
                                        len2 += d * d;
                                    }
                                    nearest = std::min(nearest, std::sqrt(len2));
                                }
                            }
                        }
                        const size_t index = size_t(x) + size_t(y) * Fwd::Test::kPyroclasticGrid +
                                             size_t(z) * Fwd::Test::kPyroclasticGrid * Fwd::Test::kPyroclasticGrid;
                        // This tolerance is absolute and wider than the one in Mismatches, as the
                        // distance is computed along a different route.
                        ASSERT_NEAR(field[index], nearest, 2e-3f) << x << ", " << y << ", " << z;
                    }
        }
    }
    // With rate 0 the time does not matter.
    SetEnvelope(node.m_blobSize, 8.0f);
    SetEnvelope(node.m_animationRate, 0.0f);
    m_ctx.m_time = 0.0f;
    node.PrepareGPUData(m_ctx, Core::Matrix(), 32, 32, 32, 0, 1);
    const std::vector<float> still = ReadField(*node.m_cellVolume);
    std::string first;
    // The second case ran with the same size and rate at time 5. Matching the same reference at
    // time 0 shows that time enters only through its product with the rate.
    EXPECT_EQ(Mismatches(still, Fwd::Test::PyroclasticField(0.08f, 0.0f), first), 0u) << first;
    node.ReleaseGPUData();
}

// Follows one pool entry through prepare, prepare again, release and reset. Unlocking hands an
// entry back but leaves it in the pool, so its index stays valid throughout.
TEST_F(MeshingPyroclasticNodeGLTest, TheFieldIsGivenBackOnReleaseAndBeforeTheNextPreparation)
{
    if (NoDevice())
        GTEST_SKIP();
    // The count before the first preparation is also the index of the entry it appends.
    const int32_t before = VolumeEntries();
    LivePyroclastic node;
    node.PrepareGPUData(m_ctx, Core::Matrix(), 32, 32, 32, 0, 1);
    ASSERT_TRUE(node.m_cellVolume);
    // Kept only to compare addresses; the node holds the reference.
    D3D11::VolumeTexture* first = node.m_cellVolume.Get();
    ASSERT_EQ(VolumeEntries(), before + 1);
    EXPECT_TRUE(VolumeEntryLocked(before));

    // The old field went back first, so the same pool entry serves again.
    m_ctx.m_time = 1.0f;
    node.PrepareGPUData(m_ctx, Core::Matrix(), 32, 32, 32, 0, 1);
    EXPECT_EQ(node.m_cellVolume.Get(), first);
    // Had the node asked for a new field while still holding the old one, the locked entry could
    // not have served and the count would be before + 2.
    EXPECT_EQ(VolumeEntries(), before + 1);
    EXPECT_TRUE(VolumeEntryLocked(before));

    node.ReleaseGPUData();
    EXPECT_FALSE(node.m_cellVolume);
    EXPECT_FALSE(VolumeEntryLocked(before));
    // Releasing again with nothing held has to leave the entry unlocked.
    node.ReleaseGPUData();
    EXPECT_FALSE(VolumeEntryLocked(before));

    // A reset gives a held field back as well.
    node.PrepareGPUData(m_ctx, Core::Matrix(), 32, 32, 32, 0, 1);
    EXPECT_TRUE(VolumeEntryLocked(before));
    node.ResetState();
    EXPECT_FALSE(node.m_cellVolume);
    EXPECT_FALSE(VolumeEntryLocked(before));
}

// Covers both sources of the effect, a chosen one and the shared built-in, and the shared one's
// lifetime.
TEST_F(MeshingPyroclasticNodeGLTest, AChosenEffectMakesTheFieldAndEmptyingItSelectsTheSharedBuiltIn)
{
    if (NoDevice())
        GTEST_SKIP();
    RenderServices* services = RenderServices::Current();
    ASSERT_NE(services, nullptr);
    {
        // The scope ends the node's life before the final lookup, which expects the shared effect
        // to be gone.
        LivePyroclastic node;
        BaseShader* builtIn = node.GetBuiltInShader();
        ASSERT_NE(builtIn, nullptr);
        {
            // Every node shares the one built-in effect.
            LivePyroclastic second;
            EXPECT_EQ(second.GetBuiltInShader(), builtIn);
        }
        EXPECT_EQ(services->FindShared<BaseShader>(MeshingPyroclasticNode::kEffectKey), builtIn);

        auto chosen = Core::MakeRefAdopted(new BaseShader());
        // The length passed includes the terminating zero.
        ASSERT_TRUE(chosen->CreateFromMemory("ConstantCells.fx", kConstantCellsEffect,
                                             std::strlen(kConstantCellsEffect) + 1, nullptr, nullptr, 0))
            << chosen->GetLastError();
        node.m_selectedShader = chosen;
        EXPECT_EQ(node.SelectedShader(), chosen.Get());
        node.PrepareGPUData(m_ctx, Core::Matrix(), 32, 32, 32, 0, 1);
        ASSERT_TRUE(node.m_cellVolume);
        std::vector<float> field = ReadField(*node.m_cellVolume);
        ASSERT_EQ(field.size(), kPyroclasticVoxels);
        size_t constant = 0;
        // 0.5 is exact in a half float, so equality is a fair test. Counting all voxels shows that
        // the dispatch covers the whole volume with a replacement effect too.
        for (float v : field)
            constant += v == 0.5f ? 1 : 0;
        EXPECT_EQ(constant, field.size());

        // Emptying the selection is enough: the next preparation goes back to the built-in effect
        // without further setup.
        node.m_selectedShader.Reset();
        EXPECT_EQ(node.SelectedShader(), builtIn);
        SetEnvelope(node.m_blobSize, 3.0f);
        SetEnvelope(node.m_animationRate, 2.0f);
        m_ctx.m_time = 0.5f;
        node.PrepareGPUData(m_ctx, Core::Matrix(), 32, 32, 32, 0, 1);
        field = ReadField(*node.m_cellVolume);
        // Blob size 3 gives 0.03, and rate 2 at time 0.5 gives 1.0.
        const std::vector<float> reference = Fwd::Test::PyroclasticField(0.03f, 1.0f);
        std::string first;
        EXPECT_EQ(Mismatches(field, reference, first), 0u) << first;
        node.ReleaseGPUData();
    }
    // The last node let the shared effect go.
    EXPECT_EQ(services->FindShared<BaseShader>(MeshingPyroclasticNode::kEffectKey), nullptr);
}

// Follows values from the node through the shape code's store and bind into shader variables, and
// reads them back through a probe that copies them to a buffer.
TEST_F(MeshingPyroclasticNodeGLTest, TheBindingRowFeedsPlacementNumbersFieldAndColours)
{
    if (NoDevice())
        GTEST_SKIP();
    auto probe = Core::MakeRefAdopted(new BaseShader());
    ASSERT_TRUE(probe->CreateFromMemory("PyroclasticProbe.fx", kPyroclasticProbe, std::strlen(kPyroclasticProbe) + 1,
                                        nullptr, nullptr, 0))
        << probe->GetLastError();
    LivePyroclastic node;
    SetEnvelope(node.m_noiseScale, 2.5f);
    SetEnvelope(node.m_amplitude, 0.375f);
    SetEnvelope(node.m_blobSize, 3.0f);
    SetEnvelope(node.m_animationRate, 2.0f);
    const float colour0[4] = {0.1f, 0.2f, 0.3f, 0.4f}, colour1[4] = {0.9f, 0.8f, 0.7f, 0.6f};
    for (int c = 0; c < 4; ++c)
    {
        node.m_colour0[c] = colour0[c];
        node.m_colour1[c] = colour1[c];
    }
    // The world matrix goes in as it is: a translation by (10, 20, 30).
    node.m_worldMatrix.SetIdentity();
    node.m_worldMatrix.m[3][0] = 10.0f;
    node.m_worldMatrix.m[3][1] = 20.0f;
    node.m_worldMatrix.m[3][2] = 30.0f;
    m_ctx.m_time = 0.25f;
    // Prepared before the bind, because the volume the row hands to the shader is the one the node
    // holds at that moment.
    node.PrepareGPUData(m_ctx, Core::Matrix(), 32, 32, 32, 0, 1);
    ASSERT_TRUE(node.m_cellVolume);

    // An entry made through the row's store, named as the generator names
    // the first pyroclastic node.
    const ProceduralShapeCode* code = FindShapeCode(kProceduralPyroclastic);
    ASSERT_NE(code, nullptr);
    GeneratedProceduralShader generated;
    ProceduralParamEntry entry;
    entry.m_kind = kProceduralPyroclastic;
    entry.m_node = &node;
    // The entry is filled by the row's own store first, then given the variable names that bind
    // looks up. The two colours travel in the slots named for blend weight and colour, so these
    // names must match the probe's declarations.
    code->store(node, entry);
    entry.m_names[0] = "Pyro0Transform";
    entry.m_names[1] = "Pyro0NoiseScale";
    entry.m_names[2] = "Pyro0Amplitude";
    entry.m_names[3] = "Pyro0Texture";
    entry.m_names[ProceduralParamEntry::kBlendWeightSlot] = "Pyro0Colour0";
    entry.m_names[ProceduralParamEntry::kColourSlot] = "Pyro0Colour1";
    generated.m_params.Add(entry);
    {
        ProceduralBinding binding(generated, *probe, 0, m_ctx);
        code->bind(binding, node);
    }

    auto out = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    // Four elements of 16 bytes, one for each float4 the probe writes, which makes the 16 floats
    // checked below.
    ASSERT_TRUE(out->Create(4, 16, false, true, nullptr));
    SetWritable(*probe, "PYROPROBEOUT", out.Get());
    ASSERT_TRUE(SelectTechnique(*probe, "Probe"));
    probe->Dispatch(m_ctx, 1, 1, 1);
    SetWritable(*probe, "PYROPROBEOUT", nullptr);
    const auto values = Platform::Gpu::Test::ReadBufferAs<float>(m_device, m_context, out->m_buffer.Get());
    ASSERT_EQ(values.size(), 16u);
    EXPECT_FLOAT_EQ(values[0], 2.5f);
    EXPECT_FLOAT_EQ(values[1], 0.375f);
    // The bound volume is the node's field.
    const std::vector<float> field = ReadField(*node.m_cellVolume);
    // Voxel (5, 6, 7) is at (7 * 64 + 6) * 64 + 5 = 29061. Both sides come from the same stored
    // half float, so they must be equal exactly.
    EXPECT_EQ(values[2], field[(size_t(7) * 64 + 6) * 64 + 5]);
    // The CPU value is not rounded to a half, hence the tolerance. Its arguments are 3 * 0.01 and
    // 2 * 0.25.
    EXPECT_NEAR(values[2], Fwd::Test::PyroclasticVoxel(5, 6, 7, 0.03f, 0.5f), 1e-3f);
    for (int c = 0; c < 4; ++c)
    {
        EXPECT_FLOAT_EQ(values[4 + c], colour0[c]) << c;
        EXPECT_FLOAT_EQ(values[8 + c], colour1[c]) << c;
    }
    // The point (1, 2, 3, 1) is multiplied as a row vector, so the translation in row 3 is added
    // to it: 1 + 10, 2 + 20, 3 + 30. A transposed matrix would leave x, y and z at 1, 2 and 3.
    EXPECT_FLOAT_EQ(values[12], 11.0f);
    EXPECT_FLOAT_EQ(values[13], 22.0f);
    EXPECT_FLOAT_EQ(values[14], 33.0f);
    EXPECT_FLOAT_EQ(values[15], 1.0f);
    node.ReleaseGPUData();
}

// The product's holder of a graph: a procedural emitter shaped by a sphere,
// with the displacement beside it, emitting through its system's job.
TEST_F(MeshingPyroclasticNodeGLTest, AProceduralEmitterPreparesItsPyroclasticChildAndGivesTheFieldBack)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUNode system;
    ParticleGPUProceduralEmitterNode emitter;
    MeshingPrimitiveNode sphere;
    LivePyroclastic pyro;
    system.SetEndTime(kLongTime);
    emitter.SetEndTime(kLongTime);
    sphere.SetEndTime(kLongTime);
    system.AddChild(&emitter);
    emitter.AddChild(&sphere);
    emitter.AddChild(&pyro);
    // The tree is complete before the paths are built, and the jobs are created before the update
    // shader is set on one of them.
    system.BuildTransformPaths(nullptr);
    system.CreateRenderJobs(64);
    system.m_preRenderJob->m_updateShader = system.GetUpdateShader();
    sphere.m_primitiveType = MeshingPrimitiveNode::kSphere;
    sphere.m_worldMatrix.SetIdentity();
    // Written straight to the current values, since no scene update evaluates these envelopes.
    emitter.m_maxParticleCount.m_currentValue = 32.0f;
    emitter.m_emissionRate.m_currentValue = 10000.0f;
    m_ctx.m_timeStep = Fwd::Test::kStep;

    const int32_t before = VolumeEntries();
    MeshingParticleGeneratorNode& generator = emitter.GetGenerator();
    // The second round shows that the pool entry is used again and that the graph is evaluated
    // afresh after a reset.
    for (int frame = 0; frame < 2; ++frame)
    {
        SCOPED_TRACE(frame);
        const uint32_t generations = generator.GetGenerationCount();
        system.RequestReset();
        system.m_preRenderJob->m_localTime = 0.0f;
        system.m_preRenderJob->Execute(m_ctx, nullptr);
        ASSERT_EQ(generator.GetGenerationCount(), generations + 1);
        ASSERT_NE(generator.m_generatedShader.GetCompiledShader(), nullptr);
        // The field was made for the evaluation (one pool entry, the same
        // every frame) and went back once it was queued.
        EXPECT_EQ(VolumeEntries(), before + 1);
        // A failed EXPECT does not stop the test, so this check keeps the index below within the
        // pool.
        if (VolumeEntries() == before + 1)
        {
            EXPECT_EQ(RenderCache()->m_volumeTextures[before]->keyWidth, 64u);
            EXPECT_FALSE(VolumeEntryLocked(before));
        }
        EXPECT_FALSE(pyro.m_cellVolume);
    }
    // The nodes live on the stack and the children are destroyed before their parents, so the tree
    // is taken apart first, from the leaves up.
    emitter.RemoveChild(&pyro);
    emitter.RemoveChild(&sphere);
    system.RemoveChild(&emitter);
}

} // namespace PyroclasticGLTesting
} // namespace Halvenmark::Fwd
