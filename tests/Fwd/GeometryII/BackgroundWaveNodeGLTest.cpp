/*
 * Checks the background wave on three levels: the stored tables alone, the packing, slicing and
 * slab arithmetic alone, and then the node drawing on a software device. The device tests compile
 * small effects whose pixel shaders write their inputs as colours, so a pixel read back tells
 * which slice, grid or slab the node had set. Draw submits the node, runs its single element into
 * a cleared target and returns the pixels, and ReturnedBuffer then looks up the scratch the mode
 * gave back. The fixture owns the shaders, targets and node, and releases them in a fixed order
 * before the device goes down.
 */
#include "Fwd/GeometryII/BackgroundWaveNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/GeometryII/BackgroundWaveTables.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "TestSupport/ReportCapture.h"

// The background wave: its stored model, the mesh and triangle records made
// from it, and the five modes driving user effects compiled at run time on
// the software rasteriser, read back.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
namespace Tables = BackgroundWaveTables;

// Handed straight to the element's Draw as its pass argument, since these tests call the element
// themselves instead of letting the manager run a pass.
constexpr int32_t kWavePass = 1;

// The vertex table keeps its floats as 32-bit words, so a value is recovered by copying its bits;
// a numeric cast would convert the integer instead. The same function turns the slab words written
// with asuint back into depths.
float WaveWord(uint32_t w)
{
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// Every technique the modes ask for: the slice composite writes its slice
// and width, the trace the grid size, the rest green; the scissor bounds
// the slices.
const char* kWaveProbeEffect = R"(
int SliceX : SLICEX;
int SliceWidth : SLICEWIDTH;
uint GridWidth : TRIANGLEGRIDWIDTH;
uint GridHeight : TRIANGLEGRIDHEIGHT;
RasterizerState Scissored { CullMode = NONE; ScissorEnable = TRUE; };
RasterizerState BothSides { CullMode = NONE; };
float4 FullVS(float3 pos : POSITION) : SV_Position { return float4(pos.xy, 0.5, 1); }
float4 WaveVS(float3 pos : POSITION) : SV_Position { return float4(pos.xy / 30.0, 0.5, 1); }
float4 TriangleVS(uint id : SV_VertexID) : SV_Position { return float4(0, 0, 2, 1); }
float4 GreenPS(float4 p : SV_Position) : SV_Target { return float4(0, 1, 0, 1); }
float4 SlicePS(float4 p : SV_Position) : SV_Target
{
    return float4(float((SliceX / SliceWidth + 1) * 20) / 255.0, float(SliceWidth) / 255.0, 0, 1);
}
float4 GridPS(float4 p : SV_Position) : SV_Target
{
    return float4(float(GridWidth) / 255.0, float(GridHeight) / 255.0, 0, 1);
}
technique11 RenderOIT { pass { SetRasterizerState(Scissored); SetVertexShader(CompileShader(vs_5_0, WaveVS()));
                               SetPixelShader(CompileShader(ps_5_0, GreenPS())); } }
technique11 CompositeOIT { pass { SetRasterizerState(Scissored); SetVertexShader(CompileShader(vs_5_0, FullVS()));
                                  SetPixelShader(CompileShader(ps_5_0, SlicePS())); } }
technique11 RenderTriangles { pass { SetRasterizerState(BothSides);
                                     SetVertexShader(CompileShader(vs_5_0, TriangleVS()));
                                     SetPixelShader(CompileShader(ps_5_0, GreenPS())); } }
technique11 TraceTriangles { pass { SetRasterizerState(BothSides); SetVertexShader(CompileShader(vs_5_0, FullVS()));
                                    SetPixelShader(CompileShader(ps_5_0, GridPS())); } }
)";

// Offers RenderGeometry and nothing else, so a mode that asks for a different technique finds none
// and must leave the target as it was cleared.
const char* kWavePlainEffect = R"(
RasterizerState BothSides { CullMode = NONE; };
float4 WaveVS(float3 pos : POSITION, float3 normal : NORMAL) : SV_Position { return float4(pos.xy / 30.0, 0.5, 1); }
float4 GreenPS(float4 p : SV_Position) : SV_Target { return float4(0, 1, 0, 1); }
technique11 RenderGeometry { pass { SetRasterizerState(BothSides); SetVertexShader(CompileShader(vs_5_0, WaveVS()));
                                    SetPixelShader(CompileShader(ps_5_0, GreenPS())); } }
)";

