/*
 * Plays small records, built from cubes of grid points, through the node and checks each stage of
 * its work. The helpers turn a point test into corner masks, cells and a frame entry; the fixture
 * then submits the node at a time, draws the resulting element into cleared float targets and
 * reads the pixels back. A probe effect can replace the node's own, so that the pass chosen and
 * the buffers bound in the capture pass become readable numbers. Grid setup comes before frames
 * are added, and a submission comes before a draw, since submitting picks and meshes the frame.
 */
#include "Fwd/Meshing/BakedSurfaceNetNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Shader.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/AllocationCounter.h"
#include "Fwd/FloatPixelTestSupport.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderMaterialRecord.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Resource/BakedSurfaceNet.h"
#include "Resource/SurfaceNet.h"
#include "Resource/SurfaceProperties.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/ReportCapture.h"

// The baked surface-net node: the frame it plays for the time, the mesh it
// uploads, the techniques of the passes and its picture on the software
// rasteriser, from records the tests build.

namespace Halvenmark::Fwd {
namespace {

using HalvenmarkResource::BakedSurfaceNet;
using HalvenmarkResource::SurfaceNet;
using Platform::Gpu::Format;
using Scenegraph::Testing::kLongTime;
using Testing::Rgba;

using SurfaceNetInside = std::function<bool(int32_t, int32_t, int32_t)>;

// With a grid of 16 mapped over the whole target, one cell covers two pixels, which is how the
// pixel positions in the tests are chosen.
constexpr uint32_t kSurfaceNetTarget = 32;

// Both bounds are inclusive, so (3, 3) is a single grid point. It is a corner of the cells 2 and 3
// on each axis, eight cells in all. The bounds are captured by value, as the returned function
// outlives this call.
SurfaceNetInside SurfaceNetCube(int32_t low, int32_t high)
{
    return [=](int32_t x, int32_t y, int32_t z) {
        return x >= low && x <= high && y >= low && y <= high && z >= low && z <= high;
    };
}

// Appends one frame, its words packed by the bake's packer from the corner
// masks of the record's grid; `grey` < 0 stores no grey levels.
void AddSurfaceNetFrame(BakedSurfaceNet& record, const SurfaceNetInside& inside, int grey)
{
    // The one side stands for all three axes, so the record's grid must be a cube and already set.
    const uint32_t side = uint32_t(record.m_sizeX);
    std::vector<uint8_t> masks(size_t(side) * side * side, 0);
    // Runs along with the loops, x fastest, giving x + side * (y + side * z) without computing it.
    // For k = 6 the point tested is (x, y + 1, z + 1).
    size_t slot = 0;
    for (int32_t z = 0; z < int32_t(side); ++z)
        for (int32_t y = 0; y < int32_t(side); ++y)
            for (int32_t x = 0; x < int32_t(side); ++x, ++slot)
                for (uint32_t k = 0; k < 8; ++k)
                    if (inside(x + int32_t(k & 1), y + int32_t((k >> 1) & 1), z + int32_t((k >> 2) & 1)))
                        masks[slot] |= uint8_t(1u << k);
    SurfaceNet lister;
    // The lister only counts and lists cells and never meshes them, so it is allocated with a
    // largest frame of 0. The running maximum is put back at once, because the last line of this
    // function compares against it.
    const int32_t largest = record.m_maxCellsPerFrame;
    record.m_maxCellsPerFrame = 0;
    EXPECT_TRUE(lister.Allocate(record));
    record.m_maxCellsPerFrame = largest;
    const int32_t count = lister.CountCells(masks.data());
    const int32_t first = int32_t(record.m_cells.size());
    record.m_cells.resize(size_t(first + count));
    lister.ListCells(record.m_cells.data() + first, masks.data());
    // Shades run parallel to the cells. The fill reaches every cell not yet shaded, so a record
    // should use grey levels for all its frames or for none: an unshaded frame followed by a
    // shaded one would take the later grey.
    if (grey >= 0)
        record.m_cellShades.resize(record.m_cells.size(), uint8_t(grey));
    record.m_frames.push_back({first, count});
    record.m_numFrames = int32_t(record.m_frames.size());
    // Kept as the maximum over all frames so far, because the node sizes its buffers by it.
    record.m_maxCellsPerFrame = std::max(record.m_maxCellsPerFrame, count);
}

// Call this before AddSurfaceNetFrame, which sizes its masks from the grid set here.
void SetSurfaceNetGrid(BakedSurfaceNet& record, uint32_t side, uint32_t rate)
{
    record.m_sizeX = record.m_sizeY = record.m_sizeZ = int32_t(side);
    record.m_framesPerSecond = int32_t(rate);
}

TEST(BakedSurfaceNetNodeTest, TypeCodeAndFrameChoice)
{
    BakedSurfaceNetNode node;
    EXPECT_EQ(node.GetNodeTypeId(), 4359u);
    EXPECT_TRUE(node.IsAKindOf(1453));
    EXPECT_TRUE(node.IsAKindOf(Scenegraph::Node::m_nodeTypeId));

    struct Case
    {
        float time;
        uint32_t rate, frames, expected;
    };
    // The frame is time x rate cut down to a whole number and held within the record: 0.999 x 30 =
    // 29.97 gives 29, and 1.5 x 30 = 45 is held at 39. Negative times and a rate of 0 give frame
    // 0. The 1e30 case is far beyond any 32-bit integer, so the limit has to apply before the
    // conversion. 0.2 x 15 must give 3 and not slip to 2 through rounding.
    const Case cases[] = {
        {0.999f, 30, 40, 29}, {0.0f, 30, 40, 0},  {-2.0f, 30, 40, 0},  {1.0f, 30, 40, 30},
        {1.5f, 30, 40, 39},   {1e30f, 30, 40, 39}, {0.5f, 15, 1, 0},   {0.999f, 0, 5, 0},
        {0.2f, 15, 5, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BakedSurfaceNetNode::FrameAt(c.time, c.rate, c.frames), c.expected)
            << c.time << " s at " << c.rate << " fps, " << c.frames << " frames";

    // Each value starts away from what is expected below, so a field left unset shows up;
    // specularity checks the opposite, that it is not touched.
    HalvenmarkResource::SurfaceProperties surface;
    surface.m_colour = Core::Vector4(0.2f, 0.3f, 0.4f, 0.5f);
    surface.m_density = 7.0f;
    surface.m_emissiveness = 2.0f;
    surface.m_specularity = 0.25f;
    BakedSurfaceNetNode::SetDefaultSurface(surface);
    EXPECT_EQ(surface.m_colour.x, 1.0f);
    EXPECT_EQ(surface.m_colour.w, 1.0f);
    EXPECT_EQ(surface.m_density, 1.0f);
    EXPECT_EQ(surface.m_emissiveness, 0.0f);
    EXPECT_EQ(surface.m_specularity, 0.25f) << "the rest stays as the context holds it";
}

// A compute probe in place of the wrapper's shader: CaptureTriangles counts
// its groups and copies the bound triangles, positions and counts; the draw
// techniques each write their own grey.
const char* kSurfaceNetProbe = R"(
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
uint NumTriangles : NUMTRIANGLES;
uint NumVertices : NUMVERTICES;
StructuredBuffer<uint3> Triangles : INDEXSTRUCTUREDBUFFER;
StructuredBuffer<float4> Positions : POSITIONBUFFER;
StructuredBuffer<float4> Normals : NORMALBUFFER;
RWStructuredBuffer<uint> ProbeOut : PROBEOUT;

[numthreads(64, 1, 1)]
void CaptureCS(uint3 id : SV_DispatchThreadID, uint local : SV_GroupIndex)
{
    if (local == 0)
        InterlockedAdd(ProbeOut[0], 1);
    if (id.x == 0)
    {
        ProbeOut[1] = NumTriangles;
        ProbeOut[2] = NumVertices;
        ProbeOut[3] = asuint(Normals[0].w + Positions[0].w);
    }
    if (id.x < NumTriangles)
    {
        const uint3 t = Triangles[id.x];
        ProbeOut[4 + 4 * id.x] = t.x;
        ProbeOut[5 + 4 * id.x] = t.y;
        ProbeOut[6 + 4 * id.x] = t.z;
        ProbeOut[7 + 4 * id.x] = asuint(Positions[t.z].x);
    }
}

float4 ProbeVS(float3 p : POSITION) : SV_Position { return mul(float4(p, 1.0), WorldViewProjection); }
float4 ForwardPS() : SV_Target { return float4(0.1, 0.1, 0.1, 1.0); }
float4 ShadowPS() : SV_Target { return float4(0.3, 0.3, 0.3, 1.0); }
float4 GBufferPS() : SV_Target { return float4(0.5, 0.5, 0.5, 1.0); }

RasterizerState ProbeBothFaces { FillMode = SOLID; CullMode = NONE; };
technique11 CaptureTriangles { pass { SetComputeShader(CompileShader(cs_5_0, CaptureCS())); } }
technique11 RenderVoxels { pass { SetVertexShader(CompileShader(vs_5_0, ProbeVS())); SetPixelShader(CompileShader(ps_5_0, ForwardPS())); SetRasterizerState(ProbeBothFaces); } }
technique11 RenderVoxelsShadow { pass { SetVertexShader(CompileShader(vs_5_0, ProbeVS())); SetPixelShader(CompileShader(ps_5_0, ShadowPS())); SetRasterizerState(ProbeBothFaces); } }
technique11 RenderVoxelsGBuffer { pass { SetVertexShader(CompileShader(vs_5_0, ProbeVS())); SetPixelShader(CompileShader(ps_5_0, GBufferPS())); SetRasterizerState(ProbeBothFaces); } }
)";

class BakedSurfaceNetNodeGLTest : public Test::FwdDeviceGLTest
{
protected:
    void SetUp() override
    {
        FwdDeviceGLTest::SetUp();
        // Returning here does not skip the test, so each device test asks NoDevice() again, and
        // TearDown takes a null manager to mean that nothing was set up.
        if (NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        m_ctx.m_renderManager = m_manager.get();
        m_manager->ResetFrame();
        m_node = std::make_unique<BakedSurfaceNetNode>();
        m_node->SetEndTime(kLongTime);
        // Orthographic, looking along +z at the unit cube: x and y over the
        // whole target, depth halved.
        m_ctx.m_view.SetIdentity();
        // Points are row vectors, so x becomes 2x - 1, y becomes 2y - 1 and z becomes 0.5z + 0.25.
        // Depths from 0 to 1 land between 0.25 and 0.75, well inside the clip range.
        m_ctx.m_projection = Core::Matrix(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0.5f, 0, -1, -1, 0.25f, 1);
        // Has to follow both assignments, as it combines the two matrices.
        m_ctx.UpdateViewProjection();
        m_ctx.m_worldMatrix.SetIdentity();
    }
    void TearDown() override
    {
        if (m_manager)
        {
            // Unbinds the buffers and drops the frame's elements, which point at the node, before
            // the node goes. The probe follows the node, since a test may have set it as the
            // node's shader, and the manager goes last.
            m_context->ClearState();
            m_manager->ResetFrame();
            m_node.reset();
            m_probe.Reset();
            m_probeOut.Reset();
            m_manager.reset();
        }
        FwdDeviceGLTest::TearDown();
    }

    // The frame's elements after a submission at `time`.
    int Submit(float time)
    {
        // Starting a new frame first makes the returned count that of this submission alone: 1
        // when the node draws, 0 when it refuses the frame.
        m_manager->ResetFrame();
        m_ctx.m_time = time;
        m_node->SubmitRenderJobs(m_ctx, m_manager.get());
        return m_manager->m_effectElements.GetCount();
    }
    // Valid only after Submit returned 1. Tests fetch the element again after each submission,
    // because a reset starts the list anew.
    EffectRenderElement* Element() { return static_cast<EffectRenderElement*>(m_manager->m_effectElements[0]); }

    // Float targets cleared to 0, drawn into by `draw`, read back.
    std::vector<std::vector<Rgba>> DrawInto(uint32_t count, const std::function<void()>& draw)
    {
        // The leases own the targets until the function returns; the second list holds plain
        // pointers to the same targets for the stack.
        std::vector<D3D11::RenderTargetLease> leases;
        std::vector<D3D11::RenderTarget*> targets;
        for (uint32_t i = 0; i < count; ++i)
        {
            leases.push_back(m_renderDevice->m_renderTargetCache->LeaseRenderTarget(
                kSurfaceNetTarget, kSurfaceNetTarget, Format::R32G32B32A32_Float, 1));
            // An empty result tells the caller that a target was not to be had, which is why
            // callers check the number of images before indexing.
            if (!leases.back())
                return {};
            // The draws write alpha above 0, so a pixel still at alpha 0 was not covered.
            leases.back()->Clear(0.0f, 0.0f, 0.0f, 0.0f);
            targets.push_back(leases.back().Get());
        }
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Push(targets.data(), count, nullptr, false));
        draw();
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
        std::vector<std::vector<Rgba>> images;
        for (D3D11::RenderTarget* target : targets)
            images.push_back(Testing::ToPixels(Read(*target->m_texture), size_t(kSurfaceNetTarget) * kSurfaceNetTarget));
        return images;
    }
    static Rgba At(const std::vector<Rgba>& image, uint32_t x, uint32_t y) { return image[y * kSurfaceNetTarget + x]; }

