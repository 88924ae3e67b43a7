/*
 * Draws and dispatches small meshes through a test effect and reads back what reached the GPU. The
 * effect writes the geometry's id, vertex base and source switch into the colour, so the centre
 * pixel tells which level was drawn and with what bindings. Build makes a mesh with GPU resources
 * and source buffers, Use picks the technique, a render call draws, and Centre reads the pixel and
 * clears the target for the next draw. The context m_ctx is shared within a test, so its offsets,
 * overrides and triangle counter carry over from one draw to the next.
 */
#include "Fwd/Objects/Mesh.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "D3D11/DrawingTestSupport.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Objects/MeshGeometry.h"
#include "Fwd/Objects/SubdivisionLevel.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Resource/MeshTestHandler.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Fwd {
namespace {

using HalvenmarkResource::Test::MeshTestHandler;
using TestSupport::ReportCapture;

// Pulls each corner's position through the geometry's source-point buffer
// (positions by source point in TESTPOINTS) and writes the geometry's id in
// red and green, its vertex base in blue and the active switch in alpha.
// The stream technique reads positions from the POSITION stream instead. The
// count technique counts groups and threads below the triangle count.
const char* kMeshEffect = R"(
StructuredBuffer<uint> Sources : SOURCEVERTEXINDEXBUFFER;
uint UniqueId : MESHGEOMETRYUNIQUEID;
uint VertexBase : VERTEXBASEINDEX;
uint SourcesActive : SOURCEVERTEXINDEXBUFFERACTIVE;
StructuredBuffer<float2> Points : TESTPOINTS;
RWStructuredBuffer<uint> Counts : TESTCOUNTS;
uint NumTriangles : NUMTRIANGLES;
uint PerInstance : NUMTRIANGLESPERINSTANCE;
uint InstanceCount : INSTANCECOUNT;
RasterizerState BothSides { CullMode = NONE; };

float4 PullVS(uint id : SV_VertexID) : SV_Position { return float4(Points[Sources[id]], 0.5, 1); }
float4 StreamVS(float3 pos : POSITION) : SV_Position { return float4(pos, 1); }
float4 IdPS(float4 pos : SV_Position) : SV_Target
{
    return float4((UniqueId & 255) / 255.0, ((UniqueId >> 8) & 255) / 255.0, VertexBase / 255.0,
                  SourcesActive / 255.0);
}

[numthreads(64, 1, 1)]
void CountCS(uint index : SV_GroupIndex, uint3 thread : SV_DispatchThreadID)
{
    if (index == 0)
        InterlockedAdd(Counts[0], 1);
    if (thread.x < NumTriangles)
        InterlockedAdd(Counts[1], 1);
    Counts[2] = PerInstance;
    Counts[3] = InstanceCount;
    Counts[4] = UniqueId;
}

technique11 Pull
{
    pass { SetRasterizerState(BothSides); SetVertexShader(CompileShader(vs_5_0, PullVS()));
           SetPixelShader(CompileShader(ps_5_0, IdPS())); }
}
technique11 Streams
{
    pass { SetRasterizerState(BothSides); SetVertexShader(CompileShader(vs_5_0, StreamVS()));
           SetPixelShader(CompileShader(ps_5_0, IdPS())); }
}
technique11 Count { pass { SetComputeShader(CompileShader(cs_5_0, CountCS())); } }
)";

constexpr uint32_t kSize = 16;

// Puts red in the lowest byte, the order in which a texel is compared after it is read back.
uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

