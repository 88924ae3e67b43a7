#include "Fwd/Fields/FieldLevelSetNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Fields/FieldAffectorNode.h"
#include "Fwd/Fields/FieldBaseRenderNode.h"
#include "Fwd/Fields/FieldEmitterNode.h"
#include "Fwd/Fields/FieldPrimitiveEmitterNode.h"
#include "Fwd/Fields/ProceduralFieldEmission.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/TextureGenerators/BaseGeneratorNode.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Core/Image/FloatToHalf.h"
#include "Resource/HalfToFloat.h"
#include "Scenegraph/Graph/Node.h"

// The level set root's step on the software rasteriser: its fresh grids,
// the surface particles a real emitter's shape bears, the 3D repair and
// floor, and which of its children it runs.

namespace Halvenmark::Fwd {
namespace {

using Format = Platform::Gpu::Format;

// A level-set emitter whose shape the test writes straight into the slot.
class LevelSetScriptedEmitter : public FieldEmitterNode
{
public:
    LevelSetScriptedEmitter() { SetEndTime(100000); }
    void EmitLevelSet2D(RenderContext&, D3D11::RenderTargetLease& levelSet, D3D11::RenderTargetLease&) override
    {
        if (EmittedOnce())
            return;
        ++m_emitCount;
        if (m_log)
            m_log->push_back("emit2D");
        if (m_write2D && levelSet)
            m_write2D(*levelSet);
    }
    void EmitLevelSet3D(RenderContext&, D3D11::VolumeTextureLease& levelSet, D3D11::VolumeTextureLease&) override
    {
        if (m_log)
            m_log->push_back("emit3D");
        if (m_write3D && levelSet)
            m_write3D(*levelSet);
    }
    std::function<void(D3D11::RenderTarget&)> m_write2D;
    std::function<void(D3D11::VolumeTexture&)> m_write3D;
    std::vector<std::string>* m_log = nullptr;
};

// A procedural emitter as the root sees it: prime 1867 and the hook.
class LevelSetProceduralStandIn : public Scenegraph::Node, public ProceduralFieldEmission
{
public:
    LevelSetProceduralStandIn(std::vector<std::string>& log) : m_log(log) { SetEndTime(100000); }
    uint32_t GetNodeTypeId() const override
    {
        return Scenegraph::Node::m_nodeTypeId * ProceduralFieldEmission::m_nodeTypeId;
    }
    void EmitLevelSet2D(RenderContext&, D3D11::RenderTargetLease&) override { m_log.push_back("procedural2D"); }
    void EmitLevelSet3D(RenderContext&, D3D11::VolumeTextureLease&) override { m_log.push_back("procedural3D"); }
    std::vector<std::string>& m_log;
};

class LevelSetRecordingAffector : public FieldAffectorNode
{
public:
    LevelSetRecordingAffector(std::vector<std::string>& log, std::string name, bool outputOnly)
        : m_log(log), m_name(std::move(name)), m_outputOnly(outputOnly)
    {
        SetEndTime(100000);
    }
    bool AffectsOutputOnly() const override { return m_outputOnly; }
    void Affect2D(RenderContext&, D3D11::RenderTargetLease& field, D3D11::RenderTargetLease&, bool isLevelSet) override
    {
        m_log.push_back(m_name + (isLevelSet ? " level set" : " colour"));
        m_fields.push_back(field.Get());
    }
    void Affect3D(RenderContext&, D3D11::VolumeTextureLease&, D3D11::VolumeTextureLease&, bool isLevelSet) override
    {
        m_log.push_back(m_name + (isLevelSet ? " level set 3D" : " colour 3D"));
    }
    std::vector<std::string>& m_log;
    std::string m_name;
    bool m_outputOnly;
    std::vector<D3D11::RenderTarget*> m_fields;
};

class LevelSetRecordingRenderer : public FieldBaseRenderNode
{
public:
    explicit LevelSetRecordingRenderer(std::vector<std::string>& log) : m_log(log) { SetEndTime(100000); }
    void Render2D(RenderContext& ctx, RenderManager*, D3D11::Texture* field, D3D11::Texture*, bool isLevelSet) override
    {
        m_log.push_back(isLevelSet ? "render level set" : "render colour");
        m_field = field;
        m_world = ctx.m_worldMatrix;
    }
    void Render3D(RenderContext&, RenderManager*, D3D11::VolumeTexture* field, D3D11::VolumeTexture*,
                  bool isLevelSet) override
    {
        m_log.push_back(isLevelSet ? "render level set 3D" : "render colour 3D");
        m_volume = field;
    }
    std::vector<std::string>& m_log;
    D3D11::Texture* m_field = nullptr;
    D3D11::VolumeTexture* m_volume = nullptr;
    Core::Matrix m_world;
};

class LevelSetRecordingPost : public BasePostProcessNode
{
public:
    explicit LevelSetRecordingPost(std::vector<std::string>& log) : m_log(log) { SetEndTime(100000); }
    void Render(D3D11::RenderTarget*&, RenderContext&) override { m_log.push_back("post"); }
    std::vector<std::string>& m_log;
};

class LevelSetRecordingGenerator : public BaseGeneratorNode
{
public:
    explicit LevelSetRecordingGenerator(std::vector<std::string>& log) : m_log(log) { SetEndTime(100000); }
    void Generate2D(RenderContext&, D3D11::RenderTarget*&) override { m_log.push_back("generator"); }
    void Generate3D(RenderContext&, D3D11::VolumeTexture*&) override { m_log.push_back("generator"); }
    std::vector<std::string>& m_log;
};

// One surface particle as the buffer holds it.
struct LevelSetParticle
{
    float x, y, z, distance;
};

// Sizes are clamped and written back before anything is taken (2D up to
// 8192, 3D up to 512 along each axis); without a device nothing is.
TEST(FieldLevelSetNodeTest, TheLevelSetStepClampsItsGridAndWritesItBack)
{
    RenderContext ctx;
    if (RenderCache(ctx))
        GTEST_SKIP() << "a device is open";
    struct Case
    {
        int32_t w, h, d, wantW, wantH, wantD;
    };
    for (const Case& c : {Case{9000, 10, 1, 8192, 10, 1}, Case{600, 3, 700, 512, 3, 512}, Case{0, -4, 1, 1, 1, 1}})
    {
        FieldLevelSetNode root;
        root.m_gridWidth = c.w;
        root.m_gridHeight = c.h;
        root.m_gridDepth = c.d;
        ctx.m_timeStep = 0.25f;
        root.UpdateLevelSet(ctx, nullptr);
        EXPECT_EQ(root.m_gridWidth, c.wantW);
        EXPECT_EQ(root.m_gridHeight, c.wantH);
        EXPECT_EQ(root.m_gridDepth, c.wantD);
        EXPECT_EQ(root.m_levelSetTarget2D, nullptr);
        EXPECT_EQ(root.m_resetPending, 0);
    }
}

class FieldLevelSetGLTest : public Fwd::Test::FwdDeviceGLTest
{
protected:
    void SetUp() override
    {
        Fwd::Test::FwdDeviceGLTest::SetUp();
        m_root = std::make_unique<FieldLevelSetNode>();
        m_root->SetEndTime(100000);
        m_root->m_gridWidth = 64;
        m_root->m_gridHeight = 64;
        m_ctx.m_timeStep = 0.25f;
    }
    void TearDown() override
    {
        if (m_root)
            m_root->ClearChildren();
        m_root.reset();
        m_circle.reset();
        Fwd::Test::FwdDeviceGLTest::TearDown();
    }