// The depth sequence and the peeling: the background first, then the wave;
// each peeled fragment records the nearest and farthest slab it was drawn
// in.
const char* kWaveDepthEffect = R"(
float4 ZBounds : ZBOUNDS;
RWStructuredBuffer<uint> Slabs : RWTESTSLABS : register(u1);
RasterizerState BothSides { CullMode = NONE; };
float4 FullVS(float3 pos : POSITION) : SV_Position { return float4(pos.xy, 0.5, 1); }
float4 WaveVS(float3 pos : POSITION) : SV_Position { return float4(pos.xy / 30.0, 0.5, 1); }
float4 BluePS(float4 p : SV_Position) : SV_Target { return float4(0, 0, 1, 1); }
float4 RedPS(float4 p : SV_Position) : SV_Target { return float4(1, 0, 0, 1); }
float4 PeelPS(float4 p : SV_Position) : SV_Target
{
    InterlockedMin(Slabs[0], asuint(ZBounds.x));
    InterlockedMax(Slabs[1], asuint(ZBounds.x));
    return float4(0, 1, 0, 1);
}
technique11 RenderBackground { pass { SetRasterizerState(BothSides); SetVertexShader(CompileShader(vs_5_0, FullVS()));
                                      SetPixelShader(CompileShader(ps_5_0, BluePS())); } }
technique11 RenderFrontGeometry { pass { SetRasterizerState(BothSides);
                                         SetVertexShader(CompileShader(vs_5_0, WaveVS()));
                                         SetPixelShader(CompileShader(ps_5_0, RedPS())); } }
technique11 RenderDepthPeelGeometry { pass { SetRasterizerState(BothSides);
                                             SetVertexShader(CompileShader(vs_5_0, WaveVS()));
                                             SetPixelShader(CompileShader(ps_5_0, PeelPS())); } }
)";

// Guards the stored tables without a device: the exact first row, the first two triangles, and the
// consistency of the indices with the vertex count.
TEST(BackgroundWaveTablesTest, TheStoredModelHasItsSizeFirstRowsAndNoDegenerateTriangle)
{
    // One whole vertex row of eight floats. The comparison is exact because the table must hold
    // the very bits these literals round to.
    const float first[8] = {1429.93f, -356.874f, 953.972f, -0.598952f, 0.484802f, -0.637357f, 0.044922f, 3.1022f};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(WaveWord(Tables::kVertexWords[i]), first[i]) << i;
    EXPECT_EQ(std::vector<uint32_t>(Tables::kTriangleIndices, Tables::kTriangleIndices + 6),
              (std::vector<uint32_t>{8678, 4699, 1, 2372, 15852, 2}));
    // One flag for each vertex, set when a triangle names it, so that a vertex left out by the
    // whole index table shows up in the count at the end.
    std::vector<bool> used(Tables::kVertexCount, false);
    for (uint32_t t = 0; t < Tables::kTriangleCount; ++t)
    {
        const uint32_t* c = &Tables::kTriangleIndices[t * 3];
        // The range check has to stop the test before the flags are written, because an index past
        // the vertex count would write outside the vector.
        ASSERT_TRUE(c[0] < Tables::kVertexCount && c[1] < Tables::kVertexCount && c[2] < Tables::kVertexCount) << t;
        // Two equal corners would give a triangle without area.
        ASSERT_TRUE(c[0] != c[1] && c[1] != c[2] && c[0] != c[2]) << t;
        used[c[0]] = used[c[1]] = used[c[2]] = true;
    }
    // Every flag must be set, so no stored vertex is unreferenced.
    EXPECT_EQ(std::count(used.begin(), used.end(), true), long(Tables::kVertexCount));
}