class MeshGLTest : public D3D11::Test::DrawingGLTest
{
protected:
    void SetUp() override
    {
        DrawingGLTest::SetUp();
        // A skip or failure in the base SetUp only returns from that function, so the state has to
        // be checked again before a device is used.
        if (IsSkipped() || NoDevice())
            return;
        m_handler = Core::MakeRefAdopted(new MeshTestHandler);
        m_shader = Core::MakeRefAdopted(new BaseShader);
        ASSERT_TRUE(
            m_shader->CreateFromMemory("mesh.fx", kMeshEffect, std::strlen(kMeshEffect), nullptr, nullptr, 0))
            << m_shader->GetLastError();
        // Source point 3, 0 and 1 span the target; 2 lies far outside, so
        // corners that skip the source buffer miss the centre.
        const float points[] = {-1, 3, 3, -1, 50, 50, -1, -1};
        // Four points of two floats, 8 bytes each. Sources 3, 0, 1 give (-1, -1), (-1, 3), (3,
        // -1), one triangle that covers the whole target.
        m_points = Structured(4, 8, points);
        m_shader->GetParamBySemantic("TESTPOINTS")->Set(m_points.Get());
        BindTarget(kSize, kSize);
    }
    void TearDown() override
    {
        // Unbinds everything first, so that the context no longer refers to the buffers released
        // below. The pointer is null when SetUp was skipped before a device was made.
        if (m_context)
            m_context->ClearState();
        m_meshes.clear();
        m_points = nullptr;
        m_shader = nullptr;
        m_handler = nullptr;
        DrawingGLTest::TearDown();
    }

    Core::Ref<D3D11::StructuredBuffer> Structured(uint32_t count, uint32_t size, const void* data,
                                                  bool writable = false)
    {
        auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        EXPECT_TRUE(buffer->Create(count, size, false, writable, data));
        return buffer;
    }
    template <typename T>
    std::vector<T> ReadBack(Platform::Gpu::Buffer* buffer)
    {
        return Platform::Gpu::Test::ReadBufferAs<T>(m_device, m_context, buffer);
    }

    // A geometry of `triangles` triangles over three vertices whose source
    // points are 3, 0 and 1, with a position stream spanning the target.
    MeshGeometry* Triangles(HalvenmarkResource::Mesh& mesh, HalvenmarkResource::SubdivisionLevel& level,
                            uint32_t triangles, uint32_t vertexBase)
    {
        // The position stream holds the same three points that the source indices reach through
        // TESTPOINTS, so the pulling and the streaming technique cover the same pixels.
        MeshGeometry* geometry = m_handler->MakeTriangles(mesh, level, {-1, -1, 0.5f, -1, 3, 0.5f, 3, -1, 0.5f},
                                                          {3, 0, 1}, triangles);
        geometry->m_vertexBaseIndex = vertexBase;
        return geometry;
    }

    // A mesh of `levels` levels, one geometry each, with GPU resources and
    // source buffers built as the render-side layer builds them.
    Mesh& Build(uint32_t levels, uint32_t triangles = 1)
    {
        auto mesh = std::make_unique<Mesh>();
        for (uint32_t l = 0; l < levels; ++l)
        {
            HalvenmarkResource::SubdivisionLevel* level = m_handler->CreateSubdivisionLevel(mesh.get());
            mesh->m_levels.Add(level);
            // Level l gets vertex base 7 + l, so the blue channel tells the levels apart and is
            // never 0.
            level->m_geometries.Add(Triangles(*mesh, *level, triangles, 7 + l));
        }
        mesh->CreateGPUResources();
        mesh->BuildSourceIndexBuffers();
        // The mesh lives on the heap, so the returned reference stays valid when a later Build
        // makes the vector grow.
        m_meshes.push_back(std::move(mesh));
        return *m_meshes.back();
    }
    static MeshGeometry& GeometryOf(Mesh& mesh, int32_t level)
    {
        return static_cast<MeshGeometry&>(*mesh.GetLevel(level)->GetGeometry(0));
    }

    // The assertion leaves only this function, so a missing technique marks the test as failed
    // without ending it.
    void Use(const char* technique) { ASSERT_TRUE(m_shader->SetTechnique(m_shader->GetTechniqueByName(technique))); }
    // Takes the texel before clearing the target. The clear makes calls independent: if the next
    // draw produces nothing, the result is 0 and not the colour of the draw before.
    uint32_t Centre()
    {
        ReadTarget();
        const uint32_t texel = Texel(kSize / 2, kSize / 2);
        const float black[4] = {0, 0, 0, 0};
        m_context->ClearRenderTargetView(m_target->m_renderTargetView.Get(), black);
        return texel;
    }
    static uint32_t IdColour(const MeshGeometry& geometry, uint32_t vertexBase)
    {
        // The active switch puts 1 in alpha, so a drawn pixel differs from the cleared 0 even if
        // its id and vertex base are 0.
        return Rgba(geometry.m_uniqueId & 255, (geometry.m_uniqueId >> 8) & 255, vertexBase, 1);
    }