    std::vector<float> Halves(const std::vector<uint8_t>& bytes)
    {
        std::vector<uint16_t> halves(bytes.size() / 2);
        std::memcpy(halves.data(), bytes.data(), halves.size() * 2);
        std::vector<float> values;
        for (uint16_t half : halves)
            values.push_back(HalvenmarkResource::HalfToFloat(half));
        return values;
    }
    std::vector<float> ReadDistances(D3D11::Texture* texture)
    {
        return texture ? Halves(Read(*texture)) : std::vector<float>{};
    }
    std::vector<float> ReadVolume(D3D11::VolumeTexture* volume)
    {
        if (!volume)
            return {};
        return Halves(Platform::Gpu::Test::ReadSubresource(m_device, m_context, volume->m_texture.Get(), 0));
    }
    std::vector<uint32_t> Words(D3D11::StructuredBuffer* buffer)
    {
        std::vector<uint32_t> words;
        if (!buffer)
            return words;
        const void* data = buffer->LockDebugBuffer();
        if (!data)
            return words;
        words.resize(size_t(buffer->m_elementCount) * buffer->m_elementSize / 4);
        std::memcpy(words.data(), data, words.size() * 4);
        buffer->m_debugBuffer->Unlock();
        return words;
    }
    uint32_t ParticleCount() { return m_root->m_particleCountBuffer ? Words(m_root->m_particleCountBuffer.Get())[0] : 0; }
    std::vector<LevelSetParticle> Particles()
    {
        const std::vector<uint32_t> words = Words(m_root->m_particleBuffer.Get());
        const uint32_t count = ParticleCount();
        std::vector<LevelSetParticle> particles(std::min<size_t>(count, words.size() / 4));
        std::memcpy(particles.data(), words.data(), particles.size() * sizeof(LevelSetParticle));
        return particles;
    }
    // A half-float volume filled from values, one a cell.
    void WriteVolume(D3D11::VolumeTexture& volume, const std::vector<float>& values)
    {
        std::vector<uint16_t> halves;
        for (float v : values)
            halves.push_back(Core::FloatToHalf(v));
        m_context->UpdateSubresource(volume.m_texture.Get(), 0, nullptr, halves.data(), volume.m_desc.width * 2,
                                     volume.m_desc.width * volume.m_desc.height * 2);
    }