// Covers the static helpers with hand-worked values; no device is needed.
TEST(BackgroundWaveTablesTest, NormalsPackSlicesSplitAndSlabsCoverTheDepth)
{
    EXPECT_EQ(BackgroundWaveNode::PackNormalComponent(-1.0f), 0u);
    EXPECT_EQ(BackgroundWaveNode::PackNormalComponent(1.0f), 255u);
    // Zero lands in the middle of the byte range at 127.5 and is cut, not rounded, to 127.
    EXPECT_EQ(BackgroundWaveNode::PackNormalComponent(0.0f), 127u);
    // The x component takes the lowest byte and z the third: -1 gives 00, 0 gives 7F and 1 gives
    // FF, with the top byte left zero.
    EXPECT_EQ(BackgroundWaveNode::PackNormal(-1.0f, 0.0f, 1.0f), 0x00FF7F00u);
    // An output 1030 wide: slices of 128, six columns in none.
    EXPECT_EQ(BackgroundWaveNode::SliceWidth(1030), 128u);
    // 1030 / 8 is 128.75, cut to 128, and eight slices of 128 reach column 1024, which leaves
    // columns 1024 to 1029 uncovered.
    EXPECT_EQ(1030u - BackgroundWaveNode::kSlices * BackgroundWaveNode::SliceWidth(1030), 6u);
    struct Case
    {
        float extent;
        std::vector<float> nears;
    };
    // A slab starts every 0.5 while its near end lies before the far end plus 0.5. For an extent
    // of 0.25 the limit is 2.75, so 2.0 and 2.5 start slabs and 3.0 does not; for an extent of 0
    // the limit is 2.5 and one slab remains.
    const Case cases[] = {
        {0.0f, {2.0f}},
        {0.25f, {2.0f, 2.5f}},
        {1.0f, {2.0f, 2.5f, 3.0f}},
        {1.25f, {2.0f, 2.5f, 3.0f, 3.5f}},
    };
    // The same vector serves all the cases, so DepthSlabs has to replace its contents; appending
    // would fail from the second case on.
    std::vector<float> nears;
    for (const Case& c : cases)
    {
        BackgroundWaveNode::DepthSlabs(2.0f, 2.0f + c.extent, nears);
        EXPECT_EQ(nears, c.nears) << c.extent;
    }
    // The difference of these two ends overflows a float to infinity, so the number of slabs
    // cannot simply follow from the extent and needs an upper limit.
    BackgroundWaveNode::DepthSlabs(-3.4e38f, 3.4e38f, nears);
    EXPECT_LE(nears.size(), 4096u) << "an unbounded box peels a bounded number of slabs";
}