    Core::Ref<MeshTestHandler> m_handler;
    Core::Ref<BaseShader> m_shader;
    Core::Ref<D3D11::StructuredBuffer> m_points;
    std::vector<std::unique_ptr<Mesh>> m_meshes;
    RenderContext m_ctx;
};

TEST_F(MeshGLTest, DrawPathsChooseTheirLevelAndBindTheGeometry)
{
    if (NoDevice())
        GTEST_SKIP();
    Mesh& mesh = Build(3);
    const uint32_t one = 1;
    Core::Ref<D3D11::StructuredBuffer> instanceCount = Structured(1, 4, &one);

    Use("Pull");
    struct Case
    {
        float offset;
        bool indirect;
        int32_t level;
    };
    // Render counts the offset back from the last level: 2 - 0 = 2, while 2 - 5 is held at 0.
    // RenderIndirect takes the offset as the level itself, so 1 gives level 1 and 0 gives level 0.
    for (const Case& c : {Case{0.0f, false, 2}, Case{5.0f, false, 0}, Case{1.0f, true, 1}, Case{0.0f, true, 0}})
    {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << (c.indirect ? " indirect" : ""));
        m_ctx.m_subdivisionLevelOffset = c.offset;
        if (c.indirect)
            mesh.RenderIndirect(m_shader.Get(), m_ctx, instanceCount.Get());
        else
            mesh.Render(m_shader.Get(), m_ctx);
        EXPECT_EQ(Centre(), IdColour(GeometryOf(mesh, c.level), 7 + c.level));
    }
    // Four draws of one triangle each; the indirect ones count too.
    EXPECT_EQ(m_ctx.m_triangleCounter, 4u);

    // The vertex streams draw the same level without counting.
    Use("Streams");
    m_ctx.m_subdivisionLevelOffset = 0.0f;
    mesh.RenderVertexStreams(m_shader.Get(), m_ctx);
    EXPECT_EQ(Centre(), IdColour(GeometryOf(mesh, 2), 9));
    // Under a GPU subdivision level the vertex base is 0.
    m_ctx.m_gpuSubdivisionLevel = 1;
    mesh.RenderVertexStreams(m_shader.Get(), m_ctx);
    // The id is still that of level 2, so only the vertex base changes, from 9 to 0.
    EXPECT_EQ(Centre(), IdColour(GeometryOf(mesh, 2), 0));
    EXPECT_EQ(m_ctx.m_triangleCounter, 4u);
}

TEST_F(MeshGLTest, OverrideSourceBufferReplacesTheGeometrysOwn)
{
    if (NoDevice())
        GTEST_SKIP();
    Mesh& mesh = Build(1);
    const uint32_t identity[] = {0, 1, 2};
    Core::Ref<D3D11::StructuredBuffer> sources = Structured(3, 4, identity);
    Use("Pull");
    // Identity indices pull points 0, 1 and 2. Point 2 lies beyond the edge through the other two,
    // so the triangle turns away from the centre and the pixel stays 0. With the override removed,
    // the geometry's own buffer has to be bound again.
    m_ctx.m_overrideSourceVertexIndexBuffer = sources.Get();
    mesh.Render(m_shader.Get(), m_ctx);
    EXPECT_EQ(Centre(), 0u);
    m_ctx.m_overrideSourceVertexIndexBuffer = nullptr;
    mesh.Render(m_shader.Get(), m_ctx);
    EXPECT_EQ(Centre(), IdColour(GeometryOf(mesh, 0), 7));
}

