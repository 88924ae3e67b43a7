/*
 * Runs the glass node on a device and checks the pixels, lists, buffers and queued jobs that
 * result. A scene is written twice: as triangles that a capture draw puts into the octree, where
 * rays meet them, and as a G-buffer that decides which pixels start rays. The fixture's SetUp
 * builds effects, camera, materials and node; a typical image test then connects a skybox if it
 * wants one, calls SetScene, runs the node and compares the composite target read back. The skybox
 * has to come before SetScene, because its frame replaces the manager's material buffer.
 */
#include "Fwd/GlobalIllumination/GlassShadingNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/ConstantBuffer.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/GlobalIllumination/SingleSheetScatteringNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredLightingGBuffer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/ShaderInclude.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/ScreenSpaceLighting/SkyboxNode.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/TestNodes.h"

// The glass node on the software rasteriser: a G-buffer the test writes
// (a camera at the origin looking down +z), quads captured into the node's
// octree through a test object node, a real skybox of one colour, and the
// layer's composite target read back after the node ran.

namespace Halvenmark::Fwd {
namespace {

using namespace Test;
using Platform::Gpu::Format;
namespace Structures = ShaderStructures;

constexpr uint32_t kSize = 64;
// A quarter is exact in a half float, so a pixel the node leaves alone reads back as this very
// value, and a black result shows that the node wrote the pixel.
constexpr float kCompositeGrey = 0.25f;
// Material slots of the test's material buffer.
enum Material : uint32_t
{
    // The values index the records filled by MakeMaterials, and both the captured triangles and
    // the G-buffer carry them. The flags table in the pixel list test is indexed by them too, so
    // reordering the slots means changing that table as well.
    kPlain = 0,
    kGlass,
    kMirror,
    kGlassMirror,
    kRedWall,
    kWhiteWall,
    kMaterialCount
};

struct Colour3
{
    float r, g, b;
};

constexpr Colour3 kSky{0.2f, 0.4f, 0.6f};

// A square facing the camera (-z) at depth z, half its side wide.
struct Quad
{
    float z;
    float half;
    uint32_t material;
};

// Maps each component from -1..1 to a byte, x in the lowest one, and truncates instead of
// rounding. The normal (0, 0, -1) gives 127, 127 and 0, hence 0x00007F7F.
uint32_t PackUnit(float x, float y, float z)
{
    auto q = [](float v) { return uint32_t(std::clamp(v * 0.5f + 0.5f, 0.0f, 1.0f) * 255.0f); };
    return q(x) | (q(y) << 8) | (q(z) << 16);
}

// Two triangles wound so that their face normal points at the camera.
std::vector<TriangleData> QuadTriangles(const std::vector<Quad>& quads)
{
    std::vector<TriangleData> out;
    for (const Quad& q : quads)
    {
        const float h = q.half;
        // In the first triangle the edges from the first corner are (0, 2h, 0) and (2h, 2h, 0),
        // whose cross product is (0, 0, -4h*h), towards the camera. The second triangle shares the
        // diagonal and must keep the same turning sense.
        const float corners[2][9] = {{-h, -h, q.z, -h, h, q.z, h, h, q.z}, {-h, -h, q.z, h, h, q.z, h, -h, q.z}};
        for (const float* c : corners)
        {
            TriangleData t{};
            // A row holds three corners of three floats, so a corner is 12 bytes and the next one
            // starts three floats further on.
            std::memcpy(t.m_v0, c, 12);
            std::memcpy(t.m_v1, c + 3, 12);
            std::memcpy(t.m_v2, c + 6, 12);
            t.m_materialIndex = q.material;
            t.m_colour0 = t.m_colour1 = t.m_colour2 = 0xFFFFFFFFu;
            t.m_normal0 = t.m_normal1 = t.m_normal2 = PackUnit(0.0f, 0.0f, -1.0f);
            out.push_back(t);
        }
    }
    return out;
}

// Writes the test's triangles (world corners) into the octree's capture
// buffer in grid space, as an object node's capture draw does.
constexpr const char kCaptureEffect[] = R"(
#include "TriangleOctreeDefs.h"
StructuredBuffer<TriangleData> Source : TESTCAPTURETRIANGLES;
uint Count : TESTCAPTURECOUNT;
RWStructuredBuffer<TriangleData> Out : RWSCENETRIANGLEBUFFER;
uint Offset : SCENETRIANGLEINDEXOFFSET;
float4x4 Wvp : WORLDVIEWPROJECTION;
[numthreads(64, 1, 1)]
void CaptureCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= Count)
        return;
    TriangleData t = Source[id.x];
    t.m_v0 = mul(float4(t.m_v0, 1), Wvp).xyz;
    t.m_v1 = mul(float4(t.m_v1, 1), Wvp).xyz;
    t.m_v2 = mul(float4(t.m_v2, 1), Wvp).xyz;
    Out[Offset + id.x] = t;
}
technique11 Capture { pass P0 { SetComputeShader(CompileShader(cs_5_0, CaptureCS())); } }
)";