// Gives each test a manager, a context pointing at it and a fresh node, and keeps what the tests
// create alive until TearDown. Without a device the manager and node stay null, which is why each
// test checks NoDevice first.
class BackgroundWaveNodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        m_ctx.m_renderManager = m_manager.get();
        m_manager->ResetFrame();
        m_node = std::make_unique<BackgroundWaveNode>();
    }
    void TearDown() override
    {
        // SetUp may have returned before making the manager, and then there is nothing here to
        // release.
        if (m_manager)
        {
            // Unbinds everything from the device context first, so that no shader, buffer or
            // target is still bound while it is released. The base class tears the device down
            // last, after all that was made on it.
            m_context->ClearState();
            m_node.reset();
            m_manager->ResetFrame();
            // Draw leaves its target locked, so each one is given back to the cache here.
            for (D3D11::RenderTarget* target : m_targets)
                Cache().UnlockRenderTarget(target);
            m_shaders.clear();
            m_manager.reset();
        }
        D3D11GLTest::TearDown();
    }

    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    // Compiles an effect from text and keeps a reference in m_shaders, so the raw pointer returned
    // stays valid until TearDown. A compile error is recorded with the compiler's message but does
    // not stop the test by itself.
    BaseShader* Effect(const char* text)
    {
        auto shader = Core::MakeRefAdopted(new BaseShader);
        EXPECT_TRUE(shader->CreateFromMemory("wave.fx", text, std::strlen(text), nullptr, nullptr, 0))
            << shader->GetLastError();
        m_shaders.push_back(shader);
        return shader.Get();
    }

    // The node's element drawn into a cleared target of the output's size,
    // read back.
    std::vector<uint8_t> Draw(uint32_t width, uint32_t height)
    {
        // Empties the lists so that the count below sees this submission alone, also when a test
        // draws several times.
        m_manager->ResetFrame();
        m_node->SubmitRenderJobs(m_ctx, m_manager.get());
        EXPECT_EQ(m_manager->m_effectElements.GetCount(), 1);
        // The expectation above does not end the function, so this return keeps the index 0
        // further down from reaching into an empty list. Callers see the failure as an empty pixel
        // vector.
        if (m_manager->m_effectElements.GetCount() != 1)
            return {};
        D3D11::RenderTarget* target = Cache().GetRenderTarget(width, height, Format::R8G8B8A8_Unorm, 1);
        m_targets.push_back(target);
        // All four channels start at zero, which lets a test tell an untouched pixel from one a
        // shader wrote with alpha 1.
        target->ClearARGB(0);
        D3D11::RenderTarget* const targets[1] = {target};
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Push(targets, 1, nullptr, false));
        // The viewport carries the output's size to the node; the last test changes it alone to
        // make an output look too large.
        m_renderDevice->m_viewport = {0.0f, 0.0f, float(width), float(height), 0.0f, 1.0f};
        m_manager->m_effectElements[0]->Draw(m_ctx, m_manager.get(), kWavePass);
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
        return Read(*target->m_texture);
    }

    // The scratch buffer of that shape, which must be back in the cache,
    // and its words.
    std::vector<uint32_t> ReturnedBuffer(uint32_t count, uint32_t size)
    {
        // Walks the cache for the first buffer with the asked element count and element size,
        // checks that it is unlocked, and copies its contents out.
        D3D11::RenderTargetCache& cache = Cache();
        for (int32_t i = 0; i < cache.m_structuredBuffers.GetCount(); ++i)
        {
            auto* buffer = static_cast<D3D11::StructuredBuffer*>(cache.m_structuredBuffers[i]->resource);
            if (buffer->m_elementCount != count || buffer->m_elementSize != size)
                continue;
            // A lock still held would mean that the node had not given the buffer back.
            EXPECT_FALSE(cache.m_structuredBuffers[i]->IsLocked());
            const void* data = buffer->LockDebugBuffer();
            if (!data)
                return {};
            // Sized in 32-bit words, so 256 elements of 4 bytes give 256 words. The copy is made
            // before Unlock because the mapped pointer is not valid afterwards.
            std::vector<uint32_t> words(size_t(count) * size / 4);
            std::memcpy(words.data(), data, words.size() * 4);
            buffer->m_debugBuffer->Unlock();
            return words;
        }
        // A shape that is not in the cache counts as a failure here, so a mode that never took its
        // scratch cannot pass unnoticed.
        ADD_FAILURE() << "no scratch buffer of " << count << " x " << size;
        return {};
    }

    static bool AllWords(const std::vector<uint32_t>& words, uint32_t value)
    {
        // An empty vector gives false, so a buffer that could not be read does not pass as
        // cleared.
        return !words.empty() && std::count(words.begin(), words.end(), value) == long(words.size());
    }

    static uint32_t GreenPixels(const std::vector<uint8_t>& pixels)
    {
        uint32_t n = 0;
        // Counts pixels with red 0 and green 255. Cleared pixels have green 0 and stay out, and
        // the bound i + 3 makes an empty vector count as zero.
        for (size_t i = 0; i + 3 < pixels.size(); i += 4)
            n += pixels[i] == 0 && pixels[i + 1] == 255 ? 1u : 0u;
        return n;
    }

    std::unique_ptr<RenderManager> m_manager;
    RenderContext m_ctx;
    std::unique_ptr<BackgroundWaveNode> m_node;
    std::vector<Core::Ref<BaseShader>> m_shaders;
    // Not owned: the cache owns the targets, and the list only remembers which ones to unlock.
    std::vector<D3D11::RenderTarget*> m_targets;
};