TEST_F(MeshGLTest, PerTriangleDispatchRunsCeilingOfTrianglesOverSixtyFourGroups)
{
    if (NoDevice())
        GTEST_SKIP();
    Use("Count");
    for (uint32_t triangles : {64u, 65u})
    {
        SCOPED_TRACE(triangles);
        Mesh& mesh = Build(1, triangles);
        const uint32_t zeros[5] = {};
        Core::Ref<D3D11::StructuredBuffer> counts = Structured(5, 4, zeros, true);
        m_shader->GetParamBySemantic("TESTCOUNTS")->Set(counts->m_unorderedAccessView.Get());
        D3D11::StructuredBuffer* previous = m_points.Get();
        // Any recognisable pointer would do here. The dispatch may bind its own corner buffer, but
        // it has to put this one back afterwards.
        m_ctx.m_cornerSourceBuffer = previous;
        m_ctx.m_triangleCounter = 0;
        mesh.DispatchPerTriangle(m_shader.Get(), m_ctx);
        // The five counters are groups, threads below the triangle count, triangles per instance,
        // instances and id. 65 triangles need two groups of 64 threads, and 63 of those 128
        // threads find no triangle.
        EXPECT_EQ(ReadBack<uint32_t>(counts->m_buffer.Get()),
                  (std::vector<uint32_t>{triangles == 64 ? 1u : 2u, triangles, triangles, 1,
                                         GeometryOf(mesh, 0).m_uniqueId}));
        EXPECT_EQ(m_ctx.m_cornerSourceBuffer, previous);
        EXPECT_EQ(m_ctx.m_triangleCounter, triangles);
        // The counter buffer is released at the end of this pass of the loop, so the shader must
        // not keep its view.
        m_shader->GetParamBySemantic("TESTCOUNTS")->Set(static_cast<Platform::Gpu::UnorderedAccessView*>(nullptr));
    }
}

TEST_F(MeshGLTest, SourceBuffersDecodeNormalsAndFollowTheIndices)
{
    if (NoDevice())
        GTEST_SKIP();
    auto mesh = std::make_unique<Mesh>();
    HalvenmarkResource::SubdivisionLevel* level = m_handler->CreateSubdivisionLevel(mesh.get());
    mesh->m_levels.Add(level);
    MeshGeometry* geometry = Triangles(*mesh, *level, 2, 0);
    level->m_geometries.Add(geometry);
    geometry->SetIndexBuffer(m_handler->MakeIndices({0, 2, 1, 1, 2, 0}));
    const std::vector<uint32_t> packed = {0x00FF8000u, 0xFF0000FFu, 0x0012ABCDu};
    Core::BaseVertexBuffer* normals = m_handler->MakeStream(packed, 4);
    geometry->SetStream(normals, HalvenmarkResource::StreamNormal);
    normals->Release();
    // Has to be set before the source buffers are built, because the sequential indices start at
    // three times this base.
    geometry->m_triangleBase = 4;
    mesh->CreateGPUResources();
    mesh->BuildSourceIndexBuffers();

    std::vector<float> expected;
    for (uint32_t word : packed)
    {
        // The highest of the low three bytes is x, and the top byte is ignored. For 0x00FF8000,
        // 0xFF becomes 1, 0x80 about 0.004 and 0x00 becomes -1; the fourth float is 0.
        for (uint32_t shift : {16u, 8u, 0u})
            expected.push_back(float((word >> shift) & 0xFF) / 255.0f * 2.0f - 1.0f);
        expected.push_back(0.0f);
    }
    EXPECT_EQ(ReadBack<float>(geometry->m_normalBuffer->m_buffer.Get()), expected);
    EXPECT_EQ(ReadBack<uint32_t>(geometry->m_vertexSourceIndexBuffer->m_buffer.Get()),
              (std::vector<uint32_t>{3, 0, 1}));
    // Goes through the index buffer first and the source points second: indices 0, 2, 1 turn into
    // sources 3, 1, 0.
    EXPECT_EQ(ReadBack<uint32_t>(geometry->m_cornerSourceIndexBuffer->m_buffer.Get()),
              (std::vector<uint32_t>{3, 1, 0, 0, 1, 3}));
    // Six corners numbered from 4 * 3 = 12.
    EXPECT_EQ(ReadBack<uint32_t>(geometry->m_sequentialIndexBuffer->m_indexBuffer.Get()),
              (std::vector<uint32_t>{12, 13, 14, 15, 16, 17}));
    EXPECT_EQ(geometry->GetPullGeometry()->m_indexBuffer, geometry->m_sequentialIndexBuffer.Get());
    // The pull geometry counts corners, 3 for each of 2 triangles, while the stream geometry
    // counts the three shared vertices.
    EXPECT_EQ(geometry->GetPullGeometry()->m_vertexCount, 6u);
    EXPECT_EQ(geometry->GetPullGeometry()->m_primitiveCount, 2u);
    EXPECT_EQ(geometry->GetStreamGeometry()->m_vertexCount, 3u);
    EXPECT_EQ(geometry->GetStreamGeometry()->m_streams.GetCount(), 2); // position and normal

    // A second build is reported and replaces the buffers.
    ReportCapture capture;
    mesh->BuildSourceIndexBuffers();
    bool named = false;
    for (const auto& report : capture.Take())
        named = named || report.condition == "m_vertexSourceIndexBuffer == 0";
    EXPECT_TRUE(named);
    EXPECT_EQ(ReadBack<uint32_t>(geometry->m_cornerSourceIndexBuffer->m_buffer.Get()),
              (std::vector<uint32_t>{3, 1, 0, 0, 1, 3}));
    // Handing the mesh to the fixture delays its release until TearDown has cleared the context.
    m_meshes.push_back(std::move(mesh));
}

