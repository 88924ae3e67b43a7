/*
 * Executes one effect node at a time on a layer filled with a known image and compares the layer
 * afterwards with values worked out on the CPU from the same hash, random tables and formulas. Run
 * draws with the node's own effect, while Probe swaps in an effect that paints the bound
 * parameters as texels, so that bindings can be checked as colours. Time comes from the shared
 * render context, and the nodes keep state between runs, so tests set the times explicitly and
 * make new nodes where old settings would interfere. The fixture owns the nodes, the mask and the
 * probe.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "Fwd/LiveNode.h"
#include "Fwd/Materials/ColourTextureRampNode.h"
#include "Fwd/PostProcess/Distortion/DistortPostProcess.h"
#include "Fwd/PostProcess/Distortion/NoisePostProcess.h"
#include "Fwd/PostProcess/Distortion/RandomTables.h"
#include "Fwd/PostProcess/StylisationGLTestSupport.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::EmbeddedEffectBlob {
// The extern is needed with the const: a const at namespace scope is otherwise local to its own
// source file and would not link. The size travels separately because the pointer carries no
// length.
extern const uint8_t* const kDistortionParameterProbe;
extern const size_t kDistortionParameterProbeSize;
} // namespace Halvenmark::EmbeddedEffectBlob

// The noise effect, the RGB distortion and the distortion on the software
// rasteriser: the pixels against computed values, and what each effect
// hands a replacement effect that shows its parameters.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::NoiseDistortionGLTests {
namespace {

using StylisationTesting::ExpectImagesNear;
using StylisationTesting::Image;
using StylisationTesting::Texel;
template <typename T>
using Live = Fwd::Test::Live<T>;

// Every channel a horizontal ramp through the texel centres, alpha 1: a
// linear read at u gives u (clamped to the outer texel centres).
Image HorizontalRamp(uint32_t w, uint32_t h)
{
    Image image(w, h, {0, 0, 0, 1});
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
        {
            // Texel centres: with w 16 the first column holds 0.03125 and the last 0.96875.
            const float u = (float(x) + 0.5f) / float(w);
            image.Set(x, y, {u, u, u, 1.0f});
        }
    return image;
}

// The same ramp down the rows, for effects that move the image vertically; the horizontal ramp
// looks the same in every row and would hide that.
Image VerticalRamp(uint32_t w, uint32_t h)
{
    Image image(w, h, {0, 0, 0, 1});
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
        {
            const float v = (float(y) + 0.5f) / float(h);
            image.Set(x, y, {v, v, v, 1.0f});
        }
    return image;
}

// A linear read of the first table at x, texel centres at (i + 0.5) / 1024.
double TableLinear(const RandomTables::Table& table, double x, bool wrap)
{
    // The half moves from texel centres to entry numbers. At x = 0 this gives f = -0.5, first = -1
    // and w = 0.5, an even mix of entries -1 and 0, which wrapping turns into the last and the
    // first entry and clamping into entry 0 twice.
    const double f = x * RandomTables::kEntryCount - 0.5;
    const double first = std::floor(f);
    const double w = f - first;
    const auto index = [&](int64_t i) {
        const int64_t n = RandomTables::kEntryCount;
        // In C++ the remainder of a negative number is negative, so n is added and the remainder
        // taken again: -1 becomes 1023.
        return size_t(wrap ? ((i % n) + n) % n : std::min<int64_t>(std::max<int64_t>(i, 0), n - 1));
    };
    return table[index(int64_t(first))] * (1.0 - w) + table[index(int64_t(first) + 1)] * w;
}

// What a clamped linear read of HorizontalRamp returns at u: u itself, held between the outer
// texel centres. For a width of 64 that is 0.0078125 to 0.9921875.
double RampRead(double u, uint32_t width)
{
    return std::min(std::max(u, 0.5 / width), 1.0 - 0.5 / width);
}

class NoiseDistortionGLTest : public StylisationTesting::StylisationGLTest
{
protected:
    void ReleaseEffects() override
    {
        // The nodes go before the mask, because their mask inputs may still refer to it, and the
        // mask node goes before the texture it shows.
        m_noise.reset();
        m_rgb.reset();
        m_distort.reset();
        m_probe = nullptr;
        m_mask.reset();
        m_maskTexture = nullptr;
    }

    // Fills the layer, draws the node over the whole image and reads the layer back. One locked
    // target is expected afterwards, the layer's own image; a node that kept an intermediate
    // target would raise the count.
    Image Run(BasePostProcessNode& node, const Image& input)
    {
        FillLayer(input);
        m_renderDevice->SetViewport(0, 0, input.width, input.height);
        node.Execute(m_ctx, &m_manager);
        EXPECT_EQ(LockedTargets(), 1);
        return ReadLayer();
    }

    // Row 0 of what the probe effect shows when it replaces the node's.
    std::vector<Texel> Probe(BasePostProcessNode& node)
    {
        // Created on the first call and kept for the later probes of the same test.
        if (!m_probe)
        {
            m_probe = Core::MakeRefAdopted(new BaseShader());
            EXPECT_TRUE(m_probe->Create(EmbeddedEffectBlob::kDistortionParameterProbe,
                                        EmbeddedEffectBlob::kDistortionParameterProbeSize, 0));
        }
        node.m_shader = m_probe.Get();
        // Twelve texels across, each showing one group of four parameter values. The tests below
        // index this row by group and then by channel.
        const Image shown = Run(node, Image(12, 2, {0, 0, 0, 0}));
        // Cleared again so that the next Run draws with the node's own effect.
        node.m_shader = nullptr;
        std::vector<Texel> row;
        for (uint32_t x = 0; x < shown.width; ++x)
            row.push_back(shown.At(x, 0));
        return row;
    }

    // Makes a noise node with settings under which every cell is lit; the tests then change the
    // few they are about.
    void MakeNoise()
    {
        m_noise = std::make_unique<Live<NoisePostProcess>>();
        // The grain itself, as it comes out.
        m_noise->m_blendModeColour = kBlendSolid;
        m_noise->m_amount.m_currentValue = 1.0f;
        m_noise->m_scale.m_currentValue = 1.0f;
        m_noise->m_intensity.m_currentValue = 1.0f;
        m_noise->m_animationRate.m_currentValue = 10.0f;
    }

    // A mask of one colour on "Mask Image".
    void AttachMask(BasePostProcessNode& node, ImageNodeInput& input, Texel colour)
    {
        // The input and the mask node are handed plain pointers, so the fixture keeps both the
        // texture and the mask node for as long as the effect may run.
        m_maskTexture = MakeTexture(Image(4, 4, colour));
        m_mask = std::make_unique<Live<ColourTextureRampNode>>();
        m_mask->m_colourImage = m_maskTexture.Get();
        input.AddNode(m_mask.get());
        (void)node;
    }

    std::unique_ptr<Live<NoisePostProcess>> m_noise;
    std::unique_ptr<Live<RGBDistortPostProcess>> m_rgb;
    std::unique_ptr<Live<DistortPostProcess>> m_distort;
    std::unique_ptr<Live<ColourTextureRampNode>> m_mask;
    Core::Ref<D3D11::Texture> m_maskTexture;
    Core::Ref<BaseShader> m_probe;
};

// ---- Noise -----------------------------------------------------------------------------

TEST_F(NoiseDistortionGLTest, NoiseAmountZeroLightsNothingInThePointAndSpeckleTechniques)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeNoise();
    // With additive blending a grain that lights nothing leaves the input exactly as it was, which
    // is why the comparison below allows no difference at all.
    m_noise->m_blendModeColour = kBlendAdditive;
    m_noise->m_blendModeAlpha = kBlendAdditive;
    const Image input = HorizontalRamp(16, 8);
    struct Case
    {
        int32_t rgb, interpolation;
    };
    for (const Case& c : {Case{0, 0}, Case{0, 1}, Case{1, 0}})
    {
        SCOPED_TRACE(NoisePostProcess::TechniqueFor(0, c.rgb, c.interpolation));
        m_noise->m_rgbNoise = c.rgb;
        m_noise->m_interpolation = c.interpolation;
        m_noise->m_amount.m_currentValue = 0.0f;
        ExpectImagesNear(Run(*m_noise, input), input, 0.0f);
        // Every cell lights at the full amount.
        m_noise->m_amount.m_currentValue = 1.0f;
        // The input's alpha is 1, so a value above 1 proves that the pixel received something,
        // even where the colour added is small.
        const Image lit = Run(*m_noise, input);
        for (uint32_t y = 0; y < input.height; ++y)
            for (uint32_t x = 0; x < input.width; ++x)
                ASSERT_GT(lit.At(x, y)[3], 1.0f) << x << ", " << y;
    }
}

TEST_F(NoiseDistortionGLTest, NoiseScaleZeroIsOneCellAndLinesGiveOneValuePerRow)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeNoise();
    const Image input(16, 12, {0.5f, 0.5f, 0.5f, 1.0f});
    // Pixel positions are multiplied by the scale, so at 0 they all land in the same cell and
    // share one value.
    m_noise->m_scale.m_currentValue = 0.0f;
    const Image one = Run(*m_noise, input);
    ExpectImagesNear(one, Image(16, 12, one.At(0, 0)), 0.0f);
    // Rules out a black image, which would also be uniform.
    EXPECT_GE(one.At(0, 0)[0], 0.1f);

    struct Case
    {
        int32_t mode;
        bool rowsConstant;
    };
    for (const Case& c : {Case{NoisePostProcess::kLines, true}, Case{NoisePostProcess::kPoints, false}})
    {
        SCOPED_TRACE(c.mode);
        m_noise->m_mode = c.mode;
        // The first half of the test left the scale at 0, where the points would be constant along
        // the rows too.
        m_noise->m_scale.m_currentValue = 1.0f;
        const Image grain = Run(*m_noise, input);
        std::set<float> rowValues;
        // One differing pixel anywhere clears this, so true means that every row is constant along
        // its width.
        bool constant = true;
        for (uint32_t y = 0; y < input.height; ++y)
        {
            rowValues.insert(grain.At(0, y)[0]);
            for (uint32_t x = 1; x < input.width; ++x)
                constant = constant && grain.At(x, y)[0] == grain.At(0, y)[0];
        }
        EXPECT_EQ(constant, c.rowsConstant);
        // More than 6 of the 12 rows must differ in value; a single value for the whole image
        // would otherwise pass as constant rows.
        EXPECT_GT(rowValues.size(), input.height / 2);
    }
}

// With a tiny amount the period outlasts the clip, so a cell's grain is its
// decay since t = time - 5 b: b comes straight from the lattice hash of the
// cell, which the readback shows to float precision.
TEST_F(NoiseDistortionGLTest, TimeFilteredGrainDecaysFromTheLatticeHashOfEachCell)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeNoise();
    m_noise->m_mode = NoisePostProcess::kTimeFilteredPoints;
    m_noise->m_amount.m_currentValue = 0.001f;
    m_noise->m_scale.m_currentValue = 0.5f;
    m_noise->m_animationRate.m_currentValue = 1.0f;
    m_noise->m_decay.m_currentValue = 1.0f;
    // Without an attack the grain starts at full strength, which leaves the decay alone to be
    // compared.
    m_noise->m_attack.m_currentValue = 0.0f;
    m_ctx.m_time = 6.0f;
    const uint32_t w = 16, h = 8;
    const Image grain = Run(*m_noise, Image(w, h, {0, 0, 0, 1}));
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
        {
            // At scale 0.5 a cell covers 2 x 2 pixels. The hash takes the cell row times the image
            // width, not times the number of cells in a row: pixel (3, 2) is in cell (1, 1), so
            // its index is 1 * 16 + 1 = 17.
            const uint32_t cx = uint32_t((x + 0.5f) * 0.5f), cy = uint32_t((y + 0.5f) * 0.5f);
            // Dividing by 2 to the power of 31 turns the hash into a fraction. For b = 0.5 the
            // cell is 6 - 2.5 = 3.5 seconds into its decay, and its grain is 1 - 3.5 / 100 =
            // 0.965.
            const double b = NoisePostProcess::LatticeHash(cy * w + cx) / 2147483648.0;
            // Decay / rate = 1 / 0.01 seconds.
            const double want = 1.0 - std::min(std::max((6.0 - 5.0 * b) / 100.0, 0.0), 1.0);
            ASSERT_NEAR(grain.At(x, y)[0], want, 2e-4) << x << ", " << y;
        }
}

TEST_F(NoiseDistortionGLTest, NoiseBindsItsTechniqueFilterLengthsAndSequence)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeNoise();
    // Mode 2 draws the time-filtered grain whatever the switches say.
    struct Choice
    {
        int32_t mode, rgb, interpolation;
        float technique;
    };
    for (const Choice& c : {Choice{0, 0, 0, 1.0f}, Choice{0, 0, 1, 2.0f}, Choice{1, 1, 1, 3.0f},
                            Choice{2, 0, 0, 4.0f}, Choice{2, 1, 0, 4.0f}, Choice{2, 0, 1, 4.0f},
                            Choice{2, 1, 1, 4.0f}})
    {
        m_noise->m_mode = c.mode;
        m_noise->m_rgbNoise = c.rgb;
        m_noise->m_interpolation = c.interpolation;
        const std::vector<Texel> shown = Probe(*m_noise);
        EXPECT_EQ(shown[0][0], c.technique) << c.mode << c.rgb << c.interpolation;
        // In group 1 the blue channel is set for mode 1 alone, and alpha repeats the RGB switch
        // even in mode 2, where it does not alter the technique.
        EXPECT_EQ(shown[1][2], c.mode == 1 ? 1.0f : 0.0f);
        EXPECT_EQ(shown[1][3], float(c.rgb));
    }
    m_noise->m_attack.m_currentValue = 0.0f;
    m_noise->m_decay.m_currentValue = 0.5f;
    const std::vector<Texel> shown = Probe(*m_noise);
    // An attack of 0 reaches the effect as a tiny positive number, so a division by it stays
    // finite. The decay of 0.5 is passed on unchanged.
    EXPECT_EQ(shown[1][0], 0.00001f);
    EXPECT_EQ(shown[1][1], 0.5f);
    // These are the values from MakeNoise: three settings of 1 and the animation rate of 10.
    EXPECT_EQ(shown[4], (Texel{1.0f, 1.0f, 1.0f, 10.0f}));
}

// The sequence follows the time the node rendered: it holds while paused
// and while the node is off, and the interpolated value follows the
// context's time instead.
TEST_F(NoiseDistortionGLTest, NoiseSequenceHoldsWhilePausedOrOff)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeNoise();
    m_noise->m_animationRate.m_currentValue = 100.0f;
    struct Frame
    {
        float step;
        float active;
        float sequence;  // SEQUENCEINDEX after the frame
        double accumulated;
    };
    // At a rate of 100 the sequence is the accumulated time times 100: 0.05 gives 5, and another
    // 0.1 gives 15. Steps of 0 add nothing, nor do frames with an active value of 0 or 0.05, which
    // both count as off.
    const Frame frames[] = {{0.05f, 1.0f, 5.0f, 0.05}, {0.0f, 1.0f, 5.0f, 0.05},  {0.05f, 0.0f, 5.0f, 0.05},
                            {0.05f, 0.05f, 5.0f, 0.05}, {0.1f, 1.0f, 15.0f, 0.15}, {0.0f, 1.0f, 15.0f, 0.15}};
    // Kept outside the loop because a frame with the node off reuses the row of the frame before.
    // The first frame must therefore be an active one.
    std::vector<Texel> shown;
    for (const Frame& f : frames)
    {
        m_ctx.m_timeStep = f.step;
        m_noise->m_active.m_currentValue = f.active;
        // A node that is off does not draw the probe, so it is merely run and the comma expression
        // hands back the previous row. For those frames it is the accumulated time that shows the
        // hold.
        shown = f.active >= 0.1f ? Probe(*m_noise) : (Run(*m_noise, Image(12, 2, {0, 0, 0, 0})), shown);
        EXPECT_NEAR(m_noise->m_accumulatedTime, f.accumulated, 1e-6);
        EXPECT_EQ(shown[0][1], f.sequence);
        EXPECT_EQ(shown[0][2], f.sequence);
    }
    m_noise->m_active.m_currentValue = 1.0f;
    m_noise->m_interpolation = 1;
    m_ctx.m_timeStep = 0.0f;
    m_ctx.m_time = 2.5f;
    // 2.5 seconds times the rate of 100, although the time step is 0 and the accumulated time
    // stands still.
    EXPECT_FLOAT_EQ(Probe(*m_noise)[0][2], 250.0f);
}

// ---- The random tables and the strip plane ---------------------------------------------

TEST_F(NoiseDistortionGLTest, EachDistortionClassSharesItsOwnTablesAmongItsNodes)
{
    if (NoDevice())
        GTEST_SKIP();
    // Held apart from the fixture's nodes so that it can be released first, while m_rgb still uses
    // the shared table.
    auto second = std::make_unique<Live<RGBDistortPostProcess>>();
    m_rgb = std::make_unique<Live<RGBDistortPostProcess>>();
    m_distort = std::make_unique<Live<DistortPostProcess>>();
    const Image input(8, 8, {0.5f, 0.5f, 0.5f, 1.0f});
    // The list names the base class because the nodes are of two types. Each runs once before its
    // tables are asked for.
    for (BasePostProcessNode* node : std::initializer_list<BasePostProcessNode*>{m_rgb.get(), second.get(), m_distort.get()})
        (void)Run(*node, input);
    ASSERT_NE(m_rgb->RandomTable(), nullptr);
    EXPECT_EQ(m_rgb->RandomTable(), second->RandomTable());
    // Both first tables hold the same values, as checked below, but are separate textures stored
    // under separate keys.
    EXPECT_NE(m_rgb->RandomTable(), m_distort->RandomTable());
    ASSERT_NE(m_distort->RandomTable2(), nullptr);

    // The tables hold the CPU's values exactly, in R32_FLOAT.
    const RandomTables::Table first = RandomTables::Make(RandomTables::kFirstSeed);
    const RandomTables::Table other = RandomTables::Make(RandomTables::kSecondSeed);
    struct Held
    {
        D3D11::Texture* texture;
        const RandomTables::Table* values;
    };
    for (const Held& held : {Held{m_rgb->RandomTable(), &first}, Held{m_distort->RandomTable(), &first},
                             Held{m_distort->RandomTable2(), &other}})
    {
        EXPECT_EQ(held.texture->m_desc.format, Platform::Gpu::Format::R32_Float);
        const std::vector<uint8_t> bytes = Read(*held.texture);
        ASSERT_EQ(bytes.size(), sizeof(RandomTables::Table));
        // A comparison of bytes, so the upload may not round or convert any entry.
        EXPECT_EQ(std::memcmp(bytes.data(), held.values->data(), bytes.size()), 0);
    }

    // The plane of 512 strips: two vertices across, 513 down.
    for (BaseGeometry* plane : {m_rgb->StripPlane(), m_distort->StripPlane()})
    {
        ASSERT_NE(plane, nullptr);
        // Neighbouring strips share their vertices, so 512 strips need 513 rows of two, 1026 in
        // all, and two triangles a strip make 1024 primitives.
        EXPECT_EQ(plane->m_vertexCount, 2u * 513u);
        EXPECT_EQ(plane->m_primitiveCount, 2u * DistortionStrips::kStripCount);
    }

    RenderServices* services = m_ctx.Services();
    ASSERT_NE(services, nullptr);
    // The order of the releases is the test. The RGB table outlives this node because m_rgb still
    // uses it and is gone once m_rgb is, so the services do not keep a table alive by themselves.
    // The tables of the other class are untouched until m_distort goes.
    second.reset();
    EXPECT_NE(services->FindShared<D3D11::Texture>(RGBDistortPostProcess::kRandomTableKey), nullptr);
    m_rgb.reset();
    EXPECT_EQ(services->FindShared<D3D11::Texture>(RGBDistortPostProcess::kRandomTableKey), nullptr);
    EXPECT_NE(services->FindShared<D3D11::Texture>(DistortPostProcess::kRandomTable2Key), nullptr);
    m_distort.reset();
    EXPECT_EQ(services->FindShared<D3D11::Texture>(DistortPostProcess::kRandomTableKey), nullptr);
    EXPECT_EQ(services->FindShared<D3D11::Texture>(DistortPostProcess::kRandomTable2Key), nullptr);
}

TEST_F(NoiseDistortionGLTest, DistortionsBindTheirScaledSettingsTablesAndMask)
{
    if (NoDevice())
        GTEST_SKIP();
    m_distort = std::make_unique<Live<DistortPostProcess>>();
    m_distort->m_pixelNoiseX.m_currentValue = 0.1f;
    m_distort->m_pixelNoiseY.m_currentValue = 2.0f;
    m_distort->m_pixelNoiseScaleX.m_currentValue = 3.0f;
    m_distort->m_pixelNoiseScaleY.m_currentValue = 4.0f;
    m_distort->m_blockiness.m_currentValue = 0.25f;
    m_distort->m_distortion.m_currentValue = 0.5f;
    m_distort->m_frameGlitchAmount.m_currentValue = 0.75f;
    m_distort->m_timeGlitchAmount.m_currentValue = 0.125f;
    std::vector<Texel> shown = Probe(*m_distort);
    // The first value of group 0 is the technique, as for the noise: 6 here and 5 for the RGB
    // distortion.
    EXPECT_EQ(shown[0][0], 6.0f);
    // The pixel noise amounts are divided by 1024 on the way to the effect, 0.1 becoming
    // 0.00009765625, while the two scales pass unchanged. Dividing by a power of two is exact in
    // floats, so the values can be compared for equality.
    EXPECT_EQ(shown[2], (Texel{0.00009765625f, 2.0f / 1024.0f, 3.0f, 4.0f}));
    EXPECT_EQ(shown[5], (Texel{0.25f, 0.5f, 0.75f, 0.125f}));
    // Group 6 shows entries that the effect itself read from the bound tables, so a table missing
    // from its slot would show here.
    EXPECT_EQ(shown[6][0], RandomTables::Entry(0, 0));
    EXPECT_EQ(shown[6][1], RandomTables::Entry(13, 0));
    EXPECT_EQ(shown[6][2], RandomTables::Entry(13, 0));
    // The first value of group 3 tells the effect whether a mask is connected: 0 here, and 1 once
    // one is attached below.
    EXPECT_EQ(shown[3][0], 0.0f);
    AttachMask(*m_distort, m_distort->m_maskImage, {0.25f, 0.0f, 0.0f, 1.0f});
    m_ctx.m_sceneTime = m_ctx.m_time = 1.0f;
    shown = Probe(*m_distort);
    EXPECT_EQ(shown[3][0], 1.0f);
    // The mask's red channel, as the effect samples it.
    EXPECT_EQ(shown[6][3], 0.25f);

    m_rgb = std::make_unique<Live<RGBDistortPostProcess>>();
    m_rgb->m_redDistortion.m_currentValue = 1.1f;
    m_rgb->m_greenDistortion.m_currentValue = 1.0f;
    m_rgb->m_blueDistortion.m_currentValue = 0.5f;
    m_rgb->m_amount.m_currentValue = 0.75f;
    shown = Probe(*m_rgb);
    EXPECT_EQ(shown[0][0], 5.0f);
    // The leading 0 is the mask switch again, followed by the red, green and blue distortion.
    EXPECT_EQ(shown[3], (Texel{0.0f, 1.1f, 1.0f, 0.5f}));
    EXPECT_EQ(shown[8][0], 0.75f);
    EXPECT_EQ(shown[6][0], RandomTables::Entry(0, 0));
}

// ---- The pixels of the distortions -----------------------------------------------------

// With the pixel centres on vertex rows (a height dividing 512 evenly), row
// y's shift is the vertex formula at v = (y + 0.5) / h.
TEST_F(NoiseDistortionGLTest, RgbDistortionShiftsEachChannelByItsRowSineAndTable)
{
    if (NoDevice())
        GTEST_SKIP();
    m_rgb = std::make_unique<Live<RGBDistortPostProcess>>();
    // Three different factors, so that channels bound in the wrong order would fail.
    const double d[3] = {1.1, 1.0, 0.5};
    m_rgb->m_redDistortion.m_currentValue = float(d[0]);
    m_rgb->m_greenDistortion.m_currentValue = float(d[1]);
    m_rgb->m_blueDistortion.m_currentValue = float(d[2]);
    m_rgb->m_distortYScale.m_currentValue = 100.0f;
    m_rgb->m_sineScale.m_currentValue = 0.05f;
    m_rgb->m_speed.m_currentValue = 1.0f;
    m_rgb->m_amount.m_currentValue = 1.0f;
    m_ctx.m_time = 0.3f;
    const RandomTables::Table table = RandomTables::Make(RandomTables::kFirstSeed);
    const uint32_t w = 64, h = 8;
    const Image input = HorizontalRamp(w, h);
    // With a noise scale of 0 the sine alone shifts the rows; 2 brings in the table term.
    for (float noiseScale : {0.0f, 2.0f})
    {
        SCOPED_TRACE(noiseScale);
        m_rgb->m_noiseScale.m_currentValue = noiseScale;
        const Image out = Run(*m_rgb, input);
        for (uint32_t y = 0; y < h; ++y)
        {
            // With h = 8 a pixel row spans 64 strips and its centre lies on a vertex row, so no
            // interpolation between vertices enters the expected value.
            const double v = (y + 0.5) / h, t = 0.3;
            for (int c = 0; c < 3; ++c)
            {
                // The channel's factor scales both the frequency and the height of the sine. For
                // row 0 and red, v = 0.0625 gives sin((6.25 + 0.3) * 1.1) * 1.1 * 0.05, about
                // 0.044, or nearly three pixels of 64.
                const double s = std::sin((v * 100.0 + t) * d[c]) * d[c] * 0.05;
                const double r = TableLinear(table, s + t, true);
                // The table changes the size of the sine's shift and does not add one of its own,
                // so a row with s = 0 stays in place whatever the noise scale.
                const double shift = s * (1.0 + r * d[c] * noiseScale);
                // The ramp's value is its own coordinate, so the colour read back tells where the
                // channel was sampled.
                for (uint32_t x = 0; x < w; ++x)
                    ASSERT_NEAR(out.At(x, y)[c], RampRead((x + 0.5) / w + shift, w), 3e-4)
                        << x << ", " << y << " channel " << c;
            }
            EXPECT_EQ(out.At(5, y)[3], 1.0f);
        }
    }
}

// No channel distortion, no amount or a black mask: every channel is read
// where it is.
TEST_F(NoiseDistortionGLTest, UndistortedSettingsSampleWhereThePixelIs)
{
    if (NoDevice())
        GTEST_SKIP();
    const Image input = HorizontalRamp(32, 16);
    m_ctx.m_sceneTime = m_ctx.m_time = 0.7f;
    enum Setting
    {
        kChannelsZero,
        kAmountZero,
        kBlackMask,
    };
    for (bool rgb : {true, false})
        for (Setting setting : {kChannelsZero, kAmountZero, kBlackMask})
        {
            SCOPED_TRACE(testing::Message() << (rgb ? "RGB " : "distortion ") << setting);
            // New nodes for each case, so that neither settings nor a connected mask carry over.
            // The old nodes go before the mask they may use.
            m_rgb = std::make_unique<Live<RGBDistortPostProcess>>();
            m_distort = std::make_unique<Live<DistortPostProcess>>();
            m_mask.reset();
            BasePostProcessNode* node = rgb ? static_cast<BasePostProcessNode*>(m_rgb.get()) : m_distort.get();
            // The settings are written to both nodes, though one of them is run; whatever is not
            // being switched off is set strong enough to move the image.
            for (Scenegraph::Envelope* e : {&m_rgb->m_redDistortion, &m_rgb->m_greenDistortion,
                                            &m_rgb->m_blueDistortion})
                e->m_currentValue = setting == kChannelsZero ? 0.0f : 1.3f;
            for (Scenegraph::Envelope* e : {&m_rgb->m_amount, &m_distort->m_amount})
                e->m_currentValue = setting == kAmountZero ? 0.0f : 1.0f;
            for (Scenegraph::Envelope* e : {&m_rgb->m_sineScale, &m_distort->m_sineScale})
                e->m_currentValue = 0.2f;
            for (Scenegraph::Envelope* e : {&m_rgb->m_distortYScale, &m_distort->m_distortYScale})
                e->m_currentValue = 30.0f;
            for (Scenegraph::Envelope* e : {&m_rgb->m_speed, &m_distort->m_speed, &m_rgb->m_noiseScale,
                                            &m_distort->m_noiseScale, &m_distort->m_distortion})
                e->m_currentValue = 1.0f;
            if (setting == kBlackMask)
                AttachMask(*node, rgb ? m_rgb->m_maskImage : m_distort->m_maskImage, {0, 0, 0, 1});
            // The distortion has no factors per channel, so the case with the channels at zero is
            // drawn for the RGB node alone.
            if (rgb || setting != kChannelsZero)
                ExpectImagesNear(Run(*node, input), input, 1e-6f);
        }
    // The same settings without the mask do move the image.
    m_distort.reset();
    // The last case connected the mask to m_distort, which is why that node is released just
    // before.
    m_mask.reset();
    m_rgb = std::make_unique<Live<RGBDistortPostProcess>>();
    m_rgb->m_redDistortion.m_currentValue = 1.3f;
    m_rgb->m_amount.m_currentValue = 1.0f;
    m_rgb->m_sineScale.m_currentValue = 0.2f;
    m_rgb->m_distortYScale.m_currentValue = 30.0f;
    const Image moved = Run(*m_rgb, input);
    // The sine crosses zero in some rows, so the largest shift over the rows is what counts.
    // Column 16 is in the middle of the image, away from the clamped ends.
    float largest = 0.0f;
    for (uint32_t y = 0; y < input.height; ++y)
        largest = std::max(largest, std::fabs(moved.At(16, y)[0] - input.At(16, y)[0]));
    EXPECT_GT(largest, 0.05f);
}

// Only the tear moves the rows here (no sine, no pixel noise, no glitch):
// smooth, the clamped table read past its end gives every row the last
// entry; with "Blockiness" 1 the point read steps through the table.
TEST_F(NoiseDistortionGLTest, DistortionTearsEvenlyOrInStepsWithBlockiness)
{
    if (NoDevice())
        GTEST_SKIP();
    m_distort = std::make_unique<Live<DistortPostProcess>>();
    m_distort->m_amount.m_currentValue = 1.0f;
    m_distort->m_speed.m_currentValue = 1.0f;
    m_distort->m_distortion.m_currentValue = 1.0f;
    // Kept as a float and widened below, so that the CPU starts from the same rounded time as the
    // effect.
    const float time = 4.2f;
    m_ctx.m_time = time;
    const RandomTables::Table table = RandomTables::Make(RandomTables::kFirstSeed);
    const uint32_t w = 64, h = 64;
    const Image input = HorizontalRamp(w, h);
    const double t = double(time);
    // How far down the table the rows reach: |sin(0.42)| - 0.3 is about 0.108, times 0.08 gives
    // 0.0086. Times 1024 entries that is nearly nine entries from the top row to the bottom one.
    const double a = std::max(std::fabs(std::sin(0.1f * time)) - 0.3, 0.0) * 0.08;
    // frac(2t) is below 0.5, so the second tear term is 0.
    const double strength = std::fabs(std::sin(t)) * 2.0 * (0.2 - 0.05);
    for (float blockiness : {0.0f, 1.0f})
    {
        SCOPED_TRACE(blockiness);
        m_distort->m_blockiness.m_currentValue = blockiness;
        const Image out = Run(*m_distort, input);
        std::set<int> steps;
        for (uint32_t y = 0; y < h; ++y)
        {
            // The table position in entries. The first row is at about 4.2 * 1024 = 4300.9, which
            // wraps to entry 204; the last one is at about 4309.6, entry 213.
            const double x = ((y + 0.5) / h * a + t) * RandomTables::kEntryCount;
            // So close to the border between two entries, rounding decides which one the point
            // read takes, so such rows are left out.
            if (blockiness > 0.0f && std::fabs(x - std::round(x)) < 0.01)
                continue;
            const size_t entry = size_t(std::floor(x)) % RandomTables::kEntryCount;
            const double n = blockiness > 0.0f ? table[entry] : table[RandomTables::kEntryCount - 1];
            steps.insert(int(entry));
            ASSERT_NEAR(out.At(w / 2, y)[0], RampRead((w / 2 + 0.5) / w + n * strength, w), 3e-4) << y;
        }
        // The rows span nearly nine entries, so they touch at most ten. The lower bound makes sure
        // that the stepped case really compares several different entries.
        EXPECT_GE(steps.size(), 5u);
        EXPECT_LE(steps.size(), 10u);
    }
}

// The roll comes when frac(0.4 time) passes 0.9 and is scaled by the frame
// glitch amount, so 0 never rolls (nor jumps).
TEST_F(NoiseDistortionGLTest, FrameGlitchAmountZeroNeverRollsOrJumps)
{
    if (NoDevice())
        GTEST_SKIP();
    const Image input = VerticalRamp(16, 32);
    struct Case
    {
        float time;
        float glitch;
        bool moves;
    };
    // 0.4 * 2.4 = 0.96 is past the threshold, so the glitch amount alone decides whether the image
    // rolls. 0.4 * 1.0 = 0.4 is not, and the image stays put even at the full amount.
    for (const Case& c : {Case{2.4f, 0.0f, false}, Case{2.4f, 1.0f, true}, Case{1.0f, 1.0f, false}})
    {
        SCOPED_TRACE(testing::Message() << c.time << " " << c.glitch);
        // A new node for each case, so that nothing from the case before can affect the roll.
        m_distort = std::make_unique<Live<DistortPostProcess>>();
        m_distort->m_amount.m_currentValue = 1.0f;
        m_distort->m_speed.m_currentValue = 1.0f;
        m_distort->m_frameGlitchAmount.m_currentValue = c.glitch;
        m_ctx.m_time = c.time;
        const Image out = Run(*m_distort, input);
        if (!c.moves)
        {
            ExpectImagesNear(out, input, 1e-6f);
            continue;
        }
        // Rolled by a quarter to a half of the image: the top rows read far below.
        EXPECT_GT(out.At(8, 0)[1] - input.At(8, 0)[1], 0.2f);
    }
}

} // namespace
} // namespace Halvenmark::Fwd::NoiseDistortionGLTests
