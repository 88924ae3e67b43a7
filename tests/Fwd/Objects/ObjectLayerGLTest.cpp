/*
 * Builds small object layers on a graphics device and checks the buffers they create, what they
 * bind and draw, and what happens when they are destroyed. The fixture makes a layer from points
 * and polygons, hangs meshes with materials on it, and replaces its variant selector with one that
 * records its arguments and answers a variant of a small test effect. Buffers are read back and
 * compared word by word; draws are judged by the colour of the centre texel and by a counter the
 * compute shader raises. MakeLayer has to come first in a test, because the other helpers work on
 * the layer it leaves in the fixture.
 */
#include "Fwd/Objects/ObjectLayer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "D3D11/DrawingTestSupport.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Objects/Mesh.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Shader.h"
#include "Resource/BoundingVolumeHierarchy.h"
#include "Resource/Material.h"
#include "Resource/MeshTestHandler.h"
#include "Resource/SubMaterial.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Fwd {
namespace {

using HalvenmarkResource::RetainedVertex;
using HalvenmarkResource::RetainedVertexIndices;
using HalvenmarkResource::Test::MeshTestHandler;

// Opaque meshes draw red with the opaque technique, transparent ones green
// with the alpha technique; the per-triangle technique counts the threads
// below the triangle count.
const char* kLayerEffect = R"(
RWStructuredBuffer<uint> Counts : TESTCOUNTS;
uint NumTriangles : NUMTRIANGLES;
RasterizerState BothSides { CullMode = NONE; };

float4 StreamVS(float3 pos : POSITION) : SV_Position { return float4(pos, 1); }
float4 OpaquePS() : SV_Target { return float4(1, 0, 0, 1); }
float4 AlphaPS() : SV_Target { return float4(0, 1, 0, 1); }

[numthreads(64, 1, 1)]
void CountCS(uint3 thread : SV_DispatchThreadID)
{
    if (thread.x < NumTriangles)
        InterlockedAdd(Counts[0], 1);
}

technique11 ColorNormal
{
    pass { SetRasterizerState(BothSides); SetVertexShader(CompileShader(vs_5_0, StreamVS()));
           SetPixelShader(CompileShader(ps_5_0, OpaquePS())); }
}
technique11 Alpha
{
    pass { SetRasterizerState(BothSides); SetVertexShader(CompileShader(vs_5_0, StreamVS()));
           SetPixelShader(CompileShader(ps_5_0, AlphaPS())); }
}
technique11 CopyTriangleOctreeGeometry { pass { SetComputeShader(CompileShader(cs_5_0, CountCS())); } }
)";

constexpr uint32_t kTargetSize = 8;
// Texels are read with red in the low byte, so opaque red (1, 0, 0, 1) is 0xFF0000FF. Both pixel
// shaders write alpha 1, so a drawn texel is never 0.
constexpr uint32_t kRed = 0xFF0000FFu;
constexpr uint32_t kGreen = 0xFF00FF00u;

// What Draw asked the variant selector, in its argument order.
struct SelectCall
{
    // RecordingSelector fills these by position, so the order has to follow its parameters; two
    // swapped bools would still compile and make the tests check the wrong switch.
    bool deformed, fertilizer, lit;
    int normalMapMode, alphaMode, instancing;
    uint32_t value;
    bool tessellation, specularMap, diffuseMap, displacementMap, roughnessMap, renderToVoxels;
};

// Links the selector to the running test: the calls it received, and the variant it answers, which
// stays null until UseTestVariant sets it.
struct Recorder
{
    std::vector<SelectCall> calls;
    ShaderVariant* variant = nullptr;
};
// The selector is a free function without a user pointer, so it finds the recorder here. SetUp
// points this at the fixture's member and TearDown clears it before that member dies.
Recorder* g_recorder = nullptr;

ShaderVariant* RecordingSelector(Shader&, const RenderContext&, const RenderManager&, bool deformed, bool fertilizer,
                                 bool lit, int normalMapMode, int alphaMode, int instancing, uint32_t value,
                                 bool tessellation, bool specularMap, bool diffuseMap, bool displacementMap,
                                 bool roughnessMap, bool renderToVoxels)
{
    g_recorder->calls.push_back({deformed, fertilizer, lit, normalMapMode, alphaMode, instancing, value, tessellation,
                                 specularMap, diffuseMap, displacementMap, roughnessMap, renderToVoxels});
    // A borrowed pointer: the fixture's m_variant owns the variant and has to outlive the draws.
    return g_recorder->variant;
}

// A vertex of a test layer.
struct Point
{
    // Tests fill this by position: x, y, fertilizer, four weights, colour. There is no z, so
    // MakeLayer leaves that coordinate as RetainedVertex sets it.
    float x, y, fertilizer;
    float weights[4];
    uint32_t colour;
};

// Holds everything a layer test needs and takes it down in a fixed order, since several members
// point at others without owning them.
class ObjectLayerGLTest : public D3D11::Test::DrawingGLTest
{
protected:
    // Runs before the first SetUp, which measures this text with strlen and so needs it to be set.
    // The text is a lone comment, so whatever is drawn comes from kLayerEffect through the
    // recording selector.
    static void SetUpTestSuite() { s_uberSource = "// no variants are compiled from this text"; }