// Compares the GPU resources with the stored tables they are built from.
TEST_F(BackgroundWaveNodeGLTest, TheMeshAndTriangleRecordsComeFromTheStoredModel)
{
    if (NoDevice())
        GTEST_SKIP();
    BaseGeometry* mesh = m_node->GetWaveGeometry();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->m_vertexCount, 19200u);
    EXPECT_EQ(mesh->m_primitiveCount, 38400u);
    ASSERT_EQ(mesh->m_streams.GetCount(), 2);
    EXPECT_STREQ(mesh->m_streams[1].m_element.semanticName, "NORMAL");
    // Minimum x, y, z followed by maximum x, y, z, in scaled units: a stored x of 1429.93 becomes
    // about 14.3, inside -14.01 to 23.03.
    const float bounds[6] = {-14.011295f, -14.365597f, -33.622326f, 23.027632f, 12.453488f, 10.750902f};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(mesh->m_bounds[i], bounds[i], 2e-6f) << i;

    D3D11::StructuredBuffer* triangles = m_node->GetTriangleBuffer();
    ASSERT_NE(triangles, nullptr);
    EXPECT_EQ(triangles->m_elementCount, 38400u);
    // Three corners of 16 bytes each: a position of three floats and one word for the packed
    // normal.
    EXPECT_EQ(triangles->m_elementSize, 48u);
    const void* data = triangles->LockDebugBuffer();
    ASSERT_NE(data, nullptr);
    WaveTriangle first;
    std::memcpy(&first, data, sizeof first);
    triangles->m_debugBuffer->Unlock();
    // Its third corner is vertex 1; each corner the scaled position and
    // the packed normal of its vertex.
    const uint32_t corners[3] = {8678, 4699, 1};
    for (int c = 0; c < 3; ++c)
    {
        const uint32_t* record = &Tables::kVertexWords[corners[c] * Tables::kFloatsPerVertex];
        // Exact equality holds only if the record is made with this same single-precision
        // multiplication by 0.01.
        for (int a = 0; a < 3; ++a)
            EXPECT_EQ(first.m_corners[c].m_position[a], WaveWord(record[a]) * 0.01f) << c << " " << a;
        EXPECT_EQ(first.m_corners[c].m_packedNormal,
                  BackgroundWaveNode::PackNormal(WaveWord(record[3]), WaveWord(record[4]), WaveWord(record[5])));
    }
}

// Mode 0 works in eight vertical slices, and the probe effect colours each composite with the
// slice it was told it is.
TEST_F(BackgroundWaveNodeGLTest, SlicedTransparencyCompositesEightSlicesAndLeavesTheRestUntouched)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_shader = Effect(kWaveProbeEffect);
    m_node->m_mode = 0;
    const std::vector<uint8_t> pixels = Draw(1030, 2);
    ASSERT_EQ(pixels.size(), 1030u * 2u * 4u);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 1030; ++x)
        {
            // Column 300 lies in slice 300 / 128 = 2 and must read red (2 + 1) * 20 = 60; the last
            // slice gives 160. The composite's quad covers the full output, so only the scissor
            // keeps one slice from painting over the others.
            const uint8_t* p = &pixels[(size_t(y) * 1030 + x) * 4];
            if (x < 1024)
            {
                ASSERT_EQ(p[0], (x / 128 + 1) * 20) << x;
                ASSERT_EQ(p[1], 128) << x;
            }
            else
            {
                ASSERT_EQ(p[0] + p[1] + p[2] + p[3], 0) << "column " << x << " is in no slice";
            }
        }
    EXPECT_FALSE(m_node->HoldsScratch());
    // One word for each pixel of a slice, 128 x 2. The probe shaders never write to it, so the
    // all-ones value from the clear is still there to be read.
    EXPECT_TRUE(AllWords(ReturnedBuffer(128 * 2, 4), 0xFFFFFFFFu)) << "the heads are cleared for each slice";
}