// An object node whose capture draw writes the test's quads.
class CapturedQuads : public Scenegraph::Node
{
public:
    CapturedQuads() { m_endTime = Scenegraph::Testing::kLongTime; }
    // The id carries the factor 211, which the glass node's Objects input looks for when it
    // decides whether a node may be connected.
    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * 211; }
    void RenderInstances(Scenegraph::RenderContext& sceneCtx, int32_t passKind) override
    {
        auto& ctx = static_cast<RenderContext&>(sceneCtx);
        // An empty scene leaves m_triangles null, so such a capture draws nothing and is not
        // counted in m_captures either.
        if (passKind != -15 || !m_effect || !m_triangles)
            return;
        ++m_captures;
        // The quads are already in world space, so the world matrix must be identity before the
        // combined matrices are updated; the shader's Wvp then holds just the transform from world
        // to grid.
        ctx.m_worldMatrix.SetIdentity();
        ctx.UpdateWorldMatrices();
        m_effect->SetParam("TESTCAPTURETRIANGLES", m_triangles.Get());
        m_effect->SetParam("TESTCAPTURECOUNT", m_count);
        // The group count is rounded up: 4 triangles still take one group of 64 threads, and the
        // 60 threads past Count return without writing.
        if (SelectTechnique(*m_effect, "Capture"))
            m_effect->Dispatch(ctx, (m_count + 63) / 64, 1, 1);
        m_effect->SetParam("TESTCAPTURETRIANGLES", static_cast<D3D11::StructuredBuffer*>(nullptr));
        // Moves the shared write position past these triangles, so that a further object captured
        // in the same build appends instead of overwriting them.
        ctx.m_sceneTriangleIndexOffset += int32_t(m_count);
    }

    Core::Ref<BaseShader> m_effect;
    Core::Ref<D3D11::StructuredBuffer> m_triangles;
    uint32_t m_count = 0;
    int32_t m_captures = 0;
};

// Where the ray through the top-left corner of pixel (x, y) meets the
// scene's quads first; the glass node reconstructs its points there.
struct PixelHit
{
    bool hit = false;
    float z = 0.0f;
    uint32_t material = 0;
};

// The ray is (dx, dy, 1) from the origin, so at depth z it has moved sideways by dx * z and dy *
// z. Pixel 32 lies exactly on the axis, while pixel (1, 1) has dx = -0.807 and is 2.42 off the
// axis at z = 3, outside a quad of half width 1.5.
PixelHit TraceCorner(const std::vector<Quad>& quads, uint32_t x, uint32_t y)
{
    const float nx = 2.0f * float(x) / float(kSize) - 1.0f;
    // Pixel rows run downwards and the camera's y axis runs upwards, hence the sign change.
    const float ny = -(2.0f * float(y) / float(kSize) - 1.0f);
    const float dx = nx / 1.2f, dy = ny / 1.6f;
    PixelHit best;
    for (const Quad& q : quads)
    {
        if (std::fabs(dx * q.z) > q.half || std::fabs(dy * q.z) > q.half)
            continue;
        // The strict comparison keeps the first quad of the list when two lie at the same depth.
        if (!best.hit || q.z < best.z)
            best = {true, q.z, q.material};
    }
    return best;
}

// Each pixel takes 16 floats, four for each of four targets. The material slot sits in float 7 and
// the depth in float 12; a pixel no quad covers keeps zeros and a depth of 1.
GBuffer SceneGBuffer(const std::vector<Quad>& quads, float specular)
{
    GBuffer g;
    g.width = g.height = kSize;
    g.samples = 1;
    g.texels.assign(size_t(kSize) * kSize * 16, 0.0f);
    // The depth term of a perspective projection: q - kNear * q / z is 0 at z = kNear and 1 at z =
    // kFar, so the stored depth leads back to the z that TraceCorner found.
    const float q = kFar / (kFar - kNear);
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
        {
            float* t = g.At(x, y, 0);
            t[12] = 1.0f;
            const PixelHit hit = TraceCorner(quads, x, y);
            if (!hit.hit)
                continue;
            t[0] = t[1] = t[2] = t[3] = 1.0f;
            // The normal is (0, 0, -1), facing the camera like the captured triangles; its x and y
            // stay at the zero they were filled with.
            t[6] = -1.0f;
            t[7] = float(hit.material);
            t[8] = t[9] = t[10] = specular;
            t[12] = Unorm24(q - kNear * q / hit.z);
        }
    return g;
}

struct Rgb
{
    float r, g, b;
};