    void SetUp() override
    {
        DrawingGLTest::SetUp();
        // Without a device the members below stay null. Returning here does not end the test, so
        // each test asks NoDevice again before it touches them, and TearDown checks what it uses.
        if (IsSkipped() || NoDevice())
            return;
        m_handler = Core::MakeRefAdopted(new MeshTestHandler);
        m_uberShader = Core::MakeRefAdopted(new Shader(s_uberSource, std::strlen(s_uberSource)));
        m_managerHolder = std::make_unique<RenderManager>();
        m_ctx.m_renderManager = m_managerHolder.get();
        g_recorder = &m_recorder;
    }
    void TearDown() override
    {
        // Unbinds everything first, so the context lets go of the buffers before the layer and the
        // effect release them.
        if (m_context)
            m_context->ClearState();
        g_recorder = nullptr;
        // The layer goes before the materials its meshes refer to, and the variant before the
        // effect it was built from.
        m_layer.reset();
        m_materials.clear();
        m_variant.reset();
        // The effect was given the counter's view, so the view is taken out while the counter
        // still exists. The cast gives the null a view type for Set.
        if (m_effect)
            m_effect->GetParamBySemantic("TESTCOUNTS")->Set(static_cast<Platform::Gpu::UnorderedAccessView*>(nullptr));
        m_effect = nullptr;
        m_counts = nullptr;
        m_uberShader = nullptr;
        m_handler = nullptr;
        // The context only borrows the manager, so its pointer is cleared before the manager is
        // deleted.
        m_ctx.m_renderManager = nullptr;
        m_managerHolder.reset();
        DrawingGLTest::TearDown();
    }

    // A layer holding the points and the polygons (corner lists; set-0
    // coordinates when given, two floats a corner).
    ObjectLayer& MakeLayer(const std::vector<Point>& points, const std::vector<std::vector<int32_t>>& polygons,
                           const std::vector<float>& uvs = {})
    {
        // A second call in the same test destroys the earlier layer, so references returned
        // before, and meshes added to it, are no longer valid afterwards.
        m_layer = std::make_unique<ObjectLayer>();
        for (const Point& p : points)
        {
            RetainedVertex v;
            v.position[0] = p.x;
            v.position[1] = p.y;
            v.fertilizer = p.fertilizer;
            std::copy_n(p.weights, 4, v.weights);
            v.colour = p.colour;
            m_layer->m_retainedVertices.push_back(v);
        }
        // Without polygons the layer gets no index data at all, which is a different case from a
        // list whose polygons are too small to give a triangle.
        if (!polygons.empty())
            SetPolygons(polygons, uvs);
        return *m_layer;
    }
    // Replaces the polygon list of the current layer and leaves its vertices and buffers alone, so
    // a test can change the polygons and build again. It is a function of its own because
    // ASSERT_TRUE needs one that returns void; if an assertion fails, the layer keeps its former
    // list.
    void SetPolygons(const std::vector<std::vector<int32_t>>& polygons, const std::vector<float>& uvs = {})
    {
        auto indices = std::make_unique<RetainedVertexIndices>();
        std::vector<int32_t> counts;
        std::vector<int32_t> corners;
        for (const auto& polygon : polygons)
        {
            // Flattens the lists: {0, 1, 2} and {1, 3, 2} become the counts 3, 3 and the corners
            // 0, 1, 2, 1, 3, 2.
            counts.push_back(static_cast<int32_t>(polygon.size()));
            corners.insert(corners.end(), polygon.begin(), polygon.end());
        }
        ASSERT_TRUE(indices->Assign(counts, corners));
        // Runs parallel to the flattened corners: corner k has floats 2k and 2k + 1. The list
        // therefore needs two floats for each corner, or none at all.
        indices->uvs[0] = uvs;
        ASSERT_TRUE(indices->LinkPolygons());
        m_layer->m_retainedVertexIndices = std::move(indices);
    }

    // A mesh of the layer with `triangles` full-target triangles, drawn with
    // a material of that alpha mode.
    Mesh& AddMesh(int32_t alphaMode, uint32_t triangles, float fertilizerMin = 0.0f, float fertilizerMax = 1.0f)
    {
        auto* mesh = new Mesh(m_layer.get());
        HalvenmarkResource::SubdivisionLevel* level = m_handler->CreateSubdivisionLevel(mesh);
        mesh->m_levels.Add(level);
        // The corners (-1, -1), (-1, 3) and (3, -1) span the whole clip square, since the long
        // edge x + y = 2 just touches its corner (1, 1). The centre texel is therefore covered
        // whatever the triangle count; the count shows only in the per-triangle pass.
        level->m_geometries.Add(m_handler->MakeTriangles(*mesh, *level, {-1, -1, 0.5f, -1, 3, 0.5f, 3, -1, 0.5f},
                                                         {0, 1, 2}, triangles));
        // Comes after the geometry is in its level, so that there is something to create resources
        // for.
        mesh->CreateGPUResources();
        mesh->m_fertilizerMin = fertilizerMin;
        mesh->m_fertilizerMax = fertilizerMax;
        auto material = Core::MakeRefAdopted(new HalvenmarkResource::Material);
        auto subMaterial = Core::MakeRefAdopted(new HalvenmarkResource::SubMaterial);
        // Decides which pass draws the mesh: in these tests 0 is drawn by pass 0 and 2 by pass 1.
        subMaterial->m_surface.m_alphaMode = alphaMode;
        material->AddSubMaterial(subMaterial.Get());
        material->SetShader(m_uberShader.Get());
        mesh->m_material = material.Get();
        // Keeps a reference for the fixture, so the material stays alive as long as the mesh that
        // was given its plain pointer.
        m_materials.push_back(material);
        m_layer->AddMesh(mesh);
        return *mesh;
    }