// Mode 2 passes its grid size to the trace, which the probe effect paints over the full output:
// 640 / 8 = 80 in red and 360 / 8 = 45 in green.
TEST_F(BackgroundWaveNodeGLTest, TheTriangleGridIsAnEighthOfTheOutput)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_shader = Effect(kWaveProbeEffect);
    m_node->m_mode = 2;
    const std::vector<uint8_t> pixels = Draw(640, 360);
    ASSERT_FALSE(pixels.empty());
    // The first pixel, one in the middle (row 180, column 320) and the last, to show that the
    // trace covers the output from corner to corner.
    for (size_t at : {size_t(0), size_t(640 * 180 + 320), size_t(640 * 360 - 1)})
    {
        EXPECT_EQ(pixels[at * 4], 80) << at;
        EXPECT_EQ(pixels[at * 4 + 1], 45) << at;
    }
    // The triangle geometry has three vertices of its own for each triangle, with none shared; the
    // probe's vertex shader takes nothing but the vertex number.
    EXPECT_EQ(m_node->GetTriangleGeometry()->m_vertexCount, 3u * 38400u);
    EXPECT_EQ(m_node->GetTriangleGeometry()->m_primitiveCount, 38400u);
    EXPECT_FALSE(m_node->HoldsScratch());
    EXPECT_TRUE(AllWords(ReturnedBuffer(80 * 45, 4), 0xFFFFFFFFu));
}

TEST_F(BackgroundWaveNodeGLTest, AnEffectWithOnlyRenderGeometryDrawsInThePlainModeOnly)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_shader = Effect(kWavePlainEffect);
    // -1 and 5 lie outside the five modes and must draw nothing, just like a mode whose technique
    // is missing.
    for (int32_t mode : {-1, 0, 1, 2, 3, 4, 5})
    {
        SCOPED_TRACE(mode);
        m_node->m_mode = mode;
        const std::vector<uint8_t> pixels = Draw(64, 64);
        if (mode == 4)
            EXPECT_GT(GreenPixels(pixels), 200u);
        else
            EXPECT_EQ(GreenPixels(pixels), 0u);
        EXPECT_FALSE(m_node->HoldsScratch());
    }
    // Modes 0 and 2 still took, cleared and gave back their scratch.
    EXPECT_TRUE(AllWords(ReturnedBuffer(8 * 64, 4), 0xFFFFFFFFu));
    // For a 64 x 64 output a slice is 8 wide and 64 high, which gives the 512 words above, and the
    // grid is 8 x 8, which gives these 64.
    EXPECT_TRUE(AllWords(ReturnedBuffer(8 * 8, 4), 0xFFFFFFFFu));
}

