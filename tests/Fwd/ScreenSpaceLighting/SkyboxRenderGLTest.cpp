#include "Fwd/ScreenSpaceLighting/SkyboxNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/Texture.h"
#include "D3D11/TextureArray.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Render/DeferredLightingGBuffer.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/NodeInterfaces.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Resource/HalfToFloat.h"

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

constexpr uint32_t kImageWidth = 64;
constexpr uint32_t kImageHeight = 32;
constexpr uint32_t kFaceSize = 16;
enum Face : uint32_t
{
    kPositiveX = 0,
    kNegativeX = 1,
    kPositiveY = 2,
    kNegativeY = 3,
    kPositiveZ = 4,
    kNegativeZ = 5,
};

struct Rgba
{
    float r, g, b, a;
};

// A node that lends a cube as an environment map does.
class LendingEnvironmentMap : public Scenegraph::Node, public EnvironmentMapSource
{
public:
    D3D11::TextureArray* GetEnvironmentCubemap() const override { return m_cube; }
    D3D11::TextureArray* m_cube = nullptr;
};

class SkyboxRenderGLTest : public Test::FwdDeviceGLTest
{
protected:
    void SetUp() override
    {
        FwdDeviceGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        m_ctx.m_renderManager = m_manager.get();
        m_ctx.m_sceneTime = m_ctx.m_time = 1.0f;
        m_skybox = std::make_unique<SkyboxNode>();
        m_skybox->m_skyboxResolution = static_cast<int32_t>(kFaceSize);
        m_skybox->m_dynamic = false;
        ASSERT_NE(m_skybox->GetShader(), nullptr);
    }
    void TearDown() override
    {
        m_skybox.reset();
        m_manager.reset();
        m_mainLayer.ReleaseTargets();
        m_images.clear();
        FwdDeviceGLTest::TearDown();
    }

    // An image whose red is the texel's u and green its v (texel centres),
    // alpha 1: a fill's read-back names the image point it sampled.
    D3D11::Texture* GradientImage(uint32_t width = kImageWidth, uint32_t height = kImageHeight)
    {
        std::vector<float> texels(size_t(width) * height * 4);
        for (uint32_t y = 0; y < height; ++y)
        {
            for (uint32_t x = 0; x < width; ++x)
            {
                float* t = &texels[(size_t(y) * width + x) * 4];
                t[0] = (float(x) + 0.5f) / float(width);
                t[1] = (float(y) + 0.5f) / float(height);
                t[2] = 0.0f;
                t[3] = 1.0f;
            }
        }
        auto texture = Core::MakeRefAdopted(new D3D11::Texture());
        EXPECT_TRUE(texture->Create(width, height, 1, Format::R32G32B32A32_Float, false, texels.data(), width * 16));
        m_images.push_back(texture);
        return texture.Get();
    }

    // An image of the given size from a function of the texel.
    template <typename Colour>
    D3D11::Texture* MakeImage(uint32_t width, uint32_t height, Colour colour)
    {
        std::vector<float> texels(size_t(width) * height * 4);
        for (uint32_t y = 0; y < height; ++y)
        {
            for (uint32_t x = 0; x < width; ++x)
            {
                const Rgba c = colour(x, y);
                float* t = &texels[(size_t(y) * width + x) * 4];
                t[0] = c.r;
                t[1] = c.g;
                t[2] = c.b;
                t[3] = c.a;
            }
        }
        auto texture = Core::MakeRefAdopted(new D3D11::Texture());
        EXPECT_TRUE(texture->Create(width, height, 1, Format::R32G32B32A32_Float, false, texels.data(), width * 16));
        m_images.push_back(texture);
        return texture.Get();
    }

    // One frame as the scene runs it, up to the pre-render jobs, where the
    // cube-map job draws the cube (the frame has no G-buffer pass).
    void RunFrame()
    {
        m_manager->ResetFrame();
        m_skybox->RenderChildren(nullptr, m_ctx, m_manager.get());
        m_manager->PrepareFrame(m_ctx);
        m_manager->RenderPreRenderOperations(m_ctx);
    }