    // The recorded selection answers a variant of the test effect.
    void UseTestVariant()
    {
        // Call this after MakeLayer, because the selector is set on the current layer and a layer
        // made later would not have it. Calls made to the selector before this point would be
        // answered with null.
        m_effect = Core::MakeRefAdopted(new BaseShader);
        ASSERT_TRUE(m_effect->CreateFromMemory("layer.fx", kLayerEffect, std::strlen(kLayerEffect), nullptr,
                                               nullptr, 0))
            << m_effect->GetLastError();
        // One 4-byte counter, writable so that the compute shader can add to it. It starts without
        // data, so a test that reads it writes a zero first.
        m_counts = Structured(1, 4, nullptr, true);
        m_effect->GetParamBySemantic("TESTCOUNTS")->Set(m_counts->m_unorderedAccessView.Get());
        m_variant = std::make_unique<ShaderVariant>(m_effect, ShaderVariantKey{});
        Shader::ResolveTechniques(*m_variant);
        m_recorder.variant = m_variant.get();
        m_layer->m_variantSelector = &RecordingSelector;
        BindTarget(kTargetSize, kTargetSize);
    }

    Core::Ref<D3D11::StructuredBuffer> Structured(uint32_t count, uint32_t size, const void* data,
                                                  bool writable = false)
    {
        auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        // EXPECT rather than ASSERT, as the function returns a value. Null data leaves the
        // contents unset, which is enough where a test compares only pointers.
        EXPECT_TRUE(buffer->Create(count, size, false, writable, data));
        return buffer;
    }
    template <typename T>
    std::vector<T> Read(const Core::Ref<D3D11::StructuredBuffer>& buffer)
    {
        // A buffer the layer did not make reads as an empty list, so comparing it with expected
        // values fails as an ordinary mismatch instead of a crash.
        if (!buffer)
            return {};
        return Platform::Gpu::Test::ReadBufferAs<T>(m_device, m_context, buffer->m_buffer.Get());
    }
    RenderManager& Manager() { return *m_managerHolder; }
    // Returns the centre texel and clears the target to 0, so the next draw is judged on its own.
    // A result of 0 means that nothing was drawn since the last clear.
    uint32_t CentreAndClear()
    {
        ReadTarget();
        const uint32_t texel = Texel(kTargetSize / 2, kTargetSize / 2);
        const float black[4] = {0, 0, 0, 0};
        m_context->ClearRenderTargetView(m_target->m_renderTargetView.Get(), black);
        return texel;
    }

    // Static because SetUpTestSuite runs without a fixture object.
    static inline const char* s_uberSource = nullptr;
    Core::Ref<MeshTestHandler> m_handler;
    Core::Ref<Shader> m_uberShader;
    Core::Ref<BaseShader> m_effect;
    Core::Ref<D3D11::StructuredBuffer> m_counts;
    std::unique_ptr<ShaderVariant> m_variant;
    std::vector<Core::Ref<HalvenmarkResource::Material>> m_materials;
    std::unique_ptr<ObjectLayer> m_layer;
    std::unique_ptr<RenderManager> m_managerHolder;
    RenderContext m_ctx;
    Recorder m_recorder;
};

// ---- Layer buffers ------------------------------------------------------------------

TEST_F(ObjectLayerGLTest, PerVertexBuffersCarryFertilizerWeightsColoursAndTheFirstCornersCoordinates)
{
    if (NoDevice())
        GTEST_SKIP();
    // Vertex 1 is reached by both polygons, the first with (0.25, 0.75); vertex
    // 4 by no corner with coordinates.
    ObjectLayer& layer = MakeLayer({{0, 0, -1.0f, {1.0f, 0.5f, 0.0f, 2.0f}, 0x11223344u},
                                    {1, 0, 0.5f, {0, 0, 0, 0}, 0xFFFFFFFFu},
                                    {1, 1, 0.0f, {-1.0f, 1.0f, 0.25f, 0.0f}, 0},
                                    {0, 1, 0.0f, {0, 0, 0, 0}, 0},
                                    {2, 2, 0.0f, {0, 0, 0, 0}, 0}},
                                   {{0, 1, 2}, {1, 3, 2}},
                                   {0.0f, 0.0f, 0.25f, 0.75f, 0.5f, 0.5f, 0.9f, 0.9f, 0.1f, 0.1f, 0.2f, 0.2f});
    // The vertices alone give the position, normal, weight, colour and coordinate buffers; the
    // polygons only decide which coordinates each vertex gets.
    layer.CreateStructuredBuffers();

    const std::vector<float> positions = Read<float>(layer.m_positionBuffer);
    const std::vector<float> normals = Read<float>(layer.m_normalBuffer);
    // Five vertices of four floats each, in both buffers. The fourth float carries the fertilizer
    // value.
    ASSERT_EQ(positions.size(), 20u);
    ASSERT_EQ(normals.size(), 20u);
    // In the position buffer the value is raised to at least 0 and then 0.005 is added: -1 becomes
    // 0.005 and 0.5 becomes 0.505. The normal buffer keeps it as it is, negative values included.
    EXPECT_FLOAT_EQ(positions[3], 0.005f);
    EXPECT_FLOAT_EQ(normals[3], -1.0f);
    EXPECT_FLOAT_EQ(positions[4 + 3], 0.505f);
    EXPECT_FLOAT_EQ(normals[4 + 3], 0.5f);
    EXPECT_EQ(positions[4], 1.0f);

    // Weight 0 in the low byte: 1.0 -> 255, 0.5 -> 127 (127.5 truncated),
    // 0 -> 0, 2.0 clamped to 255; negative weights give 0.
    const std::vector<uint32_t> weights = Read<uint32_t>(layer.m_boneWeightBuffer);
    ASSERT_EQ(weights.size(), 5u);
    EXPECT_EQ(weights[0], 0xFF007FFFu);
    // From the low byte up: -1 gives 0x00, 1 gives 0xFF, 0.25 is 63.75 and truncates to 0x3F, and
    // 0 gives 0x00.
    EXPECT_EQ(weights[2], 0x003FFF00u);
    EXPECT_EQ(Read<uint32_t>(layer.m_colourBuffer)[0], 0x11223344u);

    const std::vector<float> uvs = Read<float>(layer.m_vertexUvBuffer);
    ASSERT_EQ(uvs.size(), 10u);
    // The first corner to reach a vertex wins. Vertex 1 keeps (0.25, 0.75) over the later (0.9,
    // 0.9), vertex 2 keeps 0.5 over 0.2, vertex 3 is met only in the second polygon and takes 0.1,
    // and vertex 4 stays at zero.
    EXPECT_EQ(uvs[2], 0.25f);
    EXPECT_EQ(uvs[3], 0.75f);
    EXPECT_EQ(uvs[4], 0.5f);
    EXPECT_EQ(uvs[6], 0.1f);
    EXPECT_EQ(uvs[8], 0.0f);
    EXPECT_EQ(uvs[9], 0.0f);

    // The count is in the first of four words and the rest are zero. The triangle count buffer has
    // the same form.
    EXPECT_EQ(Read<uint32_t>(layer.m_vertexCountBuffer), (std::vector<uint32_t>{5, 0, 0, 0}));
    // No bones: the weight maps make no buffers.
    EXPECT_EQ(layer.m_weightMapListBuffer.Get(), nullptr);
    EXPECT_EQ(layer.m_weightMapValueBuffer.Get(), nullptr);
}

