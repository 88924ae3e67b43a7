#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Fields/FlowFieldNode.h"
#include "Fwd/PostProcess/BilinearSampling.h"
#include "Fwd/PostProcess/StylisationGLTestSupport.h"
#include "Fwd/PostProcess/WarpVolumeGLTestSupport.h"
#include "Fwd/PostProcess/Warp/FieldPositionImageWarpNode.h"
#include "Fwd/PostProcess/Warp/FieldWarpPostProcess.h"
#include "Platform/Gpu/GpuTestDevice.h"

// The field-driven warps on the software rasteriser: field roots and flow
// fields whose grids the tests fill themselves, each warped pixel compared
// with the warp's rule evaluated on the CPU over a bilinear sampler.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::FieldWarpGLTests {
namespace {

using BilinearSampling::Sample;
using BilinearSampling::Vec2;
using StylisationTesting::Image;
using StylisationTesting::Texel;

// A smooth image with a different value in every channel, alpha included.
Image Gradient(uint32_t w, uint32_t h)
{
    Image image(w, h, {0, 0, 0, 0});
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            image.Set(x, y, {float(x) / float(w - 1), float(y) / float(h - 1), 0.25f + 0.5f * float(x) / float(w),
                             0.2f + 0.6f * float(y) / float(h)});
    return image;
}

// Every pixel within the tolerance of the reference at its centre; pixels
// for which `skip` answers true are not compared.
void ExpectMatches(const Image& got, const std::function<Texel(Vec2)>& reference, float tolerance,
                   const std::function<bool(Vec2)>& skip = {})
{
    int wrong = 0;
    for (uint32_t y = 0; y < got.height; ++y)
        for (uint32_t x = 0; x < got.width; ++x)
        {
            const Texel g = got.At(x, y);
            for (float v : g)
                ASSERT_TRUE(std::isfinite(v)) << "(" << x << ", " << y << ")";
            const Vec2 uv{(x + 0.5) / got.width, (y + 0.5) / got.height};
            if (skip && skip(uv))
                continue;
            const Texel want = reference(uv);
            if (!StylisationTesting::TexelsNear(g, want, tolerance) && wrong++ < 6)
                ADD_FAILURE() << "(" << x << ", " << y << "): got " << g[0] << " " << g[1] << " " << g[2] << " "
                              << g[3] << ", want " << want[0] << " " << want[1] << " " << want[2] << " " << want[3];
        }
    EXPECT_EQ(wrong, 0);
}

// The field warp's rule at uv, for a field texel f read there.
Texel FieldWarpReference(const Image& input, Vec2 uv, Texel f, double amount, bool velocity)
{
    const Vec2 p{2 * uv.x - 1, 2 * uv.y - 1};
    Vec2 c{};
    if (velocity)
        c = {0.5 * (p.x - amount * f[0]) + 0.5, 0.5 * (p.y - amount * f[1]) + 0.5};
    else
    {
        const double r = std::hypot(p.x, p.y);
        const Vec2 n = r > 0 ? Vec2{p.x / r, p.y / r} : Vec2{0, 0};
        c = {0.5 * (p.x - amount * f[0] * n.x) + 0.5, 0.5 * (p.y - amount * f[1] * n.y) + 0.5};
    }
    const double k = std::min(std::min(c.x - 0.02, c.y - 0.02), std::min(0.98 - c.x, 0.98 - c.y));
    const double fade = 1 - std::clamp(-50 * k, 0.0, 1.0);
    Texel e = Sample(input, c, false);
    for (int i = 0; i < 3; ++i)
        e[i] = float(e[i] * fade);
    return e;
}

class FieldWarpGLTest : public ImageWarpTesting::WarpVolumeGLTest
{
protected:
    void SetUp() override
    {
        StylisationGLTest::SetUp();
        m_ctx.m_time = 1.0f;
        m_ctx.m_timeStep = 0.1f;
    }
    void ReleaseEffects() override
    {
        m_fieldWarp.reset();
        m_positionWarp.reset();
        m_field.reset();
        m_flow.reset();
    }

    // A cache target of the image's size holding a copy of it.
    D3D11::RenderTargetLease Grid(const Image& image)
    {
        D3D11::RenderTargetLease target = m_renderDevice->m_renderTargetCache->LeaseRenderTarget(
            image.width, image.height, Platform::Gpu::Format::R32G32B32A32_Float, 1);
        EXPECT_NE(target.Get(), nullptr);
        Core::Ref<D3D11::Texture> source = MakeTexture(image);
        m_context->CopyResource(target->m_texture->m_texture.Get(), source->m_texture.Get());
        return target;
    }