    // The mean of the four centre texels of a face at mip 0.
    Rgba FaceCentre(D3D11::TextureArray& cube, uint32_t face)
    {
        const std::vector<uint8_t> bytes = Read(cube, face * cube.m_desc.mipLevels);
        const uint32_t size = cube.m_desc.width;
        EXPECT_EQ(bytes.size(), size_t(size) * size * 8);
        Rgba sum{0, 0, 0, 0};
        for (uint32_t y = size / 2 - 1; y <= size / 2; ++y)
        {
            for (uint32_t x = size / 2 - 1; x <= size / 2; ++x)
            {
                const Rgba t = Texel(bytes, size, x, y);
                sum = {sum.r + t.r * 0.25f, sum.g + t.g * 0.25f, sum.b + t.b * 0.25f, sum.a + t.a * 0.25f};
            }
        }
        return sum;
    }

    // The frame's pass-0 elements drawn into `screen` by a camera at the
    // origin looking down +z; the mean of the four centre pixels.
    Rgba DrawBoxes(D3D11::RenderTarget& screen, uint32_t& buffered)
    {
        screen.Clear(0.0f, 0.0f, 0.0f, 0.0f);
        D3D11::RenderTarget* const targets[1] = {&screen};
        D3D11::RenderTargetStack& stack = m_ctx.Services()->TargetStack();
        EXPECT_TRUE(stack.Push(targets, 1, nullptr, false));
        EXPECT_TRUE(stack.Apply());
        m_ctx.m_view.SetIdentity();
        Core::MatrixPerspectiveFov(m_ctx.m_projection, 1.5707963f, 1.0f, 0.1f, 5000.0f);
        m_ctx.m_previousView = m_ctx.m_view;
        m_ctx.m_previousProjection = m_ctx.m_projection;
        m_ctx.UpdateViewProjection();
        m_ctx.m_viewSet.m_viewCount = 0;
        buffered = m_manager->BufferDrawcallsForPass(m_ctx, 0);
        m_manager->RenderBufferedDrawcalls(m_ctx, 0);
        EXPECT_TRUE(stack.Pop());
        const uint32_t width = screen.m_desc.width;
        const std::vector<uint8_t> bytes = D3D11::Test::D3D11GLTest::Read(*screen.m_texture);
        Rgba centre{0, 0, 0, 0};
        for (uint32_t y = width / 2 - 1; y <= width / 2; ++y)
        {
            for (uint32_t x = width / 2 - 1; x <= width / 2; ++x)
            {
                const Rgba t = Texel(bytes, width, x, y);
                centre = {centre.r + t.r * 0.25f, centre.g + t.g * 0.25f, centre.b + t.b * 0.25f,
                          centre.a + t.a * 0.25f};
            }
        }
        return centre;
    }

    std::vector<uint8_t> Read(D3D11::TextureArray& cube, uint32_t subresource)
    {
        return Platform::Gpu::Test::ReadSubresource(m_device, m_context, cube.m_texture.Get(), subresource);
    }

    static Rgba Texel(const std::vector<uint8_t>& bytes, uint32_t width, uint32_t x, uint32_t y)
    {
        uint16_t h[4];
        std::memcpy(h, &bytes[(size_t(y) * width + x) * 8], 8);
        return {HalvenmarkResource::HalfToFloat(h[0]), HalvenmarkResource::HalfToFloat(h[1]),
                HalvenmarkResource::HalfToFloat(h[2]), HalvenmarkResource::HalfToFloat(h[3])};
    }

    std::unique_ptr<RenderManager> m_manager;
    RenderContext m_ctx;
    std::unique_ptr<SkyboxNode> m_skybox;
    std::vector<Core::Ref<D3D11::Texture>> m_images;
    // The layer the scene's objects draw into, as the traversal has one.
    RenderLayer m_mainLayer;
};

constexpr float kTexelU = 1.0f / float(kImageWidth);
constexpr float kTexelV = 1.0f / float(kImageHeight);

// The equirectangular fill: the face centres sample the image where the
// mapping puts their directions, within one image texel.
TEST_F(SkyboxRenderGLTest, EquirectangularFillPutsTheGradientOnTheFaces)
{
    if (NoDevice())
        GTEST_SKIP();
    m_skybox->m_imageSourceMapping = SkyboxNode::Equirectangular;
    m_skybox->SetSourceTexture(GradientImage());
    RunFrame();
    ASSERT_EQ(m_skybox->GetCubeMapRenderCount(), 1u);
    D3D11::TextureArray* cube = m_skybox->GetCubeMap();
    ASSERT_NE(cube, nullptr);

    const Rgba negativeZ = FaceCentre(*cube, kNegativeZ);
    EXPECT_NEAR(negativeZ.r, 0.5f, kTexelU);
    EXPECT_NEAR(negativeZ.g, 0.5f, kTexelV);
    const Rgba positiveX = FaceCentre(*cube, kPositiveX);
    EXPECT_NEAR(positiveX.r, 0.75f, kTexelU);
    EXPECT_NEAR(positiveX.g, 0.5f, kTexelV);
    const Rgba negativeX = FaceCentre(*cube, kNegativeX);
    EXPECT_NEAR(negativeX.r, 0.25f, kTexelU);
    // The top of the image is the zenith: v = 1.
    EXPECT_NEAR(FaceCentre(*cube, kPositiveY).g, 1.0f, kTexelV);
    EXPECT_NEAR(FaceCentre(*cube, kNegativeY).g, 0.0f, kTexelV);
    EXPECT_NEAR(positiveX.a, 1.0f, 1e-3f);

    // A still image and no change: the next frames keep the cube.
    RunFrame();
    RunFrame();
    EXPECT_EQ(m_skybox->GetCubeMapRenderCount(), 1u);
}

