/*
 * Runs EnvironmentMapNode on a real test device and reads its cube and the lighting buffer back to
 * compare them with values worked out on the CPU. The suite shares one render device, one render
 * manager and one G-buffer fill shader, while the context, layer and node are new for each test.
 * Tests of the cube call UpdateCube directly. Tests of the lighting fill a small G-buffer, have
 * the deferred renderer build its tile lists, run RenderEnvironmentMap, and then walk those lists
 * to find which pixel each lighting entry belongs to.
 */
#include "Fwd/ScreenSpaceLighting/EnvironmentMapNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Base/Ref.h"
#include "Core/Image/FloatToHalf.h"
#include "Core/Math/Matrix.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/TextureArray.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredLightingGBuffer.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Fwd/ScreenSpaceLighting/SkyboxNode.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

constexpr float kPi = 3.14159265f;

// Cube faces in slice order.
enum Face : uint32_t
{
    PositiveX = 0,
    NegativeX = 1,
    PositiveY = 2,
    NegativeY = 3,
    PositiveZ = 4,
    NegativeZ = 5,
};

// An element of a linked object, with the object index the mask reads.
class IndexedElement : public RenderElement
{
public:
    // m_node is inherited, so it is assigned in the body; an initialiser list can name only this
    // class's own members and bases.
    IndexedElement(Scenegraph::BaseNode* node, int32_t index) : m_index(index) { m_node = node; }
    int32_t GetObjectIndex() const override { return m_index; }
    int32_t m_index;
};

struct Float2
{
    float u, v;
};

// Where the equirectangular fill reads a direction.
Float2 SphericalUV(const float d[3])
{
    // The direction is normalised here, so callers may pass a position of any length except zero,
    // which would divide by zero.
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // +X gives atan2(0, 1) = 0 and so u = 0.5; -Z gives a quarter turn and u = 0.75; +Z gives u =
    // 0.25. Straight up gives v = 0, the top row. The seam, where u jumps between 0 and 1, lies
    // along -X.
    return {0.5f + std::atan2(-d[2] / len, d[0] / len) / (2.0f * kPi), 0.5f - std::asin(d[1] / len) / kPi};
}

// Fixture that keeps the costly device objects static for the suite and the node under test per
// instance. Whatever a test hangs on the shared manager has to come off again in TearDown, or the
// next test would see it.
class EnvironmentMapNodeGLTest : public Platform::Gpu::Test::GpuGLTest
{
protected:
    static void SetUpTestSuite()
    {
        // Without a device the setup stops here and the statics stay null. If only the render
        // device fails to open, s_manager stays null and the assertion in SetUp reports it for
        // each test.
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
        s_fill = new BaseShader();
        // The result is stored, not asserted, so that SetUp can fail every test that depends on
        // the fill shader.
        s_fillCreated = s_fill->CreateFromMemory("EnvironmentMapTestFill.fx", Fwd::Test::kGBufferFillEffect,
                                                 std::strlen(Fwd::Test::kGBufferFillEffect), nullptr, nullptr, 0);
    }

    static void TearDownTestSuite()
    {
        // The setup may have stopped early, so pointers that are dereferenced are checked first.
        // The shader and the manager go before the render device, whose resources are released
        // last.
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
        // The base class goes first because NoDevice() is asked right after it. Returning early
        // from SetUp does not stop the test body, which is why each test asks NoDevice() again and
        // skips itself.
        GpuGLTest::SetUp();
        if (NoDevice())
            return;
        ASSERT_NE(s_manager, nullptr);
        ASSERT_TRUE(s_fillCreated);
        m_ctx.m_renderManager = s_manager;
        m_ctx.m_view = Core::Matrix();
        m_ctx.m_projection = Fwd::Test::Projection();
        // Has to follow the view and projection assignments; the controller test later uses
        // m_inverseViewProjection from this context to rebuild positions.
        m_ctx.UpdateViewProjection();
        m_node.SetActiveFlag(true);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the node
        // without checking its shader again.
        ASSERT_NE(m_node.GetShader(), nullptr);
        ASSERT_NE(m_node.GetShader()->GetEffect(), nullptr) << "the environment-map effect did not load";
    }