    void MakeProbe()
    {
        m_probe = Core::MakeRefAdopted(new BaseShader());
        ASSERT_TRUE(m_probe->CreateFromMemory("probe.fx", kSurfaceNetProbe, std::strlen(kSurfaceNetProbe), nullptr,
                                              nullptr, 0))
            << m_probe->GetLastError();
        m_probeOut = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        // Word 0 counts groups, words 1 and 2 hold the triangle and vertex counts, word 3 the sum
        // of two w values, and from word 4 on each triangle takes four words. The length leaves
        // room for 4096 triangles: 4 + 4 x 4096 = 16388 words.
        const std::vector<uint32_t> zeros(4 + 4 * 4096, 0);
        ASSERT_TRUE(m_probeOut->Create(uint32_t(zeros.size()), 4, false, true, zeros.data()));
        D3D11::ShaderParam* out = m_probe->GetParamBySemantic("PROBEOUT");
        ASSERT_NE(out, nullptr);
        out->Set(m_probeOut->m_unorderedAccessView.Get());
    }
    std::vector<uint32_t> ReadProbe()
    {
        const std::vector<uint8_t> bytes =
            Platform::Gpu::Test::ReadBuffer(m_device, m_context, m_probeOut->m_buffer.Get());
        std::vector<uint32_t> words(bytes.size() / 4);
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
        // The probe adds to word 0, so the buffer is cleared after the copy and each read counts
        // only the groups dispatched since the read before.
        m_probeOut->ClearUAVUint(0);
        return words;
    }