// Spherical and dual-paraboloid fills of the same gradient.
TEST_F(SkyboxRenderGLTest, SphericalAndDualParaboloidFillsMapTheFaceCentres)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        int32_t mapping;
        uint32_t face;
        float u, v;
    };
    const Case cases[] = {
        {"spherical +X", SkyboxNode::Spherical, kPositiveX, 0.5f, 0.5f},
        {"spherical -Z", SkyboxNode::Spherical, kNegativeZ, 0.75f, 0.5f},
        {"spherical +Z", SkyboxNode::Spherical, kPositiveZ, 0.25f, 0.5f},
        {"dual paraboloid +Z", SkyboxNode::DualParabaloid, kPositiveZ, 0.25f, 0.5f},
        {"dual paraboloid -Z", SkyboxNode::DualParabaloid, kNegativeZ, 0.75f, 0.5f},
    };
    m_skybox->SetSourceTexture(GradientImage());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_skybox->m_imageSourceMapping = c.mapping;
        m_skybox->m_dynamic = true;
        RunFrame();
        ASSERT_NE(m_skybox->GetCubeMap(), nullptr);
        const Rgba centre = FaceCentre(*m_skybox->GetCubeMap(), c.face);
        EXPECT_NEAR(centre.r, c.u, kTexelU);
        EXPECT_NEAR(centre.g, c.v, kTexelV);
    }
}

// Stereo: the left eye's cube takes the upper half of a top-and-bottom
// image, the right eye's the lower half.
TEST_F(SkyboxRenderGLTest, StereoTakesTheUpperHalfForTheLeftEye)
{
    if (NoDevice())
        GTEST_SKIP();
    m_skybox->m_imageSourceMapping = SkyboxNode::Equirectangular;
    m_skybox->m_stereoscopic = true;
    m_skybox->SetSourceTexture(GradientImage(kImageWidth, kImageHeight * 2));
    RunFrame();
    ASSERT_NE(m_skybox->GetCubeMap(), nullptr);
    ASSERT_NE(m_skybox->GetRightCubeMap(), nullptr);
    // The horizon is the middle of each half.
    const float texelV = 0.5f / float(kImageHeight);
    EXPECT_NEAR(FaceCentre(*m_skybox->GetCubeMap(), kPositiveX).g, 0.25f, texelV);
    EXPECT_NEAR(FaceCentre(*m_skybox->GetRightCubeMap(), kPositiveX).g, 0.75f, texelV);
    EXPECT_NEAR(FaceCentre(*m_skybox->GetCubeMap(), kPositiveX).r, 0.75f, kTexelU);
    EXPECT_NEAR(FaceCentre(*m_skybox->GetRightCubeMap(), kPositiveX).r, 0.75f, kTexelU);
}

