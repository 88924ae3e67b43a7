/*
 * Renders imperfect shadow maps on a GPU device and compares them with a CPU reference, first
 * texel by texel and then through the light that reaches a floor. The points of a square occluder
 * are quantised, loaded into a point cache node and splatted by the renderer into an atlas with
 * one slice per light or per area light sample. The same points go through Map::Splat on the CPU,
 * and Map::Lit predicts which floor pixels are dark. The device, manager and fill shader last for
 * the whole suite, while the layer, light and points belong to one test. A typical test builds the
 * layer, loads points, renders shadows, evaluates the lighting and reads it back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/TextureArray.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Cameras/LightNode.h"
#include "Fwd/GlobalIllumination/PointCacheNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredLightingGBuffer.h"
#include "Fwd/Render/DeferredLightingReference.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/ShadowReceiverPlane.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Scenegraph/TestNodes.h"

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using Scenegraph::LightDescription;
using Scenegraph::Testing::kLongTime;
using ShaderStructures::DeferredLight;
using Test::F3;
using Test::FillGBuffer;
using Test::FromVector;
using Test::GBuffer;
using Test::HalfToFloat;
using Test::kGBufferFillEffect;
using Test::PlaneGBuffer;
using Test::PlanePoint;
using Test::Projection;

// ---- The CPU reference of the maps ----------------------------------------------------------

// The octahedral fold of a unit direction onto the map square.
void Octahedral(F3 d, float& u, float& v)
{
    // Dividing by the sum of the absolute components projects the direction onto an octahedron. A
    // zero vector would divide by zero here, which is why Splat and Lit reject a zero length
    // before they come this far.
    const float l1 = std::fabs(d.x) + std::fabs(d.y) + std::fabs(d.z);
    float ex = d.x / l1, ey = d.y / l1;
    if (d.z / l1 < 0.0f)
    {
        // The lower half folds outwards over the diagonals. Both new coordinates need the old ex
        // and ey, so they are computed before either is replaced. Direction (0, 0, 1) lands at the
        // centre, (0.5, 0.5), while (0, 0, -1) has ex = ey = 0, folds to (1, 1) and lands in the
        // corner at u = v = 1.
        const float ox = (1.0f - std::fabs(ey)) * (d.x >= 0.0f ? 1.0f : -1.0f);
        const float oy = (1.0f - std::fabs(ex)) * (d.y >= 0.0f ? 1.0f : -1.0f);
        ex = ox;
        ey = oy;
    }
    u = ex * 0.5f + 0.5f;
    v = ey * 0.5f + 0.5f;
}

struct Texel
{
    int x, y;
};

Texel TexelOf(F3 d, uint32_t size)
{
    float u, v;
    Octahedral(d, u, v);
    // A coordinate of exactly 1 would index one past the edge. For (0, 0, -1) in a map of 512, 1 *
    // 512 gives 512 and is clamped to 511.
    const int last = int(size) - 1;
    return {std::min(int(u * float(size)), last), std::min(int(v * float(size)), last)};
}

// One map: the nearest distance over the reach a texel, 1 where nothing
// fell.
struct Map
{
    uint32_t size;
    std::vector<float> depth;
    // Starts at 1, the far end of the reach, so that the minimum taken in Splat lets the first
    // point in and an untouched texel never casts a shadow.
    explicit Map(uint32_t edge) : size(edge), depth(size_t(edge) * edge, 1.0f) {}
    float& At(Texel t) { return depth[size_t(t.y) * size + size_t(t.x)]; }
    float At(Texel t) const { return depth[size_t(t.y) * size + size_t(t.x)]; }

    // Records one point given relative to the map's centre. Points at the centre itself have no
    // direction, and points at or beyond the reach are dropped, so a stored value stays below 1.
    // An occluder point 2 units away with a reach of 15 stores 2 / 15 = 0.133.
    void Splat(F3 d, float reach)
    {
        const float r = Length(d);
        // The negated comparison also turns away a NaN length, which would pass a plain test for r
        // <= 0.
        if (!(r > 0.0f) || r >= reach)
            return;
        float& texel = At(TexelOf(d * (1.0f / r), size));
        texel = std::min(texel, r / reach);
    }

    // 1 where the receiver (relative to the map's centre) is lit.
    float Lit(F3 d, float reach) const
    {
        const float r = Length(d);
        if (!(r > 0.0f) || r >= reach)
            return 1.0f;
        const Texel t = TexelOf(d * (1.0f / r), size);
        // Takes the nearest depth of the 3 x 3 texels around the receiver, which closes gaps
        // between splatted points and widens a shadow by one texel. At the map's border the
        // neighbours are clamped, not carried over to the edge that adjoins them on the sphere.
        float nearest = 1.0f;
        for (int y = -1; y <= 1; ++y)
            for (int x = -1; x <= 1; ++x)
                nearest = std::min(nearest, At({std::clamp(t.x + x, 0, int(size) - 1),
                                                std::clamp(t.y + y, 0, int(size) - 1)}));
        // The tolerance is a fraction of the reach, not a world distance: 0.01 at a reach of 15 is
        // 0.15 units. Behind an occluder 2 units away, a receiver is therefore dark only from
        // about 2.15 units on.
        return r / reach <= nearest + 0.01f ? 1.0f : 0.0f;
    }
};

// The map of one slice as the GPU left it.
Map ReadMap(Platform::Gpu::Device* device, Platform::Gpu::DeviceContext* context, const D3D11::TextureArray& atlas,
            uint32_t slice)
{
    Map map(atlas.m_desc.width);
    const std::vector<uint8_t> bytes =
        Platform::Gpu::Test::ReadSubresource(device, context, atlas.m_texture.Get(), slice);
    // A short readback leaves the map at 1 throughout, so a failed read shows up as missing
    // occluder texels in the comparison instead of reading past the bytes.
    if (bytes.size() >= map.depth.size() * 4)
        std::memcpy(map.depth.data(), bytes.data(), map.depth.size() * 4);
    return map;
}

// Texels where the two maps differ; a point on a texel border may fall on
// either side of it in the two computations.
size_t Differences(const Map& a, const Map& b, size_t& written)
{
    size_t differ = 0;
    written = 0;
    for (size_t i = 0; i < a.depth.size(); ++i)
    {
        written += a.depth[i] < 1.0f ? 1 : 0;
        differ += std::fabs(a.depth[i] - b.depth[i]) > 1e-5f ? 1 : 0;
    }
    return differ;
}

// ---- The scene ----------------------------------------------------------------------------------

// A 32 x 32 layer whose every pixel sees the receiver plane.
constexpr uint32_t kLayerSize = 32;

// Grid space [-1, 1]^3 is world [-4, 4]^3.
constexpr float kGridScale = 4.0f;

// Maps world [-4, 4] to 16 bits, clamping what lies outside and truncating the rest. World 3
// becomes 0.875 * 65535 = 57343.1, stored as 57343, which Decode turns back into about 2.99998.
// One step is 8 / 65535, roughly 0.00012 units.
uint32_t Quantise(float world)
{
    return uint32_t(std::clamp((world / kGridScale + 1.0f) * 0.5f, 0.0f, 1.0f) * 65535.0f);
}

float Decode(uint32_t q) { return (float(q) / 65535.0f * 2.0f - 1.0f) * kGridScale; }

// A square occluder of points at depth z, n x n of them over half size h.
std::vector<PBGIPoint> Occluder(float z, float h, int n, std::vector<F3>& positions)
{
    std::vector<PBGIPoint> points;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
        {
            const float x = -h + 2.0f * h * (float(i) + 0.5f) / float(n);
            const float y = -h + 2.0f * h * (float(j) + 0.5f) / float(n);
            PBGIPoint p{};
            const uint32_t qx = Quantise(x), qy = Quantise(y), qz = Quantise(z);
            // The first word holds x in its low half and y in its high half, and z goes into the
            // second word.
            p.m_position[0] = qx | (qy << 16);
            p.m_position[1] = qz;
            points.push_back(p);
            // The reference gets the decoded position and not the ideal one, so that both sides
            // splat the same point. Otherwise the rounding of the quantiser would move some points
            // across a texel border.
            positions.push_back({Decode(qx), Decode(qy), Decode(qz)});
        }
    return points;
}

// Adds an end time to any node type at construction, so the tests do not have to set it on each
// node. The base is a template parameter, so the member is only found through this->.
template <typename T>
struct Live : T
{
    Live() { this->m_endTime = kLongTime; }
};

// A light standing for a GPU list of the given records.
class ListLight : public Live<LightNode>
{
public:
    using LightNode::GenerateLights;
    // Plays the part of a light that fills its list on the GPU, using m_records as the contents.
    // The call is counted before the early return, so m_calls also covers calls that yield
    // nothing. Without a device, a cache or records the lease comes back empty.
    D3D11::StructuredBufferLease GenerateLights(RenderContext&, LightDescription&) override
    {
        ++m_calls;
        D3D11::RenderTargetCache* cache = m_device ? m_device->m_renderTargetCache.Get() : nullptr;
        if (!cache || m_records.empty())
            return {};
        const uint32_t count = uint32_t(m_records.size());
        D3D11::StructuredBufferLease lights = cache->LeaseStructuredBuffer(count, sizeof(DeferredLight), true, false);
        // The leased buffer is requested without initial data, so the records go into a temporary
        // buffer of the same size first and are copied across on the GPU. CopyResource needs both
        // buffers to match in size.
        Core::Ref<D3D11::StructuredBuffer> upload(new D3D11::StructuredBuffer, Core::AdoptRef);
        if (!lights || !upload->Create(count, sizeof(DeferredLight), false, false, m_records.data()))
            return lights;
        m_context->CopyResource(lights->m_buffer.Get(), upload->m_buffer.Get());
        // The list's counter holds the number of lights it appended.
        Platform::Gpu::UnorderedAccessView* view = lights->m_unorderedAccessView.Get();
        // Binding with an initial count sets the view's hidden counter, which a plain copy of the
        // records does not touch. The view is then unbound, because a buffer still bound for
        // writing cannot be read as a shader resource by the passes that follow.
        m_context->CSSetUnorderedAccessViews(0, 1, &view, &count);
        Platform::Gpu::UnorderedAccessView* none = nullptr;
        m_context->CSSetUnorderedAccessViews(0, 1, &none, nullptr);
        return lights;
    }
    D3D11::RenderDevice* m_device = nullptr;
    Platform::Gpu::DeviceContext* m_context = nullptr;
    std::vector<DeferredLight> m_records;
    int m_calls = 0;
};

// Owns the pieces shared by the tests and the helpers that stand in for the steps of a frame.
// Helpers that contain ASSERT checks only leave themselves on failure, so a test calls
// HasFatalFailure after BuildLayer and LoadPoints before it goes on.
class DeferredImperfectShadowsGLTest : public Platform::Gpu::Test::GpuGLTest
{
protected:
    // Leaves early when there is no GPU or the device does not open, with the later statics still
    // null. SetUp tells the two apart: no device lets the test skip itself, while a device without
    // a manager is a failure.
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
        renderer->m_lightingShader = renderer->m_defaultLightingShader;
        renderer->m_shadowsShader = renderer->m_defaultShadowsShader;
        s_fill = new BaseShader();
        // The result is kept instead of checked here, so that SetUp can fail each test with the
        // shader's own error text.
        s_fillCreated = s_fill->CreateFromMemory("DeferredImperfectShadowsTestFill.fx", kGBufferFillEffect,
                                                 std::strlen(kGBufferFillEffect), nullptr, nullptr, 0);
    }

    // Runs after a partial setup too, hence the null checks. The shader and the manager go first,
    // while the device they were created on still exists, and the device releases its resources
    // before it is deleted.
    static void TearDownTestSuite()
    {
        if (s_fill)
            s_fill->Release();
        s_fill = nullptr;
        delete s_manager;
        s_manager = nullptr;
        if (s_renderDevice)
            s_renderDevice->ReleaseResources();
        delete s_renderDevice;
        s_renderDevice = nullptr;
    }

    void SetUp() override
    {
        GpuGLTest::SetUp();
        // Returning from SetUp does not stop the test body, so each test repeats the NoDevice
        // check and skips itself.
        if (NoDevice())
            return;
        ASSERT_NE(s_manager, nullptr);
        ASSERT_TRUE(s_fillCreated) << s_fill->GetLastError();
        m_renderer = s_manager->GetDeferredRenderer();
        ASSERT_NE(m_renderer->m_defaultShadowsShader->GetEffect(), nullptr) << "the shadows effect did not compile";
        ASSERT_NE(m_renderer->m_defaultLightingShader->GetEffect(), nullptr) << "the lighting effect did not compile";
        // The renderer outlives a test, and some tests swap this shader for one of their own.
        // Setting it again keeps a test that stopped halfway from affecting the next one.
        m_renderer->m_shadowsShader = m_renderer->m_defaultShadowsShader;
        m_ctx.m_renderManager = s_manager;
        m_ctx.m_view = Core::Matrix();
        m_ctx.m_projection = Projection();
        m_ctx.m_time = 1.0f;
        m_ctx.UpdateViewProjection();
        m_layer.m_deferred = true;
        m_layer.m_lightingEnabled = true;
        s_manager->m_renderLayers.Add(&m_layer);
        m_points = std::make_unique<Live<PointCacheNode>>();
        // Must agree with kGridScale in Quantise and Decode, since the GPU turns the packed
        // coordinates into world positions through this matrix. The inverse is stored separately
        // and has to be renewed whenever this one changes.
        m_points->m_gridToWorld.SetScaling(kGridScale, kGridScale, kGridScale);
        Core::MatrixInverse(m_points->m_worldToGrid, nullptr, m_points->m_gridToWorld);
        // A small grid keeps the cell volumes of the sort small.
        m_points->m_gridResolution = 16;
        m_points->m_coarseGridResolution = 4;
        m_points->m_shader = m_points->GetShader();
        m_light.m_device = s_renderDevice;
        m_light.m_context = m_context;
        m_light.m_pointCacheInput.AddNode(m_points.get());
    }

    // The entries this test rendered go back to the cache as the frame's
    // shadow list would.
    void ReleaseEntries()
    {
        m_renderer->m_shadowLights.Clear();
        for (DeferredRenderer::LightEntry& entry : m_entries)
            m_renderer->m_shadowLights.Add(std::move(entry));
        m_renderer->ReleaseLightResources();
        m_renderer->m_shadowLights.Clear();
        for (DeferredRenderer::LightEntry& entry : m_entries)
            entry.m_imperfectShadowAtlasView = nullptr;
        m_entries.Clear();
    }

    // Also runs when SetUp stopped early, so the manager and the points may be null. The manager
    // outlives the test and holds the address of m_layer, which has to leave its list before the
    // layer is destroyed. Gathering an empty light list afterwards replaces the entries that name
    // this test's light.
    void TearDown() override
    {
        if (s_manager)
        {
            s_manager->m_renderLayers.Clear();
            ReleaseEntries();
            m_ctx.m_lightList.Clear();
            m_renderer->GatherLights(m_ctx);
            m_layer.ReleaseTargets();
            m_layer.ReleaseFrameResources();
        }
        if (m_points)
            m_light.m_pointCacheInput.RemoveNode(m_points.get());
        m_points.reset();
        GpuGLTest::TearDown();
    }

    D3D11::RenderTargetCache& Cache() { return *s_renderDevice->m_renderTargetCache; }

    // Gives the layer a fresh G-buffer and tile list and binds its buffers, in that order because
    // the tiles are made from the filled G-buffer. Tests that compare two lighting passes call it
    // before each one. It releases the buffers ReadLighting uses, so earlier results have to be
    // read back before calling it.
    void BuildLayer()
    {
        m_layer.ReleaseTargets();
        m_layer.ReleaseFrameResources();
        ASSERT_TRUE(FillGBuffer(PlaneGBuffer(kLayerSize, kLayerSize), m_layer, *s_fill, *s_renderDevice));
        m_renderer->GenerateTileMSAAList(m_ctx, &m_layer);
        ASSERT_NE(m_layer.m_tileDispatchArguments, nullptr);
        m_layer.BindBuffers(m_ctx, m_renderer->m_lightingShader);
    }

    // The points as the cache publishes them, sorted into its cells.
    void LoadPoints(const std::vector<PBGIPoint>& points, bool sort)
    {
        const uint32_t count = uint32_t(points.size());
        Core::Ref<D3D11::StructuredBuffer> upload(new D3D11::StructuredBuffer, Core::AdoptRef);
        ASSERT_TRUE(upload->Create(count, sizeof(PBGIPoint), false, false, points.data()));
        m_points->m_pointBuffer = Cache().GetStructuredBuffer(count, sizeof(PBGIPoint), false, false);
        ASSERT_NE(m_points->m_pointBuffer, nullptr);
        m_context->CopyResource(m_points->m_pointBuffer->m_buffer.Get(), upload->m_buffer.Get());
        const uint32_t counts[4] = {count, 0, 0, 0};
        Core::Ref<D3D11::StructuredBuffer> countUpload(new D3D11::StructuredBuffer, Core::AdoptRef);
        ASSERT_TRUE(countUpload->Create(4, 4, false, false, counts));
        m_points->m_pointCountBuffer = Cache().GetStructuredBuffer(4, 4, false, false);
        ASSERT_NE(m_points->m_pointCountBuffer, nullptr);
        m_context->CopyResource(m_points->m_pointCountBuffer->m_buffer.Get(), countUpload->m_buffer.Get());
        m_points->UpdatePointDispatch();
        if (sort)
        {
            m_points->SortPointsIntoCells(m_ctx);
            ASSERT_NE(m_points->m_cellOffsetCount, nullptr);
        }
    }

    // Builds a light of type 1 whose inner attenuation lies one unit inside the reach, so a reach
    // above 1 is expected. The position is written to both the vector and the transform, which
    // have to agree.
    static LightDescription Omni(F3 position, float reach, float brightness)
    {
        LightDescription light;
        light.m_lightType = 1;
        light.m_position = Core::Vector3(position.x, position.y, position.z);
        light.m_transform.SetTranslation(position.x, position.y, position.z);
        light.m_colour[0] = light.m_colour[1] = light.m_colour[2] = brightness;
        light.m_colour[3] = 1.0f;
        light.m_attenuation = reach;
        light.m_innerAttenuation = reach - 1.0f;
        light.m_farDistance = reach;
        return light;
    }

    // Describes the light that owns a GPU list, not a light inside the list. Type 7 is the form
    // that can get an atlas; a test changes the returned copy to type 8 to show a list that gets
    // none.
    LightDescription ListOwner()
    {
        LightDescription owner;
        owner.m_lightType = 7;
        owner.m_shadowed = 1;
        owner.m_lightNode = &m_light;
        owner.m_owner = &m_light;
        owner.m_colour[0] = owner.m_colour[1] = owner.m_colour[2] = 1.0f;
        return owner;
    }

    // A point-based area light at z = 1 facing +z: a g x g grid of samples
    // over its 1 x 1 rectangle.
    LightDescription AreaLight(int32_t grid, int32_t sampling)
    {
        m_light.m_shadowMapKind = LightNode::kShadowMapPointBased;
        m_light.m_zBias.m_currentValue = 0.01f;
        LightDescription light;
        light.m_lightType = 3;
        light.m_shadowed = 1;
        light.m_lightNode = &m_light;
        light.m_owner = &m_light;
        light.m_position = Core::Vector3(0.0f, 0.0f, 1.0f);
        light.m_direction = Core::Vector3(0.0f, 0.0f, 1.0f);
        light.m_transform.SetTranslation(0.0f, 0.0f, 1.0f);
        Core::MatrixInverse(light.m_view, nullptr, light.m_transform);
        light.m_scale = Core::Vector3(0.5f, 0.5f, 1.0f);
        light.m_colour[0] = light.m_colour[1] = light.m_colour[2] = 4.0f;
        light.m_attenuation = 15.0f;
        light.m_innerAttenuation = 14.0f;
        light.m_farDistance = 20.0f;
        light.m_zBias = 0.01f;
        light.m_shadowMapSize = 2048;
        light.m_shadowGridSize = grid;
        light.m_shadowGridCells = grid * grid;
        light.m_samplingGridSize = sampling;
        return light;
    }

    // Stores the entry in m_entries before rendering, so that its leases stay alive until
    // ReleaseEntries. The returned reference points into that array and must not be used after the
    // array is cleared.
    DeferredRenderer::LightEntry& Render(const LightDescription& light)
    {
        DeferredRenderer::LightEntry entry;
        entry.m_light = light;
        DeferredRenderer::LightEntry& added = m_entries.Add(entry);
        m_renderer->RenderLightShadow(added, m_ctx, s_manager);
        return added;
    }

    // Whether the cache holds the atlas and no one has it locked.
    bool AtlasIsIdleInCache(const D3D11::TextureArray* atlas)
    {
        D3D11::RenderTargetCache::CacheEntryList& pool = Cache().m_textureArrays;
        for (int32_t i = 0; i < pool.GetCount(); ++i)
            if (pool[i]->resource == atlas)
                return !pool[i]->IsLocked();
        return false;
    }

    // The lighting the GPU added at each pixel of the layer (red channel).
    std::vector<float> ReadLighting()
    {
        using Platform::Gpu::Test::ReadBuffer;
        const std::vector<uint8_t> count = ReadBuffer(m_device, m_context, m_layer.m_tileCountBuffer->m_buffer.Get());
        const std::vector<uint8_t> tiles = ReadBuffer(m_device, m_context, m_layer.m_tileInfoBuffer->m_buffer.Get());
        const std::vector<uint8_t> samples = ReadBuffer(m_device, m_context, m_layer.m_tileMsaaCounts->m_buffer.Get());
        const std::vector<uint8_t> lighting =
            ReadBuffer(m_device, m_context, m_layer.m_lightingMsaaBuffer->m_buffer.Get());
        const auto word = [](const std::vector<uint8_t>& bytes, size_t offset) {
            uint32_t value = 0;
            std::memcpy(&value, bytes.data() + offset, 4);
            return value;
        };
        // Starts at -1, so a pixel that no tile covers stands out from one that received no light.
        std::vector<float> out(size_t(kLayerSize) * kLayerSize, -1.0f);
        for (uint32_t t = 0; t < word(count, 0); ++t)
        {
            DeferredRenderer::DeferredTileInfo tile;
            std::memcpy(&tile, tiles.data() + size_t(t) * sizeof(tile), sizeof(tile));
            for (uint32_t j = 0; j < tile.m_samplesCount; ++j)
            {
                const uint32_t index = tile.m_samplesOffset + j;
                // The low six bits are the position inside an 8 x 8 tile, row by row. Value 19 is
                // column 19 % 8 = 3 and row 19 / 8 = 2.
                const uint32_t pixel = word(samples, size_t(index) * 4) & 63u;
                const uint32_t x = tile.m_tilePixelPosition[0] + pixel % 8;
                const uint32_t y = tile.m_tilePixelPosition[1] + pixel / 8;
                // The record holds half floats, and the low 16 bits of its first word are the red
                // channel.
                out[size_t(y) * kLayerSize + x] = HalfToFloat(uint16_t(word(lighting, size_t(index) * 8)));
            }
        }
        return out;
    }

    static D3D11::RenderDevice* s_renderDevice;
    static RenderManager* s_manager;
    static BaseShader* s_fill;
    static bool s_fillCreated;

    DeferredRenderer* m_renderer = nullptr;
    RenderContext m_ctx;
    RenderLayer m_layer;
    ListLight m_light;
    std::unique_ptr<Live<PointCacheNode>> m_points;
    // Keeps the atlases of entries made by Render locked while a test reads them back.
    DeferredRenderer::LightEntryArray m_entries;
};

D3D11::RenderDevice* DeferredImperfectShadowsGLTest::s_renderDevice = nullptr;
RenderManager* DeferredImperfectShadowsGLTest::s_manager = nullptr;
BaseShader* DeferredImperfectShadowsGLTest::s_fill = nullptr;
bool DeferredImperfectShadowsGLTest::s_fillCreated = false;

// ---- Light lists ------------------------------------------------------------------------------

TEST_F(DeferredImperfectShadowsGLTest, ALightListsPointCacheShadowsTheFloorWhereItsAtlasSays)
{
    if (NoDevice())
        GTEST_SKIP();
    BuildLayer();
    if (HasFatalFailure())
        return;
    std::vector<F3> occluder;
    LoadPoints(Occluder(3.0f, 0.6f, 96, occluder), false);
    if (HasFatalFailure())
        return;
    // The first light reaches the floor; the second, whose reach stops short
    // of it, only shows that each light has its own map.
    const LightDescription lights[2] = {Omni({0.0f, 0.0f, 1.0f}, 15.0f, 3.0f), Omni({0.7f, 0.3f, 0.5f}, 3.5f, 1.0f)};
    for (const LightDescription& light : lights)
    {
        // Records are built by the renderer itself, so the GPU list has the layout its lighting
        // shader reads.
        DeferredLight record{};
        m_renderer->BuildDeferredLight(record, light, m_ctx);
        m_light.m_records.push_back(record);
    }
    m_ctx.m_lightList.Add(ListOwner());
    // EvaluateLightTiles is given no entries and works from the renderer's own shadow list, so
    // this test gathers the owner instead of using Render, which keeps its entries apart.
    m_renderer->GatherLights(m_ctx);
    ASSERT_EQ(m_renderer->m_shadowLights.GetCount(), 1);
    DeferredRenderer::LightEntry& entry = m_renderer->m_shadowLights[0];
    m_renderer->RenderLightShadow(entry, m_ctx, s_manager);
    EXPECT_EQ(m_light.m_calls, 1);
    ASSERT_NE(entry.m_gpuLightBuffer, nullptr);
    ASSERT_NE(entry.m_gpuLightCountBuffer, nullptr);
    EXPECT_EQ(Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context,
                                                          entry.m_gpuLightCountBuffer->m_buffer.Get())[0],
              2u);
    ASSERT_NE(entry.m_imperfectShadowAtlas, nullptr);
    ASSERT_NE(entry.m_imperfectShadowAtlasView, nullptr);
    const D3D11::TextureArray& atlas = *entry.m_imperfectShadowAtlas;
    EXPECT_EQ(atlas.m_desc.width, 512u);
    EXPECT_EQ(atlas.m_desc.height, 512u);
    EXPECT_EQ(atlas.m_desc.arraySize, 256u);
    EXPECT_EQ(atlas.m_desc.mipLevels, 1u);
    EXPECT_EQ(atlas.m_desc.format, Format::R32_Typeless);
    // 256 MiB while the light renders.
    EXPECT_EQ(entry.m_imperfectShadowAtlas->GetMemoryUsage(), 268435456u);

    std::vector<Map> reference;
    // Slice 2 belongs to no light. Its reference stays empty, so written is 0 and the allowance
    // written / 50 is 0 as well: the slice has to be completely clear. For the two lights the
    // allowance is 2 percent of the occluder's texels.
    for (int j = 0; j < 3; ++j)
    {
        SCOPED_TRACE(j);
        Map cpu(512);
        if (j < 2)
            for (const F3& p : occluder)
                cpu.Splat(p - FromVector(lights[j].m_position), lights[j].m_attenuation);
        const Map gpu = ReadMap(m_device, m_context, atlas, uint32_t(j));
        size_t written = 0;
        const size_t differ = Differences(cpu, gpu, written);
        if (j < 2)
        {
            EXPECT_GT(written, 1000u);
        }
        EXPECT_LE(differ, written / 50) << "texels differ";
        // The lighting check below uses the maps as the GPU drew them, so a texel that rounded
        // differently is not counted as an error a second time.
        reference.push_back(gpu);
    }

    m_renderer->EvaluateLightTiles(m_ctx, s_manager, &m_layer);
    const std::vector<float> shadowed = ReadLighting();
    // The same frame without the atlas: the unshadowed form.
    entry.m_imperfectShadowAtlasView = nullptr;
    BuildLayer();
    if (HasFatalFailure())
        return;
    m_renderer->EvaluateLightTiles(m_ctx, s_manager, &m_layer);
    const std::vector<float> open = ReadLighting();

    int dark = 0, lit = 0;
    const F3 centre = FromVector(lights[0].m_position);
    for (uint32_t y = 0; y < kLayerSize; ++y)
        for (uint32_t x = 0; x < kLayerSize; ++x)
        {
            SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
            // Lifts the receiver 0.02 off the floor against z, towards the light, before the map
            // is asked.
            const F3 receiver = PlanePoint(x, y, kLayerSize, kLayerSize) + F3{0.0f, 0.0f, -0.02f};
            // Pixels near the shadow's edge may go either way.
            const float here = reference[0].Lit(receiver - centre, 15.0f);
            bool clear = true;
            // A pixel counts only if four points 0.03 to its sides get the same answer. Where they
            // differ, the pixel lies on the shadow's edge, and a small difference in position
            // could turn the result over.
            for (F3 offset : {F3{0.03f, 0, 0}, F3{-0.03f, 0, 0}, F3{0, 0.03f, 0}, F3{0, -0.03f, 0}})
                clear = clear && reference[0].Lit(receiver + offset - centre, 15.0f) == here;
            const float got = shadowed[size_t(y) * kLayerSize + x];
            // The prediction is all or nothing: here is 1 or 0, so the pixel keeps its unshadowed
            // light or goes to zero.
            const float want = open[size_t(y) * kLayerSize + x] * here;
            ASSERT_GT(open[size_t(y) * kLayerSize + x], 0.0f);
            if (!clear)
                continue;
            EXPECT_NEAR(got, want, std::fabs(want) * 2e-3f + 1e-4f);
            (here > 0.0f ? lit : dark) += 1;
        }
    // Skipped pixels are not counted, so these limits show that enough of the 1024 pixels were
    // compared on both sides of the shadow.
    EXPECT_GT(dark, 20);
    EXPECT_GT(lit, 200);
}

TEST_F(DeferredImperfectShadowsGLTest, TwoLightListsAreEachShadowedByTheirOwnAtlas)
{
    if (NoDevice())
        GTEST_SKIP();
    BuildLayer();
    if (HasFatalFailure())
        return;
    std::vector<F3> occluder;
    LoadPoints(Occluder(3.0f, 0.6f, 96, occluder), false);
    if (HasFatalFailure())
        return;
    DeferredLight record{};
    m_renderer->BuildDeferredLight(record, Omni({0.0f, 0.0f, 1.0f}, 15.0f, 3.0f), m_ctx);
    m_light.m_records.push_back(record);
    // A second list whose cache holds one point far from everything: its
    // atlas is empty, and it renders after the first.
    Live<PointCacheNode> farPoints;
    farPoints.m_gridToWorld = m_points->m_gridToWorld;
    PBGIPoint lone{};
    lone.m_position[0] = Quantise(-3.9f) | (Quantise(-3.9f) << 16);
    lone.m_position[1] = Quantise(-3.9f);
    Core::Ref<D3D11::StructuredBuffer> lonePoints(new D3D11::StructuredBuffer, Core::AdoptRef);
    ASSERT_TRUE(lonePoints->Create(1, sizeof(PBGIPoint), false, false, &lone));
    const uint32_t oneCount[4] = {1, 0, 0, 0};
    Core::Ref<D3D11::StructuredBuffer> loneCount(new D3D11::StructuredBuffer, Core::AdoptRef);
    ASSERT_TRUE(loneCount->Create(4, 4, false, false, oneCount));
    farPoints.m_pointBuffer = lonePoints.Get();
    farPoints.m_pointCountBuffer = loneCount.Get();
    ListLight second;
    second.m_device = s_renderDevice;
    second.m_context = m_context;
    second.m_pointCacheInput.AddNode(&farPoints);
    DeferredLight dim{};
    // The second light has a brightness of 0. It adds nothing to the floor, so both passes should
    // give the same picture, and a difference has to come from the first light using the wrong
    // atlas.
    m_renderer->BuildDeferredLight(dim, Omni({0.0f, 0.0f, 1.0f}, 15.0f, 0.0f), m_ctx);
    second.m_records.push_back(dim);

    std::vector<float> lighting[2];
    for (int lists = 1; lists <= 2; ++lists)
    {
        SCOPED_TRACE(lists);
        // Each pass starts with a new layer and a new light list, because the first pass's
        // lighting is compared with the second's.
        BuildLayer();
        if (HasFatalFailure())
            return;
        m_ctx.m_lightList.Clear();
        m_ctx.m_lightList.Add(ListOwner());
        if (lists == 2)
        {
            LightDescription other = ListOwner();
            other.m_lightNode = &second;
            other.m_owner = &second;
            m_ctx.m_lightList.Add(other);
        }
        m_renderer->PreLighting(m_ctx, s_manager);
        ASSERT_EQ(m_renderer->m_shadowLights.GetCount(), lists);
        // Checked before the lighting, while the views of both entries have to be alive together.
        for (const DeferredRenderer::LightEntry& entry : m_renderer->m_shadowLights)
            ASSERT_NE(entry.m_imperfectShadowAtlasView, nullptr);
        m_renderer->EvaluateLightTiles(m_ctx, s_manager, &m_layer);
        lighting[lists - 1] = ReadLighting();
    }
    // The first list's shadow is the same whether or not the second list's
    // empty atlas was made after it.
    const size_t centre = size_t(kLayerSize / 2) * kLayerSize + kLayerSize / 2;
    EXPECT_EQ(lighting[0][centre], 0.0f);
    for (size_t i = 0; i < lighting[0].size(); ++i)
        EXPECT_NEAR(lighting[1][i], lighting[0][i], std::fabs(lighting[0][i]) * 2e-3f + 1e-4f) << "pixel " << i;
    // The second light lives on this test's stack, so the renderer lets go of its entry here and
    // not in TearDown, when it would already be gone. The far points are declared before their
    // buffers and outlive them, so their references are cleared by hand as well.
    m_ctx.m_lightList.Clear();
    m_renderer->GatherLights(m_ctx);
    second.m_pointCacheInput.RemoveNode(&farPoints);
    farPoints.m_pointBuffer = nullptr;
    farPoints.m_pointCountBuffer = nullptr;
}

TEST_F(DeferredImperfectShadowsGLTest, ALightListWithoutPointCacheOrTechniqueKeepsItsListButNoAtlas)
{
    if (NoDevice())
        GTEST_SKIP();
    std::vector<F3> occluder;
    LoadPoints(Occluder(3.0f, 0.6f, 8, occluder), false);
    if (HasFatalFailure())
        return;
    DeferredLight record{};
    m_renderer->BuildDeferredLight(record, Omni({0.0f, 0.0f, 1.0f}, 15.0f, 3.0f), m_ctx);
    m_light.m_records.push_back(record);
    // An effect without any of the imperfect-map techniques.
    auto partial = Core::MakeRefAdopted(new BaseShader());
    ASSERT_TRUE(partial->CreateFromMemory("DeferredImperfectShadowsTestPartial.fx", kGBufferFillEffect,
                                          std::strlen(kGBufferFillEffect), nullptr, nullptr, 0));
    struct Case
    {
        const char* name;
        int32_t type;
        bool pointCache;
        bool technique;
        bool shadowed;
    };
    const Case cases[] = {
        {"no point cache", 7, false, true, true},
        {"no rasterising technique", 7, true, false, true},
        {"not shadowed", 7, true, true, false},
        {"light list only", 8, true, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The node is taken out for this case only and put back at the end of the loop body, so
        // the cases do not depend on their order and TearDown finds it in place.
        if (!c.pointCache)
            m_light.m_pointCacheInput.RemoveNode(m_points.get());
        m_renderer->m_shadowsShader = c.technique ? m_renderer->m_defaultShadowsShader : partial.Get();
        LightDescription owner = ListOwner();
        owner.m_lightType = c.type;
        owner.m_shadowed = c.shadowed ? 1 : 0;
        const DeferredRenderer::LightEntry& entry = Render(owner);
        // The list and its count have to be present in all four cases: a missing shadow must not
        // cost the lights themselves.
        EXPECT_NE(entry.m_gpuLightBuffer, nullptr);
        EXPECT_NE(entry.m_gpuLightCountBuffer, nullptr);
        EXPECT_EQ(entry.m_imperfectShadowAtlas, nullptr);
        EXPECT_EQ(entry.m_imperfectShadowAtlasView, nullptr);
        if (!c.pointCache)
            m_light.m_pointCacheInput.AddNode(m_points.get());
    }
    // The partial effect is released when the test ends, while the renderer lives on, so its
    // pointer must not remain there.
    m_renderer->m_shadowsShader = m_renderer->m_defaultShadowsShader;
}

// ---- Point-based area lights ------------------------------------------------------------------

TEST_F(DeferredImperfectShadowsGLTest, APointBasedAreaLightShadowsTheFloorAsItsSampleMapsSay)
{
    if (NoDevice())
        GTEST_SKIP();
    BuildLayer();
    if (HasFatalFailure())
        return;
    // Runs the same scene through both ways of rasterising the points. ResetState comes before
    // each load, so the second pass does not start with the cells sorted for the first, and
    // m_lastAreaRasterisedCulled confirms which way was taken.
    for (bool sorted : {true, false})
    {
        SCOPED_TRACE(sorted ? "through the populated cells" : "one thread a point");
        std::vector<F3> occluder;
        m_points->ResetState();
        LoadPoints(Occluder(3.0f, 0.8f, 96, occluder), sorted);
        if (HasFatalFailure())
            return;
        const LightDescription light = AreaLight(2, 2);
        DeferredRenderer::LightEntry& entry = Render(light);
        EXPECT_EQ(m_renderer->m_lastAreaRasterisedCulled, sorted);
        ASSERT_NE(entry.m_imperfectShadowAtlas, nullptr);
        ASSERT_NE(entry.m_imperfectShadowAtlasView, nullptr);
        ASSERT_NE(entry.m_areaLightSampleTransforms, nullptr);
        ASSERT_NE(entry.m_areaLightSampleDirections, nullptr);
        EXPECT_EQ(entry.m_shadowDepthMap, nullptr);
        const D3D11::TextureArray& atlas = *entry.m_imperfectShadowAtlas;
        EXPECT_EQ(atlas.m_desc.width, 256u);
        EXPECT_EQ(atlas.m_desc.arraySize, 2048u);
        // 512 MiB while the light renders.
        EXPECT_EQ(entry.m_imperfectShadowAtlas->GetMemoryUsage(), 536870912u);
        EXPECT_EQ(entry.m_areaLightSampleTransforms->m_elementCount, 2048u);
        EXPECT_EQ(entry.m_areaLightSampleTransforms->m_elementSize, 64u);
        EXPECT_EQ(entry.m_areaLightSampleDirections->m_elementSize, 16u);

        // Samples at the centres of the 2 x 2 cells of the rectangle.
        std::vector<F3> samples;
        std::vector<Map> maps;
        for (int j = 0; j < 4; ++j)
        {
            // The index runs along x first. For j = 0 the x term is (0.5 / 2 * 2 - 1) * 0.5 =
            // -0.25 and for j = 1 it is 0.25, so the samples sit at x and y of plus or minus 0.25
            // on the plane z = 1.
            const F3 sample{((float(j % 2) + 0.5f) / 2.0f * 2.0f - 1.0f) * 0.5f,
                            ((float(j / 2) + 0.5f) / 2.0f * 2.0f - 1.0f) * 0.5f, 1.0f};
            samples.push_back(sample);
            Map cpu(256);
            for (const F3& p : occluder)
                cpu.Splat(p - sample, 15.0f);
            Map gpu = ReadMap(m_device, m_context, atlas, uint32_t(j));
            size_t written = 0;
            EXPECT_LE(Differences(cpu, gpu, written), written / 50) << "map " << j;
            EXPECT_GT(written, 200u) << "map " << j;
            maps.push_back(std::move(gpu));
        }

        // The layer was built once, ahead of the loop, so its buffers are bound again for each
        // pass.
        m_layer.BindBuffers(m_ctx, m_renderer->m_lightingShader);
        D3D11::TextureLease depth;
        // The last entry is the one just rendered. Because ReleaseEntries empties the array at the
        // end of each pass, its index is 0 both times.
        D3D11::TextureLease tiles = m_renderer->EvaluateShadowTiles(&depth, m_ctx, s_manager, &m_layer, m_entries,
                                                                    m_entries.GetCount() - 1);
        ASSERT_NE(tiles, nullptr);
        EXPECT_EQ(m_renderer->m_lastShadowLightCount, 1);
        const std::vector<uint8_t> bytes =
            Platform::Gpu::Test::ReadSubresource(m_device, m_context, tiles->m_texture.Get(), 0);
        // The bytes have been copied out, so both leases can go back before the next pass asks for
        // its own.
        tiles.Reset();
        depth.Reset();

        // The fraction of maps that see each pixel's receiver.
        const float normalBias = 0.01f * 0.01f + 0.001f;
        std::vector<float> factor(size_t(kLayerSize) * kLayerSize);
        for (uint32_t y = 0; y < kLayerSize; ++y)
            for (uint32_t x = 0; x < kLayerSize; ++x)
            {
                const F3 receiver = PlanePoint(x, y, kLayerSize, kLayerSize) + F3{0.0f, 0.0f, -normalBias};
                float sum = 0.0f;
                for (int j = 0; j < 4; ++j)
                    sum += maps[size_t(j)].Lit(receiver - samples[size_t(j)], 15.0f);
                // With four maps the factor is 0, 0.25, 0.5, 0.75 or 1. These values are exact in
                // a float, so the neighbourhood test below may compare them with ==.
                factor[size_t(y) * kLayerSize + x] = sum / 4.0f;
            }
        int checked = 0, penumbra = 0, umbra = 0;
        for (uint32_t y = 0; y < kLayerSize; ++y)
            for (uint32_t x = 0; x < kLayerSize; ++x)
            {
                // The blur reaches three pixels; pixels whose neighbourhood
                // shares their factor keep it.
                const float f = factor[size_t(y) * kLayerSize + x];
                // Looks at the 7 x 7 pixels around this one, clamped at the layer's border as the
                // index has to stay inside. One differing factor ends both loops.
                bool even = true;
                for (int dy = -3; dy <= 3 && even; ++dy)
                    for (int dx = -3; dx <= 3 && even; ++dx)
                    {
                        const int nx = std::clamp(int(x) + dx, 0, int(kLayerSize) - 1);
                        const int ny = std::clamp(int(y) + dy, 0, int(kLayerSize) - 1);
                        even = factor[size_t(ny) * kLayerSize + size_t(nx)] == f;
                    }
                if (!even)
                    continue;
                SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
                // The first byte of each four-byte texel holds this light's factor. One visible
                // map in four gives 0.25 * 255 = 63.75, expected as 64, with 2 steps of leeway.
                EXPECT_NEAR(int(bytes[(size_t(y) * kLayerSize + x) * 4]), int(std::lround(f * 255.0f)), 2);
                ++checked;
                umbra += f == 0.0f ? 1 : 0;
                penumbra += f > 0.0f && f < 1.0f ? 1 : 0;
            }
        EXPECT_GT(checked, 100);
        EXPECT_GT(umbra, 0);
        // A quarter of the maps see past the occluder's edge somewhere.
        int partial = 0;
        // Counts over all pixels and not just the compared ones, since a partly shadowed band is
        // narrow and most easily falls out of the even neighbourhood test.
        for (float f : factor)
            partial += f > 0.0f && f < 1.0f ? 1 : 0;
        EXPECT_GT(partial, 10);
        (void)penumbra;
        // Hands the atlas back inside the loop, so the second pass does not need another 512 MiB
        // beside the first.
        ReleaseEntries();
    }
}

TEST_F(DeferredImperfectShadowsGLTest, AFramesPreLightingShadowsAPointBasedAreaLightOfALightNode)
{
    if (NoDevice())
        GTEST_SKIP();
    std::vector<F3> occluder;
    LoadPoints(Occluder(3.0f, 0.8f, 96, occluder), true);
    if (HasFatalFailure())
        return;
    // The light node as a document sets it up: its record comes from its
    // own fields, through the frame's gather and pre-lighting steps.
    m_light.m_lightType = Scenegraph::LightNode::Area;
    m_light.m_castsShadows = 1;
    m_light.m_shadowMapKind = LightNode::kShadowMapPointBased;
    m_light.m_shadowGridSize = 2;
    m_light.m_samplingGridSize = 2;
    m_light.m_attenuation.m_currentValue = 15.0f;
    m_light.m_innerAttenuation.m_currentValue = 14.0f;
    m_light.m_brightness.m_currentValue = 4.0f;
    Core::Matrix scale, place;
    scale.SetScaling(0.5f, 0.5f, 1.0f);
    place.SetTranslation(0.0f, 0.0f, 1.0f);
    m_light.m_worldMatrix = scale * place;

    std::vector<float> lighting[2];
    // The index is also the flag: lighting[1] is the shadowed picture and lighting[0] the open one
    // that it is measured against.
    for (int withCache = 1; withCache >= 0; --withCache)
    {
        SCOPED_TRACE(withCache ? "with its point cache" : "without a point cache");
        if (!withCache)
            m_light.m_pointCacheInput.RemoveNode(m_points.get());
        BuildLayer();
        if (HasFatalFailure())
            return;
        // The list is emptied first, so the single light counted below is the one the node just
        // submitted.
        m_ctx.m_lightList.Clear();
        m_light.SubmitRenderJobs(m_ctx, s_manager);
        ASSERT_EQ(m_ctx.m_lightList.GetCount(), 1);
        m_renderer->PreLighting(m_ctx, s_manager);
        ASSERT_EQ(m_renderer->m_shadowLights.GetCount(), 1);
        const DeferredRenderer::LightEntry& entry = m_renderer->m_shadowLights[0];
        EXPECT_EQ(entry.m_imperfectShadowAtlas != nullptr, withCache == 1);
        m_renderer->EvaluateLightTiles(m_ctx, s_manager, &m_layer);
        lighting[withCache] = ReadLighting();
        if (!withCache)
            m_light.m_pointCacheInput.AddNode(m_points.get());
    }
    // Under the occluder's middle every sample is hidden; near the corners
    // of the view all of them see the floor.
    const size_t centre = size_t(kLayerSize / 2) * kLayerSize + kLayerSize / 2;
    ASSERT_GT(lighting[0][centre], 0.0f);
    EXPECT_LT(lighting[1][centre], lighting[0][centre] * 0.05f);
    const size_t corner = 1 * kLayerSize + 1;
    ASSERT_GT(lighting[0][corner], 0.0f);
    EXPECT_NEAR(lighting[1][corner], lighting[0][corner], lighting[0][corner] * 0.01f);
    m_ctx.m_lightList.Clear();
    m_renderer->GatherLights(m_ctx);
}

TEST_F(DeferredImperfectShadowsGLTest, PointListsPassOverAnAreaLightWithOnlyImperfectMapsAndKeepItsShadows)
{
    if (NoDevice())
        GTEST_SKIP();
    ASSERT_NE(m_renderer->m_csBuffersShader, nullptr);
    BuildLayer();
    if (HasFatalFailure())
        return;
    std::vector<F3> occluder;
    LoadPoints(Occluder(3.0f, 0.4f, 8, occluder), false);
    if (HasFatalFailure())
        return;
    const DeferredRenderer::LightEntry& entry = Render(AreaLight(2, 2));
    ASSERT_NE(entry.m_imperfectShadowAtlas, nullptr);
    const float positions[4][4] = {{0, 0, 6, 1}, {1, 0, 6, 1}, {0, 1, 6, 1}, {1, 1, 6, 1}};
    auto points = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    ASSERT_TRUE(points->Create(4, 16, false, false, positions));
    // The shader is set for this one call and taken away again before the first assertion that
    // could leave the test, as the renderer is shared by the suite.
    m_renderer->m_bufferLightingShader = m_renderer->m_csBuffersShader;
    D3D11::StructuredBufferLease out =
        m_renderer->EvaluateShadowTilesForBuffer(m_ctx, s_manager, points.Get(), &m_layer, m_entries, 0);
    m_renderer->m_bufferLightingShader = nullptr;
    ASSERT_NE(out, nullptr);
    out.Reset();
    // The call still returns a result buffer, but no light was counted for it: the entry has an
    // atlas and no ordinary depth map. Being passed over must not clear the light's shadow flag
    // either.
    EXPECT_EQ(m_renderer->m_lastShadowLightCount, 0);
    // The layer's own evaluation still shadows it.
    EXPECT_EQ(entry.m_light.m_shadowed, 1);
}

TEST_F(DeferredImperfectShadowsGLTest, AnAreaLightMissingItsPointCacheOrTechniqueMakesNoMaps)
{
    if (NoDevice())
        GTEST_SKIP();
    std::vector<F3> occluder;
    LoadPoints(Occluder(3.0f, 0.4f, 8, occluder), false);
    if (HasFatalFailure())
        return;
    // An effect without any of the imperfect-map techniques.
    auto partial = Core::MakeRefAdopted(new BaseShader());
    ASSERT_TRUE(partial->CreateFromMemory("DeferredImperfectShadowsTestPartial.fx", kGBufferFillEffect,
                                          std::strlen(kGBufferFillEffect), nullptr, nullptr, 0));
    struct Case
    {
        const char* name;
        bool pointCache;
        bool technique;
        int32_t grid;
    };
    const Case cases[] = {
        {"no point cache", false, true, 2},
        {"no techniques", true, false, 2},
        {"no sample maps", true, true, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (!c.pointCache)
            m_light.m_pointCacheInput.RemoveNode(m_points.get());
        m_renderer->m_shadowsShader = c.technique ? m_renderer->m_defaultShadowsShader : partial.Get();
        // A leaked lock cannot be seen from the entry, whose atlas is null in these cases, so the
        // locked entries of the whole pool are counted before and after. Comparing totals works
        // even if the pool grows during the render.
        int32_t lockedBefore = 0;
        for (int32_t i = 0; i < Cache().m_textureArrays.GetCount(); ++i)
            lockedBefore += Cache().m_textureArrays[i]->IsLocked() ? 1 : 0;
        const DeferredRenderer::LightEntry& entry = Render(AreaLight(c.grid, 2));
        EXPECT_EQ(entry.m_imperfectShadowAtlas, nullptr);
        EXPECT_EQ(entry.m_imperfectShadowAtlasView, nullptr);
        EXPECT_EQ(entry.m_areaLightSampleTransforms, nullptr);
        EXPECT_EQ(entry.m_areaLightSampleDirections, nullptr);
        int32_t lockedAfter = 0;
        for (int32_t i = 0; i < Cache().m_textureArrays.GetCount(); ++i)
            lockedAfter += Cache().m_textureArrays[i]->IsLocked() ? 1 : 0;
        EXPECT_EQ(lockedAfter, lockedBefore) << "an atlas stayed locked";
        if (!c.pointCache)
            m_light.m_pointCacheInput.AddNode(m_points.get());
    }
    m_renderer->m_shadowsShader = m_renderer->m_defaultShadowsShader;
}

// ---- Memory -------------------------------------------------------------------------------------

TEST_F(DeferredImperfectShadowsGLTest, TheAtlasesGoBackToTheCacheWhenTheFrameEnds)
{
    if (NoDevice())
        GTEST_SKIP();
    std::vector<F3> occluder;
    LoadPoints(Occluder(3.0f, 0.4f, 8, occluder), false);
    if (HasFatalFailure())
        return;
    DeferredLight record{};
    m_renderer->BuildDeferredLight(record, Omni({0.0f, 0.0f, 1.0f}, 15.0f, 3.0f), m_ctx);
    m_light.m_records.push_back(record);
    // The raw pointers are kept only to find the atlases in the cache again and are not read
    // through. The two atlases differ in edge and slice count, 512 with 256 slices and 256 with
    // 2048, so one cannot be reused for the other.
    const D3D11::TextureArray* listAtlas = Render(ListOwner()).m_imperfectShadowAtlas;
    ASSERT_NE(listAtlas, nullptr);
    EXPECT_FALSE(AtlasIsIdleInCache(listAtlas));
    const D3D11::TextureArray* areaAtlas = Render(AreaLight(2, 2)).m_imperfectShadowAtlas;
    ASSERT_NE(areaAtlas, nullptr);
    EXPECT_FALSE(AtlasIsIdleInCache(areaAtlas));

    // The frame's end hands the shadow list's resources back.
    m_renderer->m_shadowLights.Clear();
    for (DeferredRenderer::LightEntry& entry : m_entries)
    {
        m_renderer->m_shadowLights.Add(std::move(entry));
        entry.m_imperfectShadowAtlasView = nullptr;
    }
    // With the entries moved out and the array empty, TearDown has nothing left to release for
    // them.
    m_entries.Clear();
    m_renderer->ReleaseLightResources();
    EXPECT_TRUE(AtlasIsIdleInCache(listAtlas));
    EXPECT_TRUE(AtlasIsIdleInCache(areaAtlas));
    for (const DeferredRenderer::LightEntry& entry : m_renderer->m_shadowLights)
    {
        EXPECT_EQ(entry.m_imperfectShadowAtlas, nullptr);
        EXPECT_EQ(entry.m_imperfectShadowAtlasView, nullptr);
        EXPECT_EQ(entry.m_gpuLightBuffer, nullptr);
        EXPECT_EQ(entry.m_areaLightSampleTransforms, nullptr);
    }
    m_renderer->m_shadowLights.Clear();
    // The idle atlases are the cache's to drop (the next frame's light of
    // the same kind takes them again).
    Cache().ReleaseUnlocked();
}

} // namespace
} // namespace Halvenmark::Fwd