    FieldPrimitiveEmitterNode& Circle(float radius)
    {
        m_circle = std::make_unique<FieldPrimitiveEmitterNode>();
        m_circle->SetEndTime(100000);
        m_circle->m_shapeType = kFieldCircle;
        m_circle->m_radiusOuter.m_currentValue = radius;
        m_root->AddChild(m_circle.get());
        return *m_circle;
    }

    std::unique_ptr<FieldLevelSetNode> m_root;
    std::unique_ptr<FieldPrimitiveEmitterNode> m_circle;
    RenderContext m_ctx;
};

// A fresh 2D level set is far (1000) everywhere and bears no particle;
// its output copy is the distance field's.
TEST_F(FieldLevelSetGLTest, AFreshLevelSetIsFarEverywhereAndBearsNoParticles)
{
    if (NoDevice())
        GTEST_SKIP();
    m_root->m_gridWidth = 16;
    m_root->m_gridHeight = 8;
    for (int frame = 0; frame < 2; ++frame)
    {
        m_root->UpdateLevelSet(m_ctx, nullptr);
        ASSERT_NE(m_root->m_levelSetTarget2D, nullptr);
        EXPECT_EQ(m_root->m_levelSetTarget2D->m_desc.format, Format::R16_Float);
        EXPECT_EQ(m_root->m_velocityTarget2D->m_desc.format, Format::R16G16_Float);
        const std::vector<float> values = ReadDistances(m_root->GetOutputTexture());
        ASSERT_EQ(values.size(), 16u * 8u);
        for (float v : values)
            ASSERT_EQ(v, 1000.0f);
        EXPECT_EQ(ParticleCount(), 0u);
        EXPECT_EQ(m_root->m_resetPending, 0);
    }
}

// A level-set circle of radius 0.5 on 64 x 64 bears one particle for every
// cell within 0.02 of its surface, at the cell's index position with the
// cell's distance.
TEST_F(FieldLevelSetGLTest, ACircleBearsOneParticlePerCellNearItsSurface)
{
    if (NoDevice())
        GTEST_SKIP();
    Circle(0.5f);
    m_root->UpdateLevelSet(m_ctx, nullptr);
    const std::vector<float> field = ReadDistances(m_root->GetOutputTexture());
    ASSERT_EQ(field.size(), 64u * 64u);
    std::map<uint32_t, float> nearCells;
    for (uint32_t cell = 0; cell < field.size(); ++cell)
        if (std::fabs(field[cell]) <= 0.02f)
            nearCells[cell] = field[cell];
    ASSERT_GT(nearCells.size(), 40u) << "the circle's rim";
    EXPECT_LT(nearCells.size(), FieldLevelSetNode::ParticleCapacity(64, 64));
    const std::vector<LevelSetParticle> particles = Particles();
    ASSERT_EQ(particles.size(), nearCells.size());
    std::map<uint32_t, int> seen;
    for (const LevelSetParticle& p : particles)
    {
        const auto x = uint32_t(std::lround(p.x * 64.0f)), y = uint32_t(std::lround(p.y * 64.0f));
        EXPECT_FLOAT_EQ(p.x, float(x) / 64.0f);
        EXPECT_FLOAT_EQ(p.y, float(y) / 64.0f);
        EXPECT_EQ(p.z, 0.0f);
        const uint32_t cell = y * 64 + x;
        ASSERT_EQ(nearCells.count(cell), 1u) << x << ", " << y;
        EXPECT_EQ(p.distance, nearCells[cell]);
        EXPECT_EQ(++seen[cell], 1);
    }
}

// Without "Clear Every Frame" the particles are born once and kept (a moved
// shape bears no new ones); with it they are born again every frame from
// the shape as it is emitted then.
TEST_F(FieldLevelSetGLTest, ClearEveryFrameBearsTheParticlesAgainEachFrame)
{
    if (NoDevice())
        GTEST_SKIP();
    FieldPrimitiveEmitterNode& circle = Circle(0.4f);
    const auto cells = [](const std::vector<LevelSetParticle>& particles) {
        std::vector<uint32_t> out;
        for (const LevelSetParticle& p : particles)
            out.push_back(uint32_t(std::lround(p.y * 64.0f)) * 64 + uint32_t(std::lround(p.x * 64.0f)));
        std::sort(out.begin(), out.end());
        return out;
    };
    const auto nearCells = [&]() {
        const std::vector<float> field = ReadDistances(m_root->GetOutputTexture());
        std::vector<uint32_t> out;
        for (uint32_t cell = 0; cell < field.size(); ++cell)
            if (std::fabs(field[cell]) <= 0.02f)
                out.push_back(cell);
        return out;
    };
    m_root->UpdateLevelSet(m_ctx, nullptr);
    const std::vector<uint32_t> first = cells(Particles());
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first, nearCells());