TEST_F(MeshGLTest, EmptyGeometryCreatesNoBuffers)
{
    if (NoDevice())
        GTEST_SKIP();
    auto mesh = std::make_unique<Mesh>();
    HalvenmarkResource::SubdivisionLevel* level = m_handler->CreateSubdivisionLevel(mesh.get());
    mesh->m_levels.Add(level);
    auto* geometry = static_cast<MeshGeometry*>(m_handler->CreateMeshGeometry(mesh.get(), level));
    level->m_geometries.Add(geometry);
    ReportCapture capture;
    mesh->CreateGPUResources();
    mesh->BuildSourceIndexBuffers();
    // A step without polygons still adds an entry, so level numbers stay in line with the steps;
    // the entry just holds no buffers.
    geometry->BuildGPUSubdivisionLevel(nullptr, nullptr, 0, 0, 0);
    EXPECT_EQ(capture.Count(), 0u);
    EXPECT_EQ(geometry->m_normalBuffer, nullptr);
    EXPECT_EQ(geometry->m_vertexSourceIndexBuffer, nullptr);
    EXPECT_EQ(geometry->m_cornerSourceIndexBuffer, nullptr);
    EXPECT_EQ(geometry->m_sequentialIndexBuffer, nullptr);
    ASSERT_EQ(geometry->GetNumGPULevels(), 1);
    EXPECT_EQ(geometry->GetGPULevel(0)->m_indexBuffer, nullptr);
    EXPECT_EQ(geometry->GetGPULevel(0)->m_sourceIndexBuffer, nullptr);
    Use("Pull");
    mesh->Render(m_shader.Get(), m_ctx);
    EXPECT_EQ(Centre(), 0u);
    m_meshes.push_back(std::move(mesh));
}