class GlassShadingNodeGLTest : public FwdDeviceGLTest
{
protected:
    void SetUp() override
    {
        FwdDeviceGLTest::SetUp();
        // The base fixture may skip the test or find no device. Nothing below is created then,
        // which is why each test asks NoDevice() first and TearDown checks m_node.
        if (IsSkipped() || NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        m_fill = Core::MakeRefAdopted(new BaseShader());
        ASSERT_TRUE(m_fill->CreateFromMemory("GlassTestFill.fx", kGBufferFillEffect, std::strlen(kGBufferFillEffect),
                                             nullptr, nullptr, 0))
            << m_fill->GetLastError();
        m_capture.m_effect = Core::MakeRefAdopted(new BaseShader());
        ShaderInclude includes;
        // The size leaves out the terminating zero of the string literal, so the source length
        // agrees with what strlen gives for the fill effect.
        ASSERT_TRUE(m_capture.m_effect->CreateFromMemory("GlassTestCapture.fx", kCaptureEffect,
                                                         sizeof(kCaptureEffect) - 1, &includes, nullptr, 0))
            << m_capture.m_effect->GetLastError();
        m_ctx.m_renderManager = m_manager.get();
        m_ctx.m_view = Core::Matrix();
        m_ctx.m_projection = Projection();
        m_ctx.UpdateViewProjection();
        m_ctx.m_nearClip = kNear;
        m_ctx.m_farClip = kFar;
        // Later than the first tenth of a second, within which even a still scene rebuilds its
        // octree at every run.
        m_ctx.m_time = 1.0f;
        // Nodes take the layer their job works on from the context when they submit it; the
        // scattering test checks for this very pointer.
        m_ctx.m_currentRenderLayer = &m_layer;
        m_layer.m_deferred = true;
        // The octree's box: the cube -1..1 scaled by 2.5 about (0, 0, 3.5),
        // so world p lies at grid ((x, y) / 5 + 0.5, (z - 1) / 5).
        Core::Matrix scale, move;
        Core::MatrixScaling(scale, 2.5f, 2.5f, 2.5f);
        Core::MatrixTranslation(move, 0.0f, 0.0f, 3.5f);
        // Scales first and moves second, which puts the box at -2.5..2.5 in x and y and 1..6 in z.
        // Quads have to lie inside it: z = 3 becomes 0.4 in the grid and z = 5 becomes 0.8.
        m_box.m_worldMatrix = scale * move;
        MakeMaterials();
        m_node = std::make_unique<GlassShadingNode>();
        m_node->m_endTime = Scenegraph::Testing::kLongTime;
        m_node->m_boundingBoxInput.AddNode(&m_box);
        m_node->m_objectsInput.AddNode(&m_capture);
        ASSERT_NE(m_node->m_shader, nullptr) << "the built-in effect";
    }

    void TearDown() override
    {
        // The node goes first because its inputs refer to the skybox, the box and the capture
        // node. The targets, buffers and effects must follow before the base class takes down the
        // device they were made on.
        if (m_node)
        {
            m_node->ResetState();
            m_node.reset();
        }
        m_skybox.reset();
        m_layer.ReleaseTargets();
        m_layer.ReleaseFrameResources();
        m_manager.reset();
        m_capture.m_effect = nullptr;
        m_capture.m_triangles = nullptr;
        m_fill = nullptr;
        m_materials = nullptr;
        m_skyImage = nullptr;
        FwdDeviceGLTest::TearDown();
    }

    void MakeMaterials()
    {
        Structures::MaterialProperties m[kMaterialCount] = {};
        // Every slot starts out white, lit, opaque and without refraction or reflection; the lines
        // after the loop change only what sets a slot apart.
        for (auto& record : m)
        {
            record.m_colour = Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f);
            record.m_textureIndex = 0xFFFFFFFFu;
            record.m_flag = Structures::MATERIAL_FLAG_LIT;
            record.m_density = 1.0f;
        }
        m[kGlass].m_flag |= Structures::MATERIAL_FLAG_REFRACTIONS;
        // A density of 0 lets the light through untinted, so the colour behind the pane can be
        // compared directly.
        m[kGlass].m_density = 0.0f;
        m[kMirror].m_flag |= Structures::MATERIAL_FLAG_REFLECTIONS;
        m[kMirror].m_specularity = 1.0f;
        m[kGlassMirror].m_flag |= Structures::MATERIAL_FLAG_REFRACTIONS | Structures::MATERIAL_FLAG_REFLECTIONS;
        m[kGlassMirror].m_density = 0.0f;
        m[kGlassMirror].m_specularity = 1.0f;
        m[kRedWall].m_colour = Core::Vector4(1.0f, 0.0f, 0.0f, 1.0f);
        m[kRedWall].m_luminosity = 1.0f;
        // Without a glow of its own this wall shows only the light that falls on it, which the
        // attenuation test relies on to see black.
        m[kWhiteWall].m_luminosity = 0.0f;
        m_materials = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        ASSERT_TRUE(m_materials->Create(kMaterialCount, sizeof(Structures::MaterialProperties), false, false, m));
        m_manager->m_materialBuffer = m_materials;
    }

    // A skybox whose cube is one colour, drawn by its own job.
    void ConnectSkybox(Colour3 colour)
    {
        // Eight by four texels of four floats each; at 16 bytes a texel, a row is 8 * 16 = 128
        // bytes.
        std::vector<float> texels(8 * 4 * 4);
        for (size_t i = 0; i < texels.size(); i += 4)
        {
            texels[i] = colour.r;
            texels[i + 1] = colour.g;
            texels[i + 2] = colour.b;
            texels[i + 3] = 1.0f;
        }
        m_skyImage = Core::MakeRefAdopted(new D3D11::Texture());
        ASSERT_TRUE(m_skyImage->Create(8, 4, 1, Format::R32G32B32A32_Float, false, texels.data(), 8 * 16));
        m_skybox = std::make_unique<SkyboxNode>();
        m_skybox->m_skyboxResolution = 16;
        m_skybox->m_dynamic = false;
        m_skybox->m_endTime = Scenegraph::Testing::kLongTime;
        m_skybox->SetSourceTexture(m_skyImage.Get());
        // The cube is drawn here, ahead of the glass node's run: the skybox queues its job, the
        // frame is prepared and the pre-render operations carry it out. Only after that is there a
        // cube map to check and connect.
        m_manager->ResetFrame();
        m_skybox->RenderChildren(nullptr, m_ctx, m_manager.get());
        m_manager->PrepareFrame(m_ctx);
        m_manager->RenderPreRenderOperations(m_ctx);
        ASSERT_NE(m_skybox->GetEnvironmentCubeMap(), nullptr);
        // The skybox input accepts a single connection, so a test calls this helper at most once.
        m_node->m_skyboxInput.AddNode(m_skybox.get());
    }

