/*
 * Runs the fog post-process on small float images and compares the result with the same formula
 * worked out on the CPU. A device test fills the layer through MakeScene, takes a preset node from
 * MakeFog, calls Execute and reads the layer's composition buffer, which by then holds the fogged
 * image. Reference takes its sun direction and scaled parameters from the node itself, so the
 * separate tests at the end check those getters against fixed numbers. These last tests need no
 * device and also cover the envelope order and the queueing of the job.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "Core/Math/Matrix.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/CameraViewSet.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/ScreenSpaceLighting/FogScatteringPostProcess.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Objects/LightNode.h"

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::FogScatteringGLTests {
namespace {

using Platform::Gpu::Format;
using Texel = std::array<float, 4>;
using Fog = FogScatteringPostProcess;

constexpr uint32_t kSize = 32;
// Full float channels keep the values unclamped and unquantised, and one pixel is exactly one
// Texel of 16 bytes, so uploads and readbacks are plain memory copies.
constexpr Format kFormat = Format::R32G32B32A32_Float;
// The camera sits at the origin looking down +z; the far plane is the wall,
// so a cleared depth buffer shows the wall too.
constexpr float kNear = 0.5f;
constexpr float kWall = 10.0f;
// The two scales differ, so a mix-up of the x and y axes would change the rays.
constexpr float kScaleX = 1.2f;
constexpr float kScaleY = 1.6f;
constexpr float kTolerance = 1.0f / 255.0f;

Core::Matrix Projection()
{
    // Maps near to depth 0 and far to 1 for row vectors, with w equal to view z. Here q is 10 /
    // 9.5: at z = 0.5 the numerator is 0, and at z = 10 it is 10, which divided by w gives 1.
    const float q = kWall / (kWall - kNear);
    return Core::Matrix(kScaleX, 0, 0, 0, 0, kScaleY, 0, 0, 0, 0, q, 1, 0, 0, -kNear * q, 0);
}

// The point of the wall that pixel (x, y) shows.
std::array<float, 3> WallPoint(uint32_t x, uint32_t y)
{
    // Samples at the pixel's centre: column 0 is at 0.5 / 32 x 2 - 1 = -0.96875, which lands at
    // about -8.07 on the wall.
    const float ndcX = (float(x) + 0.5f) / float(kSize) * 2.0f - 1.0f;
    // Rows count downwards while NDC y points up, hence the flip: row 0 is at +0.96875, about 6.05
    // up the wall.
    const float ndcY = 1.0f - (float(y) + 0.5f) / float(kSize) * 2.0f;
    return {ndcX / kScaleX * kWall, ndcY / kScaleY * kWall, kWall};
}

// The weight is not clamped, so a sun term above 1 carries the result past b; Reference floors the
// colour at 0 for that reason.
float Lerp(float a, float b, float t) { return a + (b - a) * t; }

// The fog over `input` at a pixel of the wall, as the effect computes it,
// for the node's values as the effect receives them.
Texel Reference(const Fog& fog, const Texel& input, uint32_t x, uint32_t y, float cameraHeight, float power,
                const std::array<float, 3>& eye = {0.0f, 0.0f, 0.0f})
{
    std::array<float, 3> p = WallPoint(x, y);
    for (int i = 0; i < 3; ++i)
        p[i] -= eye[i];
    const float distance = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    // The maximum distance shortens the path through the fog, while the ray's direction below
    // still uses the full distance.
    const float d = std::min(distance, fog.m_maxDistance.m_currentValue);
    const float v[3] = {p[0] / distance, p[1] / distance, p[2] / distance};
    // Keeps the divisor away from zero. Level rays of either sign get +0.0001, and steeper rays
    // keep their sign, so a downward ray has a negative slope.
    const float slope = std::fabs(v[1]) < 0.0001f ? 0.0001f : v[1];
    const Core::Vector3 sunDirection = fog.SunDirection();
    // A ray facing away from the sun counts as 0, since a negative base with a fractional exponent
    // would give NaN. The sun direction from the angles is not unit length, so this term can
    // exceed 1.
    const float facing = std::max(v[0] * sunDirection.x + v[1] * sunDirection.y + v[2] * sunDirection.z, 0.0f);
    const float sun = fog.SunIntensityParameter() * std::pow(facing, fog.SunFalloffParameter());
    const float density = fog.DensityParameter();
    // Height fog summed along the ray in closed form. As the slope nears 0 the fraction approaches
    // distance times density, so a level ray over 10 units at 0.02 gives about 0.2. The second
    // exponential thins the fog with camera height and offset: an offset of 5 scales it by e^-0.1,
    // about 0.905.
    float amount = std::max((1.0f - std::exp(-d * slope * density)) / slope, 0.0f) *
                   std::exp(-density * (cameraHeight + fog.m_fogHeightOffset.m_currentValue)) *
                   fog.m_blendAmount.m_currentValue;
    // The node's maximum can lower the cap but not lift it above 1, so the blend below never
    // overshoots the fog colour.
    amount = std::max(std::min(amount, std::min(fog.m_maxFogIntensity.m_currentValue, 1.0f)), 0.0f);
    // For linear lighting the power is 2.2 and applies to the amount and to the fog colour, but
    // not to the input image. An amount of 0.2 falls to about 0.029.
    amount = std::pow(amount, power);
    // Starts from the input so that alpha passes through; the loop replaces just the three colour
    // channels.
    Texel out = input;
    for (int c = 0; c < 3; ++c)
    {
        const float colour =
            std::pow(std::max(Lerp(fog.m_fogScatterColour[c], fog.m_sunlightColour[c], sun), 0.0f), power);
        out[c] = Lerp(input[c], colour, amount);
    }
    return out;
}

// Owns one manager, context and layer plus the fog nodes a test creates. Without a device, SetUp
// stops after the base class's part, so each device test checks NoDevice itself before touching
// the scene.
class FogScatteringGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        // A skip raised inside the base SetUp returns from that function alone, so it has to be
        // checked here before the setup goes on.
        if (IsSkipped() || NoDevice())
            return;
        m_ctx.m_renderManager = &m_manager;
        m_manager.AddRenderLayer(&m_layer);
        m_manager.m_deferredRendering = true;
        m_ctx.m_currentRenderLayer = &m_layer;
        m_ctx.m_nearClip = kNear;
        m_ctx.m_farClip = kWall;
        // With an identity view, world and view space coincide, so WallPoint's positions can serve
        // as either.
        m_ctx.m_view.SetIdentity();
        m_ctx.m_projection = Projection();
        // Has to follow both assignments above, as it combines the view and projection matrices.
        m_ctx.UpdateViewProjection();
    }
    void TearDown() override
    {
        // The fixture's members live on until after TearDown, so whatever holds device objects is
        // let go here, before the base class's TearDown runs.
        if (m_renderDevice)
        {
            m_manager.ResetFrame();
            m_context->ClearState();
            m_nodes.clear();
            m_layer.ReleaseTargets();
            m_layer.m_compositionBuffer.Reset();
            m_layer.m_worldPositionTarget.Reset();
        }
        D3D11GLTest::TearDown();
    }

    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    // Leases a target into the slot and uploads the pixels given by the callback, without a draw
    // call. A failed assertion returns from this function but not from its caller.
    void Fill(D3D11::RenderTargetLease& slot, const std::function<Texel(uint32_t, uint32_t)>& fill)
    {
        slot = Cache().LeaseRenderTarget(kSize, kSize, kFormat, 1);
        ASSERT_NE(slot.Get(), nullptr);
        std::vector<float> texels(size_t(kSize) * kSize * 4);
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x)
                std::memcpy(&texels[(size_t(y) * kSize + x) * 4], fill(x, y).data(), sizeof(Texel));
        // Rows are packed without padding, so the row pitch is 32 x 16 = 512 bytes.
        m_context->UpdateSubresource(slot->m_texture->m_texture.Get(), 0, nullptr, texels.data(),
                                     kSize * sizeof(Texel), 0);
    }

    // The wall in `input`, seen through the cleared depth buffer or, with
    // `positions`, through the layer's world-position buffer.
    void MakeScene(const Texel& input, bool positions)
    {
        Fill(m_layer.m_compositionBuffer, [&](uint32_t, uint32_t) { return input; });
        if (positions)
            Fill(m_layer.m_worldPositionTarget, [](uint32_t x, uint32_t y) {
                const std::array<float, 3> p = WallPoint(x, y);
                return Texel{p[0], p[1], p[2], 1.0f};
            });
        else
            m_layer.m_worldPositionTarget.Reset();
        // The depth buffer is supplied in both modes. Its cleared value unprojects to the far
        // plane, which is the wall.
        m_layer.m_depthStencil = Cache().LeaseDepthStencil(kSize, kSize, Format::D32_Float, 1);
        ASSERT_NE(m_layer.m_depthStencil.Get(), nullptr);
        RenderLayer::ClearDepth(m_layer.m_depthStencil.Get());
    }

    std::vector<Texel> ReadComposite()
    {
        // Reads whichever target the layer holds at the moment of the call, so it must come after
        // Execute to see the fogged image.
        const std::vector<uint8_t> bytes = Read(*m_layer.m_compositionBuffer->m_texture);
        std::vector<Texel> out(size_t(kSize) * kSize);
        // The copy is limited to the smaller size, so a short readback leaves the remaining texels
        // at zero instead of reading past the end.
        std::memcpy(out.data(), bytes.data(), std::min(bytes.size(), out.size() * sizeof(Texel)));
        return out;
    }

    // The fog: density 0.2, full blend, the sun straight ahead,
    // white fog, the default sun colour.
    Fog& MakeFog()
    {
        m_nodes.push_back(std::make_unique<Fog>());
        Fog& fog = *m_nodes.back();
        // The effect receives scaled values: a density of 0.2 arrives as 0.02 and a falloff of 0.5
        // as 5. Heading, pitch, height offset and fog colour stay at the node's defaults.
        fog.m_fogDensity.m_currentValue = 0.2f;
        fog.m_blendAmount.m_currentValue = 1.0f;
        fog.m_sunIntensity.m_currentValue = 1.0f;
        fog.m_sunFalloff.m_currentValue = 0.5f;
        fog.m_maxDistance.m_currentValue = 300.0f;
        fog.m_maxFogIntensity.m_currentValue = 10.0f;
        const float sun[4] = {1.0f, 0.8f, 0.5f, 1.0f};
        std::copy(sun, sun + 4, fog.m_sunlightColour);
        return fog;
    }

    RenderManager m_manager;
    RenderContext m_ctx;
    RenderLayer m_layer;
    // Each node is allocated separately, so a reference returned by MakeFog stays valid when the
    // vector grows.
    std::vector<std::unique_ptr<Fog>> m_nodes;
};

// Over black the blend reduces to amount times fog colour, so the output shows the fog directly.
constexpr Texel kBlack{0.0f, 0.0f, 0.0f, 1.0f};
// With an even size no pixel centre lies on the view axis. Pixel 16 is at 16.5 / 32 x 2 - 1 =
// 0.03125, half a pixel to the right of it and half a pixel below.
constexpr uint32_t kCentre = kSize / 2;

TEST_F(FogScatteringGLTest, EveryPixelMatchesTheHeightFogOfItsRay)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        std::function<void(Fog&)> set;
        Texel input;
        bool linear;
    };
    // Each entry changes the preset fog in one respect. Near the centre, the 2-unit limit cuts the
    // amount from 0.2 to about 0.04, and a density of 3 would give about 3 but for the cap of 0.5.
    // The grey image has an alpha of 0.25, which must come through unchanged.
    const Case cases[] = {
        {"the issue's fog", [](Fog&) {}, kBlack, false},
        {"grey image, half blend", [](Fog& f) { f.m_blendAmount.m_currentValue = 0.5f; },
         Texel{0.3f, 0.5f, 0.7f, 0.25f}, false},
        {"fog raised by the height offset", [](Fog& f) { f.m_fogHeightOffset.m_currentValue = 5.0f; }, kBlack,
         false},
        {"thick fog capped by the maximum", [](Fog& f) {
             f.m_fogDensity.m_currentValue = 3.0f;
             f.m_maxFogIntensity.m_currentValue = 0.5f;
         }, kBlack, false},
        {"short maximum distance", [](Fog& f) { f.m_maxDistance.m_currentValue = 2.0f; }, kBlack, false},
        {"sun to the right, pitched up", [](Fog& f) {
             f.m_sunHeading.m_currentValue = 30.0f;
             f.m_sunPitch.m_currentValue = 20.0f;
             f.m_sunFalloff.m_currentValue = 0.1f;
         }, kBlack, false},
        {"linear lighting", [](Fog&) {}, Texel{0.2f, 0.2f, 0.2f, 1.0f}, true},
    };
    // Both position sources describe the same wall, so they are held to the same expected pixels.
    for (const bool positions : {false, true})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.name << (positions ? ", position buffer" : ", depth"));
            MakeScene(c.input, positions);
            m_manager.m_linearSpaceLighting = c.linear;
            // A new node for each case, so changes made by one setter do not carry over to the
            // next.
            Fog& fog = MakeFog();
            c.set(fog);
            D3D11::RenderTarget* const before = m_layer.m_compositionBuffer.Get();
            fog.Execute(m_ctx, &m_manager);
            ASSERT_NE(m_layer.m_compositionBuffer.Get(), before) << "the fogged image replaces the composite";
            const std::vector<Texel> out = ReadComposite();
            for (uint32_t y = 0; y < kSize; ++y)
                for (uint32_t x = 0; x < kSize; ++x)
                {
                    const Texel expected = Reference(fog, c.input, x, y, 0.0f, c.linear ? 2.2f : 1.0f);
                    const Texel& got = out[size_t(y) * kSize + x];
                    // Fatal assertions end the test at the first wrong channel, where there could
                    // otherwise be 4096 messages per case.
                    for (int ch = 0; ch < 4; ++ch)
                        ASSERT_NEAR(got[ch], expected[ch], kTolerance) << x << ", " << y << " channel " << ch;
                }
            m_manager.m_linearSpaceLighting = false;
        }
}

TEST_F(FogScatteringGLTest, EachViewOfAMultiViewLayerLooksFromItsOwnEye)
{
    if (NoDevice())
        GTEST_SKIP();
    // Two views side by side; the second eye stands 4 units up, so its rays
    // to the same wall points fall through the fog.
    CameraViewSet& views = m_layer.m_viewSet;
    views.m_viewCount = 2;
    // Each view covers a 16 by 32 half of the target. The position buffer still spans the whole
    // image, so the halves differ from a single view in the eye alone.
    views.m_tileWidth = int32_t(kSize / 2);
    views.m_tileHeight = int32_t(kSize);
    views.m_eyePositions[0] = Core::Vector4(0.0f, 0.0f, 0.0f, 1.0f);
    views.m_eyePositions[1] = Core::Vector4(0.0f, 4.0f, 0.0f, 1.0f);
    MakeScene(kBlack, true);
    // Thick enough that a ray's slope shows.
    Fog& fog = MakeFog();
    fog.m_fogDensity.m_currentValue = 2.0f;
    // Keeps the first view below the clamp. In row 16, pixel 4 has a raw amount of about 2.38,
    // which becomes 0.71, while pixel 20, seen from 4 units up, reaches 1. At full blend both
    // would be clamped to 1 and look alike.
    fog.m_blendAmount.m_currentValue = 0.3f;
    fog.Execute(m_ctx, &m_manager);
    const std::vector<Texel> out = ReadComposite();
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
        {
            const std::array<float, 3> eye =
                x < kSize / 2 ? std::array<float, 3>{0.0f, 0.0f, 0.0f} : std::array<float, 3>{0.0f, 4.0f, 0.0f};
            // The camera height stays 0 for both eyes, so the expected fog differs through ray
            // direction and length, not through the height term.
            const Texel expected = Reference(fog, kBlack, x, y, 0.0f, 1.0f, eye);
            for (int ch = 0; ch < 3; ++ch)
                ASSERT_NEAR(out[size_t(y) * kSize + x][ch], expected[ch], kTolerance) << x << ", " << y;
        }
    // The views' fog differs where their rays do.
    EXPECT_GT(std::fabs(out[size_t(kCentre) * kSize + 4][0] - out[size_t(kCentre) * kSize + kSize / 2 + 4][0]),
              0.1f);
    views.m_viewCount = 0;
}

TEST_F(FogScatteringGLTest, CentrePixelOfTheWallTakesTheSunColouredFog)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        std::function<void(Fog&)> set;
        // The expected fog amount; over black it is multiplied by the sun colour, since the sun is
        // straight ahead.
        float amount;
    };
    // Straight ahead the ray is level: its slope is floored at 0.0001, and
    // the fog over 10 units is (1 - e^(-10 x 0.0001 x 0.02)) / 0.0001.
    const Case cases[] = {
        {"density 0.2", [](Fog&) {}, 0.199998f},
        {"density 0 leaves the image", [](Fog& f) { f.m_fogDensity.m_currentValue = 0.0f; }, 0.0f},
        {"negative density leaves the image", [](Fog& f) { f.m_fogDensity.m_currentValue = -1.0f; }, 0.0f},
        {"a maximum of 10 still clamps at 1", [](Fog& f) { f.m_blendAmount.m_currentValue = 100.0f; }, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MakeScene(kBlack, false);
        Fog& fog = MakeFog();
        c.set(fog);
        fog.Execute(m_ctx, &m_manager);
        const Texel got = ReadComposite()[size_t(kCentre) * kSize + kCentre];
        const float sun[3] = {1.0f, 0.8f, 0.5f};
        // The tolerance also takes up the pixel's half-pixel offset from the axis, which makes the
        // amount about 0.2005 where the level ray gives 0.199998.
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(got[ch], c.amount * sun[ch], kTolerance) << ch;
        EXPECT_FLOAT_EQ(got[3], 1.0f);
    }
}

TEST_F(FogScatteringGLTest, ZeroSunFalloffGlowsOverTheWholeHemisphereTowardsTheSun)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeScene(kBlack, false);
    Fog& fog = MakeFog();
    // The floored exponent of 0.001 turns the glow into a step: column 16 faces the sun by about
    // 0.026, and 0.026^0.001 is about 0.996, while a facing of 0 stays 0.
    fog.m_sunFalloff.m_currentValue = 0.0f;
    fog.m_sunHeading.m_currentValue = 90.0f;
    // Raises the amount from about 0.2 to well over 1, so it clamps to 1 and the output is the fog
    // colour itself.
    fog.m_blendAmount.m_currentValue = 100.0f;
    EXPECT_FLOAT_EQ(fog.SunFalloffParameter(), 0.001f);
    fog.Execute(m_ctx, &m_manager);
    const std::vector<Texel> out = ReadComposite();
    // The sun stands at +x: every ray to its side is nearly sun coloured,
    // every ray to the other side takes the (white) fog colour.
    for (uint32_t x = 0; x < kSize; ++x)
    {
        const Texel& got = out[size_t(kCentre) * kSize + x];
        const bool towardsSun = x >= kSize / 2;
        // Green and blue tell the two colours apart; red is 1 in both the sun and the fog colour.
        EXPECT_NEAR(got[1], towardsSun ? 0.8f : 1.0f, 0.01f) << x;
        EXPECT_NEAR(got[2], towardsSun ? 0.5f : 1.0f, 0.01f) << x;
    }
}

TEST_F(FogScatteringGLTest, MissingInputsLeaveTheImageAlone)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeScene(kBlack, false);
    Fog& fog = MakeFog();
    // No depth: nothing to measure the rays by.
    m_layer.m_depthStencil.Reset();
    // An unchanged target pointer shows that Execute returned without putting a new image in the
    // layer.
    D3D11::RenderTarget* const before = m_layer.m_compositionBuffer.Get();
    fog.Execute(m_ctx, &m_manager);
    EXPECT_EQ(m_layer.m_compositionBuffer.Get(), before);
    // No layers at all.
    m_manager.m_renderLayers.Clear();
    m_ctx.m_currentRenderLayer = nullptr;
    fog.Execute(m_ctx, &m_manager);
    EXPECT_EQ(m_layer.m_compositionBuffer.Get(), before);
    // Puts the layer back so that TearDown finds the manager as SetUp left it.
    m_manager.AddRenderLayer(&m_layer);
}

TEST(FogScatteringTest, SunDirectionComesFromTheAnglesOrTheLinkedLight)
{
    Fog fog;
    struct Case
    {
        float heading, pitch;
        Core::Vector3 expected;
    };
    // (sin h, sin p, cos h), not normalised.
    const Case cases[] = {{0.0f, 0.0f, {0.0f, 0.0f, 1.0f}},
                          {90.0f, 0.0f, {1.0f, 0.0f, 0.0f}},
                          {-90.0f, 90.0f, {-1.0f, 1.0f, 0.0f}},
                          {180.0f, -30.0f, {0.0f, -0.5f, -1.0f}}};
    for (const Case& c : cases)
    {
        // Angles are in degrees and act independently: pitch sets y without shortening x and z, so
        // heading -90 with pitch 90 gives (-1, 1, 0), whose length is about 1.41.
        fog.m_sunHeading.m_currentValue = c.heading;
        fog.m_sunPitch.m_currentValue = c.pitch;
        const Core::Vector3 d = fog.SunDirection();
        EXPECT_NEAR(d.x, c.expected.x, 1e-6f) << c.heading << ", " << c.pitch;
        EXPECT_NEAR(d.y, c.expected.y, 1e-6f) << c.heading << ", " << c.pitch;
        EXPECT_NEAR(d.z, c.expected.z, 1e-6f) << c.heading << ", " << c.pitch;
    }

    // A directional light turned 90 degrees about y faces along +x: the sun
    // lies against its -z axis, whatever its position and scale.
    Scenegraph::LightNode light;
    light.m_lightType = Scenegraph::LightNode::Directional;
    Core::MatrixRotationY(light.m_worldMatrix, 0.5f * 3.14159265f);
    // Scales the axes by 3; together with the translation set below, this shows that the direction
    // is normalised and ignores the light's position.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            light.m_worldMatrix.m[row][column] *= 3.0f;
    light.m_worldMatrix.m[3][0] = 7.0f;
    ASSERT_TRUE(fog.m_lightInput.AllowsNodeType(light.GetNodeTypeId()));
    // From here the linked light takes precedence over the heading and pitch left from the last
    // case.
    fog.m_lightInput.AddNode(&light);
    Core::Vector3 d = fog.SunDirection();
    // Derives the expected direction from the matrix's third row, dividing out the scale of 3, so
    // the test does not rely on the sign convention of the rotation.
    const Core::Vector3 minusZ(-light.m_worldMatrix.m[2][0] / 3.0f, -light.m_worldMatrix.m[2][1] / 3.0f,
                               -light.m_worldMatrix.m[2][2] / 3.0f);
    EXPECT_NEAR(std::fabs(minusZ.x), 1.0f, 1e-5f);
    EXPECT_NEAR(d.x, minusZ.x, 1e-5f);
    EXPECT_NEAR(d.y, minusZ.y, 1e-5f);
    EXPECT_NEAR(d.z, minusZ.z, 1e-5f);

    // Any other light gives its position seen from the origin.
    for (int32_t type : {int32_t(Scenegraph::LightNode::Omni), int32_t(Scenegraph::LightNode::Spot),
                         int32_t(Scenegraph::LightNode::Area)})
    {
        light.m_lightType = type;
        // Removes the rotation and scale from the directional case. The position (3, 4, 0) has
        // length 5, which gives (0.6, 0.8, 0).
        light.m_worldMatrix.SetIdentity();
        light.m_worldMatrix.m[3][0] = 3.0f;
        light.m_worldMatrix.m[3][1] = 4.0f;
        d = fog.SunDirection();
        EXPECT_NEAR(d.x, 0.6f, 1e-6f) << type;
        EXPECT_NEAR(d.y, 0.8f, 1e-6f) << type;
        EXPECT_NEAR(d.z, 0.0f, 1e-6f) << type;
    }
    // The light is declared after the fog node and is destroyed first, so it is unlinked here.
    fog.m_lightInput.ClearNodes();
}

TEST(FogScatteringTest, ParametersFloorWhatTheEffectCannotUse)
{
    Fog fog;
    struct Case
    {
        float density, intensity, falloff;
        float densityParameter, intensityParameter, falloffParameter;
    };
    // Density is scaled by 0.1 and falloff by 10. Negative density and intensity become 0, and
    // falloff stops at 0.001, which is also where an input of 0.0001 arrives by scaling.
    const Case cases[] = {{0.2f, 1.0f, 0.5f, 0.02f, 1.0f, 5.0f},
                          {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.001f},
                          {-1.0f, -2.0f, -1.0f, 0.0f, 0.0f, 0.001f},
                          {1.0f, 3.0f, 0.0001f, 0.1f, 3.0f, 0.001f}};
    for (const Case& c : cases)
    {
        fog.m_fogDensity.m_currentValue = c.density;
        fog.m_sunIntensity.m_currentValue = c.intensity;
        fog.m_sunFalloff.m_currentValue = c.falloff;
        EXPECT_FLOAT_EQ(fog.DensityParameter(), c.densityParameter) << c.density;
        EXPECT_FLOAT_EQ(fog.SunIntensityParameter(), c.intensityParameter) << c.intensity;
        EXPECT_FLOAT_EQ(fog.SunFalloffParameter(), c.falloffParameter) << c.falloff;
    }
}

TEST(FogScatteringTest, ListsItsEnvelopesAndInputsAndQueuesBeforeTheTransparentPass)
{
    Fog fog;
    // Type ids encode ancestry by divisibility: a remainder of 0 means the fog node is a kind of
    // the base post-process node.
    EXPECT_EQ(fog.GetNodeTypeId() % BasePostProcessNode::m_nodeTypeId, 0u);
    EXPECT_FALSE(fog.IsImageProcessor());
    EXPECT_TRUE(fog.IsTemporalEffect());
    Core::Envelope* envelopes[16] = {};
    ASSERT_EQ(fog.GetEnvelopes(envelopes, 16), 10);
    const Core::Envelope* expected[10] = {&fog.m_active,          &fog.m_blendAmount,     &fog.m_fogDensity,
                                          &fog.m_sunIntensity,    &fog.m_sunFalloff,      &fog.m_fogHeightOffset,
                                          &fog.m_maxDistance,     &fog.m_maxFogIntensity, &fog.m_sunHeading,
                                          &fog.m_sunPitch};
    // Compares addresses, so the order of the list is checked as well as its contents.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(envelopes[i], expected[i]) << i;
    Core::NodeInput* inputs[8] = {};
    // More inputs may follow, so the count is a lower bound, but the light input has to come
    // first.
    ASSERT_GE(fog.GetInputs(inputs, 8), 1);
    EXPECT_EQ(inputs[0], &fog.m_lightInput);
    EXPECT_TRUE(fog.m_lightInput.AllowsNodeType(29));

    RenderManager manager;
    RenderContext ctx;
    RenderLayer layer;
    ctx.m_currentRenderLayer = &layer;
    // Without the transparent pass nothing is queued, even with the
    // G-buffer pass.
    RenderPass* gBuffer = manager.GetOrCreateRenderPass(RenderPassId::kGBuffer);
    ASSERT_NE(gBuffer, nullptr);
    fog.SubmitRenderJobs(ctx, &manager);
    EXPECT_EQ(gBuffer->m_preJobs.GetCount() + gBuffer->m_postJobs.GetCount(), 0);
    RenderPass* pass = manager.GetOrCreateRenderPass(RenderPassId::kTransparent);
    ASSERT_NE(pass, nullptr);
    // The same node is submitted again now that the pass exists. The earlier call queued nothing,
    // so exactly one pre-job is expected.
    fog.SubmitRenderJobs(ctx, &manager);
    EXPECT_EQ(fog.m_postOperation->GetOrder(), 26000);
    // The operation takes its layer from the context's current layer at submission.
    EXPECT_EQ(fog.m_postOperation->m_renderLayer, &layer);
    ASSERT_EQ(pass->m_preJobs.GetCount(), 1);
    EXPECT_EQ(pass->m_preJobs[0], fog.m_postOperation.Get());
    EXPECT_EQ(pass->m_postJobs.GetCount(), 0);
}

} // namespace
} // namespace Halvenmark::Fwd::FogScatteringGLTests
