/*
 * Feeds small images with known raw depths through the depth-camera operations of
 * VisionProcessingUtils and checks three things: the technique that was selected, the values left
 * in the effect, and the pixels drawn. ValueOf and Selected report the state after the latest
 * draw, so they are read before the next one. Textures are held in m_textures and render targets
 * stay locked in m_targets until TearDown. Most cases come in pairs for the two camera
 * generations, which differ in depth scale and clip limits.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/InputLayout.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "TestSupport/ReportCapture.h"
#include "Fwd/Render/VisionUtilsGLTest.h"

// The depth-camera image operations on the software rasteriser: the values
// they bind, the technique they pick and the pixels they draw.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

// Divisor between raw depths and the scale of the clip limits and copied depth images: a raw 16000
// becomes about 0.488.
constexpr float kRaw = 32767.0f;

// The first generation maps a plane of 0..1 to raw 3200..35200, so 0.5 gives 3200 + 0.5 * 32000 =
// 19200. The second starts at zero and spans 8000, so 0.25 gives 2000.
TEST(VisionDepthCameraTest, ClipLimitsFollowTheCameraGeneration)
{
    struct Case
    {
        float plane;
        bool second;
        float limit;
    };
    for (const Case c : {Case{0.0f, false, 3200.0f / kRaw}, Case{1.0f, false, 35200.0f / kRaw},
                         Case{0.5f, false, 19200.0f / kRaw}, Case{0.0f, true, 0.0f},
                         Case{1.0f, true, 8000.0f / kRaw}, Case{0.25f, true, 2000.0f / kRaw}})
    {
        SCOPED_TRACE(testing::Message() << c.plane << (c.second ? " second" : " first"));
        EXPECT_FLOAT_EQ(VisionProcessingUtils::KinectClipLimit(c.plane, c.second), c.limit);
    }
    // A literal value, so that an error in kRaw, which the table above shares, would show.
    EXPECT_NEAR(VisionProcessingUtils::KinectClipLimit(0.0f, false), 0.0976592f, 1e-7f);
}

// Adds makers for depth, colour and remap textures, targets that are given back at the end, and
// readers for pixels and bound values.
class VisionDepthCameraGLTest : public VisionUtilsGLTest
{
protected:
    // The targets go back while the cache is still there, hence before the base class's TearDown.
    void TearDown() override
    {
        for (D3D11::RenderTarget* target : m_targets)
            Cache().UnlockRenderTarget(target);
        m_targets.clear();
        VisionUtilsGLTest::TearDown();
    }

    // The pitch is the size of a row in bytes and has to fit both the width and the format; the
    // helpers below work it out for theirs.
    D3D11::Texture* Make(uint32_t width, uint32_t height, Format format, const void* data, uint32_t pitch)
    {
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        EXPECT_TRUE(texture->Create(width, height, 1, format, false, data, pitch));
        m_textures.push_back(texture);
        return texture.Get();
    }
    // A shader reads this format as raw / 65535, not raw / 32767, so 16000 arrives as about 0.244.
    D3D11::Texture* RawDepth(uint32_t width, uint32_t height, const std::vector<uint16_t>& raw)
    {
        return Make(width, height, Format::R16_Unorm, raw.data(), width * 2);
    }
    D3D11::Texture* FlatDepth(uint32_t width, uint32_t height, uint16_t raw)
    {
        return RawDepth(width, height, std::vector<uint16_t>(size_t(width) * height, raw));
    }
    // The lowest byte is red: 0xff336699 has red 0x99, green 0x66, blue 0x33 and full alpha.
    D3D11::Texture* RGBA8(uint32_t width, uint32_t height, uint32_t abgr)
    {
        std::vector<uint32_t> texels(size_t(width) * height, abgr);
        return Make(width, height, Format::R8G8B8A8_Unorm, texels.data(), width * 4);
    }
    // Gives all pixels the same pair, which as a remap sends the whole colour image to one depth
    // position.
    D3D11::Texture* Float2(uint32_t width, uint32_t height, float u, float v)
    {
        std::vector<float> texels;
        for (size_t i = 0; i < size_t(width) * height; ++i)
            texels.insert(texels.end(), {u, v});
        return Make(width, height, Format::R32G32_Float, texels.data(), width * 8);
    }
    D3D11::Texture* FloatDepth(uint32_t width, uint32_t height, float value)
    {
        std::vector<float> texels(size_t(width) * height, value);
        return Make(width, height, Format::R32_Float, texels.data(), width * 4);
    }
    // The target is recorded for TearDown, so tests must not unlock it themselves. A null target
    // is reported but not recorded.
    D3D11::RenderTarget* Target(uint32_t width, uint32_t height, Format format)
    {
        D3D11::RenderTarget* target = Cache().GetRenderTarget(width, height, format, 1);
        EXPECT_NE(target, nullptr);
        if (target)
            m_targets.push_back(target);
        return target;
    }
    uint32_t At8(D3D11::RenderTarget* target, uint32_t x, uint32_t y)
    {
        return Platform::Gpu::Test::TexelRGBA8(Read(*target->m_texture), target->m_desc.width, x, y);
    }
    // T must have the size of one texel, because it sets the stride, and rows are taken as tightly
    // packed. In a float target 2 wide, texel (1, 1) starts at byte (1 * 2 + 1) * 4 = 12.
    template <typename T>
    T TexelAt(D3D11::RenderTarget* target, uint32_t x, uint32_t y)
    {
        const std::vector<uint8_t> bytes = Read(*target->m_texture);
        T value{};
        std::memcpy(&value, bytes.data() + (size_t(y) * target->m_desc.width + x) * sizeof(T), sizeof(T));
        return value;
    }
    // T must have the size and layout of the effect's parameter. If the semantic is missing, the
    // result is a zeroed value along with a test failure.
    template <typename T>
    T ValueOf(const char* semantic)
    {
        T value{};
        BaseShader& shader = *m_utils->GetShader();
        D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic);
        EXPECT_NE(param, nullptr) << semantic;
        if (param)
        {
            EXPECT_TRUE(shader.GetEffect()->GetValue(param->GetIndex(), &value, sizeof(value))) << semantic;
        }
        return value;
    }
    // The pointer is checked because no technique need be selected yet.
    std::string Selected()
    {
        const D3D11::ShaderTechnique* technique = m_utils->GetShader()->GetSelectedTechnique();
        return technique ? technique->GetDesc().name : std::string();
    }

    // Locked cache entries, not references of their own: TearDown unlocks them one by one.
    std::vector<D3D11::RenderTarget*> m_targets;
};

// Looks the techniques up by name. The two Filtered ones are not selected by another test here, so
// this is what notices if one is renamed or dropped.
TEST_F(VisionDepthCameraGLTest, EveryDepthTechniqueIsInTheEffect)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    for (const char* name : {"FillHolesKinect", "CopyKinect", "CopyKinect2", "CopyRemapKinect2", "CopyKinect2Filtered",
                             "CopyKinectDepth", "CopyKinectDepth2", "CopyKinectDepth2Filtered", "KinectSurfaceMask"})
        EXPECT_NE(m_utils->GetShader()->GetTechniqueByName(name), nullptr) << name;
}

TEST_F(VisionDepthCameraGLTest, DepthWithoutColourIsCentredInALargerTarget)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    std::vector<uint16_t> raw(512 * 424, 16000);
    // With the offsets (64, 28) this pixel appears at (164, 128) in the target, and the one below
    // it at (164, 129).
    raw[100 * 512 + 100] = 0; // no measurement
    raw[101 * 512 + 100] = 2000; // nearer than the near plane
    D3D11::Texture* depth = RawDepth(512, 424, raw);
    D3D11::RenderTarget* target = Target(640, 480, Format::R8G8B8A8_Unorm);
    ASSERT_NE(target, nullptr);
    // Green beforehand means that the zeros expected in the border must have been written by the
    // draw.
    target->ClearARGB(0xff00ff00u);
    m_utils->CopyKinect(target, nullptr, depth, 0.0f, 1.0f, false, 1.0f, 1.0f, Core::Vector2(0.0f, 0.0f), nullptr,
                        m_ctx);
    // Half the spare room on each side: (640 - 512) / 2 = 64 and (480 - 424) / 2 = 28.
    EXPECT_EQ(ValueOf<uint32_t>("SOURCEOFFSETX"), 64u);
    EXPECT_EQ(ValueOf<uint32_t>("SOURCEOFFSETY"), 28u);
    // The result scale is bound as 500 times the argument, here 1. That takes the depth of 16000
    // far beyond 1, so it shows as white.
    EXPECT_FLOAT_EQ(ValueOf<float>("RESULTSCALE"), 500.0f);
    EXPECT_EQ(Selected(), "CopyKinect");
    struct Case
    {
        uint32_t x, y, abgr;
    };
    // The image covers x 64..575 and y 28..451, and the cases sit on both sides of those borders.
    // The holes at (164, 128) and (164, 129) come out as zero while their neighbour stays white.
    for (const Case c : {Case{320, 240, 0xffffffffu}, Case{63, 240, 0u}, Case{64, 28, 0xffffffffu},
                         Case{575, 451, 0xffffffffu}, Case{576, 240, 0u}, Case{320, 27, 0u}, Case{320, 452, 0u},
                         Case{164, 128, 0u}, Case{164, 129, 0u}, Case{165, 128, 0xffffffffu}})
    {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        EXPECT_EQ(At8(target, c.x, c.y), c.abgr);
    }
}

TEST_F(VisionDepthCameraGLTest, TheGenerationAndRemapChooseTheTechniqueAndLimits)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    D3D11::Texture* depth = FlatDepth(8, 8, 1000);
    D3D11::Texture* colour = RGBA8(8, 8, 0xff336699u);
    D3D11::Texture* remap = Float2(8, 8, 0.5f, 0.5f);
    D3D11::RenderTarget* target = Target(8, 8, Format::R8G8B8A8_Unorm);
    ASSERT_NE(target, nullptr);
    struct Case
    {
        bool second;
        bool withRemap;
        const char* technique;
        float nearLimit, farLimit;
    };
    // A remap changes the technique for the second generation only; the first uses CopyKinect with
    // or without it.
    for (const Case c : {Case{false, false, "CopyKinect", 3200.0f / kRaw, 35200.0f / kRaw},
                         Case{false, true, "CopyKinect", 3200.0f / kRaw, 35200.0f / kRaw},
                         Case{true, false, "CopyKinect2", 0.0f, 8000.0f / kRaw},
                         Case{true, true, "CopyRemapKinect2", 0.0f, 8000.0f / kRaw}})
    {
        SCOPED_TRACE(c.technique);
        m_utils->CopyKinect(target, colour, depth, 0.0f, 1.0f, c.second, 2.0f, 1.5f, Core::Vector2(0.25f, 0.5f),
                            c.withRemap ? remap : nullptr, m_ctx);
        EXPECT_EQ(Selected(), c.technique);
        // The near limit travels under THRESHOLD and the far limit under EDGETHRESHOLD.
        EXPECT_FLOAT_EQ(ValueOf<float>("THRESHOLD"), c.nearLimit);
        EXPECT_FLOAT_EQ(ValueOf<float>("EDGETHRESHOLD"), c.farLimit);
        // 500 times the result scale of 2, while the depth scale of 1.5 is bound as it is.
        EXPECT_FLOAT_EQ(ValueOf<float>("RESULTSCALE"), 1000.0f);
        EXPECT_FLOAT_EQ(ValueOf<float>("KINECTDEPTHSCALE"), 1.5f);
        const Core::Vector2 offset = ValueOf<Core::Vector2>("COLOURSAMPLEOFFSET");
        EXPECT_FLOAT_EQ(offset.x, 0.25f);
        EXPECT_FLOAT_EQ(offset.y, 0.5f);
        // Source and target are the same size, so there is no room to centre in.
        EXPECT_EQ(ValueOf<uint32_t>("SOURCEOFFSETX"), 0u);
    }
}

TEST_F(VisionDepthCameraGLTest, ColourIsKeptBetweenThePlanesAndTheRemapFindsItsDepth)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // Second generation: millimetres; planes 0.1 and 0.5 are 800 and 4000.
    std::vector<uint16_t> raw(4 * 4, 2000);
    // Pixel (0, 0) lies beyond the far plane at 4000; the others, at 2000, lie between the planes.
    raw[0] = 6000;
    D3D11::Texture* depth = RawDepth(4, 4, raw);
    D3D11::Texture* colour = RGBA8(4, 4, 0xff336699u);
    D3D11::RenderTarget* target = Target(4, 4, Format::R8G8B8A8_Unorm);
    ASSERT_NE(target, nullptr);
    m_utils->CopyKinect(target, colour, depth, 0.1f, 0.5f, true, 1.0f, 1.0f, Core::Vector2(0.0f, 0.0f), nullptr,
                        m_ctx);
    // A rejected pixel loses its colour and its alpha, an accepted one keeps the colour unchanged.
    EXPECT_EQ(At8(target, 0, 0), 0u);
    EXPECT_EQ(At8(target, 2, 1), 0xff336699u);
    // Every colour pixel remapped to depth pixel (0, 0), beyond the far plane.
    m_utils->CopyKinect(target, colour, depth, 0.1f, 0.5f, true, 1.0f, 1.0f, Core::Vector2(0.0f, 0.0f),
                        Float2(4, 4, 0.1f, 0.1f), m_ctx);
    // 0.1 * 4 = 0.4 falls in depth pixel 0, so a pixel that passed before is now judged by the
    // depth of 6000 and rejected.
    EXPECT_EQ(At8(target, 2, 1), 0u);
    // Remapped to (2, 2), inside; or outside the depth image, with no depth.
    m_utils->CopyKinect(target, colour, depth, 0.1f, 0.5f, true, 1.0f, 1.0f, Core::Vector2(0.0f, 0.0f),
                        Float2(4, 4, 0.6f, 0.6f), m_ctx);
    // 0.6 * 4 = 2.4 falls in depth pixel 2 with its 2000, so pixel (0, 0), rejected by its own
    // depth, now keeps its colour.
    EXPECT_EQ(At8(target, 0, 0), 0xff336699u);
    m_utils->CopyKinect(target, colour, depth, 0.1f, 0.5f, true, 1.0f, 1.0f, Core::Vector2(0.0f, 0.0f),
                        Float2(4, 4, -0.5f, 0.6f), m_ctx);
    EXPECT_EQ(At8(target, 2, 1), 0u);
}

// A target smaller than its source in either direction is refused as a whole: a report is made,
// and neither the pixels nor the bound values change.
TEST_F(VisionDepthCameraGLTest, ASmallerTargetDrawsNothingAndIsReported)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    D3D11::Texture* depth = FlatDepth(16, 8, 16000);
    D3D11::Texture* colour = RGBA8(16, 16, 0xffffffffu);
    D3D11::RenderTarget* target = Target(32, 32, Format::R8G8B8A8_Unorm);
    ASSERT_NE(target, nullptr);
    // A draw that fits comes first, to leave a known offset of (32 - 16) / 2 = 8 in the effect.
    // The refused draws below must leave it there.
    m_utils->CopyKinect(target, colour, depth, 0.0f, 1.0f, false, 1.0f, 1.0f, Core::Vector2(0.0f, 0.0f), nullptr,
                        m_ctx);
    ASSERT_EQ(ValueOf<uint32_t>("SOURCEOFFSETX"), 8u);

    // Narrower than the colour image, though as wide as the depth image; and
    // lower than the depth image alone.
    struct Case
    {
        D3D11::Texture* colour;
        uint32_t width, height;
    };
    // With a colour image its 16 x 16 pixels set the minimum size; without one the depth image's
    // 16 x 8 do, which makes 16 x 7 one row too low.
    for (const Case c : {Case{colour, 15, 16}, Case{colour, 16, 15}, Case{nullptr, 16, 7}})
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        D3D11::RenderTarget* small = Target(c.width, c.height, Format::R8G8B8A8_Unorm);
        ASSERT_NE(small, nullptr);
        small->ClearARGB(0xff00ff00u);
        // Created anew for each case, so a report from an earlier case cannot satisfy the check.
        TestSupport::ReportCapture reports;
        m_utils->CopyKinect(small, c.colour, depth, 0.0f, 1.0f, false, 1.0f, 1.0f, Core::Vector2(0.0f, 0.0f),
                            nullptr, m_ctx);
        EXPECT_TRUE(reports.Contains("smaller than the source"));
        EXPECT_EQ(At8(small, 0, 0), 0xff00ff00u);
        EXPECT_EQ(At8(small, c.width - 1, c.height - 1), 0xff00ff00u);
        EXPECT_EQ(ValueOf<uint32_t>("SOURCEOFFSETX"), 8u) << "nothing is bound for a refused draw";
    }
}

// Both generations come out on one scale, raw / 32767, with the second's raw values multiplied by
// 8 first. With the depth scale of 2, raw 16000 gives about 0.977 for the first and 7.81 for the
// second.
TEST_F(VisionDepthCameraGLTest, DepthImagesComeOutOnTheFirstGenerationScale)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // The same values as a normalised image and as the devices' integers.
    std::vector<uint16_t> raw = {16000, 0, 65535, 1000};
    D3D11::Texture* normalised = RawDepth(2, 2, raw);
    D3D11::Texture* integers = Make(2, 2, Format::R16_Uint, raw.data(), 4);
    // A float target keeps results above 1, which a normalised format would cut off.
    D3D11::RenderTarget* target = Target(2, 2, Format::R32_Float);
    ASSERT_NE(target, nullptr);
    struct Case
    {
        bool second;
        const char* technique;
        float perRaw;
        D3D11::Texture* depth;
    };
    // Normalised and integer images must select the same technique and give the same depths,
    // although a shader reads the one as raw / 65535 and the other as whole numbers.
    for (const Case c : {Case{false, "CopyKinectDepth", 1.0f / kRaw, normalised},
                         Case{true, "CopyKinectDepth2", 8.0f / kRaw, normalised},
                         Case{false, "CopyKinectDepth", 1.0f / kRaw, integers},
                         Case{true, "CopyKinectDepth2", 8.0f / kRaw, integers}})
    {
        SCOPED_TRACE(testing::Message() << c.technique << (c.depth == integers ? " integers" : " normalised"));
        D3D11::Texture* depth = c.depth;
        // 0.5 is none of the expected results, so the zeros checked below were really drawn.
        target->Clear(0.5f, 0.5f, 0.5f, 0.5f);
        m_utils->CopyKinectDepth(target, depth, c.second, 2.0f, m_ctx);
        EXPECT_EQ(Selected(), c.technique);
        EXPECT_FLOAT_EQ(ValueOf<float>("KINECTDEPTHSCALE"), 2.0f);
        EXPECT_NEAR(TexelAt<float>(target, 0, 0), 16000.0f * c.perRaw * 2.0f, 1e-4f);
        EXPECT_EQ(TexelAt<float>(target, 1, 0), 0.0f);
        EXPECT_EQ(TexelAt<float>(target, 0, 1), 0.0f);
        EXPECT_NEAR(TexelAt<float>(target, 1, 1), 1000.0f * c.perRaw * 2.0f, 1e-5f);
    }
}

TEST_F(VisionDepthCameraGLTest, HoleFillingTakesTheMeanOfMeasuredNeighbours)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // A 3 x 3 block: one hole in the middle, one invalid corner, and a
    // far-right column of holes whose neighbours are all holes but one.
    std::vector<uint16_t> raw = {1000, 2000, 0,     //
                                 3000, 0,    0,     //
                                 4000, 5000, 65535};
    D3D11::Texture* depth = RawDepth(3, 3, raw);
    D3D11::RenderTarget* target = Target(3, 3, Format::R16_Unorm);
    ASSERT_NE(target, nullptr);
    m_utils->FillHolesKinect(target, depth, m_ctx);
    EXPECT_EQ(Selected(), "FillHolesKinect");
    // The devices' integer images fill the same way.
    D3D11::RenderTarget* fromIntegers = Target(3, 3, Format::R16_Unorm);
    ASSERT_NE(fromIntegers, nullptr);
    m_utils->FillHolesKinect(fromIntegers, Make(3, 3, Format::R16_Uint, raw.data(), 6), m_ctx);
    // Compared byte for byte, so reading integers may not differ even in rounding.
    EXPECT_EQ(Read(*fromIntegers->m_texture), Read(*target->m_texture));
    struct Case
    {
        uint32_t x, y;
        uint16_t raw;
    };
    // The middle is (1000 + 2000 + 3000 + 4000 + 5000) / 5 = 3000, leaving out the hole and the
    // 65535. At (2, 1) the mean is (2000 + 5000) / 2 = 3500: neighbouring holes count as
    // unmeasured in the source, not with the values they are filled with. The invalid corner takes
    // its one measured neighbour, 5000, and measured pixels are unchanged.
    for (const Case c : {Case{0, 0, 1000}, Case{1, 0, 2000}, Case{1, 1, 3000}, Case{2, 0, 2000}, Case{2, 1, 3500},
                         Case{2, 2, 5000}, Case{1, 2, 5000}})
    {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        // One raw step of tolerance covers the rounding on the way through a normalised format.
        EXPECT_NEAR(TexelAt<uint16_t>(target, c.x, c.y), c.raw, 1);
    }
}

TEST_F(VisionDepthCameraGLTest, TheSurfaceMaskBindsTheInverseBoundsAndKeepsAFacingSurfaceInside)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    D3D11::Texture* colour = RGBA8(8, 4, 0xff336699u);
    D3D11::Texture* flat = FloatDepth(8, 4, 0.5f);
    D3D11::RenderTarget* target = Target(8, 4, Format::R8G8B8A8_Unorm);
    ASSERT_NE(target, nullptr);
    // A box twice the unit box, moved 0.5 along z: the flat surface at 0.5
    // lies inside and faces +z.
    Core::Matrix bounds;
    bounds.SetIdentity();
    bounds.m[0][0] = bounds.m[1][1] = bounds.m[2][2] = 2.0f;
    // The translation is in the last row. Taken into the box, the surface is at (0.5 - 0.5) / 2 =
    // 0 along z, its middle.
    bounds.m[3][2] = 0.5f;
    m_utils->KinectSurfaceMask(target, colour, flat, bounds, Core::Vector3(0.0f, 0.0f, 1.0f), 1.0f, m_ctx);
    EXPECT_EQ(Selected(), "KinectSurfaceMask");
    // The effect keeps its matrices column by column, so the read-back is
    // the transpose of what was bound.
    const Core::Matrix stored = ValueOf<Core::Matrix>("VIDEOTRANSFORM");
    Core::Matrix inverse;
    Core::MatrixInverse(inverse, nullptr, bounds);
    // The inverse halves and then moves by -0.5 * 0.5 = -0.25. This fixes the direction of the
    // matrix before it is compared with the bound one.
    EXPECT_FLOAT_EQ(inverse.m[3][2], -0.25f);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(stored.m[c][r], inverse.m[r][c]) << r << ", " << c;
    const Core::Vector2 inv = ValueOf<Core::Vector2>("INVTEXTURESIZE");
    EXPECT_FLOAT_EQ(inv.x, 1.0f / 8.0f);
    EXPECT_FLOAT_EQ(inv.y, 1.0f / 4.0f);
    // A kept pixel passes its colour on unchanged, with full alpha.
    EXPECT_EQ(At8(target, 3, 2), 0xff336699u);

    // Facing away, or outside a small box, the alpha goes.
    m_utils->KinectSurfaceMask(target, colour, flat, bounds, Core::Vector3(0.0f, 0.0f, -1.0f), 1.0f, m_ctx);
    // The surface is still inside the box, so the reversed direction alone takes the alpha away.
    // The colour bits are not checked.
    EXPECT_EQ(At8(target, 3, 2) >> 24, 0u);
    Core::Matrix small;
    small.SetIdentity();
    // This box is not moved, so the surface lies at 0.5 / 0.1 = 5 box units, well outside, while
    // the direction is the accepted one again.
    small.m[0][0] = small.m[1][1] = small.m[2][2] = 0.1f;
    m_utils->KinectSurfaceMask(target, colour, flat, small, Core::Vector3(0.0f, 0.0f, 1.0f), 1.0f, m_ctx);
    EXPECT_EQ(At8(target, 3, 2) >> 24, 0u);
}

} // namespace
} // namespace Halvenmark::Fwd