    // The first list is what rays can hit, the second what the camera sees. Tests pass the same
    // quads to both so that the points rebuilt from depth lie on the captured triangles. The
    // specular value goes to every covered pixel and matters for the mirror slots.
    void SetScene(const std::vector<Quad>& octreeQuads, const std::vector<Quad>& visibleQuads, float specular = 0.0f)
    {
        const std::vector<TriangleData> triangles = QuadTriangles(octreeQuads);
        m_capture.m_count = uint32_t(triangles.size());
        // Left null for an empty list, because the capture node takes a null buffer as nothing to
        // draw.
        m_capture.m_triangles = nullptr;
        if (!triangles.empty())
        {
            m_capture.m_triangles = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
            ASSERT_TRUE(m_capture.m_triangles->Create(m_capture.m_count, sizeof(TriangleData), false, false,
                                                      triangles.data()));
        }
        // The skybox's frame gave the manager a material buffer of its own.
        m_manager->m_materialBuffer = m_materials;
        m_layer.ReleaseTargets();
        m_layer.ReleaseFrameResources();
        ASSERT_TRUE(FillGBuffer(SceneGBuffer(visibleQuads, specular), m_layer, *m_fill, *m_renderDevice));
        // The composite target went away with ReleaseTargets, so it is allocated anew and cleared
        // for each scene; no result of an earlier run can show through.
        m_layer.AllocateTarget(m_layer.m_compositionBuffer, kSize, kSize, Format::R16G16B16A16_Float, 1, nullptr);
        ASSERT_NE(m_layer.m_compositionBuffer, nullptr);
        const float grey[4] = {kCompositeGrey, kCompositeGrey, kCompositeGrey, 1.0f};
        RenderLayer::ClearTarget(m_layer.m_compositionBuffer.Get(), grey);
    }

    // Runs the node once over the layer; the layer's composite target
    // afterwards, by pixel.
    std::vector<Rgb> RunGlass()
    {
        // Executes the node directly instead of through the job queue. The list is emptied before
        // and after, so the layer is in it exactly once during the run and the manager keeps no
        // pointer to it afterwards.
        m_manager->m_renderLayers.Clear();
        m_manager->m_renderLayers.Add(&m_layer);
        m_node->Execute(m_ctx, m_manager.get());
        m_manager->m_renderLayers.Clear();
        return ReadComposite();
    }

    // Four half floats make 8 bytes a pixel, and alpha is dropped. A missing target yields an
    // empty vector, so callers assert the size before they index into it.
    std::vector<Rgb> ReadComposite()
    {
        std::vector<Rgb> out;
        D3D11::RenderTarget* composite = m_layer.m_compositionBuffer.Get();
        EXPECT_NE(composite, nullptr);
        if (!composite)
            return out;
        const std::vector<uint8_t> bytes = Read(*composite->m_texture);
        EXPECT_EQ(bytes.size(), size_t(kSize) * kSize * 8);
        for (size_t i = 0; i + 8 <= bytes.size(); i += 8)
        {
            uint16_t h[4];
            std::memcpy(h, bytes.data() + i, 8);
            out.push_back({HalfToFloat(h[0]), HalfToFloat(h[1]), HalfToFloat(h[2])});
        }
        return out;
    }

    // Rows follow each other from the top, and the index is not checked against the size.
    static Rgb At(const std::vector<Rgb>& pixels, uint32_t x, uint32_t y) { return pixels[size_t(y) * kSize + x]; }

    static void ExpectNear(const Rgb& got, Colour3 want, float tolerance, const char* what)
    {
        EXPECT_NEAR(got.r, want.r, tolerance) << what;
        EXPECT_NEAR(got.g, want.g, tolerance) << what;
        EXPECT_NEAR(got.b, want.b, tolerance) << what;
    }

    std::vector<uint8_t> ReadBuffer(Platform::Gpu::Buffer* buffer)
    {
        return Platform::Gpu::Test::ReadBuffer(m_device, m_context, buffer);
    }

    std::unique_ptr<RenderManager> m_manager;
    std::unique_ptr<GlassShadingNode> m_node;
    std::unique_ptr<SkyboxNode> m_skybox;
    Core::Ref<D3D11::Texture> m_skyImage;
    Core::Ref<BaseShader> m_fill;
    Core::Ref<D3D11::StructuredBuffer> m_materials;
    // This node and the box are declared after m_node and would be destroyed before it, so
    // TearDown destroys m_node explicitly while they still exist.
    CapturedQuads m_capture;
    Scenegraph::Node m_box;
    RenderLayer m_layer;
    RenderContext m_ctx;
};