    void TearDown() override
    {
        if (s_manager)
        {
            // The manager outlives the test, but m_layer belongs to this fixture object and the
            // elements to the test body. The lists are emptied so that no pointer to either is
            // left for the next test.
            s_manager->m_renderLayers.Clear();
            s_manager->m_elements.Clear();
            s_manager->m_materialBuffer = nullptr;
            m_layer.ReleaseTargets();
            m_layer.ReleaseFrameResources();
        }
        // Dropping the image also drops the cube built from it, so both are gone before the base
        // class tears down.
        m_node.SetEnvmapImage(nullptr);
        GpuGLTest::TearDown();
    }

    // An image whose texel holds its own centre's (u, v).
    Core::Ref<D3D11::Texture> GradientImage(uint32_t width, uint32_t height)
    {
        // Four floats per texel, in rows from the top. Since the colour is the coordinate,
        // sampling the image tells where it was sampled.
        std::vector<float> texels(size_t(width) * height * 4);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
            {
                float* t = &texels[(size_t(y) * width + x) * 4];
                // The half moves from the texel's corner to its centre: in an image 64 wide,
                // column 0 holds 0.5 / 64 = 0.0078 and column 63 holds 0.9922.
                t[0] = (float(x) + 0.5f) / float(width);
                t[1] = (float(y) + 0.5f) / float(height);
                t[2] = 0.0f;
                t[3] = 1.0f;
            }
        return Image(width, height, texels);
    }

    Core::Ref<D3D11::Texture> ConstantImage(float value)
    {
        // 4 x 4 texels of four channels make 64 floats, so alpha holds the value as well. With one
        // colour everywhere, the result does not depend on the lookup direction.
        return Image(4, 4, std::vector<float>(64, value));
    }

    Core::Ref<D3D11::Texture> Image(uint32_t width, uint32_t height, const std::vector<float>& texels)
    {
        // The new object's first reference is adopted, not added to, so the returned Ref is its
        // sole owner at this point.
        auto texture = Core::MakeRefAdopted(new D3D11::Texture());
        // The row pitch is 16 bytes per texel, four 32-bit floats. EXPECT is used because a fatal
        // ASSERT cannot appear in a function that returns a value.
        EXPECT_TRUE(texture->Create(width, height, 1, Format::R32G32B32A32_Float, false, texels.data(), width * 16));
        return texture;
    }

    // The mean of the four texels around the centre of a face of mip 0.
    std::vector<float> FaceCentre(D3D11::TextureArray& cube, Face face)
    {
        const uint32_t side = cube.m_desc.width;
        // A subresource index is slice x mip count + mip. With 5 mips, mip 0 of PositiveZ (slice
        // 4) is subresource 20.
        const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadSubresource(
            m_device, m_context, cube.m_texture.Get(), face * cube.m_desc.mipLevels);
        std::vector<float> sum(4, 0.0f);
        // An even side has no middle texel, so the two on either side of the centre are averaged
        // in both axes: 7 and 8 for a side of 16. The side must be at least 2, or the unsigned
        // start wraps round and nothing is summed.
        for (uint32_t y = side / 2 - 1; y <= side / 2; ++y)
            for (uint32_t x = side / 2 - 1; x <= side / 2; ++x)
                for (uint32_t c = 0; c < 4; ++c)
                {
                    uint16_t half;
                    // Each channel is a 16-bit half, so a texel takes 8 bytes and the rows are
                    // indexed without padding. memcpy reads the two bytes without breaking the
                    // aliasing rules.
                    std::memcpy(&half, &bytes[((size_t(y) * side + x) * 4 + c) * 2], 2);
                    sum[c] += Fwd::Test::HalfToFloat(half) * 0.25f;
                }
        return sum;
    }

    std::vector<uint32_t> LightingWords()
    {
        // Each lighting entry is two words of packed halves: red in the low and green in the high
        // half of the first, blue in the low and the fourth channel in the high half of the
        // second. Entry e therefore starts at word 2e.
        return Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context,
                                                           m_layer.m_lightingMsaaBuffer->m_buffer.Get());
    }

    static inline D3D11::RenderDevice* s_renderDevice = nullptr;
    static inline RenderManager* s_manager = nullptr;
    static inline BaseShader* s_fill = nullptr;
    static inline bool s_fillCreated = false;

    // GoogleTest constructs a new fixture object for each test, so node settings and layer targets
    // never carry over.
    RenderContext m_ctx;
    RenderLayer m_layer;
    EnvironmentMapNode m_node;
};

