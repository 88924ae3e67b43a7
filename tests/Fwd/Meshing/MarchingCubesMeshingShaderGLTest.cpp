/*
 * Runs the meshing template's techniques one at a time with parameters bound by hand, then reads
 * the results back and compares them with values worked out on the CPU. RenderField is the shared
 * path: it binds a coarse and a previous volume, fills a distance volume with one sliced draw and
 * returns it. The field tests read that volume directly, and the drawing tests feed it to a
 * MarchingCubes mesher whose mesh they render. The octree tests instead chain compute passes
 * through a counter, a level record and indirect arguments. The passes of a test share one shader
 * and its bindings, so outputs are unbound before a later step reads them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Meshing/MarchingCubes.h"
#include "Fwd/Meshing/MarchingCubesMeshingShader.h"
#include "Fwd/Meshing/MarchingCubesReference.h"
#include "Fwd/Meshing/MarchingCubesTestSupport.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/GpuTestDevice.h"

// The marching-cubes template alone (its field the fallback sphere) on the
// software rasteriser: the field slices, the feedback, the octree level
// counters, and the mesh drawn into the G-buffer and the shadow pass.
namespace Halvenmark::Fwd {
namespace {

using namespace MeshTest;
using Platform::Gpu::Format;

// Widens a 16-bit float by moving its fields into a 32-bit one. For example 0x3400 has exponent 13
// and mantissa 0; 13 + 112 = 125, which is 2 to the power -2, so the result is 0.25.
float HalfToFloat(uint16_t h)
{
    const uint32_t sign = uint32_t(h >> 15) << 31;
    const uint32_t exponent = (h >> 10) & 31u;
    const uint32_t mantissa = h & 1023u;
    uint32_t bits;
    // Zero and subnormal halves have no implicit leading one, so they are scaled directly: the
    // smallest step is 2 to the power -24.
    if (exponent == 0)
    {
        const float value = std::ldexp(float(mantissa), -24);
        return sign ? -value : value;
    }
    // The exponent bias goes from 15 to 127, hence the 112, and the mantissa grows from 10 to 23
    // bits, hence the shift by 13.
    bits = sign | ((exponent + 112u) << 23) | (mantissa << 13);
    float out;
    std::memcpy(&out, &bits, 4);
    return out;
}

// Holds the template shader and the geometry used for slice draws; both are dropped before the
// base fixture tears down.
class MarchingCubesMeshingShaderGLTest : public MarchingCubesFixture
{
protected:
    void SetUp() override
    {
        MarchingCubesFixture::SetUp();
        if (NoDevice())
            return;
        m_template = MarchingCubesMeshingShader::TakeShared();
        m_slices = Core::MakeRefAdopted(new BaseGeometry());
    }
    void TearDown() override
    {
        m_template.Reset();
        m_slices = nullptr;
        MarchingCubesFixture::TearDown();
    }

    D3D11::RenderTargetCache& Cache() { return *RenderServices::Current()->Cache(); }

    // Sets the grid's size in its integer, float and reciprocal forms, which have to agree. Call
    // it again whenever a pass works on another level's grid.
    void BindGrid(BaseShader& shader, uint32_t n)
    {
        SetInt(shader, "GRIDWIDTH", int32_t(n));
        SetInt(shader, "GRIDHEIGHT", int32_t(n));
        SetInt(shader, "GRIDDEPTH", int32_t(n));
        shader.SetParam("GRIDSIZE", Core::Vector3(float(n), float(n), float(n)));
        shader.SetParam("INVGRIDSIZE", Core::Vector3(1.0f / float(n), 1.0f / float(n), 1.0f / float(n)));
    }

    // The field of an n-cell grid as the fine pass writes it, from the given
    // coarse grid and previous field.
    D3D11::VolumeTextureLease RenderField(uint32_t n, D3D11::VolumeTexture* coarse, D3D11::VolumeTexture* previous,
                                          float feedback)
    {
        BaseShader& shader = *m_template;
        // The technique writes distance and colour together, so both targets are leased. Only the
        // distance goes back to the caller; the colour lease ends with this function.
        D3D11::VolumeTextureLease distance = Cache().LeaseVolumeTexture(n, n, n, Format::R16_Float, Format::R16_Float, 1, false);
        D3D11::VolumeTextureLease colour =
            Cache().LeaseVolumeTexture(n, n, n, Format::R8G8B8A8_Unorm, Format::R8G8B8A8_Unorm, 1, false);
        EXPECT_TRUE(distance && distance->m_renderTarget && colour && colour->m_renderTarget);
        // An empty lease lets the caller's own ASSERT_TRUE end the test, which an assertion in
        // here could not do.
        if (!distance || !colour)
            return {};
        BindGrid(shader, n);
        // Equals 8 / n, the width of one coarse cell in the -1..1 space: for n = 16 the coarse
        // grid has 4 cells a side, each 2 / 4 = 0.5 wide.
        SetFloat(shader, "USEDOWNSAMPLETHRESHOLD", 4.0f / float(n >> 1));
        SetInt(shader, "GRIDDOWNSAMPLESCALE", 4);
        SetFloat(shader, "PREVIOUSFRAMEFEEDBACK", feedback);
        SetReadableVolume(shader, "DOWNSAMPLEDGRIDTEXTURE", coarse);
        SetReadableVolume(shader, "PREVIOUSFRAMEDISTANCETEXTURE", previous);
        D3D11::RenderTarget* const targets[2] = {distance->m_renderTarget.Get(), colour->m_renderTarget.Get()};
        D3D11::RenderTargetStack& stack = RenderServices::Current()->TargetStack();
        EXPECT_TRUE(stack.Push(targets, 2, nullptr, false));
        Platform::Gpu::Viewport viewport;
        viewport.width = float(n);
        viewport.height = float(n);
        viewport.minDepth = 0.0f;
        viewport.maxDepth = 1.0f;
        stack.SetViewport(viewport);
        stack.Apply();
        // One triangle for each depth slice, so a single draw fills the whole volume: n = 16 gives
        // 48 vertices and 16 primitives.
        m_slices->m_vertexCount = 3 * n;
        m_slices->m_primitiveCount = n;
        m_slices->m_topology = 4;
        EXPECT_TRUE(SelectTechnique(shader, "GenerateDistanceField"));
        EXPECT_TRUE(m_slices->Draw(m_ctx, &shader));
        // Balances the Push above; otherwise the volumes would stay on the stack as the current
        // targets.
        stack.Pop();
        // The shader outlives this call, so the volumes are unbound. A binding left in place would
        // clash with a later pass that writes to the same texture.
        SetReadableVolume(shader, "DOWNSAMPLEDGRIDTEXTURE", nullptr);
        SetReadableVolume(shader, "PREVIOUSFRAMEDISTANCETEXTURE", nullptr);
        return distance;
    }

    std::vector<float> ReadHalfVolume(D3D11::VolumeTexture& volume)
    {
        const std::vector<uint8_t> bytes =
            Platform::Gpu::Test::ReadSubresource(m_device, m_context, volume.m_texture.Get(), 0);
        std::vector<float> out(bytes.size() / 2);
        // Two bytes make one value, low byte first. The result keeps the texture's order, with x
        // running fastest, then y, then z.
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = HalfToFloat(uint16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
        return out;
    }

    D3D11::VolumeTextureLease ClearedCoarseGrid(uint32_t n)
    {
        // A quarter of the fine side, matching the GRIDDOWNSAMPLESCALE of 4 that the passes are
        // given.
        D3D11::VolumeTextureLease coarse = Cache().LeaseVolumeTexture(n >> 2, n >> 2, n >> 2, Format::R32_Float,
                                                                      Format::R32_Float, 1, true);
        // A coarse distance of zero means that the surface may be near everywhere, so the fine
        // pass evaluates the field in every cell instead of skipping some.
        if (coarse)
            coarse->ClearUAVFloat(0.0f);
        return coarse;
    }

    D3D11::SharedRef<BaseShader> m_template;
    Core::Ref<BaseGeometry> m_slices;
};

TEST_F(MarchingCubesMeshingShaderGLTest, FieldWithAClearedCoarseGridIsTheSphereAtEveryCell)
{
    if (NoDevice())
        GTEST_SKIP();
    ASSERT_TRUE(m_template);
    constexpr uint32_t n = 16;
    D3D11::VolumeTextureLease coarse = ClearedCoarseGrid(n);
    D3D11::VolumeTextureLease distance = RenderField(n, coarse.Get(), nullptr, 0.0f);
    ASSERT_TRUE(distance);
    const std::vector<float> values = ReadHalfVolume(*distance);
    ASSERT_EQ(values.size(), size_t(n) * n * n);
    const MeshReference::ReferenceVolume sphere = MeshReference::SphereVolume(int32_t(n));
    // The tolerance allows for half precision: the largest distance in the cube is about sqrt(3) -
    // 0.5 = 1.23, where neighbouring halves lie roughly 0.001 apart.
    for (size_t i = 0; i < values.size(); ++i)
        ASSERT_NEAR(values[i], sphere.values[i], 1e-3f) << i;
}

// The coarse pre-pass samples every fourth cell's corner of the fine grid.
TEST_F(MarchingCubesMeshingShaderGLTest, CoarsePassEvaluatesEveryFourthCorner)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t n = 32;
    BaseShader& shader = *m_template;
    D3D11::VolumeTextureLease coarse = ClearedCoarseGrid(n);
    ASSERT_TRUE(coarse);
    BindGrid(shader, n);
    SetInt(shader, "GRIDDOWNSAMPLESCALE", 4);
    ASSERT_TRUE(SelectTechnique(shader, "GenerateDistanceFieldCompute"));
    SetWritableVolume(shader, "RWGRIDTEXTURE", coarse.Get());
    // Two groups along each axis have to cover the coarse grid's 8 cells.
    shader.Dispatch(m_ctx, n >> 4, n >> 4, n >> 4);
    SetWritableVolume(shader, "RWGRIDTEXTURE", nullptr);
    const std::vector<uint8_t> bytes =
        Platform::Gpu::Test::ReadSubresource(m_device, m_context, coarse->m_texture.Get(), 0);
    ASSERT_EQ(bytes.size(), size_t(8 * 8 * 8 * 4));
    for (uint32_t z = 0; z < 8; ++z)
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x)
            {
                float got;
                std::memcpy(&got, &bytes[4 * (x + 8 * (y + 8 * z))], 4);
                // No half-cell offset is added, because the samples sit at corners: coarse cell 0
                // lies at -1, cell 4 at 16 / 32 * 2 - 1 = 0 and cell 7 at 0.75.
                const float p[3] = {float(4 * x) / n * 2 - 1, float(4 * y) / n * 2 - 1, float(4 * z) / n * 2 - 1};
                ASSERT_NEAR(got, std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) - 0.5f, 1e-5f) << x << y << z;
            }
}

// Feedback 1 keeps the previous frame's field whatever the graph says.
TEST_F(MarchingCubesMeshingShaderGLTest, FeedbackOfOneKeepsThePreviousField)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t n = 16;
    D3D11::VolumeTextureLease coarse = ClearedCoarseGrid(n);
    D3D11::VolumeTextureLease previous = Cache().LeaseVolumeTexture(n, n, n, Format::R16_Float, Format::R16_Float, 1, false);
    ASSERT_TRUE(previous && previous->m_renderTarget);
    // A constant field looks nothing like the sphere that the cleared coarse grid would otherwise
    // produce. 0.25 is exact in half precision, so the check below can ask for equality.
    previous->m_renderTarget->Clear(0.25f, 0.0f, 0.0f, 0.0f);
    D3D11::VolumeTextureLease distance = RenderField(n, coarse.Get(), previous.Get(), 1.0f);
    ASSERT_TRUE(distance);
    for (float v : ReadHalfVolume(*distance))
        ASSERT_EQ(v, 0.25f);
}

TEST_F(MarchingCubesMeshingShaderGLTest, LevelCountersOfFiveParentsFollowTheFirstLevel)
{
    if (NoDevice())
        GTEST_SKIP();
    BaseShader& shader = *m_template;
    // The first word is the number of parents that the previous level refined.
    const uint32_t five[4] = {5, 0, 0, 0};
    const uint32_t zeros[4] = {0, 0, 0, 0};
    auto counter = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    auto oldLevel = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    auto newLevel = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    ASSERT_TRUE(counter->Create(4, 4, false, false, five));
    // An all-zero record describes the first level, which starts at record 0.
    ASSERT_TRUE(oldLevel->Create(1, 16, false, false, zeros));
    ASSERT_TRUE(newLevel->Create(1, 16, false, true, zeros));
    auto dispatch = D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDispatch);
    ASSERT_TRUE(SelectTechnique(shader, "UpdateOctreeLevelCounters"));
    SetInt(shader, "INITIALLEVELSIZE", 16);
    shader.SetParam("COUNTERBUFFER", counter->m_shaderResourceView.Get());
    shader.SetParam("LEVELINDEXOFFSETBUFFER", oldLevel->m_shaderResourceView.Get());
    shader.SetWritable("RWLEVELINDEXOFFSETBUFFER", newLevel.Get());
    shader.SetWritable("RWDRAWCALLBUFFER", dispatch->GetWritableBuffer());
    shader.Dispatch(m_ctx, 1, 1, 1);
    shader.SetWritable("RWLEVELINDEXOFFSETBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
    shader.SetWritable("RWDRAWCALLBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
    // The new level starts behind the 16 * 16 * 16 = 4096 records of the first, holds 5 * 8 = 40
    // children and ends at 4136.
    EXPECT_EQ(ReadWords(newLevel.Get()), (std::vector<uint32_t>{4096, 40, 0, 4136}));
    // Five parents fit into a single thread group.
    EXPECT_EQ(Arguments(dispatch.Get(), 3), (std::vector<uint32_t>{1, 1, 1}));
}

// Two levels built by the template's passes, as the meshing root orders
// them: level 0 refines the coarse cells near the surface, the counters
// pass makes the last level's record and dispatch, the last level takes
// the field at its cells' corners. Its surface nets are those of a dense
// 32-cell grid of the same corner values.
TEST_F(MarchingCubesMeshingShaderGLTest, TwoLevelOctreeMeshesAsTheDenseGridOfItsLastLevel)
{
    if (NoDevice())
        GTEST_SKIP();
    BaseShader& shader = *m_template;
    // Room for all of level 0 plus a completely refined 32-cell level, 36864 records in total, so
    // the appended cells cannot overrun the buffer.
    constexpr uint32_t kRecords = 4096 + 32 * 32 * 32;
    auto octree = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    ASSERT_TRUE(octree->CreateWithCounter(kRecords, 16, true));
    const uint32_t zeros[4] = {0, 0, 0, 0};
    auto firstLevel = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    auto lastLevel = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    auto counter = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    auto counterRaw = Core::MakeRefAdopted(new D3D11::RawBuffer());
    ASSERT_TRUE(firstLevel->Create(1, 16, false, true, zeros));
    ASSERT_TRUE(lastLevel->Create(1, 16, false, true, zeros));
    ASSERT_TRUE(counter->Create(4, 4, false, false, zeros));
    ASSERT_TRUE(counterRaw->Create(16, true, false));
    auto arguments = D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDispatch);
    ASSERT_TRUE(arguments);

    SetInt(shader, "INITIALLEVELSIZE", 16);
    shader.SetWritable("RWOCTREEBUFFER", octree.Get());
    // Level 0.
    octree->ResetCounter();
    shader.SetParam("LEVELINDEXOFFSETBUFFER", firstLevel->m_shaderResourceView.Get());
    BindGrid(shader, 16);
    // Level 0 is one step above the leaves here; the last level below uses 0.
    SetUint(shader, "OCTREELEVELOFFSETFROMLEAF", 1u);
    ASSERT_TRUE(SelectTechnique(shader, "GenerateOctreeLevel0"));
    // Four groups along each axis cover the 16 cells of a side.
    shader.Dispatch(m_ctx, 4, 4, 4);
    // The buffer's hidden counter now holds the number of refined cells. It goes through a raw
    // buffer into the structured one that the shader reads; both are 16 bytes, as CopyResource
    // requires equal sizes.
    octree->CopyCountTo(counterRaw.Get());
    m_context->CopyResource(counter->m_buffer.Get(), counterRaw->m_buffer.Get());
    ASSERT_TRUE(SelectTechnique(shader, "UpdateOctreeLevelCounters"));
    shader.SetParam("COUNTERBUFFER", counter->m_shaderResourceView.Get());
    shader.SetWritable("RWLEVELINDEXOFFSETBUFFER", lastLevel.Get());
    shader.SetWritable("RWDRAWCALLBUFFER", arguments->GetWritableBuffer());
    shader.Dispatch(m_ctx, 1, 1, 1);
    // The level record is written here and read by the next pass. Direct3D 11 does not let a
    // resource be bound for reading while it is still bound for writing, so it is released first.
    shader.SetWritable("RWLEVELINDEXOFFSETBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
    shader.SetWritable("RWDRAWCALLBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
    arguments->UpdateCountBuffer(nullptr);
    // The last level.
    octree->ResetCounter();
    shader.SetParam("LEVELINDEXOFFSETBUFFER", lastLevel->m_shaderResourceView.Get());
    // The grid size doubles with the level, from 16 to 32 cells a side.
    BindGrid(shader, 32);
    SetUint(shader, "OCTREELEVELOFFSETFROMLEAF", 0u);
    ASSERT_TRUE(SelectTechnique(shader, "GenerateOctreeLevelLast"));
    // The group count comes from the arguments that the counters pass wrote, so the CPU never
    // needs to know how many cells were refined.
    shader.DispatchIndirect(m_ctx, *arguments);
    shader.SetWritable("RWOCTREEBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));

    const std::vector<uint32_t> level = ReadWords(lastLevel.Get());
    ASSERT_EQ(level[0], 4096u);
    // An empty level would satisfy the two checks that follow, so it is ruled out first.
    ASSERT_GT(level[1], 0u);
    // Refining a cell always adds its eight children together.
    EXPECT_EQ(level[1] % 8, 0u);
    EXPECT_EQ(level[3], 4096u + level[1]);

    MarchingCubes mesher;
    mesher.m_mode = MarchingCubes::kSurfaceNets;
    mesher.GenerateGeometrySurfaceNetsOctree(m_ctx, octree.Get(), arguments.Get(), lastLevel.Get(), 1, 0.0f);
    // One level below the initial 16 cells gives 16 * 2 = 32.
    EXPECT_EQ(mesher.m_width, 32u);
    const GpuMesh mesh = ReadMesh(mesher);

    MeshReference::ReferenceVolume corners(32, 32, 32);
    for (int32_t z = 0; z < 32; ++z)
        for (int32_t y = 0; y < 32; ++y)
            for (int32_t x = 0; x < 32; ++x)
            {
                // Corner positions again, without a half-cell offset, so that the reference
                // samples the points that the last level stores.
                const float p[3] = {float(x) / 32 * 2 - 1, float(y) / 32 * 2 - 1, float(z) / 32 * 2 - 1};
                corners.Cell(x, y, z) = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) - 0.5f;
            }
    const MeshReference::SurfaceNetReference expected = MeshReference::SurfaceNetsReference(corners, 0.0f);
    // Keeps the comparison from passing on two empty meshes.
    ASSERT_GT(expected.mesh.triangles.size(), 0u);
    ExpectSameMesh(mesh, expected.mesh, 1e-5f);
}

// Draws the sphere's mesh into small square targets. A test calls MakeMesh, then SetTransforms,
// then Draw; the transforms live in m_ctx and stay in force until they are set again.
class MeshDrawGLTest : public MarchingCubesMeshingShaderGLTest
{
protected:
    static constexpr uint32_t kSize = 32;

    // The sphere's mesh from the template's own field.
    void MakeMesh(MarchingCubes& mesher)
    {
        D3D11::VolumeTextureLease coarse = ClearedCoarseGrid(16);
        D3D11::VolumeTextureLease distance = RenderField(16, coarse.Get(), nullptr, 0.0f);
        ASSERT_TRUE(distance);
        // The order matters: normals and indices are built from the vertices that the extraction
        // leaves in the mesher.
        mesher.GenerateMarchingCubesGeometry(m_ctx, 0.0f, distance.Get(), nullptr);
        mesher.GenerateNormals(m_ctx);
        mesher.GenerateIndexBuffer(m_ctx);
    }

    // Grid space 0..1 onto the target; depth z / 2 + 0.25, x mirrored when
    // asked, which turns the winding round.
    void SetTransforms(bool mirrored)
    {
        // Vectors are rows, so the translation sits in row 3: x = 0 maps to -1 and x = 1 to 1. In
        // grid space the sphere spans 0.25 to 0.75, so its depth runs from 0.375 at the near side
        // to 0.625 at the far side.
        Core::Matrix m;
        m.SetIdentity();
        m.m[0][0] = mirrored ? -2.0f : 2.0f;
        m.m[1][1] = 2.0f;
        m.m[2][2] = 0.5f;
        m.m[3][0] = mirrored ? 1.0f : -1.0f;
        m.m[3][1] = -1.0f;
        m.m[3][2] = 0.25f;
        m_ctx.m_worldMatrix.SetIdentity();
        m_ctx.m_worldView.SetIdentity();
        m_ctx.m_worldViewProjection = m;
    }

    float DepthAt(D3D11::DepthStencil& depth, uint32_t x, uint32_t y)
    {
        const std::vector<uint8_t> bytes =
            Platform::Gpu::Test::ReadSubresource(m_device, m_context, depth.m_texture->m_texture.Get(), 0);
        float d;
        // Rows are tightly packed with 4 bytes to a pixel: (16, 16) starts at (16 * 32 + 16) * 4 =
        // 2112.
        std::memcpy(&d, &bytes[(size_t(y) * kSize + x) * 4], 4);
        return d;
    }

    // Draws the mesh for a pass into cleared targets of kSize pixels.
    void Draw(MarchingCubes& mesher, int32_t passId, uint32_t targetCount, D3D11::RenderTarget* const* targets,
              D3D11::DepthStencil* depth)
    {
        // Untouched pixels keep alpha 0 and depth 1, which is how the tests recognise the
        // background.
        for (uint32_t i = 0; i < targetCount; ++i)
            targets[i]->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        depth->Clear(1.0f);
        D3D11::RenderTargetStack& stack = RenderServices::Current()->TargetStack();
        ASSERT_TRUE(stack.Push(targets, targetCount, depth, false));
        stack.Apply();
        EXPECT_EQ(mesher.RenderGeometry(m_ctx, m_template.Get(), nullptr, 0.0f, passId, 1.0f), 1);
        stack.Pop();
    }
};

TEST_F(MeshDrawGLTest, IndexedGeometryWritesTheMaterialColourAndDepthWhereTheSphereLies)
{
    if (NoDevice())
        GTEST_SKIP();
    MarchingCubes mesher;
    MakeMesh(mesher);
    // The leases keep the textures alive while the raw pointers in targets are in use, so they
    // must last through the draw and the readback.
    D3D11::RenderTargetLease gbuffer[4];
    D3D11::RenderTarget* targets[4];
    for (int i = 0; i < 4; ++i)
    {
        gbuffer[i] = Cache().LeaseRenderTarget(kSize, kSize, Format::R16G16B16A16_Float, 1);
        ASSERT_TRUE(gbuffer[i]);
        targets[i] = gbuffer[i].Get();
    }
    D3D11::DepthStencilLease depth = Cache().LeaseDepthStencil(kSize, kSize, Format::D32_Float, 1);
    ASSERT_TRUE(depth);
    SetTransforms(false);
    // The material colour comes with the context.
    m_ctx.m_surface.m_colour = Core::Vector4(0.25f, 0.5f, 0.75f, 1.0f);
    Draw(mesher, -5, 4, targets, depth.Get());

    const std::vector<uint8_t> colour = Read(*gbuffer[0]->m_texture);
    auto channel = [&](uint32_t x, uint32_t y, int c) {
        uint16_t h;
        // Four halves to a pixel: the alpha of (16, 16) starts at byte ((16 * 32 + 16) * 4 + 3) *
        // 2 = 4230.
        std::memcpy(&h, &colour[((size_t(y) * kSize + x) * 4 + c) * 2], 2);
        return HalfToFloat(h);
    };
    // The middle of the target is inside the sphere's outline, the corner
    // outside it.
    EXPECT_NEAR(channel(16, 16, 0), 0.25f, 1e-3f);
    EXPECT_NEAR(channel(16, 16, 1), 0.5f, 1e-3f);
    EXPECT_NEAR(channel(16, 16, 2), 0.75f, 1e-3f);
    EXPECT_EQ(channel(16, 16, 3), 1.0f);
    // The outline is a circle of about 8 pixels around (16, 16), a quarter of the 32-pixel side,
    // so (1, 1) lies well outside it.
    EXPECT_EQ(channel(1, 1, 3), 0.0f);
    const float middle = DepthAt(*depth, 16, 16);
    // The sphere's centre is at depth 0.5, so a smaller value means that the near half was drawn;
    // about 0.375 is expected.
    EXPECT_LT(middle, 0.5f);
    EXPECT_GT(middle, 0.25f);
    EXPECT_EQ(DepthAt(*depth, 1, 1), 1.0f);
}

// Tessellated, the patches of curved triangles cover the sphere's outline
// as the flat mesh does.
TEST_F(MeshDrawGLTest, TessellatedGeometryDrawsTheSameOutline)
{
    if (NoDevice())
        GTEST_SKIP();
    MarchingCubes mesher;
    MakeMesh(mesher);
    D3D11::RenderTargetLease gbuffer[4];
    D3D11::RenderTarget* targets[4];
    for (int i = 0; i < 4; ++i)
    {
        gbuffer[i] = Cache().LeaseRenderTarget(kSize, kSize, Format::R16G16B16A16_Float, 1);
        ASSERT_TRUE(gbuffer[i]);
        targets[i] = gbuffer[i].Get();
    }
    D3D11::DepthStencilLease depth = Cache().LeaseDepthStencil(kSize, kSize, Format::D32_Float, 1);
    SetTransforms(false);
    // The patches go through view space and then the projection.
    m_ctx.m_worldView = m_ctx.m_worldViewProjection;
    // The whole mapping has moved into the view matrix, so an identity projection gives the same
    // final positions as the flat draw.
    m_ctx.m_projection.SetIdentity();
    m_ctx.m_tessellation = 1;
    m_ctx.m_objectDeformContext.m_maxTessellationFactor = 3.0f;
    m_ctx.m_surface.m_colour = Core::Vector4(0.25f, 0.5f, 0.75f, 1.0f);
    Draw(mesher, -5, 4, targets, depth.Get());
    // Switched off again so that the setting covers this one draw only.
    m_ctx.m_tessellation = 0;
    // The geometry goes back to triangles after the patches.
    EXPECT_EQ(mesher.GetTriangleGeometry()->m_topology, 4u);
    const std::vector<uint8_t> colour = Read(*gbuffer[0]->m_texture);
    auto alpha = [&](uint32_t x, uint32_t y) {
        uint16_t h;
        std::memcpy(&h, &colour[((size_t(y) * kSize + x) * 4 + 3) * 2], 2);
        return HalfToFloat(h);
    };
    EXPECT_EQ(alpha(16, 16), 1.0f);
    EXPECT_EQ(alpha(1, 1), 0.0f);
    // Curved patches need not match the flat mesh's depth exactly, so only the near half is asked
    // for.
    EXPECT_LT(DepthAt(*depth, 16, 16), 0.5f);
}

// The capture passes of the triangle octree record every stored triangle
// into the frame's scene-triangle buffer behind the draw's offset.
TEST_F(MeshDrawGLTest, CapturePassRecordsEveryTriangleInTheSceneBuffer)
{
    if (NoDevice())
        GTEST_SKIP();
    MarchingCubes mesher;
    MakeMesh(mesher);
    const GpuMesh mesh = ReadMesh(mesher);
    const uint32_t n = uint32_t(mesh.triangles.size());
    ASSERT_GT(n, 0u);
    auto records = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    // One record more than there are triangles, each 96 bytes or 24 words. Record 0 lies before
    // the offset of 1 and has to stay untouched.
    ASSERT_TRUE(records->Create(n + 1, 96, false, true, nullptr));
    // Gives record 0 known contents, so that a stray write to it shows up.
    records->ClearUAVUint(0);
    m_ctx.m_sceneTriangleBuffer = records.Get();
    m_ctx.m_sceneTriangleIndexOffset = 1;
    // The object index 7 and the material index 5 differ, so swapped words in a record would be
    // noticed.
    m_ctx.m_objectIndex = 7;
    m_ctx.m_objectRenderState.m_words[ObjectStateWord::kMaterialIndex] = 5;
    m_ctx.m_worldMatrix.SetIdentity();
    EXPECT_EQ(mesher.RenderGeometry(m_ctx, m_template.Get(), nullptr, 0.0f, -14, 1.0f), 1);
    m_ctx.m_sceneTriangleBuffer = nullptr;
    const std::vector<uint32_t> words = ReadWords(records.Get());
    for (uint32_t w = 0; w < 24; ++w)
        ASSERT_EQ(words[w], 0u);
    for (uint32_t t = 0; t < n; ++t)
    {
        const uint32_t* r = &words[(t + 1) * 24];
        // Record t + 1 belongs to triangle t. Word 15 holds the material index, word 16 the
        // triangle's index without the offset and word 23 the object index; the first three words
        // are the first corner's position.
        ASSERT_EQ(r[15], 5u) << t;
        ASSERT_EQ(r[16], t);
        ASSERT_EQ(r[23], 7u);
        float v0[3];
        std::memcpy(v0, r, 12);
        for (int k = 0; k < 3; ++k)
            ASSERT_NEAR(v0[k], mesh.vertices[mesh.triangles[t][0]][k], 1e-6f);
    }
}

// The shadow pass writes 1.0 and depth and culls back faces: mirrored, the
// near side faces away and the far side's depth shows.
TEST_F(MeshDrawGLTest, ShadowGeometryWritesOneAndDepthOfFrontFacesOnly)
{
    if (NoDevice())
        GTEST_SKIP();
    MarchingCubes mesher;
    MakeMesh(mesher);
    D3D11::RenderTargetLease target = Cache().LeaseRenderTarget(kSize, kSize, Format::R32_Float, 1);
    D3D11::DepthStencilLease depth = Cache().LeaseDepthStencil(kSize, kSize, Format::D32_Float, 1);
    ASSERT_TRUE(target && depth);
    D3D11::RenderTarget* targets[1] = {target.Get()};
    float depths[2];
    for (int mirrored = 0; mirrored < 2; ++mirrored)
    {
        SetTransforms(mirrored != 0);
        Draw(mesher, 3, 1, targets, depth.Get());
        const std::vector<uint8_t> pixels = Read(*target->m_texture);
        float value;
        std::memcpy(&value, &pixels[(size_t(16) * kSize + 16) * 4], 4);
        // Must hold in both rounds: mirroring changes which side survives the culling, not whether
        // the middle pixel is covered.
        EXPECT_EQ(value, 1.0f);
        depths[mirrored] = DepthAt(*depth, 16, 16);
    }
    // One winding shows the near side (as the uncut draw does), the other
    // only the far side.
    EXPECT_NEAR(depths[0] + depths[1], 1.0f, 0.03f);
    EXPECT_GT(std::fabs(depths[0] - depths[1]), 0.1f);
}

} // namespace
} // namespace Halvenmark::Fwd