TEST_F(ObjectLayerGLTest, PolygonsFanIntoCornerBuffersAndTooSmallPolygonsAddNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    // All points lie at the origin: the fan goes by corner order, not by shape, so even triangles
    // without area are kept.
    std::vector<Point> points(6, Point{0, 0, 0, {0, 0, 0, 0}, 0});
    // A pentagon, a two-corner polygon, then a triangle.
    ObjectLayer& layer = MakeLayer(points, {{0, 1, 2, 3, 4}, {4, 5}, {5, 4, 3}});
    layer.CreateStructuredBuffers();
    // A polygon of n corners gives n - 2 triangles that share its first corner. The pentagon gives
    // (0, 1, 2), (0, 2, 3) and (0, 3, 4), the two-corner polygon nothing and the last one itself:
    // 3 + 0 + 1 = 4 triangles.
    EXPECT_EQ(Read<uint32_t>(layer.m_cornerIndexBuffer),
              (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4, 5, 4, 3}));
    EXPECT_EQ(Read<uint32_t>(layer.m_triangleCountBuffer), (std::vector<uint32_t>{4, 0, 0, 0}));
    // One element for each fanned corner, 4 * 3 = 12, not for each of the 10 corners in the
    // polygon list, so the same corner number reads all corner buffers.
    EXPECT_EQ(layer.m_cornerNormalBuffer->m_elementCount, 12u);
    EXPECT_EQ(layer.m_cornerTangentBuffer->m_elementCount, 12u);
    // Only the sets the polygon list has get a buffer.
    EXPECT_EQ(layer.m_cornerUvBuffers[0].Get(), nullptr);
}

// A second build keeps the triangle-count buffer others may hold, but its
// count follows the corners the build made, so no pass reads past them.
TEST_F(ObjectLayerGLTest, RebuildKeepsTheTriangleCountBufferAndRewritesAChangedCount)
{
    if (NoDevice())
        GTEST_SKIP();
    std::vector<Point> points(4, Point{0, 0, 0, {0, 0, 0, 0}, 0});
    ObjectLayer& layer = MakeLayer(points, {{0, 1, 2, 3}});
    layer.CreateStructuredBuffers();
    // Kept to compare identity: passes may hold this very buffer, so a rebuild has to write into
    // it rather than replace it.
    D3D11::StructuredBuffer* const counts = layer.m_triangleCountBuffer.Get();
    ASSERT_NE(counts, nullptr);

    // Building again from the same quad must leave both the buffer and its count of 2 as they
    // were.
    layer.CreateStructuredBuffers();
    EXPECT_EQ(layer.m_triangleCountBuffer.Get(), counts);
    EXPECT_EQ(Read<uint32_t>(layer.m_triangleCountBuffer)[0], 2u);

    SetPolygons({{0, 1, 2}});
    layer.CreateStructuredBuffers();
    EXPECT_EQ(layer.m_triangleCountBuffer.Get(), counts);
    // The quad's two triangles became one. A count left at 2 would send a pass to corners 3 to 5
    // of a buffer that now holds three.
    EXPECT_EQ(Read<uint32_t>(layer.m_triangleCountBuffer)[0], 1u);
    EXPECT_EQ(layer.m_cornerIndexBuffer->m_elementCount, 3u);

    // No triangle left: the corner buffers go and the count says so.
    SetPolygons({{0, 1}});
    layer.CreateStructuredBuffers();
    EXPECT_EQ(layer.m_cornerIndexBuffer.Get(), nullptr);
    // The buffer itself stays, unlike the corner buffers, so a holder of it reads 0 triangles and
    // does no work.
    EXPECT_EQ(Read<uint32_t>(layer.m_triangleCountBuffer)[0], 0u);
}