// The fills lay the gradient's (u, v) onto the faces: the face centres read
// the image where each mapping puts those directions.
TEST_F(EnvironmentMapNodeGLTest, FillsPutTheImageWhereEachMappingSays)
{
    if (NoDevice())
        GTEST_SKIP();
    Core::Ref<D3D11::Texture> image = GradientImage(64, 32);
    const struct
    {
        // The spherical rows are SphericalUV of the face's axis. The dual mapping puts +Z at the
        // middle of the image's left half and -Z at the middle of its right half.
        int32_t mapping;
        Face face;
        float u, v;
    } cases[] = {
        {EnvironmentMapNode::Spherical, PositiveX, 0.5f, 0.5f},
        {EnvironmentMapNode::Spherical, NegativeZ, 0.75f, 0.5f},
        {EnvironmentMapNode::Spherical, PositiveZ, 0.25f, 0.5f},
        {EnvironmentMapNode::DualParabaloid, PositiveZ, 0.25f, 0.5f},
        {EnvironmentMapNode::DualParabaloid, NegativeZ, 0.75f, 0.5f},
    };
    m_node.m_resolution = 16;
    m_node.SetEnvmapImage(image.Get());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mapping " << c.mapping << ", face " << c.face);
        m_node.SetImageSourceMapping(c.mapping);
        m_node.UpdateCube(m_ctx, 32);
        D3D11::TextureArray* cube = m_node.GetEnvironmentCubemap();
        ASSERT_NE(cube, nullptr);
        EXPECT_TRUE(cube->IsCube());
        EXPECT_EQ(cube->m_desc.arraySize, 6u);
        const std::vector<float> centre = FaceCentre(*cube, c.face);
        // One gradient texel is 1/64 in u and 1/32 in v, so each centre may be off by at most one
        // source texel.
        EXPECT_NEAR(centre[0], c.u, 1.0f / 64.0f);
        EXPECT_NEAR(centre[1], c.v, 1.0f / 32.0f);
    }
}

// A cube is kept until the sample count, the resolution or the image
// changes; its mips are the full chain.
TEST_F(EnvironmentMapNodeGLTest, TheCubeIsRebuiltOnlyWhenItsMakingsChange)
{
    if (NoDevice())
        GTEST_SKIP();
    Core::Ref<D3D11::Texture> image = ConstantImage(0.25f);
    // With neither an image nor a linked node, UpdateCube returns false and leaves no cube behind.
    EXPECT_FALSE(m_node.UpdateCube(m_ctx, 32)) << "no source, no cube";
    EXPECT_EQ(m_node.GetEnvironmentCubemap(), nullptr);

    m_node.m_resolution = 16;
    m_node.SetEnvmapImage(image.Get());
    m_node.m_sampleQuality.m_currentValue = 0.01f;
    // Works out the sample count anew on each call, so a changed quality takes effect on the next
    // frame. The result tells whether the cube was built in that frame.
    const auto frame = [&] { return m_node.UpdateCube(m_ctx, EnvironmentMapNode::SampleCount(m_node.m_sampleQuality.m_currentValue)); };
    EXPECT_TRUE(frame());
    ASSERT_NE(m_node.GetEnvironmentCubemap(), nullptr);
    // The full chain halves the side down to one texel: 16, 8, 4, 2, 1 is five levels. The later
    // side of 8 gives four.
    EXPECT_EQ(m_node.GetEnvironmentCubemap()->m_desc.mipLevels, 5u);
    EXPECT_EQ(m_node.GetEnvironmentCubemap()->m_desc.width, 16u);
    EXPECT_EQ(m_node.GetLastSampleCount(), 32u);
    EXPECT_FALSE(frame()) << "nothing changed";
    EXPECT_FALSE(frame());

    // Quality is not itself a count: SampleCount turns 0.01 into 32 and 10 into 8192, and the cube
    // is compared by that count.
    m_node.m_sampleQuality.m_currentValue = 10.0f;
    EXPECT_TRUE(frame()) << "a new sample count";
    EXPECT_EQ(m_node.GetLastSampleCount(), 8192u);
    EXPECT_FALSE(frame());

    m_node.m_sampleQuality.m_currentValue = 0.01f;
    m_node.m_resolution = 8;
    EXPECT_TRUE(frame()) << "a new resolution";
    EXPECT_EQ(m_node.GetEnvironmentCubemap()->m_desc.mipLevels, 4u);

    m_node.SetEnvmapImage(nullptr);
    // Checked before any further UpdateCube, since the release has to happen in SetEnvmapImage
    // itself. The frame after it finds no source and builds nothing.
    EXPECT_EQ(m_node.GetEnvironmentCubemap(), nullptr) << "a new image gives the cube back";
    EXPECT_FALSE(frame());
    EXPECT_EQ(m_node.GetEnvironmentCubemap(), nullptr);
}