// Where no fill draws, every texel of every face and level is the clear
// colour; a later sample of the same frame draws nothing.
TEST_F(SkyboxRenderGLTest, TexelsNothingCoversAreTheClearColour)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        bool image;
        float dualParaboloidBrightness;
        float blurAmount;
    };
    const Case cases[] = {
        {"no image", false, 1.0f, 0.0f},
        {"dual-paraboloid brightness off", true, 0.00001f, 0.0f},
        {"blurred faces", false, 1.0f, 2.0f},
    };
    m_ctx.m_clearColour = Core::Vector4(0.25f, 0.5f, 0.75f, 1.0f);
    m_skybox->m_dynamic = true;
    D3D11::Texture* image = GradientImage();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_skybox->SetSourceTexture(c.image ? image : nullptr);
        m_skybox->m_dualParaboloidBrightness.m_currentValue = c.dualParaboloidBrightness;
        m_skybox->m_blurAmount.m_currentValue = c.blurAmount;
        RunFrame();
        D3D11::TextureArray* cube = m_skybox->GetCubeMap();
        ASSERT_NE(cube, nullptr);
        for (uint32_t face = 0; face < 6; ++face)
        {
            for (uint32_t level = 0; level < cube->m_desc.mipLevels; ++level)
            {
                const std::vector<uint8_t> bytes = Read(*cube, face * cube->m_desc.mipLevels + level);
                const uint32_t size = kFaceSize >> level;
                ASSERT_EQ(bytes.size(), size_t(size) * size * 8) << "level " << level;
                for (uint32_t i = 0; i < size * size; ++i)
                {
                    const Rgba t = Texel(bytes, size, i % size, i / size);
                    ASSERT_NEAR(t.r, 0.25f, 1e-3f) << "face " << face << " level " << level << " texel " << i;
                    ASSERT_NEAR(t.g, 0.5f, 1e-3f);
                    ASSERT_NEAR(t.b, 0.75f, 1e-3f);
                    ASSERT_NEAR(t.a, 1.0f, 1e-3f);
                }
            }
        }
    }

    const uint32_t drawn = m_skybox->GetCubeMapRenderCount();
    m_ctx.m_accumulatedFrames = 1;
    RunFrame();
    EXPECT_EQ(m_skybox->GetCubeMapRenderCount(), drawn) << "a later sample keeps the first sample's cube";
}

// A camera inside the box looking down +z sees the +Z face times "Skybox
// Brightness" at the centre of the screen; with "Render Skybox" off no box
// is drawn but the cube is still built.
TEST_F(SkyboxRenderGLTest, CameraInsideSeesThePositiveZFaceTimesBrightness)
{
    if (NoDevice())
        GTEST_SKIP();
    m_skybox->m_imageSourceMapping = SkyboxNode::Spherical;
    m_skybox->m_brightness.m_currentValue = 1.5f;
    m_skybox->SetSourceTexture(GradientImage());
    D3D11::RenderTargetCache& cache = *m_renderDevice->m_renderTargetCache;
    D3D11::RenderTargetLease screen = cache.LeaseRenderTarget(16, 16, Format::R16G16B16A16_Float, 1);
    ASSERT_TRUE(screen);

    for (const bool renderSkybox : {true, false})
    {
        SCOPED_TRACE(renderSkybox ? "render skybox" : "no box");
        m_skybox->m_renderSkybox = renderSkybox;
        m_skybox->m_dynamic = true;
        RunFrame();
        ASSERT_NE(m_skybox->GetCubeMap(), nullptr);
        const Rgba face = FaceCentre(*m_skybox->GetCubeMap(), kPositiveZ);
        EXPECT_NEAR(face.r, 0.25f, kTexelU) << "the cube is built either way";

        uint32_t buffered = 0;
        const Rgba centre = DrawBoxes(*screen, buffered);
        EXPECT_EQ(buffered, renderSkybox ? 1u : 0u);
        if (renderSkybox)
        {
            EXPECT_NEAR(centre.r, face.r * 1.5f, 0.02f);
            EXPECT_NEAR(centre.g, face.g * 1.5f, 0.02f);
            EXPECT_NEAR(centre.a, 1.0f, 1e-3f);
        }
        else
        {
            EXPECT_EQ(centre.a, 0.0f) << "no box is drawn";
        }
    }

    // The G-buffer form: the colour, the direction as the normal, and the
    // colour again as the baked light of an unlit surface.
    m_skybox->m_renderSkybox = true;
    RunFrame();
    D3D11::RenderTargetLease gbuffer[5];
    D3D11::RenderTarget* targets[5] = {};
    for (int i = 0; i < 5; ++i)
    {
        gbuffer[i] = cache.LeaseRenderTarget(16, 16, Format::R16G16B16A16_Float, 1);
        ASSERT_TRUE(gbuffer[i]);
        gbuffer[i]->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        targets[i] = gbuffer[i].Get();
    }
    D3D11::RenderTargetStack& stack = m_ctx.Services()->TargetStack();
    ASSERT_TRUE(stack.Push(targets, 5, nullptr, false));
    ASSERT_TRUE(stack.Apply());
    m_ctx.m_viewSet.m_viewCount = 0;
    ASSERT_EQ(m_manager->BufferDrawcallsForPass(m_ctx, -5), 1u);
    m_manager->RenderBufferedDrawcalls(m_ctx, -5);
    ASSERT_TRUE(stack.Pop());
    const Rgba face = FaceCentre(*m_skybox->GetCubeMap(), kPositiveZ);
    const auto centreOf = [&](int target) {
        return Texel(D3D11::Test::D3D11GLTest::Read(*gbuffer[target]->m_texture), 16, 8, 8);
    };
    const Rgba colour = centreOf(0);
    EXPECT_NEAR(colour.r, face.r * 1.5f, 0.03f);
    EXPECT_NEAR(colour.a, 1.0f, 1e-3f);
    const Rgba normal = centreOf(1);
    EXPECT_NEAR(normal.b, 1.0f, 0.02f) << "the normal's z";
    const Rgba baked = centreOf(3);
    EXPECT_NEAR(baked.g, face.g * 1.5f, 0.03f);
    EXPECT_LT(baked.a, 0.0f) << "an unlit surface";
}

