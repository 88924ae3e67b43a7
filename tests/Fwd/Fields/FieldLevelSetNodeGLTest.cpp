#include "Fwd/Fields/FieldLevelSetNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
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
        m_calls.push_back("emit2D");
        if (m_write2D && levelSet)
            m_write2D(*levelSet);
    }
    void EmitLevelSet3D(RenderContext&, D3D11::VolumeTextureLease& levelSet, D3D11::VolumeTextureLease&) override
    {
        m_calls.push_back("emit3D");
        if (m_write3D && levelSet)
            m_write3D(*levelSet);
    }
    std::function<void(D3D11::RenderTarget&)> m_write2D;
    std::function<void(D3D11::VolumeTexture&)> m_write3D;
    std::vector<std::string> m_calls;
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
    explicit LevelSetRecordingRenderer(std::vector<std::string>& log) : m_log(log) {}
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

} // namespace
} // namespace Halvenmark::Fwd