// A source node that is not active cannot say whether it changed: the cube
// is built again every frame.
TEST_F(EnvironmentMapNodeGLTest, AnInactiveSourceRebuildsEveryFrame)
{
    if (NoDevice())
        GTEST_SKIP();
    Core::Ref<D3D11::Texture> image = ConstantImage(0.25f);
    m_node.m_resolution = 8;
    m_node.SetEnvmapImage(image.Get());
    Scenegraph::Node source;
    source.SetActiveFlag(false);
    // The image is still set, so there is something to build from; the linked inactive node alone
    // is what forces the rebuilds.
    m_node.m_envmapImage.AddNode(&source);
    // The builds are counted as a difference from here, so the result does not depend on earlier
    // ones.
    const uint32_t before = m_node.GetCubeBuildCount();
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_TRUE(m_node.UpdateCube(m_ctx, 32)) << frame;
    EXPECT_EQ(m_node.GetCubeBuildCount(), before + 3);
    // The link goes before source leaves scope, because m_node outlives it. The cube of the third
    // frame still matches the image, so the next call keeps it.
    m_node.m_envmapImage.ClearNodes();
    EXPECT_FALSE(m_node.UpdateCube(m_ctx, 32)) << "the image alone is still";
}

// A G-buffer of two tiles: the left one environment-mapped (material 1),
// the right one not (material 0); the upper half of the rows drawn by
// object 3, the lower by object 5; every pixel at the same depth.
Test::GBuffer MappedGBuffer()
{
    Fwd::Test::GBuffer g;
    g.width = 16;
    g.height = 8;
    g.samples = 1;
    // Sixteen floats for each sample, all zero until set below. At 16 x 8 pixels the frame is
    // exactly two tiles of 8 x 8.
    g.texels.assign(size_t(g.width) * g.height * 16, 0.0f);
    for (uint32_t y = 0; y < g.height; ++y)
        for (uint32_t x = 0; x < g.width; ++x)
        {
            float* t = g.At(x, y, 0);
            t[0] = t[1] = t[2] = 0.5f;
            t[3] = 1.0f;
            t[6] = -1.0f;
            // The index into the tests' two-entry material table, where only entry 1 carries
            // MATERIAL_FLAG_ENVMAPS.
            t[7] = x < 8 ? 1.0f : 0.0f;
            t[8] = t[9] = t[10] = Fwd::Test::Unorm8(0.2f);
            t[11] = Fwd::Test::Unorm8(0.5f);
            // The depth in the range of a 24-bit target. The controller test reads this same value
            // back as clip-space z, so its rebuilt positions match the frame.
            t[12] = Fwd::Test::Unorm24(0.95f);
            // The object index is stored plus one: object 3 is written as 4 and object 5 as 6.
            t[13] = y < 4 ? 4.0f : 6.0f;
        }
    return g;
}

