#include "Fwd/Fields/FieldNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Fields/FieldAffectorNode.h"
#include "Fwd/Fields/FieldBaseRenderNode.h"
#include "Fwd/Fields/FieldEmitterNode.h"
#include "Fwd/Fields/FieldPrimitiveEmitterNode.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Particles/Affectors/ParticleGPUCurlNoiseAffectorNode.h"
#include "Fwd/Particles/Affectors/ParticleGPUVelocityAffectorNode.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Resource/HalfToFloat.h"
#include "Scenegraph/Graph/Node.h"

// The field root's step with recording nodes below it: what it gathers,
// the order it calls them in and with what, its grids on the software
// rasteriser, and what it keeps from one step to the next.

namespace Halvenmark::Fwd {
namespace {

using Format = Platform::Gpu::Format;

// What the recording nodes saw, in call order.
struct FieldCall
{
    std::string what;
    D3D11::RenderTarget* field = nullptr;
    D3D11::RenderTarget* velocity = nullptr;
    D3D11::VolumeTexture* volume = nullptr;
    D3D11::Texture* texture = nullptr;
    Core::Matrix world;
    float timeStep = 0.0f;
};
using FieldLog = std::vector<FieldCall>;

template <typename... Nodes>
void FieldOpenWindows(Nodes&... nodes)
{
    (nodes.SetEndTime(100000), ...);
}

// An affector that notes its calls and, when asked, clears the field it is
// given to a colour.
class FieldRecordingAffector : public FieldAffectorNode
{
public:
    FieldRecordingAffector(FieldLog& log, std::string name, bool outputOnly = false)
        : m_log(log), m_name(std::move(name)), m_outputOnly(outputOnly)
    {
        SetEndTime(100000);
    }
    bool AffectsOutputOnly() const override { return m_outputOnly; }
    void Affect2D(RenderContext& ctx, D3D11::RenderTargetLease& field, D3D11::RenderTargetLease& velocity,
                  bool) override
    {
        m_log.push_back({m_name, field, velocity, nullptr, nullptr, ctx.m_worldMatrix, ctx.m_timeStep});
        if (m_paint && field)
            field->Clear(m_colour[0], m_colour[1], m_colour[2], m_colour[3]);
    }
    void Affect3D(RenderContext& ctx, D3D11::VolumeTextureLease& field, D3D11::VolumeTextureLease&, bool) override
    {
        m_log.push_back({m_name, nullptr, nullptr, field, nullptr, ctx.m_worldMatrix, ctx.m_timeStep});
    }
    FieldLog& m_log;
    std::string m_name;
    bool m_outputOnly;
    bool m_paint = false;
    float m_colour[4] = {};
};

// An emitter that notes its calls and paints its colour over the whole
// colour field; with "Emit Once" it paints until it has once.
class FieldRecordingEmitter : public FieldEmitterNode
{
public:
    FieldRecordingEmitter(FieldLog& log, std::string name) : m_log(log), m_name(std::move(name))
    {
        SetEndTime(100000);
    }
    void Emit2D(RenderContext& ctx, D3D11::RenderTargetLease& colour, D3D11::RenderTargetLease& velocity) override
    {
        if (EmittedOnce())
            return;
        m_log.push_back({m_name, colour, velocity, nullptr, nullptr, ctx.m_worldMatrix, ctx.m_timeStep});
        if (m_paint && colour)
            colour->Clear(m_colour[0], m_colour[1], m_colour[2], m_colour[3]);
        ++m_emitCount;
    }
    void Emit3D(RenderContext& ctx, D3D11::VolumeTextureLease& colour, D3D11::VolumeTextureLease&) override
    {
        m_log.push_back({m_name, nullptr, nullptr, colour, nullptr, ctx.m_worldMatrix, ctx.m_timeStep});
    }
    FieldLog& m_log;
    std::string m_name;
    bool m_paint = true;
    float m_colour[4] = {1.0f, 0.5f, 0.25f, 1.0f};
};

class FieldRecordingRenderer : public FieldBaseRenderNode
{
public:
    explicit FieldRecordingRenderer(FieldLog& log) : m_log(log) { SetEndTime(100000); }
    void Render2D(RenderContext& ctx, RenderManager*, D3D11::Texture* field, D3D11::Texture*, bool) override
    {
        m_log.push_back({"renderer", nullptr, nullptr, nullptr, field, ctx.m_worldMatrix, ctx.m_timeStep});
    }
    void Render3D(RenderContext& ctx, RenderManager*, D3D11::VolumeTexture* field, D3D11::VolumeTexture*,
                  bool) override
    {
        m_log.push_back({"renderer", nullptr, nullptr, field, nullptr, ctx.m_worldMatrix, ctx.m_timeStep});
    }
    FieldLog& m_log;
};

// A post effect that notes which target it was handed.
class FieldRecordingPost : public BasePostProcessNode
{
public:
    explicit FieldRecordingPost(FieldLog& log) : m_log(log) { SetEndTime(100000); }
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override
    {
        m_log.push_back({"post", inOut, nullptr, nullptr, nullptr, ctx.m_worldMatrix, ctx.m_timeStep});
    }
    FieldLog& m_log;
};

std::vector<std::string> FieldCallNames(const FieldLog& log)
{
    std::vector<std::string> names;
    for (const FieldCall& call : log)
        names.push_back(call.what);
    return names;
}

// Gathering works on the graph alone: children of a level before the
// deeper levels of its first child; a disabled or not yet started child is
// in no list but the renderers'; post effects and output-only affectors are
// output affectors, wherever they stand.
TEST(FieldNodeTest, GatheringListsEachLevelBeforeTheDeeperOnesAndKeepsDisabledRenderers)
{
    FieldLog log;
    FieldNode root;
    Scenegraph::Node group;
    FieldRecordingAffector first(log, "first"), nested(log, "nested"), disabled(log, "disabled"),
        shadow(log, "shadow", true);
    ParticleGPUVelocityAffectorNode particles;
    FieldRecordingEmitter emitter(log, "emitter"), late(log, "late");
    FieldRecordingRenderer renderer(log), offRenderer(log);
    FieldRecordingPost post(log);
    FieldOpenWindows(root, group, particles);
    disabled.m_enabled = 0;
    offRenderer.m_enabled = 0;
    late.m_startTime = 500;
    for (Scenegraph::BaseNode* child : std::vector<Scenegraph::BaseNode*>{&group, &first, &disabled, &emitter,
                                                                         &late, &offRenderer, &shadow})
        root.AddChild(child);
    group.AddChild(&nested);
    group.AddChild(&particles);
    group.AddChild(&renderer);
    emitter.AddChild(&post);

    RenderContext ctx;
    root.GatherFieldNodes(root, root, ctx);
    const auto list = [](const Core::Array<Scenegraph::BaseNode*>& nodes) {
        return std::vector<Scenegraph::BaseNode*>(nodes.begin(), nodes.end());
    };
    EXPECT_EQ(list(root.m_affectors), (std::vector<Scenegraph::BaseNode*>{&first, &nested, &particles}));
    EXPECT_EQ(list(root.m_emitters), (std::vector<Scenegraph::BaseNode*>{&emitter}));
    EXPECT_EQ(list(root.m_renderers), (std::vector<Scenegraph::BaseNode*>{&offRenderer, &renderer}));
    EXPECT_EQ(list(root.m_outputAffectors), (std::vector<Scenegraph::BaseNode*>{&shadow, &post}));
    root.ClearChildren();
    group.ClearChildren();
    emitter.ClearChildren();
}

// Sizes are clamped and written back before anything is taken; without a
// device nothing is.
TEST(FieldNodeTest, TheStepClampsTheGridAndWritesItBack)
{
    RenderContext ctx;
    if (RenderCache(ctx))
        GTEST_SKIP() << "a device is open";
    struct Case
    {
        int32_t w, h, d, wantW, wantH, wantD;
    };
    for (const Case& c : {Case{10000, 10000, 1, 8192, 8192, 1}, Case{600, 600, 600, 512, 512, 512},
                          Case{0, 5, 1, 1, 5, 1}, Case{-3, 700, 2, 1, 512, 2}})
    {
        FieldNode root;
        root.m_gridWidth = c.w;
        root.m_gridHeight = c.h;
        root.m_gridDepth = c.d;
        root.UpdateField(ctx, nullptr);
        EXPECT_EQ(root.m_gridWidth, c.wantW);
        EXPECT_EQ(root.m_gridHeight, c.wantH);
        EXPECT_EQ(root.m_gridDepth, c.wantD);
        EXPECT_EQ(root.m_resetPending, 0);
    }
}

class FieldNodeGLTest : public Fwd::Test::FwdDeviceGLTest
{
protected:
    void SetUp() override
    {
        Fwd::Test::FwdDeviceGLTest::SetUp();
        // Made with the device open: the solvers take the shared effects.
        m_root = std::make_unique<FieldNode>();
        FieldOpenWindows(*m_root);
        m_root->m_gridWidth = 8;
        m_root->m_gridHeight = 8;
        m_ctx.m_timeStep = 0.25f;
    }
    void TearDown() override
    {
        if (m_root)
            m_root->ClearChildren();
        m_root.reset();
        Fwd::Test::FwdDeviceGLTest::TearDown();
    }