// The stereo box shows each eye its own cube: the left eye's from the
// upper half of the image, the right eye's from the lower.
TEST_F(SkyboxRenderGLTest, StereoBoxShowsEachEyeItsOwnCube)
{
    if (NoDevice())
        GTEST_SKIP();
    m_skybox->m_imageSourceMapping = SkyboxNode::Spherical;
    m_skybox->m_stereoscopic = true;
    m_skybox->SetSourceTexture(GradientImage(kImageWidth, kImageHeight * 2));
    D3D11::RenderTargetLease screen =
        m_renderDevice->m_renderTargetCache->LeaseRenderTarget(16, 16, Format::R16G16B16A16_Float, 1);
    ASSERT_TRUE(screen);
    RunFrame();
    const float texelV = 0.5f / float(kImageHeight);
    for (const int32_t eye : {0, 1})
    {
        SCOPED_TRACE(eye == 0 ? "left eye" : "right eye");
        m_ctx.m_currentEye = eye;
        uint32_t buffered = 0;
        const Rgba centre = DrawBoxes(*screen, buffered);
        ASSERT_EQ(buffered, 1u);
        EXPECT_NEAR(centre.g, eye == 0 ? 0.25f : 0.75f, texelV * 2.0f);
        EXPECT_NEAR(centre.r, 0.25f, kTexelU * 2.0f);
    }
    m_ctx.m_currentEye = 0;
}

// A child of the skybox is drawn into the cube, placed from the skybox's
// position, and never into the scene's own layer.
TEST_F(SkyboxRenderGLTest, ChildAppearsOnlyInTheCube)
{
    if (NoDevice())
        GTEST_SKIP();
    // No fill: a box writes no depth, so a fill would cover a child box.
    m_skybox->m_dynamic = true;
    m_ctx.m_clearColour = Core::Vector4(0.0f, 0.0f, 1.0f, 1.0f);
    // The child: a small red box off along +x, which fills the middle of
    // the +X face and nothing of the +Z face.
    auto child = std::make_unique<SkyboxNode>();
    child->m_endTime = 100000;
    child->m_skyboxResolution = static_cast<int32_t>(kFaceSize);
    child->m_dynamic = false;
    child->m_size.SetValue(30.0f);
    child->m_transform[Scenegraph::Node::PositionX].SetValue(120.0f);
    child->SetSourceTexture(MakeImage(4, 4, [](uint32_t, uint32_t) { return Rgba{1.0f, 0.0f, 0.0f, 1.0f}; }));
    m_skybox->AddChild(child.get());
    m_skybox->ResetTransformPaths(nullptr);
    m_skybox->BuildTransformPaths(nullptr);

    m_ctx.m_currentRenderLayer = &m_mainLayer;
    // The first frame draws the child's cube after the parent's faces; the
    // second shows it in them.
    RunFrame();
    RunFrame();
    ASSERT_NE(m_skybox->GetCubeMap(), nullptr);
    const Rgba positiveX = FaceCentre(*m_skybox->GetCubeMap(), kPositiveX);
    EXPECT_NEAR(positiveX.r, 1.0f, 0.01f);
    EXPECT_NEAR(positiveX.g, 0.0f, 0.01f);
    const Rgba positiveZ = FaceCentre(*m_skybox->GetCubeMap(), kPositiveZ);
    EXPECT_NEAR(positiveZ.r, 0.0f, 1e-3f);
    EXPECT_NEAR(positiveZ.b, 1.0f, 1e-3f);

    // The scene's layer holds the skybox's own box and not the child's.
    m_ctx.m_viewSet.m_viewCount = 0;
    ASSERT_EQ(m_manager->BufferDrawcallsForPass(m_ctx, 0), 1u);
    EXPECT_EQ(m_manager->m_bufferedElements[0]->m_node, m_skybox.get());
    m_skybox->RemoveChild(child.get());
    m_ctx.m_currentRenderLayer = nullptr;
}