    std::unique_ptr<RenderManager> m_manager;
    std::unique_ptr<BakedSurfaceNetNode> m_node;
    // Both probe members stay null unless a test calls MakeProbe.
    Core::Ref<BaseShader> m_probe;
    Core::Ref<D3D11::StructuredBuffer> m_probeOut;
    RenderContext m_ctx;
};

// The frame for the time is the one meshed; buffers are made once for the
// animation's largest frame, and later frames fill them without allocating.
TEST_F(BakedSurfaceNetNodeGLTest, PlaysTheFrameOfTheTimeInBuffersSizedOnce)
{
    if (NoDevice())
        GTEST_SKIP();
    BakedSurfaceNet record;
    SetSurfaceNetGrid(record, 8, 30);
    // Even frames hold a single point and odd ones a cube four points wide, so consecutive frames
    // differ in size and the odd ones set the capacity.
    for (int i = 0; i < 40; ++i)
        AddSurfaceNetFrame(record, i % 2 ? SurfaceNetCube(2, 5) : SurfaceNetCube(3, 3), 200);
    m_node->SetAnimation(&record);
    BaseGeometry* geometry = m_node->GetGeometry();
    ASSERT_NE(geometry, nullptr);
    const uint32_t capacity = uint32_t(record.m_maxCellsPerFrame);
    EXPECT_EQ(geometry->m_vertexCount, capacity);
    // Six triangles are reserved for each cell, and an index element of 12 bytes is one triangle
    // of three 32-bit indices. These full counts hold only until a frame is submitted, after which
    // the geometry carries the counts of that frame.
    EXPECT_EQ(geometry->m_primitiveCount, capacity * 6);
    EXPECT_EQ(m_node->GetPositionBuffer()->m_elementCount, capacity);
    EXPECT_EQ(m_node->GetNormalBuffer()->m_elementSize, 16u);
    EXPECT_EQ(m_node->GetIndexBuffer()->m_elementCount, capacity * 6);
    EXPECT_EQ(m_node->GetIndexBuffer()->m_elementSize, 12u);
    ASSERT_EQ(geometry->m_streams.GetCount(), 3);
    EXPECT_EQ(geometry->m_streams[2].m_element.format, Format::R8G8B8A8_Unorm);

    struct Case
    {
        float time;
        uint32_t frame;
    };
    for (const Case& c : {Case{0.999f, 29}, Case{0.0f, 0}, Case{-1.0f, 0}, Case{0.5f, 15}, Case{60.0f, 39}})
    {
        SCOPED_TRACE(c.time);
        ASSERT_EQ(Submit(c.time), 1);
        // Compares addresses: the node points into the record's own frame list and keeps no copy
        // of the entry.
        ASSERT_EQ(m_node->GetCurrentFrame(), &record.m_frames[c.frame]);
        EXPECT_EQ(geometry->m_vertexCount, uint32_t(record.m_frames[c.frame].m_count));
        EXPECT_EQ(geometry->m_primitiveCount, uint32_t(m_node->GetSurfaceNet()->GetTriangleCount()));
        EXPECT_EQ(m_node->GetGeometry(), geometry);
        EXPECT_EQ(m_node->m_shader, m_node->GetDefaultShader()) << "no wrapper shader: the shared effect";
    }

    // A first submission settles whatever is allocated once. The counted one then moves from the
    // small frame 0 to the larger frame 1, so it has to mesh and upload anew.
    Submit(0.0f);
    uint64_t allocations = 0;
    {
        Halvenmark::Testing::AllocationCounter counter;
        m_manager->ResetFrame();
        m_ctx.m_time = 1.0f / 30.0f;
        m_node->SubmitRenderJobs(m_ctx, m_manager.get());
        allocations = counter.GetCount();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(m_node->GetCurrentFrame(), &record.m_frames[1]);

    m_node->SetAnimation(&record);
    EXPECT_EQ(m_node->GetGeometry(), geometry) << "the same animation keeps everything";
    m_node->SetAnimation(nullptr);
    EXPECT_EQ(m_node->GetGeometry(), nullptr);
    EXPECT_EQ(Submit(0.5f), 0);
    EXPECT_EQ(m_node->GetCurrentFrame(), nullptr);
}

// Frames whose words leave the record, or exceed its largest frame, and an
// animation without frames draw nothing; the next good frame draws again.
TEST_F(BakedSurfaceNetNodeGLTest, FramesOutsideTheRecordDrawNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    BakedSurfaceNet record;
    // One frame a second makes the time in seconds equal to the frame number.
    SetSurfaceNetGrid(record, 8, 1);
    AddSurfaceNetFrame(record, SurfaceNetCube(3, 3), 255);
    const int32_t words = int32_t(record.m_cells.size());
    // The first bad entry ends two past the list although four cells are within the largest frame.
    // The second starts at 0 and is one longer than the only good frame. In the third, INT32_MAX -
    // 8 + 32 passes the 32-bit limit by 24, so a plain signed sum would turn negative and seem to
    // fit.
    record.m_frames.push_back({words - 2, 4});           // runs past the words
    record.m_frames.push_back({0, words + 1});           // more than the largest frame
    record.m_frames.push_back({INT32_MAX - 8, 0x20});    // wraps in 32 bits
    // Entries pushed by hand do not pass through AddSurfaceNetFrame, so the count is set here,
    // while the largest frame stays that of the good one.
    record.m_numFrames = 4;
    // The refused frames are reported once for the animation, not once a
    // frame; another animation may report again.
    const auto refusals = [](TestSupport::ReportCapture& reports) {
        // Take hands over the reports gathered so far, so each call counts only those since the
        // call before.
        size_t count = 0;
        for (const TestSupport::CapturedReport& report : reports.Take())
            count += report.text.find("is not drawn") != std::string::npos ? 1 : 0;
        return count;
    };
    TestSupport::ReportCapture reports;
    m_node->SetAnimation(&record);
    ASSERT_NE(m_node->GetGeometry(), nullptr);
    for (float time : {1.0f, 2.0f, 3.0f, 2.0f})
    {
        EXPECT_EQ(Submit(time), 0) << time;
        EXPECT_EQ(m_node->GetCurrentFrame(), nullptr) << time;
    }
    EXPECT_EQ(refusals(reports), 1u);
    // A good frame in between does not arm the report again: the refused frame after it stays
    // silent.
    EXPECT_EQ(Submit(0.0f), 1);
    EXPECT_EQ(Submit(3.0f), 0);
    EXPECT_EQ(refusals(reports), 0u);

    BakedSurfaceNet empty;
    SetSurfaceNetGrid(empty, 8, 30);
    // A largest frame above 0 leaves the missing frames as the only reason for drawing nothing.
    empty.m_maxCellsPerFrame = 4;
    m_node->SetAnimation(&empty);
    EXPECT_EQ(Submit(0.0f), 0);
    EXPECT_EQ(refusals(reports), 0u) << "no frames, nothing refused";
    // Played again after another, the first animation reports again.
    m_node->SetAnimation(&record);
    EXPECT_EQ(Submit(1.0f), 0);
    EXPECT_EQ(Submit(2.0f), 0);
    EXPECT_EQ(refusals(reports), 1u);

    BakedSurfaceNet hugeFrames;
    SetSurfaceNetGrid(hugeFrames, 2, 30);
    // The grid has 2 x 2 x 2 = 8 cells, so 9 is the smallest count that cannot be right.
    hugeFrames.m_maxCellsPerFrame = 9;
    m_node->SetAnimation(&hugeFrames);
    EXPECT_EQ(m_node->GetGeometry(), nullptr) << "more words a frame than the grid has cells";
}

// The forward pass shows the world-space normal as colour scaled by the
// grey level: looking along +z at a cube of cells, the near face (normal
// -z) shows (0.5, 0.5, 0) x grey, and a record without grey levels draws
// white. Back faces are culled, so the far face never shows through.
TEST_F(BakedSurfaceNetNodeGLTest, ForwardPassShowsNormalsScaledByGrey)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        int grey;
        float scale;
    };
    // Dividing a pixel by the scale undoes the grey level, so both cases can share the same
    // expected normals. The normal is stored as n x 0.5 + 0.5, which takes (0, 0, -1) to (0.5,
    // 0.5, 0).
    for (const Case& c : {Case{128, 128.0f / 255.0f}, Case{-1, 1.0f}})
    {
        SCOPED_TRACE(c.grey);
        BakedSurfaceNet record;
        SetSurfaceNetGrid(record, 16, 30);
        AddSurfaceNetFrame(record, SurfaceNetCube(3, 12), c.grey);
        AddSurfaceNetFrame(record, SurfaceNetCube(6, 9), c.grey);
        m_node->SetAnimation(&record);
        ASSERT_EQ(Submit(0.0f), 1);
        EffectRenderElement* element = Element();
        EXPECT_EQ(element->m_frustumTest, 0);
        EXPECT_EQ(element->m_callbackData, m_node.get());
        std::vector<std::vector<Rgba>> images = DrawInto(1, [&] { element->Draw(m_ctx, m_manager.get(), 0); });
        ASSERT_EQ(images.size(), 1u);
        // Cells 2..12 hold the surface; their vertices sit at 2/16 .. 12/16,
        // centred on 7/16 of the target, where the smoothed face is flat.
        for (uint32_t y : {15u, 17u})
            for (uint32_t x : {14u, 16u})
            {
                const Rgba p = At(images[0], x, y);
                EXPECT_NEAR(p.r / c.scale, 0.5f, 0.04f) << x << "," << y;
                EXPECT_NEAR(p.g / c.scale, 0.5f, 0.04f) << x << "," << y;
                EXPECT_NEAR(p.b / c.scale, 0.0f, 0.02f) << x << "," << y;
                EXPECT_NEAR(p.a, 1.0f, 1e-4f);
            }
        // Towards the right and the top the face turns to +x and +y (row 0
        // is the top).
        EXPECT_GT(At(images[0], 22, 16).r / c.scale, 0.6f);
        // Row 9 has its centre at 9.5 pixels, or 4.75 cells from the top, which is y = 16 - 4.75 =
        // 11.25 and so close to the cube's upper edge. Column 22 gives x = 11.25 in the same way.
        EXPECT_GT(At(images[0], 15, 9).g / c.scale, 0.6f);
        EXPECT_EQ(At(images[0], 1, 1).a, 0.0f) << "outside the cube";
        EXPECT_EQ(At(images[0], 30, 30).a, 0.0f) << "outside the cube";

        // The small frame after the large one: only its own triangles draw.
        ASSERT_EQ(Submit(1.0f / 30.0f), 1);
        element = Element();
        images = DrawInto(1, [&] { element->Draw(m_ctx, m_manager.get(), 0); });
        ASSERT_EQ(images.size(), 1u);
        // This pixel lies at x = 3.25, y = 9.75 in cells, inside the large cube but outside the
        // small one. Triangles drawn beyond the new frame's count would show here.
        EXPECT_EQ(At(images[0], 6, 12).a, 0.0f) << "left from the large frame";
        EXPECT_GT(At(images[0], 14, 17).a, 0.5f) << "the small cube";
        // The record ends with this turn of the loop, so the node must let go of it first.
        m_node->SetAnimation(nullptr);
    }
}

// The G-buffer pass writes the grey level with the object index, the normal
// with the material index, and ones into the third target.
TEST_F(BakedSurfaceNetNodeGLTest, GBufferPassWritesGreyNormalAndIndices)
{
    if (NoDevice())
        GTEST_SKIP();
    BakedSurfaceNet record;
    SetSurfaceNetGrid(record, 16, 30);
    AddSurfaceNetFrame(record, SurfaceNetCube(3, 12), 64);
    m_node->SetAnimation(&record);
    m_ctx.m_objectIndex = 5;
    ASSERT_EQ(Submit(0.0f), 1);
    EXPECT_EQ(m_ctx.m_objectIndex, 6) << "the node takes one object index";
    EffectRenderElement* element = Element();
    // The element is drawn after the context's index has moved on to 6, yet the pixels must carry
    // the 5 it had at submission. Three targets are bound because this pass writes three outputs.
    std::vector<std::vector<Rgba>> images = DrawInto(3, [&] { element->Draw(m_ctx, m_manager.get(), -5); });
    ASSERT_EQ(images.size(), 3u);
    const uint32_t material = m_ctx.m_objectRenderState.m_words[ObjectStateWord::kMaterialIndex];
    const Rgba colour = At(images[0], 14, 14), normal = At(images[1], 14, 14), extra = At(images[2], 14, 14);
    // Indices are stored as index / 255 in alpha, so object 5 reads back as 5 / 255.
    EXPECT_NEAR(colour.r, 64.0f / 255.0f, 1e-3f);
    EXPECT_NEAR(colour.b, 64.0f / 255.0f, 1e-3f);
    EXPECT_NEAR(colour.a, 5.0f / 255.0f, 1e-4f);
    EXPECT_NEAR(normal.r, 0.5f, 0.03f);
    EXPECT_NEAR(normal.b, 0.0f, 0.03f);
    EXPECT_NEAR(normal.a, float(material) / 255.0f, 1e-4f);
    EXPECT_EQ(extra.r, 1.0f);
    EXPECT_EQ(extra.a, 1.0f);
    EXPECT_EQ(At(images[2], 1, 1).a, 0.0f);
}

// Each pass draws with its technique (0 and 1 the forward one, 3 the
// shadow one, -5 the G-buffer one); other passes draw nothing. The capture
// pass dispatches one group of 64 for every 64 triangles, with the frame's
// triangles, positions and counts bound, and RenderForCapture gives the
// draw object id 1 and puts the world matrix back.
TEST_F(BakedSurfaceNetNodeGLTest, PassesTakeTheirTechniquesAndTheCaptureDispatchesPerTriangle)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeProbe();
    BakedSurfaceNet record;
    SetSurfaceNetGrid(record, 16, 1);
    AddSurfaceNetFrame(record, SurfaceNetCube(3, 12), 255);
    AddSurfaceNetFrame(record, SurfaceNetCube(7, 7), 255);
    m_node->SetAnimation(&record);
    // Setting the node's shader makes it draw with the probe instead of the shared effect.
    m_node->m_shader = m_probe.Get();
    ASSERT_EQ(Submit(0.0f), 1);