    // A field root, active over its first 1000 s, with the grids given
    // (either may be left empty).
    FieldNode& MakeField(const Image* colour, const Image* velocity)
    {
        m_field = std::make_unique<FieldNode>();
        m_field->m_endTime = 100000;
        if (colour)
            m_field->m_colourTarget2D = Grid(*colour);
        if (velocity)
            m_field->m_velocityTarget2D = Grid(*velocity);
        return *m_field;
    }

    Image Run(BasePostProcessNode& node, const Image& input)
    {
        FillLayer(input);
        m_renderDevice->SetViewport(0, 0, input.width, input.height);
        node.Execute(m_ctx, &m_manager);
        return ReadLayer();
    }

    std::unique_ptr<FieldWarpPostProcess> m_fieldWarp;
    std::unique_ptr<FieldPositionImageWarpNode> m_positionWarp;
    std::unique_ptr<FieldNode> m_field;
    std::unique_ptr<FlowFieldNode> m_flow;
};

// ---- Field warp --------------------------------------------------------------------------

// No link, a disabled root, a root outside its time window and a root
// without grids: nothing moves and the layer keeps its own target.
TEST_F(FieldWarpGLTest, FieldWarpWithoutAnActiveFieldLeavesTheImage)
{
    if (NoDevice())
        GTEST_SKIP();
    const Image input = Gradient(16, 16);
    const Image colour(16, 16, {0.5f, 0.5f, 0, 1});
    enum Link { kNone, kDisabled, kOutOfWindow, kNoGrids };
    for (Link link : {kNone, kDisabled, kOutOfWindow, kNoGrids})
    {
        SCOPED_TRACE(int(link));
        m_fieldWarp = std::make_unique<FieldWarpPostProcess>();
        m_fieldWarp->m_amount.m_currentValue = 1.0f;
        if (link != kNone)
        {
            FieldNode& field = MakeField(link == kNoGrids ? nullptr : &colour, nullptr);
            field.m_enabled = link == kDisabled ? 0 : 1;
            if (link == kOutOfWindow)
                field.m_startTime = 500;
            m_fieldWarp->m_sourceFieldInput.AddNode(&field);
        }
        EXPECT_EQ(m_fieldWarp->FindFieldSource(m_ctx).texture, nullptr);
        FillLayer(input);
        D3D11::RenderTarget* const before = m_layer.m_compositionBuffer.Get();
        m_fieldWarp->Execute(m_ctx, &m_manager);
        EXPECT_EQ(m_layer.m_compositionBuffer.Get(), before);
        StylisationTesting::ExpectImagesNear(ReadLayer(), input, 0.0f);
        m_fieldWarp.reset();
        m_field.reset();
    }
}

// Each form against its rule: the plain form pushes along the line from
// the centre by the colour, the velocity form against a root's velocity
// or a flow field's; "Use Velocities" on a root without velocities falls
// back to the colour and the plain form; "Amount" 0 keeps every pixel and
// only fades the colour outside the 0.02..0.98 band. On 65 x 65 the centre
// pixel sits at p = 0 exactly and must stay finite.
TEST_F(FieldWarpGLTest, FieldWarpPushesByColourOrVelocity)
{
    if (NoDevice())
        GTEST_SKIP();
    enum Source { kColour, kColourAskingVelocity, kRootVelocity, kFlowField };
    struct Case
    {
        Source source;
        float amount;
        Texel field;
        bool velocityForm;
    };
    const Case cases[] = {
        {kColour, 0.5f, {0.4f, -0.3f, 0, 1}, false},
        {kColourAskingVelocity, 0.5f, {0.4f, -0.3f, 0, 1}, false},
        {kColour, 0.0f, {0.9f, 0.9f, 0, 1}, false},
        {kRootVelocity, 0.3f, {0.2f, -0.1f, 0, 0}, true},
        {kFlowField, -0.4f, {0.1f, 0.25f, 0, 0}, true},
    };
    const Image input = Gradient(65, 65);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "source " << int(c.source) << " amount " << c.amount);
        m_fieldWarp = std::make_unique<FieldWarpPostProcess>();
        m_fieldWarp->m_amount.m_currentValue = c.amount;
        m_fieldWarp->m_useVelocities = c.source == kColour ? 0 : 1;
        const Image grid(65, 65, c.field);
        if (c.source == kFlowField)
        {
            m_flow = std::make_unique<FlowFieldNode>();
            m_flow->m_endTime = 100000;
            m_flow->m_velocityTarget2D = Grid(grid);
            m_fieldWarp->m_sourceFieldInput.AddNode(m_flow.get());
        }
        else
        {
            const bool velocity = c.source == kRootVelocity;
            const Image other(65, 65, {7, 7, 7, 7});
            m_fieldWarp->m_sourceFieldInput.AddNode(
                &MakeField(velocity ? &other : &grid, velocity ? &grid : nullptr));
        }
        EXPECT_EQ(m_fieldWarp->FindFieldSource(m_ctx).velocity, c.velocityForm);
        const Image got = Run(*m_fieldWarp, input);
        EXPECT_EQ(LockedTargets(), c.source == kFlowField ? 2 : (c.source == kRootVelocity ? 3 : 2));
        ExpectMatches(got, [&](Vec2 uv) { return FieldWarpReference(input, uv, c.field, c.amount, c.velocityForm); },
                      2e-3f);
        if (!c.velocityForm)
        {
            EXPECT_TRUE(StylisationTesting::TexelsNear(got.At(32, 32), input.At(32, 32), 1e-5f));
        }
        if (c.amount == 0.0f)
        {
            // Inside the band the image is its own; on the outer ring
            // (c = 0.5 / 65, below 0.02) the colour fades, alpha not.
            EXPECT_TRUE(StylisationTesting::TexelsNear(got.At(20, 36), input.At(20, 36), 1e-5f));
            EXPECT_LT(got.At(0, 36)[1], input.At(0, 36)[1]);
            EXPECT_FLOAT_EQ(got.At(0, 36)[3], input.At(0, 36)[3]);
        }
        m_fieldWarp.reset();
        m_field.reset();
        m_flow.reset();
    }
}