    circle.m_worldMatrix.SetTranslation(0.3f, 0.0f, 0.0f);
    m_root->UpdateLevelSet(m_ctx, nullptr);
    EXPECT_EQ(cells(Particles()), first) << "kept, not born again";

    m_root->m_clearEveryFrame = 1;
    for (float x : {0.3f, -0.2f})
    {
        SCOPED_TRACE(x);
        circle.m_worldMatrix.SetTranslation(x, 0.0f, 0.0f);
        m_root->UpdateLevelSet(m_ctx, nullptr);
        const std::vector<uint32_t> now = cells(Particles());
        EXPECT_EQ(now, nearCells());
        EXPECT_NE(now, first);
    }
}

// An emit-once emitter below the level set emits on the first step only,
// and again after the field was reset, asked to reset or resized.
TEST_F(FieldLevelSetGLTest, AnEmitOnceEmitterEmitsAgainAfterTheLevelSetIsReset)
{
    if (NoDevice())
        GTEST_SKIP();
    m_root->m_gridWidth = 8;
    m_root->m_gridHeight = 8;
    LevelSetScriptedEmitter once;
    once.m_emitOnce = 1;
    std::vector<std::string> log;
    once.m_log = &log;
    m_root->AddChild(&once);
    const auto emits = [&](const char* what, auto&& change) {
        SCOPED_TRACE(what);
        log.clear();
        change();
        m_root->UpdateLevelSet(m_ctx, nullptr);
        return log.size();
    };
    EXPECT_EQ(emits("first", [] {}), 1u);
    EXPECT_EQ(emits("second", [] {}), 0u);
    EXPECT_EQ(emits("reset", [&] { m_root->ResetState(); }), 1u);
    EXPECT_EQ(emits("after the reset", [] {}), 0u);
    EXPECT_EQ(emits("reset pending", [&] { m_root->m_resetPending = 1; }), 1u);
    EXPECT_EQ(emits("resized", [&] { m_root->m_gridWidth = 16; }), 1u);
    EXPECT_EQ(emits("last", [] {}), 0u);
    m_root->ClearChildren();
}

// Particles ride the velocities (sampled at (x, 1 - y)) and redraw the
// cells they land in: where a particle sits on the cell, 2 x 0 - 0.005
// unless the advected distance there is below it already.
TEST_F(FieldLevelSetGLTest, SurfaceParticlesRideTheVelocitiesAndRedrawTheirCells)
{
    if (NoDevice())
        GTEST_SKIP();
    Circle(0.5f);
    m_root->UpdateLevelSet(m_ctx, nullptr);
    const std::vector<LevelSetParticle> before = Particles();
    ASSERT_FALSE(before.empty());
    // A quarter of the grid a second for a quarter second: four cells.
    m_root->m_velocityTarget2D->Clear(0.25f, 0.0f, 0.0f, 0.0f);
    m_root->UpdateLevelSet(m_ctx, nullptr);
    const std::vector<LevelSetParticle> after = Particles();
    ASSERT_EQ(after.size(), before.size());
    const std::vector<float> field = ReadDistances(m_root->GetOutputTexture());
    ASSERT_EQ(field.size(), 64u * 64u);
    for (size_t i = 0; i < after.size(); ++i)
    {
        EXPECT_FLOAT_EQ(after[i].x, before[i].x + 0.0625f);
        EXPECT_FLOAT_EQ(after[i].y, before[i].y);
        const auto x = uint32_t(std::lround(after[i].x * 64.0f)), y = uint32_t(std::lround(after[i].y * 64.0f));
        EXPECT_NEAR(field[y * 64 + x], std::min(-0.005f, before[i].distance), 2e-4f) << x << ", " << y;
    }
}

// A band wider than the particle buffer fills it and stops: the count that
// drives the update is the buffer's capacity, every particle a cell of the
// band, and the next step's update covers exactly those. A resized field
// bears its particles anew.
TEST_F(FieldLevelSetGLTest, ABandWiderThanTheBufferStopsAtItsCapacity)
{
    if (NoDevice())
        GTEST_SKIP();
    m_root->m_gridWidth = 16;
    m_root->m_gridHeight = 16;
    LevelSetScriptedEmitter band;
    band.m_write2D = [](D3D11::RenderTarget& target) { target.Clear(0.0f, 0.0f, 0.0f, 0.0f); };
    m_root->AddChild(&band);
    const uint32_t capacity = FieldLevelSetNode::ParticleCapacity(16, 16);
    ASSERT_EQ(capacity, 64u);
    for (int frame = 0; frame < 2; ++frame)
    {
        SCOPED_TRACE(frame);
        m_root->UpdateLevelSet(m_ctx, nullptr);
        ASSERT_NE(m_root->m_particleBuffer, nullptr);
        EXPECT_EQ(m_root->m_particleBuffer->m_elementCount, capacity);
        EXPECT_EQ(ParticleCount(), capacity);
        std::map<uint32_t, int> seen;
        for (const LevelSetParticle& p : Particles())
        {
            EXPECT_EQ(p.distance, 0.0f);
            EXPECT_EQ(++seen[uint32_t(std::lround(p.y * 16.0f)) * 16 + uint32_t(std::lround(p.x * 16.0f))], 1);
        }
        EXPECT_EQ(seen.size(), capacity);
    }
    ASSERT_NE(m_root->m_dispatchArguments, nullptr);
    const std::vector<uint8_t> bytes =
        Platform::Gpu::Test::ReadBuffer(m_device, m_context, m_root->m_dispatchArguments->GetArgumentBuffer());
    ASSERT_GE(bytes.size(), 12u);
    uint32_t groups[3];
    std::memcpy(groups, bytes.data(), 12);
    EXPECT_EQ(groups[0], capacity / FieldLevelSetNode::kParticlesPerGroup);
    EXPECT_EQ(groups[1], 1u);
    EXPECT_EQ(groups[2], 1u);

    // A new size takes a new field, and its particles are born from it in
    // a buffer of the new capacity rather than kept from the old field.
    m_root->m_gridWidth = 8;
    m_root->m_gridHeight = 8;
    m_root->UpdateLevelSet(m_ctx, nullptr);
    ASSERT_NE(m_root->m_particleBuffer, nullptr);
    EXPECT_EQ(m_root->m_particleBuffer->m_elementCount, FieldLevelSetNode::ParticleCapacity(8, 8));
    EXPECT_EQ(ParticleCount(), FieldLevelSetNode::ParticleCapacity(8, 8));
    for (const LevelSetParticle& p : Particles())
        EXPECT_TRUE(p.x < 1.0f && p.y < 1.0f && std::lround(p.x * 8.0f) == p.x * 8.0f) << p.x << ", " << p.y;
    m_root->ClearChildren();
}

// The 2D growing pass spreads the distance over a 31 x 31 window: from a
// column of zeros, the columns up to 15 cells away take their distance in
// field units (2 / width a cell) and those beyond stay far.
TEST_F(FieldLevelSetGLTest, TheGrowingPassSpreadsDistancesFifteenCellsAcross)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t n = 32;
    m_root->m_gridWidth = int32_t(n);
    m_root->m_gridHeight = int32_t(n);
    LevelSetScriptedEmitter column;
    column.m_write2D = [&](D3D11::RenderTarget& target) {
        std::vector<uint16_t> halves(size_t(n) * n, Core::FloatToHalf(1000.0f));
        for (size_t i = 0; i < halves.size(); i += n)
            halves[i] = Core::FloatToHalf(-0.25f);
        m_context->UpdateSubresource(target.m_texture->m_texture.Get(), 0, nullptr, halves.data(), n * 2, 0);
    };
    m_root->AddChild(&column);
    m_root->UpdateLevelSet(m_ctx, nullptr);
    const std::vector<float> values = ReadDistances(m_root->GetOutputTexture());
    ASSERT_EQ(values.size(), size_t(n) * n);
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x)
        {
            const float want = x == 0 ? -0.25f : x <= 15 ? float(x) * 2.0f / float(n) + 0.25f : 1000.0f;
            EXPECT_NEAR(values[y * n + x], want, 2e-3f) << x << ", " << y;
        }
    m_root->ClearChildren();
}