TEST_F(ObjectLayerGLTest, EmptyDataMakesNoBuffers)
{
    if (NoDevice())
        GTEST_SKIP();
    // Opened before the first build, so a buffer the device turned down anywhere in this test
    // would show up at the end.
    TestSupport::ReportCapture reports;
    ObjectLayer& empty = MakeLayer({}, {});
    // Bones without vertices: the bone count alone must not start a build.
    empty.m_numBones = 2;
    empty.CreateStructuredBuffers();
    empty.CreateCurveBuffers();
    EXPECT_EQ(empty.m_positionBuffer.Get(), nullptr);
    EXPECT_EQ(empty.m_vertexCountBuffer.Get(), nullptr);
    EXPECT_EQ(empty.m_curveListBuffer.Get(), nullptr);

    // Bones without any weight entry, and curves without points.
    ObjectLayer& layer = MakeLayer({{0, 0, 0, {0, 0, 0, 0}, 0}}, {});
    layer.m_numBones = 1;
    layer.m_boneWeightRanges = {0, 0};
    layer.m_curves.resize(1);
    layer.m_curves[0].curves.resize(1);
    layer.CreateStructuredBuffers();
    layer.CreateCurveBuffers();
    // One vertex is enough for the vertex buffers, but without polygons there is neither a
    // triangle count nor a corner buffer.
    EXPECT_NE(layer.m_positionBuffer.Get(), nullptr);
    EXPECT_EQ(layer.m_triangleCountBuffer.Get(), nullptr);
    EXPECT_EQ(layer.m_cornerIndexBuffer.Get(), nullptr);
    EXPECT_NE(layer.m_weightMapListBuffer.Get(), nullptr);
    // The bone still has its entry in the list, but there are no values, and Direct3D 11 refuses a
    // buffer of zero bytes. The pointer therefore stays null, as it does for the points of the
    // empty curve below.
    EXPECT_EQ(layer.m_weightMapValueBuffer.Get(), nullptr);
    EXPECT_NE(layer.m_curveListBuffer.Get(), nullptr);
    EXPECT_EQ(layer.m_curvePointBuffer.Get(), nullptr);
    // Nothing was refused by the device.
    EXPECT_TRUE(reports.Take().empty());
}

TEST_F(ObjectLayerGLTest, CurveBuffersListEveryCurveOfEverySet)
{
    if (NoDevice())
        GTEST_SKIP();
    ObjectLayer& layer = MakeLayer({}, {});
    layer.m_curves.resize(2);
    layer.m_curves[0].curves.resize(2);
    layer.m_curves[0].curves[0].points = {{1, 2, 3}, {4, 5, 6}};
    layer.m_curves[0].curves[1].points = {{7, 8, 9}};
    layer.m_curves[1].curves.resize(1);
    layer.m_curves[1].curves[0].points = {{0, 0, 1}, {0, 0, 2}, {0, 0, 3}};
    layer.CreateCurveBuffers();
    // Each curve has a pair, first point and point count, with the sets laid end to end: (0, 2)
    // and (2, 1) for the first set, (3, 3) for the second.
    EXPECT_EQ(Read<uint32_t>(layer.m_curveListBuffer), (std::vector<uint32_t>{0, 2, 2, 1, 3, 3}));
    const std::vector<float> points = Read<float>(layer.m_curvePointBuffer);
    ASSERT_EQ(points.size(), 24u);
    // Six points of four floats. The fourth float is the point's number within its own curve: 1
    // for the second point of the first curve, and 2 for the last point of all, although that is
    // point 5 in the buffer.
    EXPECT_EQ((std::vector<float>(points.begin() + 4, points.begin() + 8)), (std::vector<float>{4, 5, 6, 1}));
    EXPECT_EQ((std::vector<float>(points.begin() + 20, points.end())), (std::vector<float>{0, 0, 3, 2}));
}

// ---- Binding ------------------------------------------------------------------------

TEST_F(ObjectLayerGLTest, BindingFillsOnlyEmptyDeformSlots)
{
    if (NoDevice())
        GTEST_SKIP();
    std::vector<Point> points(3, Point{0, 0, 0, {0, 0, 0, 0}, 0});
    ObjectLayer& layer = MakeLayer(points, {{0, 1, 2}}, {0, 0, 1, 0, 0, 1});
    layer.CreateStructuredBuffers();
    // Stands for a deformer's output: three elements of 16 bytes, the size of the layer's own
    // position elements.
    Core::Ref<D3D11::StructuredBuffer> deformed = Structured(3, 16, nullptr);
    Core::Ref<D3D11::StructuredBuffer> colours = Structured(3, 4, nullptr);

    ObjectDeformContext& deform = m_ctx.m_objectDeformContext;
    deform.m_deformedVertices = deformed.Get();
    deform.m_colours = colours.Get();
    Core::Matrix world;
    // A single changed entry is enough to show that the matrix reached the context.
    world.m[3][0] = 2.0f;
    layer.BindToRenderContext(m_ctx, world, &Manager());
    EXPECT_EQ(m_ctx.m_worldMatrix.m[3][0], 2.0f);
    EXPECT_EQ(deform.m_deformedVertices, deformed.Get());
    EXPECT_EQ(deform.m_colours, colours.Get());
    // The undeformed slot gets the layer's positions even though a deformer filled the other one,
    // so shaders can read both.
    EXPECT_EQ(deform.m_undeformedVertices, layer.m_positionBuffer.Get());
    EXPECT_EQ(deform.m_uvs[0], layer.m_cornerUvBuffers[0].Get());
    // The plain normal slot gets normals by corner, the vertex normal slot those by vertex. The
    // two buffers are indexed differently and must not be exchanged.
    EXPECT_EQ(deform.m_normals, layer.m_cornerNormalBuffer.Get());
    EXPECT_EQ(deform.m_vertexNormals, layer.m_normalBuffer.Get());
    EXPECT_EQ(deform.m_tangents, layer.m_cornerTangentBuffer.Get());
    EXPECT_EQ(deform.m_indices, layer.m_cornerIndexBuffer.Get());

    // Without a deformed position buffer the layer's becomes it.
    m_ctx.m_objectDeformContext.Reset();
    // The reference deform still names the context's member, which Reset empties in place, so it
    // shows the new binding.
    layer.BindToRenderContext(m_ctx, world, &Manager());
    EXPECT_EQ(deform.m_deformedVertices, layer.m_positionBuffer.Get());
    EXPECT_EQ(deform.m_colours, layer.m_colourBuffer.Get());
}