// The centre pixels see the pane at z = 3 head-on (|N . V| > 0.99).
constexpr uint32_t kCentreLo = 28;
// The upper bound is exclusive, which gives 8 by 8 pixels. The one furthest out, (28, 28), has the
// ray (-0.104, 0.078, 1), for which |N . V| is 0.9916.
constexpr uint32_t kCentreHi = 36;
// It covers 0.2 to 0.8 of the grid in x and y, and columns 13 to 51 of the screen.
const Quad kPane{3.0f, 1.5f, kGlass};

// A clear pane of index 1 and density 0 before a sky of one colour shows
// the sky where it is seen head-on; pixels without glass keep the
// composite colour.
TEST_F(GlassShadingNodeGLTest, AClearPaneShowsTheSkyBehindIt)
{
    if (NoDevice())
        GTEST_SKIP();
    ConnectSkybox(kSky);
    // An index of 1 leaves the rays practically unbent, so what lies straight behind the pane is
    // what shows.
    m_node->m_refractionIndex.m_currentValue = 1.0f;
    SetScene({kPane}, {kPane});
    const std::vector<Rgb> pixels = RunGlass();
    ASSERT_EQ(pixels.size(), size_t(kSize) * kSize);
    for (uint32_t y = kCentreLo; y < kCentreHi; ++y)
        for (uint32_t x = kCentreLo; x < kCentreHi; ++x)
            ExpectNear(At(pixels, x, y), kSky, 2.0f / 255.0f, "through the pane");
    // The ray of pixel (1, 1) passes beside the pane, so the grey from SetScene has to survive the
    // run.
    ExpectNear(At(pixels, 1, 1), {kCompositeGrey, kCompositeGrey, kCompositeGrey}, 1e-3f, "beside it");
    // One run builds the octree once, and one build draws the connected objects once.
    EXPECT_EQ(m_capture.m_captures, 1);
}

// Without a skybox nothing lights the rays that leave the grid: the pane
// is black.
TEST_F(GlassShadingNodeGLTest, WithoutASkyboxEscapingRaysAddBlack)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_refractionIndex.m_currentValue = 1.0f;
    EXPECT_EQ(m_node->SkyboxCube(), nullptr);
    SetScene({kPane}, {kPane});
    const std::vector<Rgb> pixels = RunGlass();
    ASSERT_EQ(pixels.size(), size_t(kSize) * kSize);
    // Black here differs from the grey the target was cleared to, so the node must have replaced
    // these pixels and not merely skipped them.
    for (uint32_t y = kCentreLo; y < kCentreHi; ++y)
        for (uint32_t x = kCentreLo; x < kCentreHi; ++x)
            ExpectNear(At(pixels, x, y), {0.0f, 0.0f, 0.0f}, 1e-3f, "through the pane");
}

// A head-on mirror reflects nothing (its weight is below 0.001), and a
// pane that both refracts and reflects shows its refraction.
TEST_F(GlassShadingNodeGLTest, HeadOnMirrorsAreBlackAndGlassMirrorsShowTheirRefraction)
{
    if (NoDevice())
        GTEST_SKIP();
    ConnectSkybox(kSky);
    m_node->m_refractionIndex.m_currentValue = 1.0f;
    struct Case
    {
        uint32_t material;
        Colour3 centre;
    };
    const Case cases[] = {{kMirror, {0.0f, 0.0f, 0.0f}}, {kGlassMirror, kSky}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.material);
        const Quad pane{3.0f, 1.5f, c.material};
        // The scene changes between the two cases. The node treats scenes as dynamic by default,
        // so its next run captures the new pane instead of tracing the previous one.
        SetScene({pane}, {pane}, 1.0f);
        const std::vector<Rgb> pixels = RunGlass();
        ASSERT_EQ(pixels.size(), size_t(kSize) * kSize);
        // Pixel (32, 32) has the ray (0, 0, 1), exactly along the pane's normal.
        ExpectNear(At(pixels, 32, 32), c.centre, 2.0f / 255.0f, "the centre");
    }
}

// A refraction ray that meets an opaque wall ends there with full
// coverage: it takes the wall's colour and no sky.
TEST_F(GlassShadingNodeGLTest, AnOpaqueHitEndsTheRefractionRay)
{
    if (NoDevice())
        GTEST_SKIP();
    // Blue and the wall's red share no channel, so any sky mixed into the result shows up at once.
    ConnectSkybox({0.0f, 0.0f, 1.0f});
    m_node->m_refractionIndex.m_currentValue = 1.0f;
    m_node->m_envmapBrightness.m_currentValue = 0.0f;
    // The wall reaches |x / z| = 0.4 and the pane 0.5, so the pane hides it completely. It never
    // gets into the G-buffer, and only rays through the octree can find it.
    const Quad wall{5.0f, 2.0f, kRedWall};
    SetScene({kPane, wall}, {kPane, wall});
    const std::vector<Rgb> pixels = RunGlass();
    ASSERT_EQ(pixels.size(), size_t(kSize) * kSize);
    for (uint32_t y = kCentreLo; y < kCentreHi; ++y)
        for (uint32_t x = kCentreLo; x < kCentreHi; ++x)
            ExpectNear(At(pixels, x, y), {1.0f, 0.0f, 0.0f}, 2.0f / 255.0f, "the wall through the pane");
}