TEST_F(MeshGLTest, GPULevelsTakeTheirRangeByFourToTheStepPlusOne)
{
    if (NoDevice())
        GTEST_SKIP();
    Mesh& mesh = Build(1);
    MeshGeometry& geometry = GeometryOf(mesh, 0);
    geometry.m_polygonBase = 1;
    geometry.m_polygonCount = 1;

    // Three source polygons, each split into four per step; corners are
    // numbered in order.
    auto list = [](uint32_t step, std::vector<uint32_t>& sizes, std::vector<uint32_t>& corners) {
        const uint32_t pattern[] = {3, 4, 3, 4, 4, 3, 4, 3, 3, 3, 3, 3};
        // Three source polygons times 4 and times 16. Both vectors must come in empty, since the
        // corner loop runs over all sizes found in them.
        const uint32_t count = step == 0 ? 12 : 48;
        for (uint32_t p = 0; p < count; ++p)
            sizes.push_back(pattern[p % 12]);
        for (uint32_t size : sizes)
            for (uint32_t c = 0; c < size; ++c)
                corners.push_back(static_cast<uint32_t>(corners.size()));
    };
    std::vector<uint32_t> sizes0, corners0, sizes1, corners1;
    list(0, sizes0, corners0);
    list(1, sizes1, corners1);
    // Step s covers polygons from base * 4^(s + 1), and as many as count * 4^(s + 1). With base
    // and count 1 that is 4 from polygon 4 at step 0, and 16 from polygon 16 at step 1.
    geometry.BuildGPUSubdivisionLevel(corners0.data(), sizes0.data(), 12, 0, 30);
    geometry.BuildGPUSubdivisionLevel(corners1.data(), sizes1.data(), 48, 1, 120);

    // Step 0: polygons 4..7 (4, 3, 4, 3 corners), after 6 triangles.
    ASSERT_EQ(geometry.GetNumGPULevels(), 2);
    const MeshGeometry::GPUSubdivisionLevel& first = *geometry.GetGPULevel(0);
    EXPECT_EQ(first.m_triangleCount, 6u);
    EXPECT_EQ(first.m_pointCount, 30u);
    EXPECT_EQ(first.m_geometry->m_primitiveCount, 6u);
    EXPECT_EQ(first.m_geometry->m_vertexCount, 18u);
    // Polygons 0 to 3 use 3 + 4 + 3 + 4 = 14 corners, so the range starts at corner 14. The quad
    // 14 to 17 is fanned into (14, 15, 16) and (14, 16, 17).
    EXPECT_EQ(ReadBack<uint32_t>(first.m_sourceIndexBuffer->m_buffer.Get()),
              (std::vector<uint32_t>{14, 15, 16, 14, 16, 17, 18, 19, 20, 21, 22, 23, 21, 23, 24, 25, 26, 27}));
    std::vector<uint32_t> sequential;
    for (uint32_t k = 0; k < 18; ++k)
        sequential.push_back(18 + k);
    EXPECT_EQ(ReadBack<uint32_t>(first.m_indexBuffer->m_indexBuffer.Get()), sequential);

    // Step 1: polygons 16..31 (pattern positions 4..11 and 0..7), 22
    // triangles after the 22 of polygons 0..15.
    const MeshGeometry::GPUSubdivisionLevel& second = *geometry.GetGPULevel(1);
    EXPECT_EQ(second.m_triangleCount, 22u);
    // 22 triangles come before the range, and 22 * 3 = 66.
    EXPECT_EQ(ReadBack<uint32_t>(second.m_indexBuffer->m_indexBuffer.Get()).front(), 66u);

    struct Case
    {
        uint32_t level;
        uint32_t count;
        bool reported;
    };
    // Level 0 is the geometry itself with its one triangle, and level n reads GPU level n - 1.
    // Level 3 would need a third step; it is reported and falls back to the geometry's own count.
    for (const Case& c : {Case{0, 1, false}, Case{1, 6, false}, Case{2, 22, false}, Case{3, 1, true}})
    {
        ReportCapture capture;
        EXPECT_EQ(geometry.GetElementCount(c.level), c.count) << c.level;
        EXPECT_EQ(capture.Contains("Invalid subdivision level"), c.reported) << c.level;
    }

    // Past the GPU levels nothing is drawn or dispatched.
    Use("Pull");
    // Two steps were built, so 3 is the first level without buffers.
    m_ctx.m_gpuSubdivisionLevel = 3;
    ReportCapture capture;
    mesh.Render(m_shader.Get(), m_ctx);
    EXPECT_TRUE(capture.Contains("Invalid subdivision level"));
    EXPECT_EQ(Centre(), 0u);
}

} // namespace
} // namespace Halvenmark::Fwd