// The dual-paraboloid blur averages 11 x 11 samples of the source, wrapping
// at its edges, at steps of the amount / 512; the fill then reads the copy.
TEST_F(SkyboxRenderGLTest, DualParaboloidBlurAveragesTheSourceWithWrapping)
{
    if (NoDevice())
        GTEST_SKIP();
    // A 32-texel-wide source, red in its right half: with an amount of 16
    // each sample is one texel of the 32-wide copy (face size 16) apart.
    m_skybox->SetSourceTexture(
        MakeImage(32, 32, [](uint32_t x, uint32_t) { return Rgba{x >= 16 ? 1.0f : 0.0f, 0.0f, 0.0f, 1.0f}; }));
    m_skybox->m_imageSourceMapping = SkyboxNode::DualParabaloid;
    m_skybox->m_dualParaboloidBlurAmount.m_currentValue = 16.0f;
    RunFrame();
    D3D11::RenderTarget* blurred = m_skybox->GetBlurredDualParaboloid();
    ASSERT_NE(blurred, nullptr);
    ASSERT_EQ(blurred->m_desc.width, 32u);
    const std::vector<uint8_t> bytes = D3D11::Test::D3D11GLTest::Read(*blurred->m_texture);
    struct Case
    {
        uint32_t x;
        float red;
    };
    // Column 0 reaches five texels past the left edge into the red right
    // half; column 16 sees six red texels; column 24 only red ones.
    for (const Case& c : {Case{0, 5.0f / 11.0f}, Case{16, 6.0f / 11.0f}, Case{24, 1.0f}, Case{8, 0.0f}})
    {
        for (uint32_t y : {0u, 31u})
            EXPECT_NEAR(Texel(bytes, 32, c.x, y).r, c.red, 2e-3f) << "column " << c.x << " row " << y;
    }
    ASSERT_NE(m_skybox->GetCubeMap(), nullptr);
    // The +Z centre reads the copy at u = 0.25, where column 8 sits.
    EXPECT_NEAR(FaceCentre(*m_skybox->GetCubeMap(), kPositiveZ).r, 0.0f, 0.05f);
}