    // A half-float RGBA target's texels as floats.
    std::vector<float> ReadHalves(D3D11::Texture* texture)
    {
        std::vector<float> values;
        if (!texture)
            return values;
        const std::vector<uint8_t> bytes = Read(*texture);
        std::vector<uint16_t> halves(bytes.size() / 2);
        std::memcpy(halves.data(), bytes.data(), halves.size() * 2);
        for (uint16_t half : halves)
            values.push_back(HalvenmarkResource::HalfToFloat(half));
        return values;
    }
    // Whether every texel of an RGBA half-float texture holds the colour.
    bool Holds(D3D11::Texture* texture, const float (&colour)[4])
    {
        const std::vector<float> values = ReadHalves(texture);
        if (values.empty())
            return false;
        for (size_t i = 0; i < values.size(); ++i)
            if (values[i] != colour[i % 4])
                return false;
        return true;
    }
    void Add(std::initializer_list<Scenegraph::BaseNode*> nodes)
    {
        for (Scenegraph::BaseNode* node : nodes)
            m_root->AddChild(node);
    }

    FieldLog m_log;
    std::unique_ptr<FieldNode> m_root;
    RenderContext m_ctx;
};

// One 2D frame: the affector on the simulated fields, the advection (a new
// colour target), the dampening only with a rate above 0 (a new velocity
// target), the emitter on the advected fields, then the output affector on
// a copy of the colour field and the renderer with that copy under
// inverse(root world) x field transform. The context's view, projection and
// time step come back.
TEST_F(FieldNodeGLTest, A2DFrameRunsAffectorsAdvectionEmittersTheCopyAndRenderersInOrder)
{
    if (NoDevice())
        GTEST_SKIP();
    FieldRecordingAffector fluid(m_log, "fluid");
    FieldRecordingAffector shadow(m_log, "shadow", true);
    FieldRecordingEmitter emitter(m_log, "emitter");
    FieldRecordingRenderer renderer(m_log);
    Scenegraph::Node bounds;
    Add({&renderer, &shadow, &emitter, &fluid});
    m_root->m_worldMatrix.SetTranslation(1.0f, 2.0f, 3.0f);
    bounds.m_worldMatrix.SetScaling(2.0f, 2.0f, 2.0f);
    m_root->m_boundingBoxInput.AddNode(&bounds);
    m_ctx.m_view.SetTranslation(0.0f, 0.0f, 7.0f);
    const Core::Matrix view = m_ctx.m_view;
    shadow.m_paint = true;
    shadow.m_colour[1] = 1.0f;

    for (float dampening : {0.0f, 0.5f})
    {
        SCOPED_TRACE(dampening);
        m_log.clear();
        m_root->m_velocityDampening.m_currentValue = dampening;
        m_root->UpdateField(m_ctx, nullptr);
        ASSERT_EQ(FieldCallNames(m_log), (std::vector<std::string>{"fluid", "emitter", "shadow", "renderer"}));
        const FieldCall &fluidCall = m_log[0], &emitterCall = m_log[1], &shadowCall = m_log[2],
                        &rendererCall = m_log[3];
        EXPECT_EQ(fluidCall.world, bounds.m_worldMatrix);
        EXPECT_EQ(emitterCall.world, bounds.m_worldMatrix);
        EXPECT_NE(emitterCall.field, fluidCall.field) << "the colour field was advected";
        EXPECT_EQ(emitterCall.velocity != fluidCall.velocity, dampening > 0.0f);
        EXPECT_EQ(emitterCall.field, m_root->m_colourTarget2D.Get());
        EXPECT_EQ(shadowCall.field, m_root->m_outputTarget2D.Get());
        EXPECT_NE(shadowCall.field, emitterCall.field);
        EXPECT_EQ(rendererCall.texture, m_root->GetOutputTexture());
        Core::Matrix inverseRoot;
        inverseRoot.Invert(m_root->m_worldMatrix, false);
        EXPECT_EQ(rendererCall.world, inverseRoot * bounds.m_worldMatrix);
        // The copy carries the output affector's paint, the colour field the
        // emitter's alone.
        EXPECT_TRUE(Holds(m_root->GetOutputTexture(), shadow.m_colour));
        EXPECT_TRUE(Holds(m_root->m_colourTarget2D->m_texture.Get(), emitter.m_colour));
        EXPECT_EQ(m_ctx.m_view, view);
        EXPECT_EQ(m_ctx.m_timeStep, 0.25f);
    }
    m_root->m_boundingBoxInput.ClearNodes();
}

// Paused, nothing of the simulation runs but the copy, the output affectors
// and the renderers do; "Clear Every Frame" clears both fields every frame
// and runs the emitters even at step 0, never the affectors.
TEST_F(FieldNodeGLTest, PausedOrClearedEveryFrameTheStepRunsWhatEachCaseAllows)
{
    if (NoDevice())
        GTEST_SKIP();
    FieldRecordingAffector fluid(m_log, "fluid");
    FieldRecordingAffector shadow(m_log, "shadow", true);
    FieldRecordingEmitter emitter(m_log, "emitter");
    FieldRecordingRenderer renderer(m_log);
    Add({&fluid, &shadow, &emitter, &renderer});
    m_root->UpdateField(m_ctx, nullptr);
    const float painted[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    const float empty[4] = {};

    m_log.clear();
    m_ctx.m_timeStep = 0.0f;
    m_root->UpdateField(m_ctx, nullptr);
    EXPECT_EQ(FieldCallNames(m_log), (std::vector<std::string>{"shadow", "renderer"}));
    EXPECT_TRUE(Holds(m_root->GetOutputTexture(), painted));

    m_root->m_clearEveryFrame = 1;
    emitter.m_paint = false;
    for (float step : {0.0f, 0.25f})
    {
        SCOPED_TRACE(step);
        m_log.clear();
        m_ctx.m_timeStep = step;
        m_root->UpdateField(m_ctx, nullptr);
        EXPECT_EQ(FieldCallNames(m_log), (std::vector<std::string>{"emitter", "shadow", "renderer"}));
        EXPECT_TRUE(Holds(m_root->m_colourTarget2D->m_texture.Get(), empty));
    }
}

// "Lock Update Rate" steps by 1 / rate, a rate up to 1 counting as 1, and
// does nothing at step 0.
TEST_F(FieldNodeGLTest, ALockedUpdateRateSetsTheStepOnlyWhileTimeMoves)
{
    if (NoDevice())
        GTEST_SKIP();
    FieldRecordingAffector fluid(m_log, "fluid");
    Add({&fluid});
    m_root->m_lockUpdateRate = 1;
    struct Case
    {
        float rate, frameStep;
        size_t calls;
        float seen;
    };
    for (const Case& c : {Case{0.5f, 0.25f, 1, 1.0f}, Case{50.0f, 0.25f, 1, 0.02f}, Case{50.0f, 0.0f, 0, 0.0f}})
    {
        SCOPED_TRACE(c.rate);
        m_log.clear();
        m_root->m_lockedUpdateFramerate.m_currentValue = c.rate;
        m_ctx.m_timeStep = c.frameStep;
        m_root->UpdateField(m_ctx, nullptr);
        ASSERT_EQ(m_log.size(), c.calls);
        if (c.calls)
        {
            EXPECT_FLOAT_EQ(m_log[0].timeStep, c.seen);
        }
        EXPECT_EQ(m_ctx.m_timeStep, c.frameStep);
    }
}

// An emit-once emitter emits on the first step, not on the next, and again
// after a cleared frame, a change of size and a reset of the root.
TEST_F(FieldNodeGLTest, AnEmitOnceEmitterEmitsAgainAfterEveryReset)
{
    if (NoDevice())
        GTEST_SKIP();
    FieldRecordingEmitter emitter(m_log, "emitter");
    emitter.m_emitOnce = 1;
    Add({&emitter});
    const auto emits = [&](const char* what, auto&& change) {
        SCOPED_TRACE(what);
        m_log.clear();
        change();
        m_root->UpdateField(m_ctx, nullptr);
        return m_log.size();
    };
    EXPECT_EQ(emits("first", [] {}), 1u);
    EXPECT_EQ(emits("second", [] {}), 0u);
    EXPECT_EQ(emits("cleared", [&] { m_root->m_clearEveryFrame = 1; }), 1u);
    m_root->m_clearEveryFrame = 0;
    EXPECT_EQ(emits("after clearing", [] {}), 0u);
    EXPECT_EQ(emits("resized", [&] { m_root->m_gridWidth = 4; }), 1u);
    EXPECT_EQ(emits("reset", [&] { m_root->ResetState(); }), 1u);
    EXPECT_EQ(emits("reset pending", [&] { m_root->m_resetPending = 1; }), 1u);
    EXPECT_EQ(emits("last", [] {}), 0u);
}

// A 3D root copies its colour volume only for output affectors; without one
// the renderer draws the colour volume and the output volume stays empty.
TEST_F(FieldNodeGLTest, A3DRootMakesItsOutputVolumeOnlyForOutputAffectors)
{
    if (NoDevice())
        GTEST_SKIP();
    FieldRecordingRenderer renderer(m_log);
    FieldRecordingAffector shadow(m_log, "shadow", true);
    Add({&renderer});
    m_root->m_gridDepth = 4;
    m_root->UpdateField(m_ctx, nullptr);
    ASSERT_NE(m_root->m_colourVolume, nullptr);
    EXPECT_EQ(m_root->m_outputVolume, nullptr);
    EXPECT_EQ(m_root->m_colourTarget2D, nullptr);
    EXPECT_EQ(m_root->m_colourVolume->m_desc.depth, 4u);
    EXPECT_EQ(m_root->m_velocityVolume->m_desc.format, Format::R16G16B16A16_Float);
    ASSERT_EQ(m_log.size(), 1u);
    EXPECT_EQ(m_log[0].volume, m_root->m_colourVolume.Get());

    m_log.clear();
    Add({&shadow});
    m_root->UpdateField(m_ctx, nullptr);
    ASSERT_NE(m_root->m_outputVolume, nullptr);
    ASSERT_EQ(FieldCallNames(m_log), (std::vector<std::string>{"shadow", "renderer"}));
    EXPECT_EQ(m_log[0].volume, m_root->m_outputVolume.Get());
    EXPECT_EQ(m_log[1].volume, m_root->m_outputVolume.Get());
}

// The colour format follows "Density Field Mode"; the velocity field is
// R16G16 in 2D. With "Upres Density Field" the 2D colour field is twice the
// grid and keeps what was emitted from one step to the next (the advection
// runs at the colour field's own size).
TEST_F(FieldNodeGLTest, GridFormatsFollowTheModeAndAnUpres2DFieldKeepsItsColours)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        int32_t mode;
        Format format;
    };
    for (const Case& c : {Case{0, Format::R16G16B16A16_Float}, Case{1, Format::R16_Float},
                          Case{2, Format::R16G16_Float}})
    {
        m_root->ResetState();
        m_root->m_densityFieldMode = c.mode;
        m_root->UpdateField(m_ctx, nullptr);
        ASSERT_NE(m_root->m_colourTarget2D, nullptr);
        EXPECT_EQ(m_root->m_colourTarget2D->m_desc.format, c.format);
        EXPECT_EQ(m_root->m_outputTarget2D->m_desc.format, c.format);
        EXPECT_EQ(m_root->m_velocityTarget2D->m_desc.format, Format::R16G16_Float);
    }
    m_root->ResetState();
    m_root->m_densityFieldMode = 0;
    m_root->m_upresDensityField = 1;
    m_root->m_colourFade.m_currentValue = 0.0f;
    FieldRecordingEmitter emitter(m_log, "emitter");
    emitter.m_emitOnce = 1;
    Add({&emitter});
    for (int frame = 0; frame < 2; ++frame)
    {
        SCOPED_TRACE(frame);
        m_root->UpdateField(m_ctx, nullptr);
        EXPECT_EQ(m_root->m_colourTarget2D->m_desc.width, 16u);
        EXPECT_EQ(m_root->m_velocityTarget2D->m_desc.width, 8u);
        EXPECT_TRUE(Holds(m_root->GetOutputTexture(), emitter.m_colour));
    }
    EXPECT_EQ(m_log.size(), 1u);
}

// With "Upres Density Field" the colour field moves by the velocity found at
// its own cells' positions: a uniform flow of one colour cell per step shifts
// a painted box by one cell everywhere, right half included.
TEST_F(FieldNodeGLTest, AnUpres2DFieldMovesByTheVelocityAtItsOwnPositions)
{
    if (NoDevice())
        GTEST_SKIP();
    m_root->m_upresDensityField = 1;
    m_root->m_colourFade.m_currentValue = 0.0f;
    FieldPrimitiveEmitterNode box;
    box.SetEndTime(100000);
    box.m_shapeType = kFieldBox;
    box.m_radiusOuter.m_currentValue = 0.3f;
    box.m_hardness.m_currentValue = 50.0f;
    box.m_amount.m_currentValue = 1.0f;
    box.m_blendMode = 0;
    box.m_emitOnce = 1;
    Add({&box});
    m_root->UpdateField(m_ctx, nullptr);
    const std::vector<float> before = ReadHalves(m_root->GetOutputTexture());
    ASSERT_EQ(before.size(), 16u * 16u * 4u);
    // A quarter of the texture space per second: one colour cell in 0.25 s.
    m_root->m_velocityTarget2D->Clear(0.25f, 0.0f, 0.0f, 0.0f);
    m_root->UpdateField(m_ctx, nullptr);
    const std::vector<float> after = ReadHalves(m_root->GetOutputTexture());
    ASSERT_EQ(after.size(), before.size());
    int painted = 0;
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
        {
            const uint32_t from = (x + 15) % 16;
            EXPECT_NEAR(after[(y * 16 + x) * 4 + 3], before[(y * 16 + from) * 4 + 3], 0.002f) << x << ", " << y;
            painted += before[(y * 16 + x) * 4 + 3] > 0.5f ? 1 : 0;
        }
    EXPECT_GT(painted, 0);
    m_root->ClearChildren();
}

// A post effect below a 2D emitter acts on the colour field right after the
// emitter and again, as an output affector, on the copy.
TEST_F(FieldNodeGLTest, APostEffectBelowAnEmitterActsTwicePerFrame)
{
    if (NoDevice())
        GTEST_SKIP();
    FieldRecordingEmitter emitter(m_log, "emitter");
    FieldRecordingPost post(m_log);
    Add({&emitter});
    emitter.AddChild(&post);
    m_root->UpdateField(m_ctx, nullptr);
    ASSERT_EQ(FieldCallNames(m_log), (std::vector<std::string>{"emitter", "post", "post"}));
    EXPECT_EQ(m_log[1].field, m_root->m_colourTarget2D.Get());
    EXPECT_EQ(m_log[2].field, m_root->m_outputTarget2D.Get());
    emitter.ClearChildren();
}

// Particle affectors below the root write into the velocity field in the
// simulation stage.
TEST_F(FieldNodeGLTest, AParticleAffectorWritesTheVelocityField)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUCurlNoiseAffectorNode wind;
    FieldOpenWindows(wind);
    wind.m_radius.m_currentValue = 100.0f;
    wind.m_noiseSize.m_currentValue = 0.05f;
    Add({&wind});
    m_root->UpdateField(m_ctx, nullptr);
    const std::vector<float> values = ReadHalves(m_root->GetVelocityTexture2D());
    ASSERT_EQ(values.size(), 8u * 8u * 2u);
    bool moved = false;
    for (float v : values)
        moved = moved || v != 0.0f;
    EXPECT_TRUE(moved);
}