// Direct mapping replaces the lighting of the mapped objects' environment-
// mapped samples with (map x brightness, 0) and leaves every other sample's
// lighting as it was, whether its material is not mapped or its object is
// not one the map affects.
TEST_F(EnvironmentMapNodeGLTest, DirectMappingReplacesOnlyTheAffectedSamples)
{
    if (NoDevice())
        GTEST_SKIP();
    ShaderStructures::MaterialProperties materials[2] = {};
    materials[0].m_flag = ShaderStructures::MATERIAL_FLAG_LIT;
    materials[1].m_flag = ShaderStructures::MATERIAL_FLAG_LIT | ShaderStructures::MATERIAL_FLAG_ENVMAPS;
    auto table = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    ASSERT_TRUE(table->Create(2, sizeof(ShaderStructures::MaterialProperties), false, false, materials));
    s_manager->m_materialBuffer = table;
    m_layer.m_deferred = true;
    const Fwd::Test::GBuffer g = MappedGBuffer();
    ASSERT_TRUE(Fwd::Test::FillGBuffer(g, m_layer, *s_fill, *s_renderDevice));
    // Comes after the fill, whose contents the tile list is built from, and before the marking,
    // which needs the lighting buffer to exist.
    s_manager->GetDeferredRenderer()->GenerateTileMSAAList(m_ctx, &m_layer);
    ASSERT_NE(m_layer.m_lightingMsaaBuffer, nullptr);
    s_manager->m_renderLayers.Add(&m_layer);

    // A mark in every lighting entry, so that a kept entry shows.
    const uint32_t mark = Core::FloatToHalf(0.125f) | (uint32_t(Core::FloatToHalf(0.375f)) << 16);
    std::vector<uint32_t> marked(m_layer.m_lightingMsaaBuffer->m_elementCount * 2, mark);
    // A null box replaces the whole buffer, so the source must cover it all: two words for each
    // element.
    m_context->UpdateSubresource(m_layer.m_lightingMsaaBuffer->m_buffer.Get(), 0, nullptr, marked.data(), 0, 0);

    Scenegraph::Node mapped, other;
    // The elements tie the nodes to the object indices in the G-buffer. Only mapped is linked to
    // the map below, so the pass should affect object 3 and leave object 5 alone.
    IndexedElement elements[] = {{&mapped, 3}, {&other, 5}};
    for (IndexedElement& element : elements)
        s_manager->m_elements.Add(&element);
    m_node.m_objects.AddNode(&mapped);

    Core::Ref<D3D11::Texture> image = ConstantImage(0.25f);
    m_node.SetEnvmapImage(image.Get());
    m_node.m_resolution = 8;
    m_node.m_sampleQuality.m_currentValue = 0.01f;
    // The constant image holds 0.25, so a replaced sample should read 0.25 x 2 = 0.5 in each
    // colour channel.
    m_node.m_brightness.m_currentValue = 2.0f;
    m_node.m_applyMode = EnvironmentMapNode::DirectMapping;
    m_node.RenderEnvironmentMap(m_ctx, s_manager);
    // m_node outlives the local nodes, so the link is dropped before they are destroyed.
    m_node.m_objects.ClearNodes();

    const std::vector<uint32_t> words = LightingWords();
    const auto tiles = Platform::Gpu::Test::ReadBufferAs<DeferredRenderer::DeferredTileInfo>(
        m_device, m_context, m_layer.m_tileInfoBuffer->m_buffer.Get());
    const auto samples = Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context,
                                                                     m_layer.m_tileMsaaCounts->m_buffer.Get());
    const uint32_t listed = Platform::Gpu::Test::ReadBufferAs<uint32_t>(
        m_device, m_context, m_layer.m_tileCountBuffer->m_buffer.Get())[0];
    uint32_t replaced = 0, kept = 0;
    for (uint32_t t = 0; t < listed; ++t)
        for (uint32_t j = 0; j < tiles[t].m_samplesCount; ++j)
        {
            const uint32_t entry = tiles[t].m_samplesOffset + j;
            // The low six bits are the pixel within its 8 x 8 tile, row by row. Pixel 13 is column
            // 5 of row 1; in the tile that starts at x = 8 it is frame pixel (13, 1).
            const uint32_t pixel = samples[entry] & 63u;
            const uint32_t x = tiles[t].m_tilePixelPosition[0] + pixel % 8;
            const uint32_t y = tiles[t].m_tilePixelPosition[1] + pixel / 8;
            SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
            // Only here do both conditions hold, material 1 and object 3. The rest of the left
            // tile fails on the object and the upper right on the material, so each condition is
            // tested by itself.
            if (x < 8 && y < 4)
            {
                const float r = Fwd::Test::HalfToFloat(uint16_t(words[entry * 2]));
                const float gr = Fwd::Test::HalfToFloat(uint16_t(words[entry * 2] >> 16));
                const float b = Fwd::Test::HalfToFloat(uint16_t(words[entry * 2 + 1]));
                const float a = Fwd::Test::HalfToFloat(uint16_t(words[entry * 2 + 1] >> 16));
                EXPECT_NEAR(r, 0.5f, 1e-3f);
                EXPECT_NEAR(gr, 0.5f, 1e-3f);
                EXPECT_NEAR(b, 0.5f, 1e-3f);
                EXPECT_EQ(a, 0.0f);
                ++replaced;
            }
            else
            {
                EXPECT_EQ(words[entry * 2], mark);
                EXPECT_EQ(words[entry * 2 + 1], mark);
                ++kept;
            }
        }
    // 8 x 4 pixels at one sample each are replaced, and the other 96 of the 128 kept. The totals
    // also catch an empty or short tile list, which the loop alone would pass.
    EXPECT_EQ(replaced, 32u);
    EXPECT_EQ(kept, 96u);
}