// An omni light whose inner and outer distances are equal lights what is
// nearer than that distance fully and what lies beyond it not at all.
TEST_F(GlassShadingNodeGLTest, EqualAttenuationDistancesSwitchTheLightAtTheOuterDistance)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_refractionIndex.m_currentValue = 1.0f;
    const Quad wall{5.0f, 2.0f, kWhiteWall};
    // One world unit before the wall: 0.2 apart in grid space.
    struct Case
    {
        float distance;
        Colour3 centre;
    };
    // The distances are in grid units, where light and wall are 0.2 apart: 0.5 reaches the wall
    // and gives the light's full colour, 0.1 does not and gives black.
    const Case cases[] = {{0.5f, {0.5f, 0.7f, 0.9f}}, {0.1f, {0.0f, 0.0f, 0.0f}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.distance);
        Scenegraph::LightDescription light;
        light.m_lightType = 1;
        // The light stands between the pane at 3 and the wall at 5, straight in front of the point
        // the centre ray hits.
        Core::MatrixTranslation(light.m_transform, 0.0f, 0.0f, 4.0f);
        light.UpdateDirection();
        light.m_colour[0] = 0.5f;
        light.m_colour[1] = 0.7f;
        light.m_colour[2] = 0.9f;
        light.m_colour[3] = 1.0f;
        light.m_innerAttenuation = light.m_attenuation = c.distance;
        // Each case brings its own light; without this the first would go on lighting the wall in
        // the second case.
        m_ctx.m_lightList.Clear();
        m_ctx.m_lightList.Add(light);
        SetScene({kPane, wall}, {kPane, wall});
        const std::vector<Rgb> pixels = RunGlass();
        ASSERT_EQ(pixels.size(), size_t(kSize) * kSize);
        ExpectNear(At(pixels, 32, 32), c.centre, 3.0f / 255.0f, "the wall's light through the pane");
    }
    m_ctx.m_lightList.Clear();
}

// Outside accumulation the rays are not jittered: two frames give the
// same image bit for bit.
TEST_F(GlassShadingNodeGLTest, FramesOutsideAccumulationTraceTheSameRays)
{
    if (NoDevice())
        GTEST_SKIP();
    ConnectSkybox(kSky);
    const Quad wall{5.0f, 2.0f, kRedWall};
    SetScene({kPane, wall}, {kPane, wall});
    const std::vector<Rgb> first = RunGlass();
    // Writes the scene again so that the second run starts from the same cleared target and
    // G-buffer, not from the first run's image.
    SetScene({kPane, wall}, {kPane, wall});
    const std::vector<Rgb> second = RunGlass();
    ASSERT_EQ(first.size(), second.size());
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(Rgb)), 0);
    // The seed starts at 1 and does change, so equal images mean that it has no influence on the
    // rays here.
    EXPECT_NE(m_node->GetSeed(), 1u) << "the seed still moves every frame";
}

// The two pixel lists hold exactly the pixels whose material refracts or
// reflects, as a scan of the G-buffer finds them, and the node's count
// buffers hold their lengths.
TEST_F(GlassShadingNodeGLTest, PixelListsMatchAScanOfTheMaterialFlags)
{
    if (NoDevice())
        GTEST_SKIP();
    GBuffer g;
    g.width = g.height = kSize;
    g.texels.assign(size_t(kSize) * kSize * 16, 0.0f);
    std::set<std::pair<uint32_t, uint32_t>> refractive, reflective;
    Lcg random;
    // Indexed by material slot. Only bit 8, refraction, and bit 4, reflection, are looked at, and
    // they must agree with the flags MakeMaterials sets.
    const uint32_t flags[] = {0, 8, 4, 12, 1, 1};
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
        {
            float* t = g.At(x, y, 0);
            // Truncation gives slots 0 to 5; with a factor just below 6, even a draw of 1.0 stays
            // inside the table.
            const uint32_t material = uint32_t(random.Next() * 5.999f);
            const bool empty = random.Next() < 0.2f;
            t[7] = float(material);
            // Empty pixels keep their random material and differ only by the depth of 1. The lists
            // must therefore leave them out because of depth, even where the slot is glass.
            t[12] = empty ? 1.0f : 0.9f;
            if (empty)
                continue;
            if (flags[material] & 8)
                refractive.insert({x, y});
            if (flags[material] & 4)
                reflective.insert({x, y});
        }
    // SetScene is not used, so there are no triangles to capture; the lists depend on the G-buffer
    // and the materials alone.
    m_layer.ReleaseTargets();
    ASSERT_TRUE(FillGBuffer(g, m_layer, *m_fill, *m_renderDevice));
    m_layer.AllocateTarget(m_layer.m_compositionBuffer, kSize, kSize, Format::R16G16B16A16_Float, 1, nullptr);
    // The node's own run counts the lists.
    RunGlass();
    ASSERT_NE(m_node->GetPixelCountBuffer(0), nullptr);
    const std::vector<uint8_t> refractionCount = ReadBuffer(m_node->GetPixelCountBuffer(0)->m_buffer.Get());
    const std::vector<uint8_t> reflectionCount = ReadBuffer(m_node->GetPixelCountBuffer(1)->m_buffer.Get());
    uint32_t counts[2];
    // The length of a list is the first 32-bit word of its count buffer.
    std::memcpy(&counts[0], refractionCount.data(), 4);
    std::memcpy(&counts[1], reflectionCount.data(), 4);
    EXPECT_EQ(counts[0], uint32_t(refractive.size()));
    EXPECT_EQ(counts[1], uint32_t(reflective.size()));

    // The lists themselves, from the effect's own pass over the layer.
    BaseShader& shader = *m_node->m_shader;
    // The pass is dispatched here without the node, so the layer's buffers, the materials and the
    // target size have to be bound by hand first.
    m_layer.BindBuffers(m_ctx, &shader);
    shader.SetParam("MATERIALPARAMETERSBUFFER", m_materials.Get());
    shader.SetParam("GLASSTARGETSIZE", kSize, kSize);
    Core::Ref<D3D11::StructuredBuffer> lists[2];
    for (auto& list : lists)
    {
        list = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        // Room for every pixel of the screen at two 32-bit coordinates each, the most a list can
        // need. The counter is reset so that appending starts at the first element.
        ASSERT_TRUE(list->CreateWithCounter(kSize * kSize, 8, false));
        list->ResetCounter();
    }
    shader.SetWritable("RWREFRACTIONPIXELBUFFER", lists[0].Get());
    shader.SetWritable("RWREFLECTIONPIXELBUFFER", lists[1].Get());
    ASSERT_TRUE(SelectTechnique(shader, "AnalyseScreen"));
    shader.Dispatch(m_ctx, kSize / 8, kSize / 8, 1);
    shader.SetWritable("RWREFRACTIONPIXELBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
    shader.SetWritable("RWREFLECTIONPIXELBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
    const std::set<std::pair<uint32_t, uint32_t>>* expected[2] = {&refractive, &reflective};
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i == 0 ? "refraction list" : "reflection list");
        const std::vector<uint32_t> words =
            Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context, lists[i]->m_buffer.Get());
        std::set<std::pair<uint32_t, uint32_t>> listed;
        // Only the first counts[i] pairs were written. Threads append in no fixed order, hence the
        // comparison as sets; a pixel listed twice would make the set smaller than the count.
        for (uint32_t k = 0; k < counts[i] && 2 * k + 1 < words.size(); ++k)
            listed.insert({words[2 * k], words[2 * k + 1]});
        EXPECT_EQ(listed.size(), size_t(counts[i])) << "no pixel twice";
        EXPECT_TRUE(listed == *expected[i]);
    }
}