// Runs modes 1 and 3 on one effect, telling the passes apart by colour and recording the peeled
// slabs in a buffer the pixel shader writes.
TEST_F(BackgroundWaveNodeGLTest, DepthModesDrawTheBackgroundFirstAndPeelTheViewDepthInHalfUnits)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_shader = Effect(kWaveDepthEffect);
    // Packs red, green and blue into one number with red highest and leaves alpha out, so pure
    // blue reads 0x0000FF.
    auto colourOf = [](const std::vector<uint8_t>& pixels, size_t i) {
        return uint32_t(pixels[i * 4]) << 16 | uint32_t(pixels[i * 4 + 1]) << 8 | pixels[i * 4 + 2];
    };
    struct Case
    {
        int32_t mode;
        uint32_t wave;
    };
    for (const Case& c : {Case{1, 0xFF0000u}, Case{3, 0x00FF00u}})
    {
        SCOPED_TRACE(c.mode);
        m_node->m_mode = c.mode;
        // Starting values for the minimum and the maximum: all ones for word 0 and zero for word
        // 1. Comparing float bits as unsigned integers keeps their order here because the depths
        // are positive.
        const uint32_t none[4] = {0xFFFFFFFFu, 0u, 0u, 0u};
        auto slabs = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        ASSERT_TRUE(slabs->Create(4, 4, false, true, none));
        m_shaders.back()->SetStructuredBufferParam("RWTESTSLABS", slabs.Get());
        // The wave stands 50 units in front of the eye.
        m_ctx.m_view.SetTranslation(0.0f, 0.0f, 50.0f);
        // The combined matrix must be renewed after the view has changed, before the node draws
        // with it.
        m_ctx.UpdateViewProjection();
        const std::vector<uint8_t> pixels = Draw(64, 64);
        ASSERT_EQ(pixels.size(), 64u * 64u * 4u);
        uint32_t wave = 0, background = 0;
        for (size_t i = 0; i < 64 * 64; ++i)
        {
            wave += colourOf(pixels, i) == c.wave ? 1u : 0u;
            background += colourOf(pixels, i) == 0x0000FFu ? 1u : 0u;
        }
        EXPECT_GT(wave, 200u);
        // The two counts together fill the output, so no pixel kept the cleared colour and none
        // has a third one.
        EXPECT_EQ(wave + background, 64u * 64u) << "the background covers what the wave does not";
        const void* data = slabs->LockDebugBuffer();
        ASSERT_NE(data, nullptr);
        uint32_t words[4];
        std::memcpy(words, data, sizeof words);
        slabs->m_debugBuffer->Unlock();
        // Unbinds the buffer before its reference ends with this round of the loop, and before the
        // early continue for mode 1.
        m_shaders.back()->SetStructuredBufferParam("RWTESTSLABS", nullptr);
        if (c.mode == 1)
        {
            EXPECT_EQ(words[0], 0xFFFFFFFFu) << "mode 1 peels nothing";
            continue;
        }
        // View depths 16.38 .. 60.75: slabs from the nearest, 0.5 apart,
        // while their near end is before the far end plus half a unit.
        const float zmin = -33.622326f + 50.0f, zmax = 10.750902f + 50.0f;
        const float first = WaveWord(words[0]), last = WaveWord(words[1]);
        EXPECT_NEAR(first, zmin, 1e-4f);
        // Turns the first and last near ends into a count. The extent is 44.373, so 2 * 44.373 + 1
        // = 89.75 rounds up to 90 slabs, the last starting at 16.378 + 89 * 0.5 = 60.878.
        const float slabsDrawn = (last - first) / 0.5f + 1.0f;
        EXPECT_NEAR(slabsDrawn, std::ceil(2.0f * (zmax - zmin) + 1.0f), 1e-3f);
    }
}

TEST_F(BackgroundWaveNodeGLTest, WithoutAShaderNoElementAndWhatTheCacheRefusesDrawsNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    // No shader has been set on the node yet, so submitting adds no element.
    m_node->SubmitRenderJobs(m_ctx, m_manager.get());
    EXPECT_EQ(m_manager->m_effectElements.GetCount(), 0);

    // Outputs wider than any target the device makes: the modes skip the
    // frame with nothing held.
    m_node->m_shader = Effect(kWaveProbeEffect);
    // Captures the reports made while the requests are refused, so that the end of the test can
    // check that the refusal was reported at all.
    TestSupport::ReportCapture reports;
    for (int32_t mode : {0, 2})
    {
        SCOPED_TRACE(mode);
        m_node->m_mode = mode;
        m_manager->ResetFrame();
        m_node->SubmitRenderJobs(m_ctx, m_manager.get());
        ASSERT_EQ(m_manager->m_effectElements.GetCount(), 1);
        // Mode 2 works on an eighth of the output, so it needs 320000 to reach a grid 40000 wide,
        // still beyond the 16384 texels D3D11 allows for a texture side. No target is bound; the
        // viewport alone gives the size.
        m_renderDevice->m_viewport = {0.0f, 0.0f, mode == 0 ? 40000.0f : 320000.0f, 8.0f, 0.0f, 1.0f};
        m_manager->m_effectElements[0]->Draw(m_ctx, m_manager.get(), kWavePass);
        EXPECT_FALSE(m_node->HoldsScratch());
        // Looks at all the structured buffers in the cache, so one taken before the refusal and
        // then kept would be found.
        for (int32_t i = 0; i < Cache().m_structuredBuffers.GetCount(); ++i)
            EXPECT_FALSE(Cache().m_structuredBuffers[i]->IsLocked());
    }
    EXPECT_GT(reports.Count(), 0u);
}

} // namespace
} // namespace Halvenmark::Fwd