// Reflection and refraction add light to the affected objects' environment-
// mapped samples, keeping their ambient term, and leave every other sample
// as it was.
TEST_F(EnvironmentMapNodeGLTest, ReflectionAndRefractionAddOnlyToTheAffectedSamples)
{
    if (NoDevice())
        GTEST_SKIP();
    ShaderStructures::MaterialProperties materials[2] = {};
    materials[0].m_flag = ShaderStructures::MATERIAL_FLAG_LIT;
    materials[1].m_flag = ShaderStructures::MATERIAL_FLAG_LIT | ShaderStructures::MATERIAL_FLAG_ENVMAPS;
    // The checks below want a strict gain in all three colour channels, so the mapped material has
    // a specular colour in each of them.
    materials[1].m_specularColour = Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f);
    materials[1].m_specularity = 0.5f;
    materials[1].m_roughness = 0.5f;
    auto table = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    ASSERT_TRUE(table->Create(2, sizeof(ShaderStructures::MaterialProperties), false, false, materials));
    s_manager->m_materialBuffer = table;
    m_layer.m_deferred = true;
    const Fwd::Test::GBuffer g = MappedGBuffer();
    ASSERT_TRUE(Fwd::Test::FillGBuffer(g, m_layer, *s_fill, *s_renderDevice));
    s_manager->m_renderLayers.Add(&m_layer);
    Scenegraph::Node mapped, other;
    IndexedElement elements[] = {{&mapped, 3}, {&other, 5}};
    for (IndexedElement& element : elements)
        s_manager->m_elements.Add(&element);
    m_node.m_objects.AddNode(&mapped);
    Core::Ref<D3D11::Texture> image = ConstantImage(0.25f);
    m_node.SetEnvmapImage(image.Get());
    m_node.m_resolution = 8;
    m_node.m_sampleQuality.m_currentValue = 0.01f;
    m_node.m_brightness.m_currentValue = 1.0f;
    const uint32_t mark = Core::FloatToHalf(0.125f) | (uint32_t(Core::FloatToHalf(0.375f)) << 16);

    for (int32_t mode : {int32_t(EnvironmentMapNode::Reflection), int32_t(EnvironmentMapNode::Refraction)})
    {
        SCOPED_TRACE(testing::Message() << "apply mode " << mode);
        // Lists and marks are made again for each mode, so refraction does not start from the
        // light that reflection added.
        s_manager->GetDeferredRenderer()->GenerateTileMSAAList(m_ctx, &m_layer);
        std::vector<uint32_t> marked(m_layer.m_lightingMsaaBuffer->m_elementCount * 2, mark);
        m_context->UpdateSubresource(m_layer.m_lightingMsaaBuffer->m_buffer.Get(), 0, nullptr, marked.data(), 0, 0);
        m_node.m_applyMode = mode;
        m_node.RenderEnvironmentMap(m_ctx, s_manager);

        const std::vector<uint32_t> words = LightingWords();
        const auto tiles = Platform::Gpu::Test::ReadBufferAs<DeferredRenderer::DeferredTileInfo>(
            m_device, m_context, m_layer.m_tileInfoBuffer->m_buffer.Get());
        const auto samples = Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context,
                                                                         m_layer.m_tileMsaaCounts->m_buffer.Get());
        uint32_t lit = 0, kept = 0;
        for (uint32_t t = 0; t < 2; ++t)
            for (uint32_t j = 0; j < tiles[t].m_samplesCount; ++j)
            {
                const uint32_t entry = tiles[t].m_samplesOffset + j;
                const uint32_t pixel = samples[entry] & 63u;
                const uint32_t x = tiles[t].m_tilePixelPosition[0] + pixel % 8;
                const uint32_t y = tiles[t].m_tilePixelPosition[1] + pixel / 8;
                SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
                if (x < 8 && y < 4)
                {
                    for (uint32_t c = 0; c < 3; ++c)
                    {
                        // Channel c sits in word c / 2, in the high half when c is odd. Blue, c =
                        // 2, is the low half of the second word, and its mark is 0.125 like red's.
                        const uint32_t word = words[entry * 2 + c / 2];
                        const float value = Fwd::Test::HalfToFloat(uint16_t(c % 2 ? word >> 16 : word));
                        EXPECT_GT(value, c % 2 ? 0.375f : 0.125f) << "channel " << c;
                        EXPECT_TRUE(std::isfinite(value)) << "channel " << c;
                    }
                    // Direct mapping sets this half to zero; these two modes must leave its bits
                    // exactly as marked.
                    EXPECT_EQ(words[entry * 2 + 1] >> 16, mark >> 16) << "the ambient term stays";
                    ++lit;
                }
                else
                {
                    EXPECT_EQ(words[entry * 2], mark);
                    EXPECT_EQ(words[entry * 2 + 1], mark);
                    ++kept;
                }
            }
        EXPECT_EQ(lit, 32u);
        EXPECT_EQ(kept, 96u);
    }
    m_node.m_objects.ClearNodes();
}