    struct PassCase
    {
        int32_t pass;
        float value;  // 0: nothing drawn
    };
    // Each draw technique of the probe writes its own grey, so the value read back tells which one
    // ran, and 0 means that the target kept its clear colour.
    const PassCase passes[] = {{0, 0.1f},  {1, 0.1f},  {3, 0.3f},  {-5, 0.5f}, {2, 0.0f},
                               {4, 0.0f},  {-6, 0.0f}, {-14, 0.0f}, {-9, 0.0f}, {7, 0.0f}};
    for (const PassCase& c : passes)
    {
        const std::vector<std::vector<Rgba>> images = DrawInto(1, [&] { m_node->Draw(m_ctx, c.pass); });
        ASSERT_EQ(images.size(), 1u);
        EXPECT_NEAR(At(images[0], 14, 14).r, c.value, 1e-4f) << "pass " << c.pass;
    }
    // Also clears the counter for the capture runs below.
    EXPECT_EQ(ReadProbe()[0], 0u) << "no pass but -15 dispatches";

    const Core::Matrix world(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 4, 5, 1);
    // The context's matrix is a shift and the node's a scale by 2. Since they differ, a matrix
    // that is not put back cannot pass unnoticed.
    m_node->m_worldMatrix = Core::Matrix(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1);
    for (float time : {0.0f, 1.0f})
    {
        SCOPED_TRACE(time);
        ASSERT_EQ(Submit(time), 1);
        const SurfaceNet& net = *m_node->GetSurfaceNet();
        const uint32_t triangles = net.GetTriangleCount();
        m_ctx.m_worldMatrix = world;
        m_ctx.m_objectIndex = 9;
        m_node->RenderForCapture(m_ctx, m_manager.get(), -15);
        EXPECT_EQ(m_ctx.m_objectIndex, 1);
        EXPECT_EQ(std::memcmp(&m_ctx.m_worldMatrix, &world, sizeof world), 0) << "the world matrix is put back";
        const std::vector<uint32_t> out = ReadProbe();
        // Rounds up to whole groups: 64 triangles need (64 + 63) / 64 = 1 group and 65 need 2.
        EXPECT_EQ(out[0], (triangles + 63) / 64);
        EXPECT_EQ(out[1], triangles);
        EXPECT_EQ(out[2], net.GetVertexCount());
        float w;
        // The shader stores the float's bits in an unsigned word, so they are copied back and not
        // converted. The sum can stand for both buffers because 1 + 0 = 1.
        std::memcpy(&w, &out[3], 4);
        EXPECT_EQ(w, 1.0f) << "positions carry w 1, normals w 0";
        // Checked before the loop, as further triangles would lie outside the probe buffer.
        ASSERT_LE(triangles, 4096u);
        for (uint32_t t = 0; t < triangles; ++t)
        {
            for (uint32_t k = 0; k < 3; ++k)
                ASSERT_EQ(out[4 + 4 * t + k], net.GetIndices()[3 * t + k]) << t;
            float x;
            std::memcpy(&x, &out[7 + 4 * t], 4);
            // The fourth word of a triangle holds the x of its third vertex, which ties the
            // positions to the indices. Triangle 2 has its indices in words 12 to 14 and this x in
            // word 15.
            ASSERT_EQ(x, net.GetPositions()[3 * net.GetIndices()[3 * t + 2]]) << t;
        }
    }