// ---- Field position-based warp -----------------------------------------------------------

// A uniform velocity of (0.25, 0) over one 0.1 s step moves every source
// position back by 0.025 in u, so each pixel shows the image 0.025 to its
// left; dampening 1 puts the map back at rest in the same frame and
// "Displacement Scale" 0 ignores the map: both show the input.
TEST_F(FieldWarpGLTest, PositionWarpAdvectsDampensAndScales)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        float dampening, displacement;
        double shift;
    };
    const Case cases[] = {{0.0f, 1.0f, 0.025}, {1.0f, 1.0f, 0.0}, {0.0f, 0.0f, 0.0}, {0.0f, 2.0f, 0.05}};
    const Image input = Gradient(64, 16);
    const Image velocity(64, 16, {0.25f, 0, 0, 0});
    const Image colour(64, 16, {1, 1, 1, 1});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "dampening " << c.dampening << " displacement " << c.displacement);
        m_positionWarp = std::make_unique<FieldPositionImageWarpNode>();
        m_positionWarp->m_velocityDampening.m_currentValue = c.dampening;
        m_positionWarp->m_displacementScale.m_currentValue = c.displacement;
        m_positionWarp->m_sourceFieldInput.AddNode(&MakeField(&colour, &velocity));
        const Image got = Run(*m_positionWarp, input);
        ASSERT_NE(m_positionWarp->m_positions2D.Get(), nullptr);
        EXPECT_EQ(m_positionWarp->m_positions2D->m_desc.format, FieldPositionImageWarpNode::kPositionFormat2D);
        // The layer, the map and the field's two grids stay locked.
        EXPECT_EQ(LockedTargets(), 4);
        ExpectMatches(got, [&](Vec2 uv) { return Sample(input, {uv.x - c.shift, uv.y}, false); }, 4e-3f,
                      [&](Vec2 uv) { return uv.x < 2 * c.shift + 0.02; });
        m_positionWarp.reset();
        m_field.reset();
    }
}

// In the first 0.05 s the map starts at rest every frame, so a second
// frame looks like the first; later frames carry the map on.
TEST_F(FieldWarpGLTest, PositionWarpRestartsAtTheTimelineStart)
{
    if (NoDevice())
        GTEST_SKIP();
    const Image input = Gradient(64, 16);
    const Image velocity(64, 16, {0.25f, 0, 0, 0});
    const Image colour(64, 16, {1, 1, 1, 1});
    for (float time : {0.0f, 1.0f})
    {
        SCOPED_TRACE(time);
        m_ctx.m_time = time;
        m_positionWarp = std::make_unique<FieldPositionImageWarpNode>();
        m_positionWarp->m_displacementScale.m_currentValue = 1.0f;
        m_positionWarp->m_sourceFieldInput.AddNode(&MakeField(&colour, &velocity));
        const Image first = Run(*m_positionWarp, input);
        const Image second = Run(*m_positionWarp, input);
        const double shift = time == 0.0f ? 0.025 : 0.05;
        ExpectMatches(second, [&](Vec2 uv) { return Sample(input, {uv.x - shift, uv.y}, false); }, 4e-3f,
                      [&](Vec2 uv) { return uv.x < 2 * shift + 0.02; });
        if (time == 0.0f)
        {
            StylisationTesting::ExpectImagesNear(second, first, 1e-6f);
        }
        m_positionWarp.reset();
        m_field.reset();
    }
}