TEST_F(ObjectLayerGLTest, BindingAddsAnElementPerMeshWithAShader)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeLayer({}, {});
    AddMesh(0, 1);
    Mesh& withoutShader = AddMesh(0, 1);
    // Without a shader there is nothing to draw the mesh with, so binding has to pass over it and
    // queue an element for the other mesh alone.
    withoutShader.m_material->SetShader(nullptr);
    m_layer->BindToRenderContext(m_ctx, Core::Matrix(), &Manager());
    ASSERT_EQ(Manager().m_meshElements.GetCount(), 1);
}

// ---- Draw ---------------------------------------------------------------------------

TEST_F(ObjectLayerGLTest, EachPassDrawsOnlyItsMeshesAndPerTrianglePassesDispatch)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeLayer({}, {});
    // The triangle counts differ so that the thread counter tells which mesh was dispatched: 5 for
    // the opaque one, 3 for the transparent one, 8 for both.
    AddMesh(0, 5);
    AddMesh(2, 3);
    UseTestVariant();

    struct Case
    {
        int32_t pass;
        int alphaMode;
        uint32_t centre;
        uint32_t dispatchedThreads;
        bool registersMaterial;
    };
    // Pass 0 draws the opaque mesh in red and pass 1 the transparent one in green. Pass -15 draws
    // nothing but dispatches the opaque mesh: 5 triangles make one group of 64 threads, of which
    // the 5 below the triangle count add to the counter.
    for (const Case& c : {Case{0, 0, kRed, 0, false}, Case{1, 2, kGreen, 0, false}, Case{-15, 0, 0, 5, true}})
    {
        SCOPED_TRACE(testing::Message() << "pass " << c.pass);
        m_recorder.calls.clear();
        Manager().m_materialRecords.Clear();
        const uint32_t zero = 0;
        // The counter buffer lives on between the cases, so it is set back to 0 before each draw.
        m_context->UpdateSubresource(m_counts->m_buffer.Get(), 0, nullptr, &zero, 0, 0);
        m_layer->Draw(m_ctx, Core::Matrix(), c.pass);
        // One call for two meshes: the mesh that does not belong to the pass is skipped before a
        // variant is asked for.
        ASSERT_EQ(m_recorder.calls.size(), 1u);
        EXPECT_EQ(m_recorder.calls[0].alphaMode, c.alphaMode);
        EXPECT_EQ(CentreAndClear(), c.centre);
        EXPECT_EQ(Read<uint32_t>(m_counts)[0], c.dispatchedThreads);
        // The per-triangle pass registers every mesh's record, drawn or not.
        EXPECT_EQ(Manager().m_materialRecords.GetCount() > 0, c.registersMaterial);
    }
}