// The environment job adds the cube's light, times the albedo and
// "Skybox Brightness", to the lighting of the environment-mapped samples of
// a deferred layer, and leaves every other sample's lighting as it was.
TEST_F(SkyboxRenderGLTest, EnvironmentJobLightsOnlyEnvironmentMappedSamples)
{
    if (NoDevice())
        GTEST_SKIP();
    // A constant sky: every level of the cube holds its colour.
    const Rgba sky{0.5f, 0.25f, 1.0f, 1.0f};
    m_skybox->SetSourceTexture(MakeImage(4, 4, [&](uint32_t, uint32_t) { return sky; }));
    m_skybox->m_brightness.m_currentValue = 2.0f;
    m_skybox->m_applyAsEnvironmentMap = true;
    RunFrame();
    ASSERT_NE(m_skybox->GetCubeMap(), nullptr);

    // Material 1 is environment-mapped and draws the left tile column.
    ShaderStructures::MaterialProperties materials[2] = {};
    materials[0].m_flag = ShaderStructures::MATERIAL_FLAG_LIT;
    materials[1].m_flag = ShaderStructures::MATERIAL_FLAG_LIT | ShaderStructures::MATERIAL_FLAG_ENVMAPS;
    auto table = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    ASSERT_TRUE(table->Create(2, sizeof(ShaderStructures::MaterialProperties), false, false, materials));
    m_manager->m_materialBuffer = table;
    Fwd::Test::GBuffer g = Fwd::Test::MakeGBuffer(16, 8, 1);
    for (uint32_t y = 0; y < g.height; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            g.At(x, y, 0)[7] = 1.0f;
    auto fill = Core::MakeRefAdopted(new BaseShader());
    ASSERT_TRUE(fill->CreateFromMemory("SkyboxTestGBufferFill.fx", Fwd::Test::kGBufferFillEffect,
                                       std::strlen(Fwd::Test::kGBufferFillEffect), nullptr, nullptr, 0));
    m_ctx.m_view.SetIdentity();
    m_ctx.m_projection = Fwd::Test::Projection();
    m_ctx.UpdateViewProjection();
    RenderLayer layer;
    layer.m_deferred = true;
    ASSERT_TRUE(Fwd::Test::FillGBuffer(g, layer, *fill, *m_renderDevice));
    DeferredRenderer* deferred = m_manager->GetDeferredRenderer();
    deferred->EnsureResources();
    deferred->GenerateTileMSAAList(m_ctx, &layer);
    ASSERT_NE(layer.m_lightingMsaaBuffer, nullptr);
    layer.m_compositionBuffer =
        m_renderDevice->m_renderTargetCache->LeaseRenderTarget(16, 8, Format::R16G16B16A16_Float, 1);

    auto readLighting = [&] {
        return Platform::Gpu::Test::ReadBuffer(m_device, m_context, layer.m_lightingMsaaBuffer->m_buffer.Get());
    };
    const std::vector<uint8_t> before = readLighting();
    m_manager->m_renderLayers.Add(&layer);
    m_skybox->ApplyEnvironmentMap(m_ctx, m_manager.get());
    m_manager->m_renderLayers.Clear();
    const std::vector<uint8_t> after = readLighting();
    ASSERT_EQ(before.size(), after.size());

    const std::vector<uint8_t> tiles =
        Platform::Gpu::Test::ReadBuffer(m_device, m_context, layer.m_tileInfoBuffer->m_buffer.Get());
    const std::vector<uint8_t> count =
        Platform::Gpu::Test::ReadBuffer(m_device, m_context, layer.m_tileCountBuffer->m_buffer.Get());
    const std::vector<uint8_t> samples =
        Platform::Gpu::Test::ReadBuffer(m_device, m_context, layer.m_tileMsaaCounts->m_buffer.Get());
    uint32_t listed = 0;
    std::memcpy(&listed, count.data(), 4);
    ASSERT_EQ(listed, 2u);
    uint32_t lit = 0;
    for (uint32_t t = 0; t < listed; ++t)
    {
        DeferredRenderer::DeferredTileInfo tile;
        std::memcpy(&tile, &tiles[size_t(t) * sizeof(tile)], sizeof(tile));
        for (uint32_t j = 0; j < tile.m_samplesCount; ++j)
        {
            const uint32_t index = tile.m_samplesOffset + j;
            uint32_t packed = 0;
            std::memcpy(&packed, &samples[size_t(index) * 4], 4);
            const uint32_t x = tile.m_tilePixelPosition[0] + (packed & 63u) % 8;
            const uint32_t y = tile.m_tilePixelPosition[1] + (packed & 63u) / 8;
            SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
            const Rgba was = Texel(before, 1, 0, index);
            const Rgba now = Texel(after, 1, 0, index);
            const float* t2 = g.At(x, y, 0);
            const bool environmentMapped = x < 8;
            const float gain[3] = {sky.r * 2.0f, sky.g * 2.0f, sky.b * 2.0f};
            const float wasC[3] = {was.r, was.g, was.b}, nowC[3] = {now.r, now.g, now.b};
            for (int c = 0; c < 3; ++c)
            {
                const float want = wasC[c] + (environmentMapped ? t2[c] * gain[c] : 0.0f);
                EXPECT_NEAR(nowC[c], want, std::fabs(want) * 2e-3f + 1e-3f) << "channel " << c;
            }
            lit += environmentMapped ? 1 : 0;
        }
    }
    EXPECT_GT(lit, 0u);
    m_manager->m_materialBuffer = nullptr;
    layer.ReleaseTargets();
    layer.ReleaseFrameResources();
}

// "Blur Amount" over 0.001 spreads the faces through the scratch cube; at
// or below it a step in the image stays sharp on the face. The mip chain is
// blurred either way.
TEST_F(SkyboxRenderGLTest, BlurAmountSpreadsAStepAndTheMipChainIsAlwaysBlurred)
{
    if (NoDevice())
        GTEST_SKIP();
    // Red from u = 0.75 on: the step runs down the middle of the +X face.
    m_skybox->SetSourceTexture(MakeImage(kImageWidth, kImageHeight, [](uint32_t x, uint32_t) {
        return Rgba{x >= kImageWidth * 3 / 4 ? 1.0f : 0.0f, 0.0f, 0.0f, 1.0f};
    }));
    m_skybox->m_imageSourceMapping = SkyboxNode::Equirectangular;
    m_skybox->m_dynamic = true;
    const auto redAt = [&](uint32_t level, uint32_t x) {
        D3D11::TextureArray& cube = *m_skybox->GetCubeMap();
        const uint32_t size = kFaceSize >> level;
        return Texel(Read(cube, kPositiveX * cube.m_desc.mipLevels + level), size, x, size / 2).r;
    };
    struct Case
    {
        const char* name;
        float blurAmount;
        bool spread;
    };
    for (const Case& c : {Case{"no blur", 0.0f, false}, Case{"at the threshold", 0.001f, false},
                          Case{"blurred", 2.0f, true}})
    {
        SCOPED_TRACE(c.name);
        m_skybox->m_blurAmount.m_currentValue = c.blurAmount;
        RunFrame();
        ASSERT_NE(m_skybox->GetCubeMap(), nullptr);
        const float left = redAt(0, 6);
        const float right = redAt(0, 9);
        if (c.spread)
        {
            EXPECT_GT(left, 0.1f);
            EXPECT_LT(left, 0.9f);
            EXPECT_GT(right, 0.1f);
            EXPECT_LT(right, 0.9f);
        }
        else
        {
            EXPECT_GT(std::fabs(left - right), 0.95f);
        }
        // Mip 1: 8 texels a side, the step between columns 3 and 4.
        EXPECT_GT(redAt(1, 3), 0.05f);
        EXPECT_LT(redAt(1, 3), 0.95f);
        EXPECT_GT(redAt(1, 4), 0.05f);
        EXPECT_LT(redAt(1, 4), 0.95f);
    }
}

// An environment map's cube is filled into the cube face for face, times
// "Dual Paraboloid Brightness", whatever the mapping says.
TEST_F(SkyboxRenderGLTest, EnvironmentMapCubeFillsTheFacesAsTheyAre)
{
    if (NoDevice())
        GTEST_SKIP();
    SkyboxNode source;
    source.m_skyboxResolution = static_cast<int32_t>(kFaceSize);
    source.m_dynamic = false;
    source.m_imageSourceMapping = SkyboxNode::Equirectangular;
    source.SetSourceTexture(GradientImage());
    m_manager->ResetFrame();
    source.RenderChildren(nullptr, m_ctx, m_manager.get());
    m_manager->PrepareFrame(m_ctx);
    m_manager->RenderPreRenderOperations(m_ctx);
    ASSERT_NE(source.GetCubeMap(), nullptr);

    LendingEnvironmentMap environment;
    environment.SetActiveFlag(true);
    environment.m_cube = source.GetCubeMap();
    m_skybox->m_skyboxImage.AddNode(&environment);
    m_skybox->m_imageSourceMapping = SkyboxNode::Spherical;
    m_skybox->m_dualParaboloidBrightness.m_currentValue = 0.5f;
    RunFrame();
    m_skybox->m_skyboxImage.ClearNodes();
    ASSERT_NE(m_skybox->GetCubeMap(), nullptr);
    for (uint32_t face : {kPositiveX, kNegativeZ, kPositiveY})
    {
        SCOPED_TRACE(testing::Message() << "face " << face);
        const Rgba from = FaceCentre(*source.GetCubeMap(), face);
        const Rgba filled = FaceCentre(*m_skybox->GetCubeMap(), face);
        EXPECT_NEAR(filled.r, from.r * 0.5f, 2e-3f);
        EXPECT_NEAR(filled.g, from.g * 0.5f, 2e-3f);
    }
}

// Every skybox draws with one shared default effect, which goes with the
// last of them.
TEST_F(SkyboxRenderGLTest, DefaultShaderIsSharedAndGoesWithTheLastSkybox)
{
    if (NoDevice())
        GTEST_SKIP();
    RenderServices* services = m_ctx.Services();
    ASSERT_NE(services, nullptr);
    auto second = std::make_unique<SkyboxNode>();
    EXPECT_EQ(second->GetDefaultShader(), m_skybox->GetDefaultShader());
    EXPECT_NE(m_skybox->GetDefaultShader()->GetTechniqueByName("RenderSkybox"), nullptr);
    second.reset();
    EXPECT_NE(services->FindShared<BaseShader>(SkyboxNode::kDefaultShaderKey), nullptr);
    m_skybox.reset();
    EXPECT_EQ(services->FindShared<BaseShader>(SkyboxNode::kDefaultShaderKey), nullptr);
}

} // namespace
} // namespace Halvenmark::Fwd