    HalvenmarkResource::SurfaceProperties surface;
    BakedSurfaceNetNode::SetDefaultSurface(surface);
    RenderMaterialRecord record2;
    record2.SetFromSurface(surface);
    // The comparison relies on RegisterMaterial giving the index already held when an equal record
    // is registered again.
    EXPECT_EQ(m_ctx.m_objectRenderState.m_words[ObjectStateWord::kMaterialIndex],
              m_manager->RegisterMaterial(record2))
        << "the capture draws with the node's own surface";
}

// The shared effect's capture kernel adds nothing, and the default effect
// is shared by every node and goes with the last.
TEST_F(BakedSurfaceNetNodeGLTest, TheDefaultEffectIsSharedAndComplete)
{
    if (NoDevice())
        GTEST_SKIP();
    BaseShader* shared = m_node->GetDefaultShader();
    ASSERT_NE(shared, nullptr);
    for (const char* technique : {"RenderVoxels", "RenderVoxelsGBuffer", "RenderVoxelsShadow", "CaptureTriangles"})
        EXPECT_NE(shared->GetTechniqueByName(technique), nullptr) << technique;
    auto second = std::make_unique<BakedSurfaceNetNode>();
    EXPECT_EQ(second->GetDefaultShader(), shared);
    // The first node goes on to draw with the shared effect below, so the loss of one user must
    // not release it.
    second.reset();
    BakedSurfaceNet record;
    SetSurfaceNetGrid(record, 8, 30);
    AddSurfaceNetFrame(record, SurfaceNetCube(3, 4), 255);
    m_node->SetAnimation(&record);
    ASSERT_EQ(Submit(0.0f), 1);
    m_node->RenderForCapture(m_ctx, m_manager.get(), -15);

    // The capture's material: registered for an active node only, as the
    // node's own white surface.
    HalvenmarkResource::SurfaceProperties surface;
    BakedSurfaceNetNode::SetDefaultSurface(surface);
    RenderMaterialRecord expected;
    expected.SetFromSurface(surface);
    struct Case
    {
        bool activeFlag;
        int32_t endTime;
        bool registers;
    };
    // The second case is inactive through its flag. In the third the flag is set, but the end time
    // 0 has passed at scene time 1.
    for (const Case& c : {Case{true, kLongTime, true}, Case{false, kLongTime, false}, Case{true, 0, false}})
    {
        // A new frame starts with the manager's own default record.
        m_manager->ResetFrame();
        // Counted after the reset, so the manager's default record is included and a newly
        // registered one lands at exactly this index.
        const int32_t before = m_manager->m_materialRecords.GetCount();
        m_ctx.m_sceneTime = 1.0f;
        m_node->SetActiveFlag(c.activeFlag);
        m_node->SetEndTime(c.endTime);
        m_node->RegisterCaptureMaterial(m_ctx);
        ASSERT_EQ(m_manager->m_materialRecords.GetCount(), before + (c.registers ? 1 : 0))
            << c.activeFlag << " " << c.endTime;
        if (c.registers)
        {
            EXPECT_TRUE(m_manager->m_materialRecords[before].Equals(expected));
        }
    }
}

} // namespace
} // namespace Halvenmark::Fwd