TEST_F(ObjectLayerGLTest, VariantSelectionTakesTheSurfaceAndContextSwitchesInOrder)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeLayer({}, {});
    // The fertilizer range 0.2 to 0.8 is what the times in the cases below are held against.
    Mesh& mesh = AddMesh(0, 1, 0.2f, 0.8f);
    UseTestVariant();
    HalvenmarkResource::SurfaceProperties& surface = mesh.m_material->GetSubMaterial(0)->m_surface;
    surface.m_normalMapMode = 2;
    // Stand-in textures: only their presence is asked.
    auto* marker = reinterpret_cast<D3D11::Texture*>(&surface);
    // The alpha and metallicness maps reach the variant through the surface
    // itself; the switches ask for the displacement and roughness maps.
    using Surface = HalvenmarkResource::SurfaceProperties;
    // The specular and roughness slots are left empty, so the checks below see both set and unset
    // switches.
    for (Surface::TextureSlotIndex slot :
         {Surface::kDiffuseSlot, Surface::kAlphaSlot, Surface::kMetallicnessSlot, Surface::kDisplacementSlot})
        surface.m_textures[slot].m_texture = marker;
    m_ctx.m_particleInstancing = 3;
    m_ctx.m_objectDeformContext.m_tessellate = 1;
    m_ctx.m_objectRenderState.m_words[ObjectStateWord::kFlags0] = 0x0100u; // lit

    struct Case
    {
        float time, backTime;
        bool fertilizer;
    };
    // Time 0.5 lies within the mesh's range and turns the switch on; 0.9 is past its end and turns
    // it off. A back time of 0.5 turns it on again at 0.9, but not at 0.1, which lies before the
    // range.
    for (const Case& c : {Case{0.5f, 0.0f, true}, Case{0.9f, 0.0f, false}, Case{0.9f, 0.5f, true},
                          Case{0.1f, 0.5f, false}})
    {
        SCOPED_TRACE(testing::Message() << "time " << c.time << " back " << c.backTime);
        m_recorder.calls.clear();
        m_ctx.m_objectRenderState.SetFloat(ObjectStateWord::kGrowTime, c.time);
        m_ctx.m_objectRenderState.SetFloat(ObjectStateWord::kGrowBackTime, c.backTime);
        m_layer->Draw(m_ctx, Core::Matrix(), 0);
        ASSERT_EQ(m_recorder.calls.size(), 1u);
        const SelectCall& call = m_recorder.calls[0];
        EXPECT_EQ(call.fertilizer, c.fertilizer);
        EXPECT_FALSE(call.deformed);
        EXPECT_TRUE(call.lit);
        EXPECT_EQ(call.normalMapMode, 2);
        // The context's 3 arrives as 1, so the variant depends on whether there is instancing and
        // not on the context's value.
        EXPECT_EQ(call.instancing, 1);
        EXPECT_EQ(call.value, 0u);
        // Draw clears tessellation before it selects.
        EXPECT_FALSE(call.tessellation);
        EXPECT_FALSE(call.specularMap);
        EXPECT_TRUE(call.diffuseMap);
        EXPECT_TRUE(call.displacementMap);
        EXPECT_FALSE(call.roughnessMap);
        EXPECT_FALSE(call.renderToVoxels);
    }
    // Exchanges the two maps, so that each switch is seen to follow its own slot.
    surface.m_textures[Surface::kDisplacementSlot].m_texture = nullptr;
    surface.m_textures[Surface::kRoughnessSlot].m_texture = marker;
    m_recorder.calls.clear();
    m_layer->Draw(m_ctx, Core::Matrix(), 0);
    ASSERT_EQ(m_recorder.calls.size(), 1u);
    EXPECT_FALSE(m_recorder.calls[0].displacementMap);
    EXPECT_TRUE(m_recorder.calls[0].roughnessMap);
    // The markers are not textures, so they are taken out before later draws or the material's end
    // could treat them as such. The displacement slot was emptied above.
    for (Surface::TextureSlotIndex slot :
         {Surface::kDiffuseSlot, Surface::kAlphaSlot, Surface::kMetallicnessSlot, Surface::kRoughnessSlot})
        surface.m_textures[slot].m_texture = nullptr;

    // A deformer's positions make the draw a deformed one; the surface in
    // the context is the caller's again afterwards.
    Core::Ref<D3D11::StructuredBuffer> deformed = Structured(1, 16, nullptr);
    m_ctx.m_objectDeformContext.m_deformedVertices = deformed.Get();
    // A value no surface here has. Draw works with the mesh's surface, so finding 7 afterwards
    // shows that the caller's was put back.
    m_ctx.m_surface.m_alphaSortBias = 7.0f;
    m_recorder.calls.clear();
    m_layer->Draw(m_ctx, Core::Matrix(), 0);
    ASSERT_EQ(m_recorder.calls.size(), 1u);
    EXPECT_TRUE(m_recorder.calls[0].deformed);
    EXPECT_EQ(m_ctx.m_surface.m_alphaSortBias, 7.0f);
}

TEST_F(ObjectLayerGLTest, MaterialsWithSeveralSubMaterialsDrawTheFirstWithAReport)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeLayer({}, {});
    Mesh& mesh = AddMesh(0, 1);
    auto second = Core::MakeRefAdopted(new HalvenmarkResource::SubMaterial);
    // Differs from the first so that the choice is visible: with alpha mode 2 the mesh would not
    // be drawn in pass 0.
    second->m_surface.m_alphaMode = 2;
    mesh.m_material->AddSubMaterial(second.Get());
    UseTestVariant();
    TestSupport::ReportCapture reports;
    m_layer->Draw(m_ctx, Core::Matrix(), 0);
    bool reported = false;
    // Looks for this one condition among the reports, so that others raised by the draw do not
    // matter.
    for (const TestSupport::CapturedReport& report : reports.Take())
        reported = reported || report.condition == "material->GetNumSubMaterials() == 1";
    EXPECT_TRUE(reported);
    // The report does not stop the draw: the first sub-material still gives red.
    EXPECT_EQ(CentreAndClear(), kRed);
}

TEST_F(ObjectLayerGLTest, OneShaderDrawsOnlyOpaqueMeshesAndRegisteringDrawsNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeLayer({}, {});
    Mesh& mesh = AddMesh(0, 1);
    UseTestVariant();
    // DrawWithShader takes the shader with the technique already set on it, so the test chooses
    // one; no variant is selected on this path.
    ASSERT_TRUE(m_effect->SetTechnique(m_effect->GetTechniqueByName("ColorNormal")));
    HalvenmarkResource::SurfaceProperties& surface = mesh.m_material->GetSubMaterial(0)->m_surface;
    for (const int32_t alphaMode : {0, 2})
    {
        SCOPED_TRACE(testing::Message() << "alpha mode " << alphaMode);
        // Changes the mesh's own surface in place, so one mesh serves both cases.
        surface.m_alphaMode = alphaMode;
        m_layer->DrawWithShader(m_ctx, Core::Matrix(), m_effect.Get());
        EXPECT_EQ(CentreAndClear(), alphaMode == 0 ? kRed : 0u);
    }

    Mesh& second = AddMesh(2, 1);
    // The loop left the first mesh in alpha mode 2 as well, so the colour is what sets the two
    // material records apart.
    second.m_material->GetSubMaterial(0)->m_surface.m_colour = Core::Vector4(0.0f, 0.0f, 1.0f, 1.0f);
    Manager().m_materialRecords.Clear();
    m_layer->RegisterMaterials(m_ctx);
    EXPECT_EQ(CentreAndClear(), 0u);
    // Two meshes of different records.
    EXPECT_EQ(Manager().m_materialRecords.GetCount(), 2);
    // The list was never cleared in this test, so it shows that neither DrawWithShader nor
    // RegisterMaterials asked for a variant.
    EXPECT_TRUE(m_recorder.calls.empty());
}