// Each 3D repair pass carries the distance one cell further: from a column
// of zeros, n passes make the first n columns' distances finite and leave
// the rest far. "Renormalise Iterations" 0 runs none, 40 runs 32.
TEST_F(FieldLevelSetGLTest, RenormaliseIterationsRunThatManyRepairPassesUpTo32)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t w = 48, h = 2, d = 2;
    m_root->m_gridWidth = int32_t(w);
    m_root->m_gridHeight = int32_t(h);
    m_root->m_gridDepth = int32_t(d);
    // Cleared and emitted every frame, paused: only the repair runs after
    // the emitter.
    m_root->m_clearEveryFrame = 1;
    m_ctx.m_timeStep = 0.0f;
    LevelSetScriptedEmitter column;
    column.m_write3D = [&](D3D11::VolumeTexture& volume) {
        std::vector<float> values(size_t(w) * h * d, 1000.0f);
        for (size_t i = 0; i < values.size(); i += w)
            values[i] = 0.0f;
        WriteVolume(volume, values);
    };
    m_root->AddChild(&column);
    struct Case
    {
        int32_t iterations;
        uint32_t reached;
    };
    for (const Case& c : {Case{0, 0}, Case{2, 2}, Case{40, 32}, Case{-5, 0}})
    {
        SCOPED_TRACE(c.iterations);
        m_root->m_renormaliseIterations = c.iterations;
        m_root->UpdateLevelSet(m_ctx, nullptr);
        ASSERT_NE(m_root->m_outputVolume, nullptr);
        const std::vector<float> values = ReadVolume(m_root->m_outputVolume.Get());
        ASSERT_EQ(values.size(), size_t(w) * h * d);
        for (uint32_t x = 0; x < w; ++x)
        {
            const float want = x <= c.reached ? float(x) * 2.0f / float(w) : 1000.0f;
            for (uint32_t row = 0; row < h * d; ++row)
                // Half floats round at every pass; a column is 0.042 wide.
                EXPECT_NEAR(values[row * w + x], want, 0.01f) << x;
        }
    }
    m_root->ClearChildren();
}