// A skybox that takes the map as its image borrows the map's cube.
TEST_F(EnvironmentMapNodeGLTest, ASkyboxBorrowsTheMapsCube)
{
    if (NoDevice())
        GTEST_SKIP();
    Core::Ref<D3D11::Texture> image = ConstantImage(0.25f);
    m_node.SetEnvmapImage(image.Get());
    m_node.m_resolution = 8;
    // The cube has to exist before the skybox asks, as the test expects the skybox to hand on this
    // very cube, not one of its own.
    ASSERT_TRUE(m_node.UpdateCube(m_ctx, 32));
    ASSERT_NE(m_node.GetEnvironmentCubemap(), nullptr);
    SkyboxNode skybox;
    skybox.m_skyboxImage.AddNode(&m_node);
    D3D11::TextureArray* cube = nullptr;
    EXPECT_TRUE(skybox.IsInputUpdated(cube));
    EXPECT_EQ(cube, m_node.GetEnvironmentCubemap());
    skybox.m_skyboxImage.ClearNodes();
}

// The controller's orientation turns the lookups: each mapped sample reads
// the cube in the direction of its position seen from the controller.
TEST_F(EnvironmentMapNodeGLTest, TheControllerTurnsTheLookups)
{
    if (NoDevice())
        GTEST_SKIP();
    ShaderStructures::MaterialProperties materials[2] = {};
    materials[1].m_flag = ShaderStructures::MATERIAL_FLAG_LIT | ShaderStructures::MATERIAL_FLAG_ENVMAPS;
    auto table = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    ASSERT_TRUE(table->Create(2, sizeof(ShaderStructures::MaterialProperties), false, false, materials));
    s_manager->m_materialBuffer = table;
    m_layer.m_deferred = true;
    Fwd::Test::GBuffer g = MappedGBuffer();
    // Every pixel gets the mapped material. No object is linked in this test, and the count at the
    // end expects all 128 samples to take the map's colour, whichever object drew them.
    for (uint32_t y = 0; y < g.height; ++y)
        for (uint32_t x = 0; x < g.width; ++x)
            g.At(x, y, 0)[7] = 1.0f;
    ASSERT_TRUE(Fwd::Test::FillGBuffer(g, m_layer, *s_fill, *s_renderDevice));
    s_manager->m_renderLayers.Add(&m_layer);

    Core::Ref<D3D11::Texture> image = GradientImage(64, 32);
    m_node.SetImageSourceMapping(EnvironmentMapNode::Spherical);
    m_node.SetEnvmapImage(image.Get());
    m_node.m_resolution = 32;
    m_node.m_sampleQuality.m_currentValue = 0.01f;
    // At brightness 1, direct mapping writes the image's colour unchanged, so a lighting entry
    // holds the (u, v) that was looked up.
    m_node.m_brightness.m_currentValue = 1.0f;
    m_node.m_applyMode = EnvironmentMapNode::DirectMapping;

    Scenegraph::Node controller;
    // Turned so that the view's +z lies along the map's own +x, away from
    // the equirectangular seam.
    controller.m_worldMatrix.SetRotationY(-kPi / 2.0f);
    // The unturned pass must come first, because the controller stays linked once it is added.
    for (bool turned : {false, true})
    {
        SCOPED_TRACE(turned ? "turned by the controller" : "the node's own frame");
        if (turned)
            m_node.m_envmapController.AddNode(&controller);
        s_manager->GetDeferredRenderer()->GenerateTileMSAAList(m_ctx, &m_layer);
        m_node.RenderEnvironmentMap(m_ctx, s_manager);
        const std::vector<uint32_t> words = LightingWords();
        Core::Matrix inverse;
        // EnvironmentTransform takes the map's frame to the world; its inverse brings a world
        // position into the map's frame, with the translation in row 3.
        Core::MatrixInverse(inverse, nullptr, m_node.EnvironmentTransform());

        const auto tiles = Platform::Gpu::Test::ReadBufferAs<DeferredRenderer::DeferredTileInfo>(
            m_device, m_context, m_layer.m_tileInfoBuffer->m_buffer.Get());
        const auto samples = Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context,
                                                                         m_layer.m_tileMsaaCounts->m_buffer.Get());
        uint32_t checked = 0;
        for (uint32_t t = 0; t < 2; ++t)
            for (uint32_t j = 0; j < tiles[t].m_samplesCount; ++j)
            {
                const uint32_t entry = tiles[t].m_samplesOffset + j;
                const uint32_t pixel = samples[entry] & 63u;
                const uint32_t x = tiles[t].m_tilePixelPosition[0] + pixel % 8;
                const uint32_t y = tiles[t].m_tilePixelPosition[1] + pixel / 8;
                // The sample's world position, as the pass reconstructs it.
                const float u = (float(x) + 0.5f) / float(g.width);
                const float v = (float(y) + 0.5f) / float(g.height);
                // Pixel centre to clip space, with y flipped because rows run downwards. Pixel (0,
                // 0) has u = 0.03125 and v = 0.0625, giving x = -0.9375 and y = 0.875.
                const float clip[4] = {u * 2.0f - 1.0f, 1.0f - v * 2.0f, g.At(x, y, 0)[12], 1.0f};
                float world[4];
                for (int c = 0; c < 4; ++c)
                    world[c] = clip[0] * m_ctx.m_inverseViewProjection.m[0][c] +
                               clip[1] * m_ctx.m_inverseViewProjection.m[1][c] +
                               clip[2] * m_ctx.m_inverseViewProjection.m[2][c] +
                               clip[3] * m_ctx.m_inverseViewProjection.m[3][c];
                // The inverse projection leaves w different from 1, so the position is right only
                // after this divide.
                float p[3] = {world[0] / world[3], world[1] / world[3], world[2] / world[3]};
                float local[3];
                for (int c = 0; c < 3; ++c)
                    local[c] = p[0] * inverse.m[0][c] + p[1] * inverse.m[1][c] + p[2] * inverse.m[2][c] +
                               inverse.m[3][c];
                const Float2 want = SphericalUV(local);
                // Guards the expectation itself: the quarter turn must move u from about 0.25 to
                // about 0.5, and both ranges stay clear of the seam, where neighbouring directions
                // would read opposite edges of the image.
                if (turned)
                    ASSERT_NEAR(want.u, 0.5f, 0.2f) << "the view lies along the map's +x";
                else
                    ASSERT_NEAR(want.u, 0.25f, 0.2f) << "the view lies along the map's +z";
                SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
                // The tolerances are slightly more than one gradient texel, 1/64 = 0.0156 in u and
                // 1/32 = 0.031 in v, to allow for filtering and the cube's own resolution.
                EXPECT_NEAR(Fwd::Test::HalfToFloat(uint16_t(words[entry * 2])), want.u, 0.02f);
                EXPECT_NEAR(Fwd::Test::HalfToFloat(uint16_t(words[entry * 2] >> 16)), want.v, 0.04f);
                ++checked;
            }
        EXPECT_EQ(checked, 128u);
    }
    m_node.m_envmapController.ClearNodes();
}

} // namespace
} // namespace Halvenmark::Fwd
