#include "Fwd/Fields/FieldFieldEmitterNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Fields/FieldAffectorNode.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Fields/FieldPrimitiveEmitterNode.h"
#include "Fwd/Fields/FlowFieldNode.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Materials/ColourRampNode.h"
#include "Fwd/Particles/Affectors/ParticleGPUCurlNoiseAffectorNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Resource/HalfToFloat.h"

// The field emitter below a field root on the software rasteriser: a
// second root (or a flow field) filled by real emitters and affectors is
// stepped first, then the emitter's root, and its grids are read back
// against the source's.

namespace Halvenmark::Fwd {
namespace {

constexpr uint32_t kFieldCopySize = 8;

std::vector<float> HalvesOf(const std::vector<uint8_t>& bytes)
{
    std::vector<uint16_t> halves(bytes.size() / 2);
    std::memcpy(halves.data(), bytes.data(), halves.size() * 2);
    std::vector<float> values;
    for (uint16_t half : halves)
        values.push_back(HalvenmarkResource::HalfToFloat(half));
    return values;
}

// An output affector that changes nothing: its presence makes a 3D root
// keep an output copy.
class FieldCopyKeepingAffector : public FieldAffectorNode
{
public:
    FieldCopyKeepingAffector() { SetEndTime(100000); }
    bool AffectsOutputOnly() const override { return true; }
    void Affect2D(RenderContext&, D3D11::RenderTargetLease&, D3D11::RenderTargetLease&, bool) override {}
    void Affect3D(RenderContext&, D3D11::VolumeTextureLease&, D3D11::VolumeTextureLease&, bool) override {}
};

class FieldFieldEmitterGLTest : public Fwd::Test::FwdDeviceGLTest
{
protected:
    void SetUp() override
    {
        Fwd::Test::FwdDeviceGLTest::SetUp();
        if (NoDevice())
            return;
        m_source = std::make_unique<FieldNode>();
        m_target = std::make_unique<FieldNode>();
        m_flow = std::make_unique<FlowFieldNode>();
        m_paint = std::make_unique<FieldPrimitiveEmitterNode>();
        m_wind = std::make_unique<ParticleGPUCurlNoiseAffectorNode>();
        m_emitter = std::make_unique<FieldFieldEmitterNode>();
        for (Scenegraph::BaseNode* node : std::vector<Scenegraph::BaseNode*>{
                 m_source.get(), m_target.get(), m_flow.get(), m_paint.get(), m_wind.get(), m_emitter.get()})
            node->SetEndTime(100000);
        for (FieldNode* root : {m_source.get(), m_target.get()})
        {
            root->m_gridWidth = kFieldCopySize;
            root->m_gridHeight = kFieldCopySize;
        }
        m_flow->m_gridWidth = kFieldCopySize;
        m_flow->m_gridHeight = kFieldCopySize;
        // The source: a solid colour over the field, curling velocities.
        m_paint->m_shapeType = kFieldBox;
        m_paint->m_radiusOuter.m_currentValue = 4.0f;
        m_paint->m_hardness.m_currentValue = 1.0f;
        m_paint->m_amount.m_currentValue = 1.0f;
        m_paint->m_blendMode = 0;
        const float paint[4] = {0.2f, 0.4f, 0.6f, 1.0f};
        std::memcpy(m_paint->m_primitiveColour, paint, sizeof(paint));
        m_wind->m_radius.m_currentValue = 100.0f;
        m_wind->m_noiseSize.m_currentValue = 0.05f;
        m_source->AddChild(m_paint.get());
        m_source->AddChild(m_wind.get());
        // The target: cleared every frame, so it holds the copy alone.
        m_target->m_clearEveryFrame = 1;
        m_target->AddChild(m_emitter.get());
        m_emitter->m_blendAmount.m_currentValue = 1.0f;
        m_emitter->m_velocityScale.m_currentValue = 0.5f;
        m_emitter->m_blendMode = 0;
        m_ctx.m_renderManager = &m_manager;
        m_ctx.m_timeStep = 0.25f;
    }
    void TearDown() override
    {
        for (Scenegraph::Node* root : std::vector<Scenegraph::Node*>{m_source.get(), m_target.get(), m_flow.get()})
            if (root)
                root->ClearChildren();
        m_emitter.reset();
        m_wind.reset();
        m_paint.reset();
        m_flow.reset();
        m_target.reset();
        m_source.reset();
        Fwd::Test::FwdDeviceGLTest::TearDown();
    }