// "Width" and "Height" 64 run the map at 64 x 64 under a 256 x 128 image,
// whose output keeps its own size; a map of another size starts again.
TEST_F(FieldWarpGLTest, PositionWarpRunsItsOwnSimulationSize)
{
    if (NoDevice())
        GTEST_SKIP();
    const Image input = Gradient(256, 128);
    m_positionWarp = std::make_unique<FieldPositionImageWarpNode>();
    m_positionWarp->m_displacementScale.m_currentValue = 1.0f;
    m_positionWarp->m_simulationWidth = 64;
    m_positionWarp->m_simulationHeight = 64;
    const Image got = Run(*m_positionWarp, input);
    ASSERT_NE(m_positionWarp->m_positions2D.Get(), nullptr);
    EXPECT_EQ(m_positionWarp->m_positions2D->m_desc.width, 64u);
    EXPECT_EQ(m_positionWarp->m_positions2D->m_desc.height, 64u);
    EXPECT_EQ(got.width, 256u);
    EXPECT_EQ(got.height, 128u);
    // At rest the offsets are 0 (to half precision) everywhere.
    StylisationTesting::ExpectImagesNear(got, input, 4e-3f);
    m_positionWarp->m_simulationWidth = 32;
    (void)Run(*m_positionWarp, input);
    EXPECT_EQ(m_positionWarp->m_positions2D->m_desc.width, 32u);
    m_positionWarp->ResetState();
    EXPECT_EQ(m_positionWarp->m_positions2D.Get(), nullptr);
}

// The volume form runs even on a disabled node (field roots call it on
// their colour volume): the first call builds a position volume of the
// volume's size and drops the 2D map, and at rest, or with "Displacement
// Scale" 0, the volume comes back unchanged in a new cache volume.
TEST_F(FieldWarpGLTest, PositionWarpRedrawsVolumesAtRest)
{
    if (NoDevice())
        GTEST_SKIP();
    const uint32_t w = 8, h = 4, d = 3;
    std::vector<float> values(size_t(w) * h * d * 4);
    for (size_t i = 0; i < values.size() / 4; ++i)
    {
        values[i * 4 + 0] = float(i % w) / float(w - 1);
        values[i * 4 + 1] = float((i / w) % h) / float(h - 1);
        values[i * 4 + 2] = float(i / (w * h)) / float(d - 1);
        values[i * 4 + 3] = 1.0f;
    }
    m_positionWarp = std::make_unique<FieldPositionImageWarpNode>();
    (void)Run(*m_positionWarp, Gradient(16, 16));
    ASSERT_NE(m_positionWarp->m_positions2D.Get(), nullptr);
    m_positionWarp->m_enabled = 0;
    for (float displacement : {1.0f, 0.0f})
    {
        SCOPED_TRACE(displacement);
        m_positionWarp->m_displacementScale.m_currentValue = displacement;
        D3D11::VolumeTexture* volume = MakeVolume(w, h, d, values);
        ASSERT_NE(volume, nullptr);
        D3D11::VolumeTexture* const before = volume;
        m_positionWarp->ApplyToVolume(volume, m_ctx, nullptr);
        ASSERT_NE(volume, nullptr);
        EXPECT_NE(volume, before);
        EXPECT_EQ(m_positionWarp->m_positions2D.Get(), nullptr);
        ASSERT_NE(m_positionWarp->m_positions3D.Get(), nullptr);
        EXPECT_EQ(m_positionWarp->m_positions3D->m_desc.depth, d);
        EXPECT_EQ(m_positionWarp->m_positions3D->m_desc.format, FieldPositionImageWarpNode::kPositionFormat3D);
        const std::vector<float> got = ReadVolume(*volume);
        ASSERT_EQ(got.size(), values.size());
        int wrong = 0;
        for (size_t i = 0; i < got.size(); ++i)
            if (!(std::fabs(got[i] - values[i]) <= 4e-3f) && wrong++ < 6)
                ADD_FAILURE() << "value " << i << ": got " << got[i] << ", want " << values[i];
        UnlockVolume(volume);
    }
}

} // namespace
} // namespace Halvenmark::Fwd::FieldWarpGLTests