// "Dynamic Scene" "No" builds the octree once and again only within the
// first tenth of a second; "Yes" builds it every frame and gives it back
// after each, except between the samples of an accumulation.
TEST_F(GlassShadingNodeGLTest, TheOctreeIsBuiltAsTheSceneAsks)
{
    if (NoDevice())
        GTEST_SKIP();
    SetScene({kPane}, {kPane});
    m_node->m_dynamicScene = 0;
    // The first run finds no octree and builds one; the other two, at 1 and 2 seconds, keep it.
    for (float time : {1.0f, 1.0f, 2.0f})
    {
        m_ctx.m_time = time;
        RunGlass();
    }
    EXPECT_EQ(m_node->m_octreeBuilds, 1u) << "a still scene keeps its octree";
    EXPECT_TRUE(m_node->GetOctree().IsBuilt());
    m_ctx.m_time = 0.05f;
    RunGlass();
    RunGlass();
    EXPECT_EQ(m_node->m_octreeBuilds, 3u) << "within the first tenth of a second";

    m_node->m_dynamicScene = 1;
    m_ctx.m_time = 1.0f;
    RunGlass();
    EXPECT_EQ(m_node->m_octreeBuilds, 4u);
    EXPECT_FALSE(m_node->GetOctree().IsBuilt()) << "a moving scene gives it back after the frame";
    // The run before gave the octree back, so this one has to build it again: the fifth build.
    RunGlass();
    EXPECT_EQ(m_node->m_octreeBuilds, 5u);

    m_ctx.m_accumulate = true;
    m_ctx.m_motionBlurSamples = 3;
    m_ctx.m_accumulationPasses = 1;
    // Three samples of one pass add builds six, seven and eight. The octree stays between them and
    // is given back after sample 2, the last.
    for (int32_t sample = 0; sample < 3; ++sample)
    {
        SCOPED_TRACE(sample);
        m_ctx.m_accumulatedFrames = sample;
        RunGlass();
        EXPECT_EQ(m_node->GetOctree().IsBuilt(), sample < 2) << "kept until the last sample";
    }
    EXPECT_EQ(m_node->m_octreeBuilds, 8u) << "the first sample builds the released octree, the others rebuild";
    m_ctx.m_accumulate = false;
}