// The floor pulls the 3D distances towards the plane's, never outwards:
// min(d + dt x blend x (f - d), d) with f = 2 x row / height - 1 - "Floor
// Height"; below a blend of 0.0001 it does not run.
TEST_F(FieldLevelSetGLTest, TheFloorBlendPullsDistancesTowardsThePlane)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t w = 4, h = 8, d = 2;
    m_root->m_gridWidth = int32_t(w);
    m_root->m_gridHeight = int32_t(h);
    m_root->m_gridDepth = int32_t(d);
    m_root->m_renormaliseIterations = 0;
    m_root->m_floorHeight.m_currentValue = 0.25f;
    LevelSetScriptedEmitter uniform;
    uniform.m_write3D = [](D3D11::VolumeTexture& volume) { volume.m_renderTarget->Clear(0.5f, 0.5f, 0.5f, 0.5f); };
    m_root->AddChild(&uniform);
    for (float blend : {0.00009f, 2.0f})
    {
        SCOPED_TRACE(blend);
        m_root->m_floorBlend.m_currentValue = blend;
        m_root->UpdateLevelSet(m_ctx, nullptr);
        const std::vector<float> values = ReadVolume(m_root->m_outputVolume.Get());
        ASSERT_EQ(values.size(), size_t(w) * h * d);
        const float k = blend < 0.0001f ? 0.0f : m_ctx.m_timeStep * blend;
        for (uint32_t z = 0; z < d; ++z)
            for (uint32_t y = 0; y < h; ++y)
            {
                const float f = 2.0f * float(y) / float(h) - 1.0f - 0.25f;
                const float want = std::min(0.5f + k * (f - 0.5f), 0.5f);
                for (uint32_t x = 0; x < w; ++x)
                    EXPECT_NEAR(values[(z * h + y) * w + x], want, 2e-3f) << y;
            }
    }
    m_root->ClearChildren();
}