// Submission queues the step once a frame, and the preview only when asked;
// a disabled root queues nothing. The preview of a 3D root draws nothing.
TEST_F(FieldNodeGLTest, SubmissionQueuesTheStepOnceAndThePreviewOnRequest)
{
    if (NoDevice())
        GTEST_SKIP();
    RenderManager manager;
    manager.ResetFrame();
    m_root->SetActiveFlag(false);
    m_root->SubmitRenderJobs(m_ctx, &manager);
    EXPECT_EQ(m_root->m_preRenderJob->m_usageRefCount, 0);
    m_root->SetActiveFlag(true);
    m_root->SubmitRenderJobs(m_ctx, &manager);
    m_root->SubmitRenderJobs(m_ctx, &manager);
    EXPECT_EQ(m_root->m_preRenderJob->m_usageRefCount, 1);
    EXPECT_EQ(m_root->m_previewJob->m_usageRefCount, 0);
    manager.ResetFrame();
    m_root->m_visualiseField = 1;
    m_root->m_gridDepth = 2;
    m_root->SubmitRenderJobs(m_ctx, &manager);
    EXPECT_EQ(m_root->m_previewJob->m_usageRefCount, 1);
    m_root->UpdateField(m_ctx, &manager);
    m_root->m_previewJob->Execute(m_ctx, &manager);
    manager.ResetFrame();
}

} // namespace
} // namespace Halvenmark::Fwd