// ---- Lines --------------------------------------------------------------------------

TEST_F(ObjectLayerGLTest, LinesUseTheEdgesOfTheBoundLevelAndTheExpandedTechnique)
{
    if (NoDevice())
        GTEST_SKIP();
    std::vector<Point> points(3, Point{0, 0, 0, {0, 0, 0, 0}, 0});
    ObjectLayer& layer = MakeLayer(points, {});
    layer.CreateStructuredBuffers();
    // Two separate edge geometries, so that the element's pointer tells which level was used.
    layer.m_edgeGeometry = Core::MakeRefAdopted(new BaseGeometry);
    layer.m_subdivisionLevels.Add(new LayerSubdivisionLevel);
    layer.m_subdivisionLevels[0]->m_edgeGeometry = Core::MakeRefAdopted(new BaseGeometry);

    struct Case
    {
        int32_t level;
        bool expanded;
        BaseGeometry* geometry;
        const char* technique;
    };
    // Level 0 uses the layer's own edges and level n those of m_subdivisionLevels[n - 1]. Level 2
    // would need a second entry, which this layer lacks, so nothing is queued. The expanded flag
    // chooses the technique name.
    for (const Case& c : {Case{0, false, layer.m_edgeGeometry.Get(), "LinesDefault"},
                          Case{1, true, layer.m_subdivisionLevels[0]->m_edgeGeometry.Get(), "LinesExpandedDefault"},
                          Case{2, false, nullptr, nullptr}})
    {
        SCOPED_TRACE(testing::Message() << "level " << c.level);
        // Drops the elements of the case before, so the counts below belong to this case alone.
        Manager().ResetFrame();
        m_ctx.m_objectDeformContext.Reset();
        m_ctx.m_objectDeformContext.m_subdivisionLevel = c.level;
        layer.RenderLines(m_ctx, Core::Matrix(), m_uberShader.Get(), c.expanded);
        if (!c.geometry)
        {
            EXPECT_EQ(Manager().m_effectElements.GetCount(), 0);
            continue;
        }
        ASSERT_EQ(Manager().m_effectElements.GetCount(), 1);
        const auto* element = static_cast<const EffectRenderElement*>(Manager().m_effectElements[0]);
        EXPECT_EQ(element->m_geometry, c.geometry);
        EXPECT_STREQ(element->m_techniqueName, c.technique);
        EXPECT_EQ(element->m_transparent, 1) << "lines draw in the forward pass, also in deferred frames";
        EXPECT_EQ(element->m_uberShader, m_uberShader.Get());
        // The element drew from the layer's positions; the context's slot is
        // the caller's again, while the other filled slots stay.
        EXPECT_EQ(element->m_state.m_deformContext.m_deformedVertices, layer.m_positionBuffer.Get());
        EXPECT_EQ(m_ctx.m_objectDeformContext.m_deformedVertices, nullptr);
        // This layer has no polygons and so no corner normals; the slot holds the normals by
        // vertex.
        EXPECT_EQ(m_ctx.m_objectDeformContext.m_normals, layer.m_normalBuffer.Get());
    }
}

// ---- Lifetime -----------------------------------------------------------------------

TEST_F(ObjectLayerGLTest, RemovalHooksHearOfEveryDestroyedLayerUntilRemoved)
{
    if (NoDevice())
        GTEST_SKIP();
    std::vector<const ObjectLayer*> removed;
    // The lambda captures nothing, so it can serve as a plain function; the list to write to comes
    // back through the owner pointer.
    auto hook = [](void* owner, ObjectLayer* layer) {
        static_cast<std::vector<const ObjectLayer*>*>(owner)->push_back(layer);
    };
    const int32_t id = ObjectLayer::AddRemovalHook(hook, &removed);
    // The same function and owner again give the same id and no second entry: the destroyed layer
    // is heard of once, and a single removal ends it.
    EXPECT_EQ(ObjectLayer::AddRemovalHook(hook, &removed), id);

    auto first = std::make_unique<ObjectLayer>();
    // Only compared later, never followed, as the layer is gone by then.
    const ObjectLayer* address = first.get();
    first.reset();
    // Has to happen before the list goes out of scope, because the hook keeps its address. The
    // layer destroyed on the next line must therefore leave no trace in the list.
    ObjectLayer::RemoveRemovalHook(id);
    std::make_unique<ObjectLayer>().reset();
    EXPECT_EQ(removed, (std::vector<const ObjectLayer*>{address}));
}

// The ray tracers hand the layer the hierarchy they build; the layer deletes
// it with itself (the leak checker reports it otherwise), and a layer that
// never got one deletes nothing.
TEST_F(ObjectLayerGLTest, ALayerDeletesTheHierarchyItWasGiven)
{
    if (NoDevice())
        GTEST_SKIP();
    auto layer = std::make_unique<ObjectLayer>();
    // The pointer starts as null, so deleting it in a layer that was never given a hierarchy does
    // nothing.
    EXPECT_EQ(layer->m_boundingVolumeHierarchy, nullptr);
    // From here on the layer owns the hierarchy, and the test must not delete it.
    layer->m_boundingVolumeHierarchy = new HalvenmarkResource::BoundingVolumeHierarchy();
    // Gives the hierarchy memory of its own, so the layer has to run its destructor and not just
    // free the object.
    layer->m_boundingVolumeHierarchy->m_nodes.resize(64);
    layer.reset();
    std::make_unique<ObjectLayer>().reset();
}

} // namespace
} // namespace Halvenmark::Fwd