// The step walks its direct children: emitters (and the procedural hook)
// before affectors, all with the level set; output affectors on the copy;
// renderers with the copy at the node's own world matrix. Texture
// generators and post effects are never run. Paused, only the output stage
// and the renderers run. A 3D level set always makes its output volume.
TEST_F(FieldLevelSetGLTest, TheStepRunsEmittersThenAffectorsAndIgnoresGeneratorsAndPostEffects)
{
    if (NoDevice())
        GTEST_SKIP();
    std::vector<std::string> log;
    LevelSetRecordingAffector fluid(log, "fluid", false), shadow(log, "shadow", true);
    LevelSetRecordingRenderer renderer(log);
    LevelSetRecordingPost post(log);
    LevelSetRecordingGenerator generator(log);
    LevelSetScriptedEmitter emitter;
    emitter.m_log = &log;
    LevelSetProceduralStandIn procedural(log);
    Scenegraph::Node group;
    group.SetEndTime(100000);
    LevelSetRecordingAffector nested(log, "nested", false);
    group.AddChild(&nested);
    for (Scenegraph::BaseNode* child : std::vector<Scenegraph::BaseNode*>{
             &fluid, &post, &generator, &renderer, &shadow, &emitter, &procedural, &group})
        m_root->AddChild(child);
    m_root->m_gridWidth = 8;
    m_root->m_gridHeight = 8;
    m_root->m_worldMatrix.SetTranslation(1.0f, 2.0f, 3.0f);

    m_root->UpdateLevelSet(m_ctx, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"emit2D", "procedural2D", "fluid level set", "shadow level set",
                                             "render level set"}));
    ASSERT_EQ(shadow.m_fields.size(), 1u);
    EXPECT_EQ(shadow.m_fields[0], m_root->m_outputTarget2D.Get());
    EXPECT_EQ(renderer.m_field, m_root->GetOutputTexture());
    EXPECT_EQ(renderer.m_world, m_root->m_worldMatrix);

    log.clear();
    m_ctx.m_timeStep = 0.0f;
    m_root->UpdateLevelSet(m_ctx, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"shadow level set", "render level set"}));

    log.clear();
    m_ctx.m_timeStep = 0.25f;
    m_root->m_gridDepth = 2;
    m_root->UpdateLevelSet(m_ctx, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"emit3D", "procedural3D", "fluid level set 3D", "shadow level set 3D",
                                             "render level set 3D"}));
    EXPECT_EQ(m_root->m_levelSetTarget2D, nullptr);
    ASSERT_NE(m_root->m_outputVolume, nullptr);
    EXPECT_EQ(renderer.m_volume, m_root->m_outputVolume.Get());
    m_root->ClearChildren();
    group.ClearChildren();
}