    std::vector<float> Halves(D3D11::Texture* texture)
    {
        return texture ? HalvesOf(Read(*texture)) : std::vector<float>();
    }
    std::vector<float> Halves(D3D11::VolumeTexture* volume)
    {
        return volume ? HalvesOf(Platform::Gpu::Test::ReadSubresource(m_device, m_context, volume->m_texture.Get(), 0))
                      : std::vector<float>();
    }
    void Step()
    {
        m_source->UpdateField(m_ctx, &m_manager);
        m_target->UpdateField(m_ctx, &m_manager);
    }

    RenderManager m_manager;
    RenderContext m_ctx;
    std::unique_ptr<FieldNode> m_source;
    std::unique_ptr<FieldNode> m_target;
    std::unique_ptr<FlowFieldNode> m_flow;
    std::unique_ptr<FieldPrimitiveEmitterNode> m_paint;
    std::unique_ptr<ParticleGPUCurlNoiseAffectorNode> m_wind;
    std::unique_ptr<FieldFieldEmitterNode> m_emitter;
};

// A Field Root source: its copy, tinted, and its velocities x "Velocity
// Scale"; through a colour ramp the brightness L = (r + g + b) x 0.3333 x a
// picks the colour, and a densities source (alpha 1) gives L = r x 0.3333.
TEST_F(FieldFieldEmitterGLTest, AFieldRootSourceGivesItsTintedCopyAndScaledVelocities)
{
    if (NoDevice())
        GTEST_SKIP();
    m_emitter->m_fieldInput.AddNode(m_source.get());
    const float tint[4] = {0.5f, 1.0f, 2.0f, 1.0f};
    std::memcpy(m_emitter->m_fieldColour, tint, sizeof(tint));
    Step();
    const std::vector<float> colour = Halves(m_target->m_colourTarget2D->m_texture.Get());
    ASSERT_EQ(colour.size(), size_t(kFieldCopySize) * kFieldCopySize * 4);
    for (size_t i = 0; i < colour.size(); i += 4)
    {
        EXPECT_NEAR(colour[i], 0.1f, 0.002f) << i / 4;
        EXPECT_NEAR(colour[i + 1], 0.4f, 0.002f) << i / 4;
        EXPECT_NEAR(colour[i + 2], 1.2f, 0.002f) << i / 4;
        EXPECT_NEAR(colour[i + 3], 1.0f, 0.002f) << i / 4;
    }
    const std::vector<float> from = Halves(m_source->GetVelocityTexture2D());
    const std::vector<float> to = Halves(m_target->GetVelocityTexture2D());
    ASSERT_EQ(to.size(), from.size());
    bool moving = false;
    for (size_t i = 0; i < from.size(); ++i)
    {
        moving = moving || from[i] != 0.0f;
        EXPECT_NEAR(to[i], from[i] * 0.5f, 0.002f + std::fabs(from[i]) * 0.002f) << i;
    }
    EXPECT_TRUE(moving);
    EXPECT_EQ(m_emitter->m_emitCount, 1);

    // Through a black to white ramp the colour is the brightness.
    ColourRampNode ramp;
    ramp.SetEndTime(100000);
    for (int c = 0; c < 4; ++c)
    {
        ramp.m_colourEnvelopes[c].m_currentValue = c == 3 ? 1.0f : 0.0f;
        ramp.m_colourEnvelopes[4 + c].m_currentValue = 1.0f;
    }
    m_emitter->m_colourRampInput.AddNode(&ramp);
    struct Case
    {
        int32_t mode;
        float brightness;
    };
    // The ramp's entries glide by 6t^5 - 15t^4 + 10t^3.
    const auto glide = [](float t) { return t * t * t * (t * (6.0f * t - 15.0f) + 10.0f); };
    for (const Case& c : {Case{0, glide((0.2f + 0.4f + 0.6f) * 0.3333f)}, Case{1, glide(1.8f * 0.3333f)}})
    {
        SCOPED_TRACE(c.mode);
        m_paint->m_primitiveColour[0] = c.mode == 1 ? 1.8f : 0.2f;
        m_source->m_densityFieldMode = c.mode;
        m_source->ResetState();
        Step();
        const std::vector<float> ramped = Halves(m_target->m_colourTarget2D->m_texture.Get());
        ASSERT_FALSE(ramped.empty());
        EXPECT_NEAR(ramped[0], c.brightness, 0.01f);
        EXPECT_NEAR(ramped[1], c.brightness, 0.01f);
    }
    m_emitter->m_colourRampInput.ClearNodes();
}

// A Flow Field Root adds its velocities and never writes colours; "Output
// Velocities" off or a "Velocity Scale" of 0 adds nothing; a disabled
// source does nothing and counts no emission.
TEST_F(FieldFieldEmitterGLTest, AFlowFieldSourceAddsVelocitiesAndNeverColours)
{
    if (NoDevice())
        GTEST_SKIP();
    m_source->RemoveChild(m_wind.get());
    m_flow->AddChild(m_wind.get());
    m_flow->SetEndTime(100000);
    m_emitter->m_fieldInput.AddNode(m_flow.get());
    m_flow->UpdateField(m_ctx);
    m_target->UpdateField(m_ctx, &m_manager);
    const std::vector<float> from = Halves(m_flow->GetVelocityTexture2D());
    const std::vector<float> to = Halves(m_target->GetVelocityTexture2D());
    ASSERT_EQ(to.size(), from.size());
    bool moving = false;
    for (size_t i = 0; i < from.size(); ++i)
    {
        moving = moving || from[i] != 0.0f;
        EXPECT_NEAR(to[i], from[i] * 0.5f, 0.002f + std::fabs(from[i]) * 0.002f) << i;
    }
    EXPECT_TRUE(moving);
    for (float v : Halves(m_target->m_colourTarget2D->m_texture.Get()))
        ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(m_emitter->m_emitCount, 1);

    struct Case
    {
        const char* name;
        int32_t output;
        float scale;
        bool active;
    };
    for (const Case& c : {Case{"output off", 0, 0.5f, true}, Case{"scale 0", 1, 0.0f, true},
                          Case{"source disabled", 1, 0.5f, false}})
    {
        SCOPED_TRACE(c.name);
        m_emitter->m_outputVelocities = c.output;
        m_emitter->m_velocityScale.m_currentValue = c.scale;
        m_flow->SetActiveFlag(c.active);
        m_target->UpdateField(m_ctx, &m_manager);
        for (float v : Halves(m_target->GetVelocityTexture2D()))
            ASSERT_EQ(v, 0.0f);
        // The cleared root starts the count again each step.
        EXPECT_EQ(m_emitter->m_emitCount, c.active ? 1 : 0);
    }
    m_flow->SetActiveFlag(true);
    m_flow->RemoveChild(m_wind.get());
}

// Linking its own 2D root: the root's copy is gone by the time emitters
// run, so only the velocities are added, the root's own, scaled, to
// themselves (read from a copy, not from the target being drawn into).
TEST_F(FieldFieldEmitterGLTest, LinkingItsOwn2DRootAddsOnlyItsScaledVelocitiesToThemselves)
{
    if (NoDevice())
        GTEST_SKIP();
    m_source->RemoveChild(m_paint.get());
    m_source->UpdateField(m_ctx, &m_manager);
    const std::vector<float> alone = Halves(m_source->GetVelocityTexture2D());
    m_source->ResetState();
    m_source->AddChild(m_emitter.get());
    m_emitter->m_fieldInput.AddNode(m_source.get());
    m_source->UpdateField(m_ctx, &m_manager);
    const std::vector<float> doubled = Halves(m_source->GetVelocityTexture2D());
    ASSERT_EQ(doubled.size(), alone.size());
    bool moving = false;
    for (size_t i = 0; i < alone.size(); ++i)
    {
        moving = moving || alone[i] != 0.0f;
        EXPECT_NEAR(doubled[i], alone[i] * 1.5f, 0.002f + std::fabs(alone[i]) * 0.003f) << i;
    }
    EXPECT_TRUE(moving);
    for (float v : Halves(m_source->m_colourTarget2D->m_texture.Get()))
        ASSERT_EQ(v, 0.0f);
    m_source->RemoveChild(m_emitter.get());
}

// A 3D source without output affectors has no copy: only velocities come
// across. With one, its copy comes across mirrored vertically, slice for
// slice.
TEST_F(FieldFieldEmitterGLTest, A3DSourceCopiesMirroredAndWithoutACopyOnlyVelocities)
{
    if (NoDevice())
        GTEST_SKIP();
    for (FieldNode* root : {m_source.get(), m_target.get()})
        root->m_gridDepth = kFieldCopySize;
    // The box fills columns 2..5, slices 2..5 and the upper rows 4..7 of
    // the source (y grows with the row in 3D).
    m_paint->m_radiusOuter.m_currentValue = 0.5f;
    m_paint->m_worldMatrix.SetTranslation(0.0f, 0.5f, 0.0f);
    m_emitter->m_fieldInput.AddNode(m_source.get());
    Step();
    const size_t cells = size_t(kFieldCopySize) * kFieldCopySize * kFieldCopySize;
    for (float v : Halves(m_target->m_colourVolume.Get()))
        ASSERT_EQ(v, 0.0f);
    const std::vector<float> from = Halves(m_source->m_velocityVolume.Get());
    const std::vector<float> to = Halves(m_target->m_velocityVolume.Get());
    ASSERT_EQ(from.size(), cells * 4);
    ASSERT_EQ(to.size(), cells * 4);
    const auto index = [](uint32_t x, uint32_t y, uint32_t z) {
        return ((size_t(z) * kFieldCopySize + y) * kFieldCopySize + x) * 4;
    };
    bool moving = false;
    for (uint32_t z = 0; z < kFieldCopySize; ++z)
        for (uint32_t y = 0; y < kFieldCopySize; ++y)
            for (uint32_t x = 0; x < kFieldCopySize; ++x)
                for (uint32_t c = 0; c < 3; ++c)
                {
                    const float source = from[index(x, kFieldCopySize - 1 - y, z) + c];
                    moving = moving || source != 0.0f;
                    EXPECT_NEAR(to[index(x, y, z) + c], source * 0.5f, 0.002f + std::fabs(source) * 0.003f)
                        << x << ", " << y << ", " << z;
                }
    EXPECT_TRUE(moving);

    FieldCopyKeepingAffector keeper;
    m_source->AddChild(&keeper);
    Step();
    ASSERT_NE(m_source->m_outputVolume, nullptr);
    const std::vector<float> source = Halves(m_source->m_outputVolume.Get());
    const std::vector<float> copy = Halves(m_target->m_colourVolume.Get());
    ASSERT_EQ(copy.size(), cells * 4);
    EXPECT_EQ(source[index(3, 6, 3) + 3], 1.0f);
    EXPECT_EQ(source[index(3, 1, 3) + 3], 0.0f);
    for (uint32_t z = 0; z < kFieldCopySize; ++z)
        for (uint32_t y = 0; y < kFieldCopySize; ++y)
            for (uint32_t x = 0; x < kFieldCopySize; ++x)
                EXPECT_NEAR(copy[index(x, y, z) + 3], source[index(x, kFieldCopySize - 1 - y, z) + 3], 0.002f)
                    << x << ", " << y << ", " << z;
    m_source->RemoveChild(&keeper);
}

} // namespace
} // namespace Halvenmark::Fwd
