/*
 * Tests the shadow half of the deferred renderer on a GPU test device, by rendering lights' shadow
 * maps, evaluating them into screen-sized tile shadows and reading the textures back. Device,
 * render manager and effects are shared by the suite, while the layer, casters, light node and
 * light entries belong to one test. The usual path fills a layer's G-buffer, adds occluder quads,
 * renders each light into an entry and then evaluates the entries into one byte per light and
 * pixel. Expected pictures come from plain ray geometry, and pixels near a shadow edge are left
 * out. Entries lease their maps from a cache, so they are handed back before the next case
 * renders.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "D3D11/DepthStencil.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/TextureArray.h"
#include "D3D11/VertexBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/GlobalIllumination/TriangleOctree.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredLightingGBuffer.h"
#include "Fwd/Render/DeferredShadowsCaster.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/ShaderInclude.h"
#include "Fwd/Render/ShadowReceiverPlane.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Scenegraph/Objects/LightNode.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kDeferredLighting_ShadowsShaderSource[];
}

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using Scenegraph::LightDescription;
using Test::CasterQuad;
using Test::F3;
using Test::FillGBuffer;
using Test::GBuffer;
using Test::HalfToFloat;
using Test::kCasterEffect;
using Test::kFar;
using Test::kGBufferFillEffect;
using Test::kNear;
using Test::kPlaneZ;
using Test::MakeGBuffer;
using Test::PlaneGBuffer;
using Test::PlanePoint;
using Test::Projection;

// A square of half size `half` centred on `centre`, perpendicular to axis
// 0 (x), 1 (y) or 2 (z).
std::vector<F3> Square(F3 centre, int axis, float half)
{
    std::vector<F3> out;
    // Corners come out as (-,-), (+,-), (-,+), (+,+), so 0, 1, 2 and 2, 1, 3 split the square into
    // two triangles of equal winding. SetOctree relies on this order. Square({0, 0, 3}, 2, 0.5)
    // starts at (-0.5, -0.5, 3) and ends at (0.5, 0.5, 3).
    const float s[4][2] = {{-half, -half}, {half, -half}, {-half, half}, {half, half}};
    for (const auto& c : s)
    {
        F3 p = centre;
        if (axis == 0)
        {
            p.y += c[0];
            p.z += c[1];
        }
        else if (axis == 1)
        {
            p.x += c[0];
            p.z += c[1];
        }
        else
        {
            p.x += c[0];
            p.y += c[1];
        }
        out.push_back(p);
    }
    return out;
}

// The spot and occluder of the PCF pictures.
constexpr F3 kSpot{0.0f, 0.0f, 1.0f};
// The occluder hangs two units in front of the spot at z 1. By similar triangles its shadow on the
// plane has a half size of 0.5 * (kPlaneZ - 1) / 2.
constexpr float kOccluderZ = 3.0f;
constexpr float kOccluderHalf = 0.5f;

// Layer and scene: a 64 x 48 layer whose every pixel sees the receiver
// plane.
constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 48;

// The pixel whose centre is nearest a plane point.
std::pair<uint32_t, uint32_t> PixelOf(F3 point)
{
    // The point is taken as an eye space position and must be on screen, because a negative value
    // does not convert to an unsigned one. Rows run downwards while y runs upwards, hence the 1 -
    // ndcY. A point on the view axis has both coordinates 0 and lands on pixel (32, 24).
    const Core::Matrix projection = Projection();
    const float ndcX = point.x * projection.m[0][0] / point.z;
    const float ndcY = point.y * projection.m[1][1] / point.z;
    return {uint32_t((ndcX + 1.0f) * 0.5f * float(kWidth)), uint32_t((1.0f - ndcY) * 0.5f * float(kHeight))};
}

// What is expensive to make is static and lives for the suite. What a test changes is a plain
// member, and since the shared manager and renderer are given pointers to those members, TearDown
// has to detach them before the object goes away.
class DeferredShadowsGLTest : public Platform::Gpu::Test::GpuGLTest
{
protected:
    // Failures here are not reported on the spot. Without a GPU device the statics stay null and
    // the tests skip themselves; if the render device does not open, s_manager stays null and the
    // first assertion in SetUp reports it for each test.
    static void SetUpTestSuite()
    {
        Platform::Gpu::Test::GpuTestDevice* gpu = Platform::Gpu::Test::GpuTestDevice::Get();
        if (!gpu)
            return;
        s_renderDevice = new D3D11::RenderDevice();
        if (!s_renderDevice->OpenWithDevice(gpu->GetDevice(), gpu->GetContext()))
            return;
        s_manager = new RenderManager();
        DeferredRenderer* renderer = s_manager->GetDeferredRenderer();
        renderer->EnsureResources();
        // The tests call the renderer's steps one by one and pass these current shaders on, so
        // they are pointed at the defaults once for the suite. A test that swaps one has to put it
        // back, as the renderer is shared.
        renderer->m_lightingShader = renderer->m_defaultLightingShader;
        renderer->m_shadowsShader = renderer->m_defaultShadowsShader;
        s_fill = new BaseShader();
        // The result is kept rather than asserted, so that SetUp can fail each test with the
        // effect's own error text.
        s_fillCreated = s_fill->CreateFromMemory("DeferredShadowsTestFill.fx", kGBufferFillEffect,
                                                 std::strlen(kGBufferFillEffect), nullptr, nullptr, 0);
        s_caster = new BaseShader();
        s_casterCreated = s_caster->CreateFromMemory("DeferredShadowsTestCaster.fx", kCasterEffect,
                                                     std::strlen(kCasterEffect), nullptr, nullptr, 0);
    }

    static void TearDownTestSuite()
    {
        // The loop goes over the addresses of the statics so that it can null them as well as
        // release them. s_partial stays null unless the test of the missing technique ran, hence
        // the check.
        for (BaseShader** shader : {&s_fill, &s_caster, &s_partial})
        {
            if (*shader)
                (*shader)->Release();
            *shader = nullptr;
        }
        // The teardown runs against the order of creation: effects and manager go while the render
        // device still exists, and the device drops its resources before it is deleted.
        delete s_manager;
        s_manager = nullptr;
        if (s_renderDevice)
            s_renderDevice->ReleaseResources();
        delete s_renderDevice;
        s_renderDevice = nullptr;
    }

    // A fatal assertion here keeps the test body from running, yet TearDown still runs. With no
    // device the method leaves early, and each test repeats the NoDevice check to skip itself.
    void SetUp() override
    {
        GpuGLTest::SetUp();
        if (NoDevice())
            return;
        ASSERT_NE(s_manager, nullptr);
        ASSERT_TRUE(s_fillCreated) << s_fill->GetLastError();
        ASSERT_TRUE(s_casterCreated) << s_caster->GetLastError();
        m_renderer = s_manager->GetDeferredRenderer();
        ASSERT_NE(m_renderer->m_defaultShadowsShader, nullptr);
        ASSERT_NE(m_renderer->m_defaultShadowsShader->GetEffect(), nullptr) << "the shadows effect did not compile";
        ASSERT_NE(m_renderer->m_defaultLightingShader->GetEffect(), nullptr) << "the lighting effect did not compile";
        m_ctx.m_renderManager = s_manager;
        // The helpers take world space as eye space: PixelOf projects a world point directly, and
        // the pixel pass test measures distances from the origin. Another view would make both of
        // them wrong.
        m_ctx.m_view = Core::Matrix();
        m_ctx.m_projection = Projection();
        m_ctx.UpdateViewProjection();
        m_layer.m_deferred = true;
        m_layer.m_lightingEnabled = true;
        // The manager gets the address of a member of this fixture, so the entry must be gone
        // before the fixture is destroyed.
        s_manager->m_renderLayers.Add(&m_layer);
    }

    // The manager and renderer outlive the test, so everything that points into this object is
    // taken out of them here: the layer, the casters, the octree and the lights that refer to
    // m_node.
    void TearDown() override
    {
        if (s_manager)
        {
            s_manager->m_renderLayers.Clear();
            s_manager->m_opaqueElements.Clear();
            ReleaseEntries();
            m_renderer->m_triangleOctree = nullptr;
            // Gathering once more over an emptied light list means that this test's lights, which
            // point at m_node, are not what the renderer last gathered.
            m_ctx.m_lightList.Clear();
            m_renderer->GatherLights(m_ctx);
            m_layer.ReleaseTargets();
            m_layer.ReleaseFrameResources();
        }
        GpuGLTest::TearDown();
    }

    D3D11::RenderTargetCache& Cache() { return *s_renderDevice->m_renderTargetCache; }

    // The entries this test rendered go back to the cache as the frame's
    // shadow list would.
    void ReleaseEntries()
    {
        // The entries are moved into the renderer's own list so that the leases change hands
        // instead of being copied, and the renderer then releases them as it does for a frame.
        // Whatever the list held before is dropped first. References returned by Render are dead
        // after this call.
        m_renderer->m_shadowLights.Clear();
        for (DeferredRenderer::LightEntry& entry : m_entries)
            m_renderer->m_shadowLights.Add(std::move(entry));
        m_renderer->ReleaseLightResources();
        m_renderer->m_shadowLights.Clear();
        m_entries.Clear();
    }

    // Expects the four corners in the order Square gives them. The quad is owned by m_casters
    // while the manager's list holds only its bare pointer, so whoever clears one list must clear
    // the other before anything is rendered again.
    void AddCaster(const std::vector<F3>& corners)
    {
        m_casters.push_back(std::make_unique<CasterQuad>(s_caster, corners.data()));
        s_manager->m_opaqueElements.Add(m_casters.back().get());
    }

    // The octree the raytraced lights trace: a quad's two triangles (in the
    // caster's corner order) as its scene geometry, drawn from the light,
    // and as its triangle records; grid space is world space here.
    void SetOctree(const std::vector<F3>& corners)
    {
        // The struct has to match the 96 byte stride the triangle buffer is created with: 36 bytes
        // of corners, 24 of texture coordinates and 36 of further words. Only the corners are
        // filled in; the value initialisation leaves the rest zero.
        struct TriangleRecord
        {
            F3 v[3];
            float uvs[6];
            uint32_t words[9];
        };
        static_assert(sizeof(TriangleRecord) == 96);
        // The triangles share the edge between corners 1 and 2 and wind the same way.
        constexpr int kOrder[2][3] = {{0, 1, 2}, {2, 1, 3}};
        std::vector<float> positions;
        std::vector<TriangleRecord> records(2, TriangleRecord{});
        for (int t = 0; t < 2; ++t)
            for (int v = 0; v < 3; ++v)
            {
                const F3& c = corners[size_t(kOrder[t][v])];
                positions.insert(positions.end(), {c.x, c.y, c.z});
                records[size_t(t)].v[v] = c;
            }
        // The vertices are not indexed, so shared corners are written twice: 6 vertices of 3
        // floats make 72 bytes, in steps of the 12 byte stride set below.
        auto vertices = Core::MakeRefAdopted(new D3D11::VertexBuffer);
        ASSERT_TRUE(vertices->Create(uint32_t(positions.size() * 4), false, positions.data()));
        auto geometry = Core::MakeRefAdopted(new BaseGeometry);
        BaseGeometry::StreamDescription stream;
        stream.element.semanticName = "POSITION";
        stream.element.format = Format::R32G32B32_Float;
        stream.stride = 12;
        geometry->AddVertexStream(vertices.Get(), stream);
        geometry->m_primitiveCount = 2;
        geometry->m_vertexCount = 6;
        m_octreeTriangles = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        ASSERT_TRUE(m_octreeTriangles->Create(2, sizeof(TriangleRecord), false, false, records.data()));
        m_octree.m_sceneGeometry = geometry;
        m_octree.m_triangleBuffer = m_octreeTriangles;
        // The renderer receives a bare pointer to a member, which TearDown sets back to null. An
        // assertion that fails above leaves only this helper, so callers must ask HasFatalFailure
        // before they go on.
        m_renderer->m_triangleOctree = &m_octree;
    }

    // Can be called again within a test, because the earlier targets and frame buffers are
    // released first. The order is fixed: the tile list is generated from the G-buffer filled just
    // before it, and the buffers it makes are then bound for the lighting effect. Callers check
    // HasFatalFailure, as the assertions return only from here.
    void BuildLayer(const GBuffer& g = PlaneGBuffer(kWidth, kHeight))
    {
        m_layer.ReleaseTargets();
        m_layer.ReleaseFrameResources();
        ASSERT_TRUE(FillGBuffer(g, m_layer, *s_fill, *s_renderDevice));
        m_renderer->GenerateTileMSAAList(m_ctx, &m_layer);
        ASSERT_NE(m_layer.m_tileDispatchArguments, nullptr);
        m_layer.BindBuffers(m_ctx, m_renderer->m_lightingShader);
    }

    // The layer over the plane with the occluder square between it and a
    // spot at kSpot.
    void BuildOccludedPlane()
    {
        BuildLayer();
        if (!HasFatalFailure())
            AddCaster(Square({0.0f, 0.0f, kOccluderZ}, 2, kOccluderHalf));
    }

    // A light whose node is this test's node (so its shadow mode and z
    // bias come from there).
    LightDescription Light(int32_t type, F3 position, F3 direction, uint32_t mapSize, int32_t mode)
    {
        // Every description made here points at the one m_node, so a call also changes the mode
        // and bias that earlier descriptions see through their pointer. Lights of different modes
        // are therefore rendered right after they are made.
        m_node.m_shadowMapKind = mode;
        m_node.m_zBias.m_currentValue = 0.01f;
        LightDescription light;
        light.m_lightType = type;
        light.m_shadowed = 1;
        light.m_lightNode = &m_node;
        light.m_owner = &m_node;
        light.m_position = Core::Vector3(position.x, position.y, position.z);
        light.m_direction = Core::Vector3(direction.x, direction.y, direction.z);
        // The direction must not be zero, and it must not be parallel to the up vector (0, 1, 0)
        // used for the view below. {0.9, 0, 1} becomes about (0.67, 0, 0.74).
        light.m_direction.Normalise();
        light.m_colour[0] = light.m_colour[1] = light.m_colour[2] = 4.0f;
        light.m_attenuation = 15.0f;
        light.m_innerAttenuation = 14.0f;
        light.m_coneAngle = 2.0f;
        light.m_innerConeAngle = 1.8f;
        light.m_farDistance = 20.0f;
        light.m_zBias = 0.01f;
        light.m_shadowMapSize = mapSize;
        Core::Matrix placement;
        // The first point is one step ahead of the light and the second is the light itself.
        placement.LookAt(Core::Vector3(position.x + direction.x, position.y + direction.y, position.z + direction.z),
                         light.m_position, Core::Vector3(0.0f, 1.0f, 0.0f));
        light.m_view = placement;
        Core::MatrixInverse(light.m_transform, nullptr, light.m_view);
        // The map's field of view is the full cone angle, so a test that changes the cone has to
        // rebuild this matrix and the product below. At 2 radians the view reaches tan(1) = 1.56
        // units to each side per unit of distance. Two units ahead that is 3.11, and a square of
        // half size 0.5 covers about 41 of 256 texels.
        Core::MatrixPerspectiveFov(light.m_projection, light.m_coneAngle, 1.0f, 0.01f, light.m_farDistance);
        light.m_viewProjection = light.m_view * light.m_projection;
        return light;
    }

    // The entry goes into m_entries first and is rendered there, so the maps it leases are held by
    // the list. The reference returned is good only until the next Render, which may grow the
    // list, or until ReleaseEntries.
    DeferredRenderer::LightEntry& Render(const LightDescription& light)
    {
        DeferredRenderer::LightEntry entry;
        entry.m_light = light;
        DeferredRenderer::LightEntry& added = m_entries.Add(entry);
        m_renderer->RenderLightShadow(added, m_ctx, s_manager);
        return added;
    }

    // The blurred tile shadow bytes of the entries from `first`, pixel by
    // pixel (four a pixel).
    std::vector<uint8_t> ShadowBytes(int32_t first = 0)
    {
        // One evaluation covers the batch of up to four lights that starts at `first`, each light
        // writing its own byte of a pixel. The checks are EXPECT because a fatal assertion needs a
        // void function; an empty vector tells the caller that there was no texture. Both leases
        // last until after the read.
        m_layer.BindBuffers(m_ctx, m_renderer->m_lightingShader);
        D3D11::TextureLease depth;
        D3D11::TextureLease tiles =
            m_renderer->EvaluateShadowTiles(&depth, m_ctx, s_manager, &m_layer, m_entries, first);
        EXPECT_NE(tiles, nullptr);
        if (!tiles)
            return {};
        EXPECT_EQ(tiles->m_desc.width, kWidth);
        std::vector<uint8_t> bytes =
            Platform::Gpu::Test::ReadSubresource(m_device, m_context, tiles->m_texture.Get(), 0);
        return bytes;
    }

    // The blurred bytes and the unblurred eye distances of the entries'
    // tile evaluation, by the pixel pass or by the job dispatch.
    std::pair<std::vector<uint8_t>, std::vector<uint8_t>> TileBuffers(bool perPixel)
    {
        // Evaluates the entries as they stand, so two calls with different flags compare two ways
        // of working on the very same maps. The flag goes back to true afterwards whichever form
        // was asked for, as the renderer is shared with the tests that follow.
        m_renderer->m_shadowTilesPerPixel = perPixel;
        m_layer.BindBuffers(m_ctx, m_renderer->m_lightingShader);
        D3D11::TextureLease depth;
        D3D11::TextureLease tiles = m_renderer->EvaluateShadowTiles(&depth, m_ctx, s_manager, &m_layer, m_entries, 0);
        m_renderer->m_shadowTilesPerPixel = true;
        EXPECT_NE(tiles, nullptr);
        EXPECT_NE(depth, nullptr);
        std::pair<std::vector<uint8_t>, std::vector<uint8_t>> out;
        if (tiles)
            out.first = Platform::Gpu::Test::ReadSubresource(m_device, m_context, tiles->m_texture.Get(), 0);
        if (depth)
            out.second = Platform::Gpu::Test::ReadSubresource(m_device, m_context, depth->m_texture.Get(), 0);
        return out;
    }

    static uint8_t Byte(const std::vector<uint8_t>& bytes, uint32_t x, uint32_t y, uint32_t light)
    {
        // Rows are packed without padding. Pixel (32, 24) of light 1 is at (24 * 64 + 32) * 4 + 1
        // = 6273. The light must be 0 to 3, counted within the evaluated batch; nothing checks the
        // range, so callers verify the size of the vector first.
        return bytes[(size_t(y) * kWidth + x) * 4 + light];
    }

    static D3D11::RenderDevice* s_renderDevice;
    static RenderManager* s_manager;
    static BaseShader* s_fill;
    static BaseShader* s_caster;
    // Made by the one test that removes techniques from the effect, and released with the suite.
    static BaseShader* s_partial;
    static bool s_fillCreated;
    static bool s_casterCreated;

    DeferredRenderer* m_renderer = nullptr;
    RenderContext m_ctx;
    RenderLayer m_layer;
    // Shared by the lights that Light() makes.
    Scenegraph::LightNode m_node;
    // The entries hold leases on their maps, which keeps those maps from being reused until
    // ReleaseEntries.
    DeferredRenderer::LightEntryArray m_entries;
    // Each quad is allocated on its own, so the pointers the manager keeps stay valid while this
    // vector grows.
    std::vector<std::unique_ptr<CasterQuad>> m_casters;
    TriangleOctree m_octree;
    Core::Ref<D3D11::StructuredBuffer> m_octreeTriangles;
};

D3D11::RenderDevice* DeferredShadowsGLTest::s_renderDevice = nullptr;
RenderManager* DeferredShadowsGLTest::s_manager = nullptr;
BaseShader* DeferredShadowsGLTest::s_fill = nullptr;
BaseShader* DeferredShadowsGLTest::s_caster = nullptr;
BaseShader* DeferredShadowsGLTest::s_partial = nullptr;
bool DeferredShadowsGLTest::s_fillCreated = false;
bool DeferredShadowsGLTest::s_casterCreated = false;

// Whether the segment from the light to the plane point crosses the
// occluder square (centred on the light's axis, perpendicular to z).
bool Occluded(F3 light, F3 point, float occluderZ, float half)
{
    // t is the share of the way from the light to the point at which the occluder's z is reached.
    // From a light at (0, 0, 1) to the point (2, 0, 9) with the occluder at z 3, t is 2 / 8 and x
    // is 0.5, which is not below the half size, so the rim counts as lit. The square is taken to
    // be centred on x = y = 0 wherever the light is, and to lie between light and point.
    const float t = (occluderZ - light.z) / (point.z - light.z);
    const float x = light.x + (point.x - light.x) * t;
    const float y = light.y + (point.y - light.y) * t;
    return std::fabs(x) < half && std::fabs(y) < half;
}

// Pixels whose 9 x 9 neighbourhood (the blur's reach and a map texel of
// filtering) lies wholly on one side of the shadow edge.
bool ClearOfEdge(F3 light, uint32_t x, uint32_t y, float occluderZ, float half, bool& occluded)
{
    // `occluded` is set in either case, but it means something to the caller only when the result
    // is true. Neighbours beyond the screen are clamped to its border, so border pixels are judged
    // by the pixels that exist.
    occluded = Occluded(light, PlanePoint(x, y, kWidth, kHeight), occluderZ, half);
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx)
        {
            const int nx = std::clamp(int(x) + dx, 0, int(kWidth) - 1);
            const int ny = std::clamp(int(y) + dy, 0, int(kHeight) - 1);
            if (Occluded(light, PlanePoint(uint32_t(nx), uint32_t(ny), kWidth, kHeight), occluderZ, half) != occluded)
                return false;
        }
    return true;
}

// ---- Sizes ------------------------------------------------------------------------------

TEST_F(DeferredShadowsGLTest, MapSizesFollowTheLightTypeModeAndSize)
{
    if (NoDevice())
        GTEST_SKIP();
    AddCaster(Square({0.0f, 0.0f, 3.0f}, 2, 0.5f));
    struct Case
    {
        const char* name;
        int32_t type;
        int32_t mode;
        uint32_t size;
        uint32_t depthEdge, depthSamples; // 0: no depth map
        bool normalMap;
        uint32_t varianceEdge, varianceMips; // 0: no variance map
        uint32_t minMaxEdge;                 // 0: no min-max map
        uint32_t cubeEdge;                   // 0: no cube
        bool stillShadowed;
    };
    // A variance spot halves the edge, 1024 to 512, and takes four samples; its five mips are 512,
    // 256, 128, 64 and 32. A PCF spot keeps the full edge with one sample. In both, the min-max
    // edge is the depth edge divided by 16, giving 32 and 64. The cube takes half the size asked
    // for and the area light's PCF map an eighth, while a directional light loses its shadow flag.
    const Case cases[] = {
        {"spot, variance, 1024", 2, 1, 1024, 512, 4, false, 512, 5, 32, 0, true},
        {"spot, PCF, 1024", 2, 0, 1024, 1024, 1, true, 0, 0, 64, 0, true},
        {"omni, 2048", 1, 0, 2048, 0, 0, false, 0, 0, 0, 1024, true},
        {"directional", 0, 0, 1024, 0, 0, false, 0, 0, 0, 0, false},
        {"area, PCF, 2048", 3, 0, 2048, 256, 1, false, 0, 0, 0, 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const DeferredRenderer::LightEntry& entry =
            Render(Light(c.type, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}, c.size, c.mode));
        EXPECT_EQ(entry.m_light.m_shadowed != 0, c.stillShadowed);
        // Fatal, unlike the checks inside the block, so a map that is missing or not expected ends
        // the test at once. The block itself is entered only when there is a map to look at.
        ASSERT_EQ(entry.m_shadowDepthMap != nullptr, c.depthEdge != 0);
        if (entry.m_shadowDepthMap)
        {
            EXPECT_EQ(entry.m_shadowDepthMap->m_desc.width, c.depthEdge);
            EXPECT_EQ(entry.m_shadowDepthMap->m_desc.height, c.depthEdge);
            EXPECT_EQ(entry.m_shadowDepthMap->m_desc.sampleDesc.count, c.depthSamples);
        }
        EXPECT_EQ(entry.m_shadowNormalMap != nullptr, c.normalMap);
        ASSERT_EQ(entry.m_varianceShadowMap != nullptr, c.varianceEdge != 0);
        if (entry.m_varianceShadowMap)
        {
            EXPECT_EQ(entry.m_varianceShadowMap->m_desc.width, c.varianceEdge);
            EXPECT_EQ(entry.m_varianceShadowMap->m_desc.mipLevels, c.varianceMips);
            EXPECT_EQ(entry.m_varianceShadowMap->m_desc.format, Format::R32G32B32A32_Float);
        }
        ASSERT_EQ(entry.m_shadowMinMaxMap != nullptr, c.minMaxEdge != 0);
        if (entry.m_shadowMinMaxMap)
        {
            EXPECT_EQ(entry.m_shadowMinMaxMap->m_desc.width, c.minMaxEdge);
        }
        ASSERT_EQ(entry.m_pointShadowCube != nullptr, c.cubeEdge != 0);
        if (entry.m_pointShadowCube)
        {
            EXPECT_EQ(entry.m_pointShadowCube->m_desc.width, c.cubeEdge);
            EXPECT_EQ(entry.m_pointShadowCube->m_desc.arraySize, 6u);
        }
        // Hands the maps back before the next case and empties m_entries. `entry` must not be used
        // after this.
        ReleaseEntries();
    }
}

// Every texel of the min-max map holds the nearest and farthest depth of the
// 16 x 16 map texels under it, whether or not the edge is a power of two.
TEST_F(DeferredShadowsGLTest, TheMinMaxMapHoldsTheDepthRangeOfEachBlock)
{
    if (NoDevice())
        GTEST_SKIP();
    // Two overlapping squares at different distances give the map three depths to mix: the near
    // one, the far one and the background.
    AddCaster(Square({0.1f, 0.0f, 3.0f}, 2, 0.45f));
    AddCaster(Square({-0.2f, 0.1f, 4.0f}, 2, 0.6f));
    // 256 divides into 16 blocks exactly. 200 gives 200 >> 4 = 12 blocks, which cover 192 texels,
    // so the last 8 rows and columns belong to no block compared here.
    for (uint32_t size : {256u, 200u})
    {
        SCOPED_TRACE(size);
        const DeferredRenderer::LightEntry& entry = Render(Light(2, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}, size, 0));
        ASSERT_NE(entry.m_shadowDepthMap, nullptr);
        ASSERT_NE(entry.m_shadowMinMaxMap, nullptr);
        const uint32_t edge = size >> 4;
        ASSERT_EQ(entry.m_shadowMinMaxMap->m_desc.width, edge);
        ASSERT_EQ(entry.m_shadowMinMaxMap->m_desc.height, edge);
        const std::vector<uint8_t> depthBytes = Platform::Gpu::Test::ReadSubresource(
            m_device, m_context, entry.m_shadowDepthMap->m_texture->m_texture.Get(), 0);
        const std::vector<uint8_t> rangeBytes = Platform::Gpu::Test::ReadSubresource(
            m_device, m_context, entry.m_shadowMinMaxMap->m_texture->m_texture.Get(), 0);
        // A depth texel is one float and a range texel two, the nearest depth first and the
        // farthest second. The sizes are checked before the copies because memcpy trusts them.
        ASSERT_EQ(depthBytes.size(), size_t(size) * size * 4);
        ASSERT_EQ(rangeBytes.size(), size_t(edge) * edge * 8);
        std::vector<float> depth(size_t(size) * size);
        std::vector<float> range(size_t(edge) * edge * 2);
        std::memcpy(depth.data(), depthBytes.data(), depthBytes.size());
        std::memcpy(range.data(), rangeBytes.data(), rangeBytes.size());
        // A map of one constant depth would pass every comparison below, so blocks whose nearest
        // and farthest depths differ are counted and at least one is required.
        int mixed = 0;
        for (uint32_t y = 0; y < edge; ++y)
            for (uint32_t x = 0; x < edge; ++x)
            {
                // Both start outside the 0 to 1 depth range, so the first texel replaces them.
                // Minimum and maximum pick an existing value and compute nothing new, which is why
                // the comparison below can be exact.
                float lo = 2.0f, hi = -1.0f;
                for (uint32_t v = y * 16; v < y * 16 + 16; ++v)
                    for (uint32_t u = x * 16; u < x * 16 + 16; ++u)
                    {
                        lo = std::min(lo, depth[size_t(v) * size + u]);
                        hi = std::max(hi, depth[size_t(v) * size + u]);
                    }
                const size_t at = (size_t(y) * edge + x) * 2;
                EXPECT_EQ(range[at], lo) << x << ", " << y;
                EXPECT_EQ(range[at + 1], hi) << x << ", " << y;
                mixed += lo < hi ? 1 : 0;
            }
        EXPECT_GT(mixed, 0); // the casters' edges fall inside some blocks
        ReleaseEntries();
    }
}

TEST_F(DeferredShadowsGLTest, AnAreaLightsDeepVolumeIsAQuarterOfItsOpaqueMapWithFourLevels)
{
    if (NoDevice())
        GTEST_SKIP();
    AddCaster(Square({0.0f, 0.0f, 3.0f}, 2, 0.5f));
    const DeferredRenderer::LightEntry& entry = Render(Light(3, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}, 2048, 4));
    ASSERT_NE(entry.m_deepOpaqueShadowMap, nullptr);
    // A light size of 2048 gives an opaque map of 512. The volume's edges are half of that, 256,
    // so its face has a quarter of the map's area.
    EXPECT_EQ(entry.m_deepOpaqueShadowMap->m_desc.width, 512u);
    ASSERT_NE(entry.m_deepShadowVolume, nullptr);
    EXPECT_EQ(entry.m_deepShadowVolume->m_desc.width, 256u);
    EXPECT_EQ(entry.m_deepShadowVolume->m_desc.height, 256u);
    EXPECT_EQ(entry.m_deepShadowVolume->m_desc.depth, 128u);
    EXPECT_EQ(entry.m_deepShadowVolume->m_desc.mipLevels, 4u);
    // One draw fills one slice, and the depth of 128 halves with every level, which makes 240
    // draws in all.
    const uint32_t expected[4] = {128, 64, 32, 16};
    for (int level = 0; level < 4; ++level)
        EXPECT_EQ(m_renderer->m_deepVolumeSliceDraws[level], expected[level]) << level;
    EXPECT_EQ(entry.m_shadowDepthMap, nullptr);
}

TEST_F(DeferredShadowsGLTest, A1080pLayerTakesJobBuffersOfOneElementPerTile)
{
    if (NoDevice())
        GTEST_SKIP();
    // Only the targets are allocated and nothing is drawn into them, because this test looks at
    // sizes and formats and not at the picture.
    m_layer.AllocateTarget(m_layer.m_colourTarget, 1920, 1080, Format::R16G16B16A16_Float, 1, nullptr);
    m_layer.AllocateTarget(m_layer.m_normalTarget, 1920, 1080, Format::R16G16B16A16_Float, 1, nullptr);
    AddCaster(Square({0.0f, 0.0f, 3.0f}, 2, 0.5f));
    Render(Light(2, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}, 256, 0));
    D3D11::TextureLease depth;
    D3D11::TextureLease tiles = m_renderer->EvaluateShadowTiles(&depth, m_ctx, s_manager, &m_layer, m_entries, 0);
    ASSERT_NE(tiles, nullptr);
    EXPECT_EQ(tiles->m_desc.width, 1920u);
    EXPECT_EQ(tiles->m_desc.height, 1080u);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->m_desc.format, Format::R16_Float);
    // The two job buffers went back to the cache after the light.
    int32_t jobBuffers = 0;
    // 1920 x 1080 in tiles of 8 x 8 is 240 x 135 = 32400 tiles, one element each. The cache lives
    // as long as the suite and may hold more buffers of this shape, so the count below is a lower
    // bound. The cast yields null for pool entries of another resource type.
    D3D11::RenderTargetCache::CacheEntryList& pool = Cache().m_structuredBuffers;
    for (int32_t i = 0; i < pool.GetCount(); ++i)
    {
        auto* buffer = dynamic_cast<D3D11::StructuredBuffer*>(pool[i]->resource);
        if (buffer && buffer->m_elementCount == 32400 && buffer->m_elementSize == 16 && !pool[i]->IsLocked())
            ++jobBuffers;
    }
    EXPECT_GE(jobBuffers, 2);
}

// ---- Rules ------------------------------------------------------------------------------

TEST_F(DeferredShadowsGLTest, ALightWithNothingToCastLosesItsShadowFlag)
{
    if (NoDevice())
        GTEST_SKIP();
    // No caster is added, so there is nothing to draw into any map. For type 3 only the absence of
    // the depth map and the cube is checked, not the flag.
    for (int32_t type : {1, 2, 3})
    {
        SCOPED_TRACE(type);
        const DeferredRenderer::LightEntry& entry = Render(Light(type, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}, 256, 0));
        EXPECT_EQ(entry.m_shadowDepthMap, nullptr);
        EXPECT_EQ(entry.m_pointShadowCube, nullptr);
        if (type != 3)
        {
            EXPECT_EQ(entry.m_light.m_shadowed, 0);
        }
        ReleaseEntries();
    }
}

TEST_F(DeferredShadowsGLTest, ChannelsAreCountedOverTheLightsThatProducedShadowWork)
{
    if (NoDevice())
        GTEST_SKIP();
    BuildLayer();
    if (HasFatalFailure())
        return;
    AddCaster(Square({0.0f, 0.0f, 3.0f}, 2, 0.5f));
    Scenegraph::LightNode rejected;
    rejected.m_shadowMapKind = 0;
    for (int i = 0; i < 3; ++i)
        Render(Light(2, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}, 128, 0));
    // The middle light already has its map. Giving it a node that the layer excludes drops it at
    // evaluation, which is the step that hands out the channels.
    m_entries[1].m_light.m_lightNode = &rejected;
    m_layer.m_excludedLights.Add(&rejected);
    (void)ShadowBytes();
    m_layer.m_excludedLights.Clear();
    EXPECT_EQ(m_renderer->m_lastShadowLightCount, 2);
    // The flag holds the bit position of the light's byte, eight times its channel. The third
    // light gets 8 and not 16, because the excluded light before it takes no channel.
    EXPECT_EQ(m_entries[0].m_light.m_rendererFlags[0], 0);
    EXPECT_EQ(m_entries[2].m_light.m_rendererFlags[0], 8);
}

// A light's map stays taken while copies of its entry are sorted and
// dropped and while its list grows; the frame's light resources hand it
// back, once.
TEST_F(DeferredShadowsGLTest, LightEntriesHoldTheirMapsThroughCopiesAndGrowth)
{
    if (NoDevice())
        GTEST_SKIP();
    // Looks the target up in the cache's pool by address. A target that is no longer in the pool
    // also counts as not locked.
    auto locked = [this](const D3D11::RenderTarget* target) {
        const D3D11::RenderTargetCache::CacheEntryList& pool = Cache().m_renderTargets;
        for (int32_t i = 0; i < pool.GetCount(); ++i)
            if (pool[i]->resource == target)
                return pool[i]->IsLocked();
        return false;
    };
    DeferredRenderer::LightEntryArray& lights = m_renderer->m_shadowLights;
    lights.Clear();
    lights.Add(DeferredRenderer::LightEntry()).m_shadowMinMaxMap =
        Cache().LeaseRenderTarget(16, 16, Format::R32G32_Float, 1);
    D3D11::RenderTarget* map = lights[0].m_shadowMinMaxMap;
    ASSERT_NE(map, nullptr);
    {
        // Resetting the lease of a copy and then dropping the whole list of copies must not free
        // the map while the first entry still holds it.
        DeferredRenderer::LightEntryArray copies;
        copies.Add(lights[0]);
        EXPECT_EQ(copies[0].m_shadowMinMaxMap.Get(), map);
        copies[0].m_shadowMinMaxMap.Reset();
    }
    EXPECT_TRUE(locked(map));
    // Together with the first entry this makes 17, so the list has had to enlarge its storage and
    // carry entry 0 and its lease across.
    for (int i = 0; i < 16; ++i)
        lights.Add(DeferredRenderer::LightEntry());
    ASSERT_GT(lights.GetCapacity(), 16);
    EXPECT_EQ(lights[0].m_shadowMinMaxMap.Get(), map);
    EXPECT_TRUE(locked(map));
    // The entries stay in the list and only their leases are reset, so lights[0] can still be read
    // below.
    m_renderer->ReleaseLightResources();
    EXPECT_EQ(lights[0].m_shadowMinMaxMap.Get(), nullptr);
    EXPECT_FALSE(locked(map));
    lights.Clear();
}

TEST_F(DeferredShadowsGLTest, FiveShadowedLightsAreEvaluatedInBatchesFromZeroAndFour)
{
    if (NoDevice())
        GTEST_SKIP();
    BuildLayer();
    if (HasFatalFailure())
        return;
    AddCaster(Square({0.0f, 0.0f, 3.0f}, 2, 0.5f));
    // The renderer's list is filled by hand after a gather over no lights. All five entries are
    // added before any is rendered, so the maps are leased by entries that no longer move as the
    // list grows.
    m_renderer->GatherLights(m_ctx);
    for (int i = 0; i < 5; ++i)
    {
        DeferredRenderer::LightEntry entry;
        entry.m_light = Light(2, {0.1f * float(i), 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}, 128, 0);
        m_renderer->m_shadowLights.Add(entry);
    }
    for (DeferredRenderer::LightEntry& entry : m_renderer->m_shadowLights)
        m_renderer->RenderLightShadow(entry, m_ctx, s_manager);
    m_renderer->EvaluateLightTiles(m_ctx, s_manager, &m_layer);
    ASSERT_EQ(m_renderer->m_batchedShadowLights.GetCount(), 5);
    // A batch holds four lights at 8 bits each. The fifth starts the next batch and is back at bit
    // 0.
    const int32_t shifts[5] = {0, 8, 16, 24, 0};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(m_renderer->m_batchedShadowLights[i].m_light.m_rendererFlags[0], shifts[i]) << i;
        EXPECT_NE(m_renderer->m_batchedShadowLights[i].m_light.m_shadowed, 0) << i;
    }
    // The second batch held one light.
    EXPECT_EQ(m_renderer->m_lastShadowLightCount, 1);
}

TEST_F(DeferredShadowsGLTest, AMissingTechniqueSkipsOnlyItsStep)
{
    if (NoDevice())
        GTEST_SKIP();
    // The shadows effect without its min-max reduction and its variance
    // downsampling.
    std::string source = EmbeddedEffectText::kDeferredLighting_ShadowsShaderSource;
    for (const char* cut : {"QUAD_TECHNIQUE(GenerateMinMaxShadowMap, MinMaxReducePS)",
                            "QUAD_TECHNIQUE(DownsampleVarianceShadowMap, DownsampleVariancePS)"})
    {
        // The cut must be found. Otherwise the complete effect would be compiled and the test
        // would say nothing about a missing technique.
        const size_t at = source.find(cut);
        ASSERT_NE(at, std::string::npos) << cut;
        source.erase(at, std::strlen(cut));
    }
    // Kept for the suite: the device holds its input layouts until it closes.
    s_partial = new BaseShader();
    BaseShader* partial = s_partial;
    ShaderInclude includes;
    ASSERT_TRUE(partial->CreateFromMemory("DeferredShadowsPartial.fx", source.c_str(), source.size(), &includes,
                                          nullptr, 0))
        << partial->GetLastError();
    // The renderer is shared by the suite, so the default shader is put back below before the
    // entries are released.
    m_renderer->m_shadowsShader = partial;
    AddCaster(Square({0.0f, 0.0f, 3.0f}, 2, 0.5f));
    const DeferredRenderer::LightEntry& entry = Render(Light(2, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}, 256, 1));
    // Each missing technique costs only its own step: without the reduction there is no min-max
    // map, and without the downsampling the variance map still exists. The light keeps its depth
    // map and its shadow flag.
    EXPECT_NE(entry.m_shadowDepthMap, nullptr);
    EXPECT_EQ(entry.m_shadowMinMaxMap, nullptr);
    ASSERT_NE(entry.m_varianceShadowMap, nullptr);
    EXPECT_NE(entry.m_light.m_shadowed, 0);
    m_renderer->m_shadowsShader = m_renderer->m_defaultShadowsShader;
    ReleaseEntries();
}

// ---- Pictures ---------------------------------------------------------------------------

TEST_F(DeferredShadowsGLTest, APcfSpotShadowIsZeroUnderTheOccluderAndFullInOpenLight)
{
    if (NoDevice())
        GTEST_SKIP();
    BuildOccludedPlane();
    if (HasFatalFailure())
        return;
    const F3 lightPosition = kSpot;
    const float occluderZ = kOccluderZ;
    const float half = kOccluderHalf;
    Render(Light(2, lightPosition, {0.0f, 0.0f, 1.0f}, 256, 0));
    const std::vector<uint8_t> bytes = ShadowBytes();
    ASSERT_EQ(bytes.size(), size_t(kWidth) * kHeight * 4);
    // The loop skips pixels near the shadow's edge. These counts make sure that enough pixels of
    // both kinds were compared, since a loop that skipped them all would pass.
    uint32_t shadowed = 0, open = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            bool occluded = false;
            if (!ClearOfEdge(lightPosition, x, y, occluderZ, half, occluded))
                continue;
            // Exact values can be asked for because the filter and the blur see only one side of
            // the edge here.
            EXPECT_EQ(Byte(bytes, x, y, 0), occluded ? 0 : 255) << x << ", " << y;
            (occluded ? shadowed : open) += 1;
            // Stops at the first wrong pixel, which spares the log thousands of lines for one
            // cause.
            if (HasFailure())
                return;
        }
    EXPECT_GT(shadowed, 50u);
    EXPECT_GT(open, 500u);
}

// The visible pass of a PCF spot settles whole tiles by the light's min-max
// map. Its classes are conservative: the bytes are those the filter gives
// every pixel without the map (whether the map's edge is a multiple of the
// block or not, for a wider filter, and with the cone's edge on screen).
// A forged map shows the classes are read: all occluders at depth 0 shadow
// every tile inside the map, none (depth 1) lights every tile.
TEST_F(DeferredShadowsGLTest, TheMinMaxMapSettlesWholeTilesWithTheFiltersBytes)
{
    if (NoDevice())
        GTEST_SKIP();
    BuildOccludedPlane();
    if (HasFatalFailure())
        return;
    struct Case
    {
        const char* name;
        uint32_t size;
        float softness;
        F3 direction;
    };
    // The first two sizes divide into blocks with and without a remainder: 256 / 16 = 16, while
    // 200 leaves 8 texels over. The direction (0.9, 0, 1) turns the spot by about 42 degrees. Its
    // half cone of 1 radian is about 57 degrees, so one edge of the cone falls some 15 degrees to
    // the other side of straight ahead.
    const Case cases[] = {
        {"256", 256, 0.0f, {0.0f, 0.0f, 1.0f}},
        {"200, wider filter", 200, 2.5f, {0.0f, 0.0f, 1.0f}},
        {"cone edge on screen", 256, 0.0f, {0.9f, 0.0f, 1.0f}},
    };
    // The filter alone: the light's min-max map handed back.
    auto filtered = [this](DeferredRenderer::LightEntry& entry) {
        // This changes the entry for good, so the picture made with the map has to be taken before
        // this is called.
        entry.m_shadowMinMaxMap.Reset();
        return ShadowBytes();
    };
    uint32_t settledByFilter = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LightDescription light = Light(2, kSpot, c.direction, c.size, 0);
        light.m_shadowSoftness = c.softness;
        DeferredRenderer::LightEntry& entry = Render(light);
        ASSERT_NE(entry.m_shadowMinMaxMap, nullptr);
        const std::vector<uint8_t> classed = ShadowBytes();
        const std::vector<uint8_t> reference = filtered(entry);
        ASSERT_EQ(classed.size(), size_t(kWidth) * kHeight * 4);
        ASSERT_EQ(classed, reference);
        // Counts the pixels whose first byte is fully dark or fully lit. The three cases have 9216
        // pixels together, and more than 1000 of them must be such, or the equality above would
        // have compared little but penumbra.
        for (size_t i = 0; i < reference.size(); i += 4)
            settledByFilter += reference[i] == 0 || reference[i] == 255;
        ReleaseEntries();
    }
    EXPECT_GT(settledByFilter, 1000u);

    // Receivers scattered in depth (z 5.4 to 9.2), an occluder amid them:
    // in one tile some lie in front of it and some behind, and the tile is
    // lit only when all are. (Behind the plane, it casts nothing on it.)
    BuildLayer(MakeGBuffer(kWidth, kHeight, 1));
    if (HasFatalFailure())
        return;
    AddCaster(Square({0.2f, 0.0f, 7.0f}, 2, 1.5f));
    {
        DeferredRenderer::LightEntry& entry = Render(Light(2, kSpot, {0.0f, 0.0f, 1.0f}, 256, 0));
        ASSERT_NE(entry.m_shadowMinMaxMap, nullptr);
        const std::vector<uint8_t> classed = ShadowBytes();
        ASSERT_EQ(classed, filtered(entry));
        ReleaseEntries();
    }
    BuildLayer();
    if (HasFatalFailure())
        return;

    for (float forged : {0.0f, 1.0f})
    {
        SCOPED_TRACE(forged);
        DeferredRenderer::LightEntry& entry = Render(Light(2, kSpot, {0.0f, 0.0f, 1.0f}, 256, 0));
        ASSERT_NE(entry.m_shadowMinMaxMap, nullptr);
        // 16 x 16 is the size of the true map of a 256 light, 256 / 16. Clearing with the same
        // value twice makes the nearest and the farthest depth of every block equal.
        D3D11::RenderTarget* map = Cache().GetRenderTarget(16, 16, Format::R32G32_Float, 1);
        ASSERT_NE(map, nullptr);
        map->Clear(forged, forged, 0.0f, 0.0f);
        // Wraps the target just taken from the cache in a lease. The assignment lets go of the
        // light's true map, and the evaluation below reads the forged one.
        entry.m_shadowMinMaxMap = D3D11::RenderTargetLease(Cache(), Cache().m_renderTargets, map);
        const std::vector<uint8_t> bytes = ShadowBytes();
        ASSERT_EQ(bytes.size(), size_t(kWidth) * kHeight * 4);
        // Both counts are of pixels that come out against the geometry: `lit` where the occluder
        // should shade and `shadowed` where light should arrive. Depth 1 must turn every occluded
        // pixel lit, whereas depth 0 needs to darken only a good number of the open ones.
        uint32_t lit = 0, shadowed = 0, occludedPixels = 0;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
            {
                bool occluded = false;
                if (!ClearOfEdge(kSpot, x, y, kOccluderZ, kOccluderHalf, occluded))
                    continue;
                occludedPixels += occluded;
                lit += Byte(bytes, x, y, 0) == 255 && occluded;
                shadowed += Byte(bytes, x, y, 0) == 0 && !occluded;
            }
        if (forged == 0.0f)
            EXPECT_GT(shadowed, 500u); // open light read as shadowed
        else
            EXPECT_EQ(lit, occludedPixels); // the occluder's shadow gone
        EXPECT_GT(occludedPixels, 50u);
        ReleaseEntries();
    }
}

// The pixel pass of a spot light writes the bytes and distances the job
// dispatch writes: with the min-max classes, a wider filter, the cone's edge
// on screen, variance maps, pixels and whole tiles with no surface, four
// samples, and a batch whose lights take either form in either order (the
// pass that covers the buffer first writes its cleared values, a dispatch
// first finds them cleared). Each light maps its own tiles: a stale map
// would give the second spot the first one's tiles.
TEST_F(DeferredShadowsGLTest, ThePixelPassWritesTheBytesOfTheJobDispatch)
{
    if (NoDevice())
        GTEST_SKIP();
    // Random receivers with empty pixels, and the left two tile columns
    // empty (tiles no list holds).
    auto withEmptyTiles = [](uint32_t samples) {
        // Element 12 of a sample is its depth, and 1.0 there means no surface. Setting it for x
        // below 16 in every sample empties two columns of 8 pixel tiles from top to bottom.
        GBuffer g = MakeGBuffer(kWidth, kHeight, samples);
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < 16; ++x)
                for (uint32_t s = 0; s < samples; ++s)
                    g.At(x, y, s)[12] = 1.0f;
        return g;
    };
    struct Light_
    {
        int32_t type;
        F3 position;
        F3 direction;
        uint32_t size;
        int32_t mode;
        float softness;
        float cone = 2.0f;
    };
    const Light_ pcf{2, kSpot, {0.0f, 0.0f, 1.0f}, 256, 0, 0.0f};
    const Light_ wide{2, kSpot, {0.0f, 0.0f, 1.0f}, 200, 0, 2.5f};
    const Light_ edge{2, kSpot, {0.9f, 0.0f, 1.0f}, 256, 0, 0.0f};
    const Light_ variance{2, kSpot, {0.0f, 0.0f, 1.0f}, 256, 1, 0.0f};
    const Light_ omni{1, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}, 128, 0, 0.0f};
    // A narrow cone off to one side: few of the screen's tiles.
    const Light_ aside{2, {0.3f, 0.2f, 1.0f}, {-0.6f, 0.0f, 1.0f}, 128, 0, 0.0f, 0.5f};
    struct Case
    {
        const char* name;
        int layer; // 0 the plane, 1 random receivers, 2 the same with four samples
        std::vector<Light_> lights;
        // How many of the case's lights the pixel pass is expected to take. Types other than the
        // spot go to the dispatch, so {edge, omni, aside} gives 2.
        int32_t perPixel;
    };
    const Case cases[] = {
        {"pcf with classes", 0, {pcf}, 1},
        {"wider filter", 0, {wide}, 1},
        {"cone edge on screen", 0, {edge}, 1},
        {"variance", 0, {variance}, 1},
        {"empty pixels and tiles", 1, {pcf}, 1},
        {"four samples", 2, {edge}, 1},
        {"spot first, then a dispatch", 1, {edge, omni, aside}, 2},
        {"dispatch first, then spots", 1, {omni, aside, edge, variance}, 3},
    };
    // Neighbouring cases that name the same layer share one build and its occluder. It starts at
    // -1 so that the first case always builds.
    int builtLayer = -1;
    GBuffer built;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.layer != builtLayer)
        {
            m_casters.clear();
            s_manager->m_opaqueElements.Clear();
            built = c.layer == 0 ? PlaneGBuffer(kWidth, kHeight) : withEmptyTiles(c.layer == 2 ? 4u : 1u);
            BuildLayer(built);
            if (HasFatalFailure())
                return;
            // Over the scattered receivers the occluder hangs one unit from the spot instead of
            // two, which doubles the width of its shadow at a given distance.
            AddCaster(Square({0.0f, 0.0f, c.layer == 0 ? kOccluderZ : 2.0f}, 2, kOccluderHalf));
            builtLayer = c.layer;
        }
        for (const Light_& l : c.lights)
        {
            LightDescription light = Light(l.type, l.position, l.direction, l.size, l.mode);
            light.m_shadowSoftness = l.softness;
            // Light() made the matrices for a cone of 2 radians, so another cone needs its
            // projection and the product rebuilt before the map is rendered. The inner angle keeps
            // the same ratio, 1.8 for 2.0.
            light.m_coneAngle = l.cone;
            light.m_innerConeAngle = l.cone * 0.9f;
            Core::MatrixPerspectiveFov(light.m_projection, l.cone, 1.0f, 0.01f, light.m_farDistance);
            light.m_viewProjection = light.m_view * light.m_projection;
            Render(light);
        }
        // Both forms run on the same rendered entries, so any difference comes from the evaluation
        // and not from the maps. The counts show that the switch took effect: no light by the
        // pixel pass first, then the number the case names.
        const auto dispatched = TileBuffers(false);
        EXPECT_EQ(m_renderer->m_lastPerPixelShadowLightCount, 0);
        const auto drawn = TileBuffers(true);
        EXPECT_EQ(m_renderer->m_lastPerPixelShadowLightCount, c.perPixel);
        EXPECT_EQ(m_renderer->m_lastShadowLightCount, int32_t(c.lights.size()));
        ASSERT_EQ(dispatched.first.size(), size_t(kWidth) * kHeight * 4);
        ASSERT_EQ(dispatched.second.size(), size_t(kWidth) * kHeight * 2);
        // Compared as a plain condition, so a mismatch does not print thousands of bytes.
        EXPECT_TRUE(drawn.first == dispatched.first);
        EXPECT_TRUE(drawn.second == dispatched.second);
        // Not a trivial picture: shadow and light, distances and cleared texels.
        uint32_t dark = 0, bright = 0, cleared = 0, wrong = 0;
        for (size_t i = 0; i < dispatched.first.size(); i += 4)
        {
            dark += dispatched.first[i] < 128;
            bright += dispatched.first[i] >= 128;
        }
        // Every pixel with a surface (its first sample) holds its distance
        // from the eye, for the blur to tell surfaces apart; the others keep
        // the clear value, which lands as the largest half, 65504.
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
            {
                const size_t i = (size_t(y) * kWidth + x) * 2;
                const uint16_t half = uint16_t(dispatched.second[i] | (dispatched.second[i + 1] << 8));
                cleared += half == 0x7bff;
                const float depth = built.At(x, y, 0)[12];
                if (depth >= 1.0f)
                {
                    wrong += half != 0x7bff;
                    continue;
                }
                // Undoes the projection's depth. With q = far / (far - near), a depth of 0 gives z
                // = near and a depth of 1 gives z = far.
                const float q = kFar / (kFar - kNear);
                const float z = kNear * q / (q - depth);
                // Dividing by the projection's x and y scales turns screen positions back into eye
                // space. 1.2 and 1.6 are in the ratio 48 to 64, matching the layer, and must agree
                // with Projection().
                const float vx = ((float(x) + 0.5f) / kWidth * 2.0f - 1.0f) * z / 1.2f;
                const float vy = (1.0f - (float(y) + 0.5f) / kHeight * 2.0f) * z / 1.6f;
                const float expected = std::sqrt(vx * vx + vy * vy + z * z);
                // Written as a negated comparison so that a NaN counts as wrong too. A half has 11
                // significant bits, so storing a distance costs at most about 0.1 percent, inside
                // the 0.2 percent allowed.
                wrong += !(std::fabs(HalfToFloat(half) - expected) <= expected * 0.002f);
            }
        EXPECT_EQ(wrong, 0u);
        EXPECT_GT(dark, 0u);
        EXPECT_GT(bright, 0u);
        if (c.layer != 0)
        {
            // The emptied columns alone make 16 * 48 = 768 pixels without a surface, so at least
            // that many texels must still hold the clear value.
            EXPECT_GT(cleared, 16u * kHeight - 1);
        }
        ReleaseEntries();
    }
}

// Rays to the light against the lists of the light's own view: the same
// pixels are shadowed as by the depth map of the same caster.
TEST_F(DeferredShadowsGLTest, ARaytracedSpotShadowsThePixelsThePcfMapShadows)
{
    if (NoDevice())
        GTEST_SKIP();
    BuildLayer();
    if (HasFatalFailure())
        return;
    const F3 lightPosition{0.0f, 0.0f, 1.0f};
    const float occluderZ = 3.0f;
    const float half = 0.5f;
    const std::vector<F3> square = Square({0.0f, 0.0f, occluderZ}, 2, half);
    AddCaster(square);
    // The same corners feed the depth map's caster and the octree, so the two methods see the same
    // geometry.
    SetOctree(square);
    if (HasFatalFailure())
        return;
    Render(Light(2, lightPosition, {0.0f, 0.0f, 1.0f}, 256, 0));
    const std::vector<uint8_t> pcf = ShadowBytes();
    // With the PCF entry gone, the traced light is the only one evaluated and also writes byte 0,
    // so the two pictures can be compared byte by byte.
    ReleaseEntries();
    const DeferredRenderer::LightEntry& entry = Render(Light(2, lightPosition, {0.0f, 0.0f, 1.0f}, 256, 3));
    ASSERT_NE(entry.m_triangleListTexture, nullptr);
    ASSERT_NE(entry.m_triangleListBuffer, nullptr);
    const std::vector<uint8_t> traced = ShadowBytes();
    ASSERT_EQ(pcf.size(), size_t(kWidth) * kHeight * 4);
    ASSERT_EQ(traced.size(), pcf.size());
    uint32_t shadowed = 0, open = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            bool occluded = false;
            if (!ClearOfEdge(lightPosition, x, y, occluderZ, half, occluded))
                continue;
            ASSERT_EQ(Byte(traced, x, y, 0), occluded ? 0 : 255) << x << ", " << y;
            ASSERT_EQ(Byte(traced, x, y, 0), Byte(pcf, x, y, 0)) << x << ", " << y;
            (occluded ? shadowed : open) += 1;
        }
    EXPECT_GT(shadowed, 50u);
    EXPECT_GT(open, 500u);
}

// Each light traces the lists of its own view: two spots beside each other
// cast the one caster's shadow to two places, each in its own byte.
TEST_F(DeferredShadowsGLTest, TwoRaytracedSpotsShadowIndependently)
{
    if (NoDevice())
        GTEST_SKIP();
    BuildLayer();
    if (HasFatalFailure())
        return;
    const float occluderZ = 3.0f;
    const float half = 0.5f;
    const std::vector<F3> square = Square({0.0f, 0.0f, occluderZ}, 2, half);
    AddCaster(square);
    SetOctree(square);
    if (HasFatalFailure())
        return;
    // The spots stand on either side of the occluder's axis, so each throws the shadow towards the
    // other's side of the plane.
    const F3 lights[2] = {{-0.6f, 0.0f, 1.0f}, {0.6f, 0.0f, 1.0f}};
    for (const F3& position : lights)
        Render(Light(2, position, {0.0f, 0.0f, 1.0f}, 256, 3));
    ASSERT_EQ(m_entries.GetCount(), 2);
    ASSERT_NE(m_entries[0].m_triangleListTexture, nullptr);
    ASSERT_NE(m_entries[1].m_triangleListTexture, nullptr);
    EXPECT_NE(m_entries[0].m_triangleListTexture, m_entries[1].m_triangleListTexture);
    const std::vector<uint8_t> bytes = ShadowBytes();
    ASSERT_EQ(bytes.size(), size_t(kWidth) * kHeight * 4);
    for (uint32_t k = 0; k < 2; ++k)
    {
        SCOPED_TRACE(testing::Message() << "light " << k);
        uint32_t shadowed = 0, open = 0, apart = 0;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
            {
                bool occluded = false;
                if (!ClearOfEdge(lights[k], x, y, occluderZ, half, occluded))
                    continue;
                ASSERT_EQ(Byte(bytes, x, y, k), occluded ? 0 : 255) << x << ", " << y;
                (occluded ? shadowed : open) += 1;
                bool other = false;
                // `other` may be used only when the call returns true, which the order of the
                // operands ensures. Counted are the pixels where both answers are certain and
                // differ, the proof that the two shadows are not one shadow read twice.
                if (ClearOfEdge(lights[1 - k], x, y, occluderZ, half, other) && other != occluded)
                    ++apart;
            }
        EXPECT_GT(shadowed, 50u);
        EXPECT_GT(open, 500u);
        // The two shadows lie in different places.
        EXPECT_GT(apart, 20u);
    }
}

TEST_F(DeferredShadowsGLTest, AVarianceShadowRisesMonotonicallyAcrossItsEdge)
{
    if (NoDevice())
        GTEST_SKIP();
    BuildLayer();
    if (HasFatalFailure())
        return;
    const F3 lightPosition{0.0f, 0.0f, 1.0f};
    AddCaster(Square({0.0f, 0.0f, 3.0f}, 2, 0.5f));
    Render(Light(2, lightPosition, {0.0f, 0.0f, 1.0f}, 256, 1));
    const std::vector<uint8_t> bytes = ShadowBytes();
    ASSERT_FALSE(bytes.empty());
    // Along the middle row from the centre outwards.
    const uint32_t y = kHeight / 2;
    const uint32_t centre = kWidth / 2;
    // A variance shadow is an estimate from filtered depths, so the ends may miss 0 and 255 by 8.
    EXPECT_LE(Byte(bytes, centre, y, 0), 8);
    EXPECT_GE(Byte(bytes, kWidth - 2, y, 0), 247);
    // The pairs run from columns 32 and 33 up to 61 and 62. The last column is left out, as it is
    // for the bright end above.
    for (uint32_t x = centre; x + 1 < kWidth - 1; ++x)
        EXPECT_LE(Byte(bytes, x, y, 0), Byte(bytes, x + 1, y, 0)) << x;
}

TEST_F(DeferredShadowsGLTest, AnOmniCubeShadowsInAllSixDirections)
{
    if (NoDevice())
        GTEST_SKIP();
    BuildLayer();
    if (HasFatalFailure())
        return;
    struct Direction
    {
        const char* name;
        F3 axis;
        F3 open; // a plane point lit past the occluder's shadow
    };
    // The open points lie 1.8 units to the side of the plane's centre, across the axis. Half way
    // from the light, where the occluder stands, the ray is 0.9 units off the axis and so passes
    // its half size of 0.5.
    const Direction directions[] = {
        {"+x", {1, 0, 0}, {0.0f, 1.8f, kPlaneZ}},  {"-x", {-1, 0, 0}, {0.0f, 1.8f, kPlaneZ}},
        {"+y", {0, 1, 0}, {1.8f, 0.0f, kPlaneZ}},  {"-y", {0, -1, 0}, {1.8f, 0.0f, kPlaneZ}},
        {"+z", {0, 0, 1}, {1.8f, 0.0f, kPlaneZ}},  {"-z", {0, 0, -1}, {1.8f, 0.0f, kPlaneZ}},
    };
    const F3 centre{0.0f, 0.0f, kPlaneZ};
    for (const Direction& d : directions)
    {
        SCOPED_TRACE(d.name);
        // The light two units from the plane's centre against the axis,
        // a unit-wide occluder half way.
        const F3 light{centre.x - d.axis.x * 2.0f, centre.y - d.axis.y * 2.0f, centre.z - d.axis.z * 2.0f};
        const F3 occluder{centre.x - d.axis.x, centre.y - d.axis.y, centre.z - d.axis.z};
        const int axis = d.axis.x != 0.0f ? 0 : d.axis.y != 0.0f ? 1 : 2;
        // The casters of the direction before would shade this one, so both the quads and the
        // manager's pointers to them go first.
        m_casters.clear();
        s_manager->m_opaqueElements.Clear();
        AddCaster(Square(occluder, axis, 0.5f));
        Render(Light(1, light, {0.0f, 0.0f, 1.0f}, 128, 0));
        ASSERT_NE(m_entries[0].m_pointShadowCube, nullptr);
        const std::vector<uint8_t> bytes = ShadowBytes();
        ASSERT_FALSE(bytes.empty());
        const auto [cx, cy] = PixelOf(centre);
        const auto [ox, oy] = PixelOf(d.open);
        EXPECT_EQ(Byte(bytes, cx, cy, 0), 0);
        EXPECT_EQ(Byte(bytes, ox, oy, 0), 255);
        // Emptying the list makes m_entries[0] and byte 0 belong to the next direction's light.
        ReleaseEntries();
    }
}

// Through the frame's own path: the lighting of a shadowed spot is dark
// where its tile byte says so.
TEST_F(DeferredShadowsGLTest, TheLightingOfAShadowedSpotFollowsItsTileShadow)
{
    if (NoDevice())
        GTEST_SKIP();
    BuildLayer();
    if (HasFatalFailure())
        return;
    AddCaster(Square({0.0f, 0.0f, 3.0f}, 2, 0.5f));
    // Here the light goes in through the context's light list, and PreLighting gathers it and
    // renders its map. Render() and m_entries take no part.
    m_ctx.m_lightList.Clear();
    LightDescription spot = Light(2, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}, 256, 0);
    m_ctx.m_lightList.Add(spot);
    m_renderer->PreLighting(m_ctx, s_manager);
    ASSERT_EQ(m_renderer->m_shadowLights.GetCount(), 1);
    ASSERT_NE(m_renderer->m_shadowLights[0].m_shadowDepthMap, nullptr);
    m_renderer->EvaluateLightTiles(m_ctx, s_manager, &m_layer);

    // Per pixel the lighting sample (one sample a pixel, listed in tile order).
    const auto count = Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context,
                                                                   m_layer.m_tileCountBuffer->m_buffer.Get());
    const auto tiles = Platform::Gpu::Test::ReadBufferAs<DeferredRenderer::DeferredTileInfo>(
        m_device, m_context, m_layer.m_tileInfoBuffer->m_buffer.Get());
    const auto samples =
        Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context, m_layer.m_tileMsaaCounts->m_buffer.Get());
    const auto lighting = Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context,
                                                                      m_layer.m_lightingMsaaBuffer->m_buffer.Get());
    // -1 marks pixels that no tile lists, so a pixel that was never lit cannot pass for the exact
    // 0 expected in shadow.
    std::vector<float> red(size_t(kWidth) * kHeight, -1.0f);
    for (uint32_t t = 0; t < count[0]; ++t)
        for (uint32_t j = 0; j < tiles[t].m_samplesCount; ++j)
        {
            const uint32_t index = tiles[t].m_samplesOffset + j;
            // The low six bits are the pixel's place in its 8 x 8 tile, row by row: 10 is column 2
            // of row 1 and 63 is the last corner.
            const uint32_t pixel = samples[index] & 63u;
            const uint32_t x = tiles[t].m_tilePixelPosition[0] + pixel % 8;
            const uint32_t y = tiles[t].m_tilePixelPosition[1] + pixel / 8;
            // Each sample takes two 32 bit words, and red is the half float in the low 16 bits of
            // the first, so sample 5 is read from word 10.
            red[size_t(y) * kWidth + x] = HalfToFloat(uint16_t(lighting[size_t(index) * 2]));
        }
    const auto [cx, cy] = PixelOf({0.0f, 0.0f, kPlaneZ});
    const auto [ox, oy] = PixelOf({2.5f, 0.0f, kPlaneZ});
    // Exactly zero, because the shadow byte takes away the only light in the list.
    EXPECT_EQ(red[size_t(cy) * kWidth + cx], 0.0f);
    EXPECT_GT(red[size_t(oy) * kWidth + ox], 0.01f);
}

} // namespace
} // namespace Halvenmark::Fwd