// Submission queues the step once a frame and the preview only when asked;
// the preview draws the 2D particles as white points through the context.
TEST_F(FieldLevelSetGLTest, ThePreviewDrawsTheSurfaceParticlesWhenAsked)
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
    m_root->SubmitRenderJobs(m_ctx, &manager);
    EXPECT_EQ(m_root->m_previewJob->m_usageRefCount, 1);
    EXPECT_NE(m_root->m_activeShader, nullptr);
    manager.ResetFrame();

    Circle(0.5f);
    m_root->UpdateLevelSet(m_ctx, nullptr);
    const size_t particles = Particles().size();
    ASSERT_GT(particles, 0u);
    D3D11::RenderTargetLease frame = RenderCache()->LeaseRenderTarget(64, 64, Format::R8G8B8A8_Unorm, 1);
    ASSERT_NE(frame, nullptr);
    frame->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    m_ctx.UpdateWorldMatrices();
    ASSERT_TRUE(PushAffectorTarget(frame.Get(), 64, 64));
    m_root->m_previewJob->Execute(m_ctx, &manager);
    PopAffectorTarget();
    const std::vector<uint8_t> pixels = Read(*frame->m_texture);
    size_t lit = 0;
    for (size_t i = 0; i + 3 < pixels.size(); i += 4)
        lit += pixels[i] == 255 && pixels[i + 3] == 255 ? 1 : 0;
    EXPECT_GT(lit, particles / 2);
    EXPECT_LE(lit, particles);
}

} // namespace
} // namespace Halvenmark::Fwd