// 130 omni lights among other lights fill the 128 records in order, the
// count follows them, and the buffer is 61,456 bytes.
TEST_F(GlassShadingNodeGLTest, TheLightBufferTakesTheFirst128OmniLights)
{
    if (NoDevice())
        GTEST_SKIP();
    ASSERT_NE(m_node->GetLightBuffer(), nullptr);
    EXPECT_EQ(sizeof(Structures::DeferredLightBuffer), 61456u);
    // The device layer gives every constant buffer one register more.
    EXPECT_GE(m_node->GetLightBuffer()->GetSize(), 61456u);
    m_ctx.m_lightList.Clear();
    // Each omni light carries its number as red and is followed by a spot light, so record i has
    // to come from list position 2 * i. Numbers 128 and 129 find no room and are dropped.
    for (int32_t i = 0; i < 130; ++i)
    {
        Scenegraph::LightDescription light;
        light.m_lightType = 1;
        light.m_colour[0] = float(i);
        m_ctx.m_lightList.Add(light);
        Scenegraph::LightDescription spot;
        spot.m_lightType = 2;
        m_ctx.m_lightList.Add(spot);
    }
    m_node->FillLightBuffer(m_ctx);
    const std::vector<uint8_t> bytes = ReadBuffer(m_node->GetLightBuffer()->GetBuffer());
    ASSERT_GE(bytes.size(), 61456u);
    uint32_t count = 0;
    std::memcpy(&count, bytes.data() + offsetof(Structures::DeferredLightBuffer, m_numLights), 4);
    EXPECT_EQ(count, 128u);
    for (uint32_t i : {0u, 1u, 127u})
    {
        float red = 0.0f;
        std::memcpy(&red, bytes.data() + i * sizeof(Structures::DeferredLight) + offsetof(Structures::DeferredLight, m_colour), 4);
        EXPECT_EQ(red, float(i)) << "record " << i;
    }
    m_ctx.m_lightList.Clear();
}

// The scattering node queues its job like the glass node, after the
// G-buffer pass at 45000, and leaves the image as it was whatever its
// three floats.
TEST_F(GlassShadingNodeGLTest, SingleSheetScatteringQueuesItsJobAndLeavesTheImage)
{
    if (NoDevice())
        GTEST_SKIP();
    SingleSheetScatteringNode sheet;
    sheet.SetActiveFlag(true);
    ASSERT_NE(sheet.m_shader, nullptr) << "the glass node's built-in effect";
    EXPECT_EQ(sheet.m_shader, m_node->m_shader) << "one shared effect";
    m_manager->ResetFrame();
    // The pass must exist before the node submits, since submitting attaches the job to it and
    // does not create it.
    RenderPass* gBuffer = m_manager->GetOrCreateRenderPass(RenderPassId::kGBuffer);
    ASSERT_NE(gBuffer, nullptr);
    sheet.SubmitRenderJobs(m_ctx, m_manager.get());
    ASSERT_EQ(gBuffer->m_postJobs.GetCount(), 1);
    EXPECT_EQ(gBuffer->m_postJobs[0], sheet.m_postOperation.Get());
    EXPECT_EQ(sheet.m_postOperation->GetOrder(), 45000);
    EXPECT_EQ(sheet.m_postOperation->m_renderLayer, &m_layer);
    m_manager->ResetFrame();

    SetScene({kPane}, {kPane});
    // The untouched grey image, which each of the three runs has to leave bit for bit.
    const std::vector<Rgb> before = ReadComposite();
    D3D11::RenderTarget* composite = m_layer.m_compositionBuffer.Get();
    for (float value : {0.0f, 0.7f, 5.0f})
    {
        sheet.m_absorbtion.m_currentValue = value;
        sheet.m_photonBrightness.m_currentValue = value;
        sheet.m_envmapBrightness.m_currentValue = value;
        m_manager->m_renderLayers.Add(&m_layer);
        sheet.m_postOperation->Execute(m_ctx, m_manager.get());
        m_manager->m_renderLayers.Clear();
        // The same target object must still be in place; swapping in an equal copy would fail
        // here.
        EXPECT_EQ(m_layer.m_compositionBuffer.Get(), composite);
        const std::vector<Rgb> after = ReadComposite();
        ASSERT_EQ(after.size(), before.size());
        EXPECT_EQ(std::memcmp(after.data(), before.data(), after.size() * sizeof(Rgb)), 0) << value;
    }
}

// The glass job joins the G-buffer pass's post-jobs at 45000 while the
// node is active, and the built-in effect comes back when none is set.
TEST_F(GlassShadingNodeGLTest, TheGlassJobRunsAfterTheGBufferPass)
{
    if (NoDevice())
        GTEST_SKIP();
    m_manager->ResetFrame();
    m_node->SetActiveFlag(true);
    BaseShader* builtIn = m_node->m_shader;
    // Clears the effect to see that submitting puts the built-in one back, although at this point
    // there is no G-buffer pass to join.
    m_node->m_shader = nullptr;
    m_node->SubmitRenderJobs(m_ctx, m_manager.get());
    EXPECT_EQ(m_node->m_shader, builtIn) << "restored even without the pass";
    RenderPass* gBuffer = m_manager->GetOrCreateRenderPass(RenderPassId::kGBuffer);
    // The pass exists now, so the inactive flag alone keeps the job out of the queue.
    m_node->SetActiveFlag(false);
    m_node->SubmitRenderJobs(m_ctx, m_manager.get());
    EXPECT_EQ(gBuffer->m_postJobs.GetCount(), 0);
    m_node->SetActiveFlag(true);
    m_node->SubmitRenderJobs(m_ctx, m_manager.get());
    ASSERT_EQ(gBuffer->m_postJobs.GetCount(), 1);
    EXPECT_EQ(m_node->m_postOperation->GetOrder(), 45000);
    m_manager->ResetFrame();
}

} // namespace
} // namespace Halvenmark::Fwd
