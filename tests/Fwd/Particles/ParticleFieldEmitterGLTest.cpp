/*
 * Runs the field emitter in a real particle system on a test device and reads the particle buffers
 * back to judge where particles appeared, what colour they took and how they moved. The fixture
 * links one root, one emitter and one field, and fills the field's density and velocity targets
 * from small texel functions. A test replaces those targets, calls EmitOnce for a fresh emission
 * at time zero and may call Step to advance the same particles. Positions, colours and properties
 * are separate buffers that share the slot index, so a live slot found in one is used to read the
 * others.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Emitters/ParticleGPUFieldEmitterNode.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Particles/ParticleShadingTestSupport.h"
#include "Fwd/Particles/ParticleSimulationTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Gpu/DeviceContext.h"

// The field emitter on the software rasteriser: where a field's density
// fronts put new particles, and how the flow then moves and tints them.

namespace Halvenmark::Fwd {
namespace {

using Test::Float4;
using Test::HalfToFloat;
using Test::kStep;

// Each emitter is capped at 64 particles, so even the test with two of them uses at most 128 of
// these slots.
constexpr uint32_t kFieldSystemCapacity = 256;
constexpr uint32_t kFieldTextureSize = 32;

// Held across steps, whether or not the envelopes are evaluated.
void Hold(Scenegraph::Envelope& envelope, float value)
{
    envelope.SetValue(value);
    envelope.m_currentValue = value;
}

using TexelFunction = std::function<Float4(uint32_t x, uint32_t y)>;

class ParticleFieldEmitterGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11::Test::D3D11GLTest::SetUp();
        // Without a device m_root stays null, which is what TearDown tests before it touches the
        // graph.
        if (NoDevice())
            return;
        m_root = std::make_unique<ParticleGPUNode>();
        m_emitter = std::make_unique<ParticleGPUFieldEmitterNode>();
        m_root->SetEndTime(100000);
        m_emitter->SetEndTime(100000);
        m_field.SetEndTime(100000);
        m_root->AddChild(m_emitter.get());
        m_root->BuildTransformPaths(nullptr);
        // The pre-render job is used from the next line on, so the jobs have to be created first.
        m_root->CreateRenderJobs(kFieldSystemCapacity);
        m_root->m_preRenderJob->m_updateShader = m_root->GetUpdateShader();
        m_emitter->m_fieldSource.AddNode(&m_field);
        Configure(*m_emitter);
        m_ctx.m_timeStep = kStep;
        // A red left half: the front stands at x = 16.
        m_field.m_outputTarget2D = Make([](uint32_t x, uint32_t) {
            return x < 16 ? Float4{1.0f, 0.0f, 0.0f, 1.0f} : Float4{0.0f, 0.0f, 0.0f, 0.0f};
        });
        m_field.m_velocityTarget2D = Make([](uint32_t, uint32_t) { return Float4{1.0f, 0.0f, 0.0f, 0.0f}; });
    }

    static void Configure(ParticleGPUFieldEmitterNode& emitter)
    {
        // The tests expect exactly 64 live particles after a single execution, so the rate is set
        // far above the cap and the cap decides the number.
        Hold(emitter.m_maxParticleCount, 64.0f);
        Hold(emitter.m_emissionRate, 10000.0f);
        // With no spread in the lifetime every new particle starts with the same value, which lets
        // a test compare it with 5 directly.
        Hold(emitter.m_lifeRandomness, 0.0f);
        Hold(emitter.m_randomness, 0.0f);
    }

    void TearDown() override
    {
        if (m_root)
        {
            // The children are taken out of the root while all of the nodes still exist. The
            // emitters then go before the root, the field is reset before the targets and textures
            // it was given are dropped, and the device goes last.
            m_root->RemoveChild(m_emitter.get());
            if (m_second)
                m_root->RemoveChild(m_second.get());
        }
        m_emitter.reset();
        m_second.reset();
        m_root.reset();
        m_field.ResetState();
        m_targets.clear();
        m_textures.clear();
        D3D11::Test::D3D11GLTest::TearDown();
    }

    // A root's grid set by hand: a target around a texture the test holds.
    D3D11::RenderTargetLease Make(const TexelFunction& texel, uint32_t width = kFieldTextureSize,
                                  uint32_t height = kFieldTextureSize)
    {
        // The pixels are stored row by row without padding, so texel (3, 2) of a 32-wide field is
        // element 67 and the row pitch is simply the width times the texel size.
        std::vector<Float4> pixels(size_t(width) * height);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                pixels[size_t(y) * width + x] = texel(x, y);
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        EXPECT_TRUE(texture->Create(width, height, 1, Platform::Gpu::Format::R32G32B32A32_Float, false, pixels.data(),
                                    width * uint32_t(sizeof(Float4))));
        // The lease returned below is built from a bare pointer. These two lists keep the texture
        // and its target alive until TearDown, even after a test has replaced the lease in the
        // field.
        m_textures.push_back(texture);
        auto target = Core::MakeRefAdopted(new D3D11::RenderTarget);
        target->m_texture = texture;
        target->m_desc = texture->m_desc;
        m_targets.push_back(target);
        return D3D11::RenderTargetLease::Unpooled(target.Get());
    }

    template <typename T>
    std::vector<T> Read(D3D11::StructuredBuffer* buffer)
    {
        return Platform::Gpu::Test::ReadBufferAs<T>(m_device, m_context, buffer->m_buffer.Get());
    }

    ParticleBufferSet& Buffers() { return m_root->m_preRenderJob->m_buffers; }

    void EmitOnce()
    {
        // The reset discards what an earlier call emitted, so a test can change the field and call
        // this again without counting old particles.
        m_root->RequestReset();
        m_root->m_preRenderJob->m_localTime = 0.0f;
        m_root->m_preRenderJob->Execute(m_ctx, nullptr);
    }

    void Step()
    {
        // The clock advances by the same amount as the context's time step, and no reset is
        // requested, so the particles of the last emission carry on.
        m_root->m_preRenderJob->m_localTime += kStep;
        m_root->m_preRenderJob->Execute(m_ctx, nullptr);
    }

    std::vector<uint32_t> LiveSlots()
    {
        // The w component holds the remaining life, and a slot counts as live only above zero. The
        // answer is a list of indices, which also fit the colour and property buffers.
        const std::vector<Float4> all = Read<Float4>(Buffers().m_positionLife);
        std::vector<uint32_t> slots;
        for (uint32_t i = 0; i < all.size(); ++i)
            if (all[i].w > 0.0f)
                slots.push_back(i);
        return slots;
    }

    // The texel of the field under a particle (field transform identity).
    static float TexelOf(float coordinate) { return (coordinate + 1.0f) * 0.5f * float(kFieldTextureSize); }

    std::unique_ptr<ParticleGPUNode> m_root;
    std::unique_ptr<ParticleGPUFieldEmitterNode> m_emitter;
    // Null except in the test that compares two emitters.
    std::unique_ptr<ParticleGPUFieldEmitterNode> m_second;
    FieldNode m_field;
    std::vector<Core::Ref<D3D11::Texture>> m_textures;
    std::vector<Core::Ref<D3D11::RenderTarget>> m_targets;
    RenderContext m_ctx;
};

TEST_F(ParticleFieldEmitterGLTest, TheEffectHasEveryTechnique)
{
    if (NoDevice())
        GTEST_SKIP();
    BaseShader* effect = m_emitter->GetEffect();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetLastError(), "");
    for (const char* name : {"IncrementEmissionCounter", "CountFieldCells2D", "CountFieldCells3D", "EmitParticles2D",
                             "EmitParticles3D", "GenerateAffectorVelocities2D", "GenerateAffectorVelocities3D"})
        EXPECT_NE(effect->GetTechniqueByName(name), nullptr) << name;
}

TEST_F(ParticleFieldEmitterGLTest, ADensityStepEmitsAlongItInTheFieldsColour)
{
    if (NoDevice())
        GTEST_SKIP();
    EmitOnce();
    const std::vector<uint32_t> live = LiveSlots();
    ASSERT_EQ(live.size(), 64u);
    const std::vector<Float4> positions = Read<Float4>(Buffers().m_positionLife);
    const std::vector<uint32_t> colours = Read<uint32_t>(Buffers().m_colour);
    uint32_t atFront = 0;
    for (uint32_t i : live)
    {
        const Float4& p = positions[i];
        const float u = TexelOf(p.x), v = TexelOf(p.y);
        EXPECT_EQ(p.z, 0.0f);
        // Only dense texels enter: left of the front.
        EXPECT_LT(u, 16.0f) << "slot " << i;
        // Within 3 texels of the front or of the field's border.
        const bool nearFront = u >= 13.0f;
        // The right border is left out because the dense half ends at texel 16, which the check
        // above already demands.
        const bool nearBorder = u < 3.0f || v < 3.0f || v >= float(kFieldTextureSize) - 3.0f;
        EXPECT_TRUE(nearFront || nearBorder) << "slot " << i << " at " << u << ", " << v;
        atFront += nearFront ? 1 : 0;
        // The colour of a linear sample: past the middle of the last dense
        // texel it blends with the empty one beside it.
        const float red = HalfToFloat(colours[2 * i] & 0xffff);
        // Texel centres lie at half coordinates. At u = 15.75 the sample is three quarters of
        // texel 15 and one quarter of the empty texel 16, which gives a red of 0.75; up to 15.5 no
        // empty texel takes part.
        if (u < 15.5f)
            EXPECT_EQ(red, 1.0f) << "slot " << i << " at " << u;
        else
            EXPECT_GT(red, 0.0f) << "slot " << i << " at " << u;
        EXPECT_EQ(HalfToFloat(colours[2 * i + 1] & 0xffff), 0.0f);
        EXPECT_EQ(HalfToFloat(colours[2 * i + 1] >> 16), 1.0f);
        EXPECT_FLOAT_EQ(p.w, 5.0f);
    }
    // Particles at the border alone would pass every check in the loop, so at least one has to
    // come from the front itself.
    EXPECT_GT(atFront, 0u);
}

TEST_F(ParticleFieldEmitterGLTest, AUniformDensityEmitsOnlyAtTheFieldsBorder)
{
    if (NoDevice())
        GTEST_SKIP();
    m_field.m_outputTarget2D = Make([](uint32_t, uint32_t) { return Float4{1.0f, 1.0f, 1.0f, 1.0f}; });
    EmitOnce();
    const std::vector<Float4> positions = Read<Float4>(Buffers().m_positionLife);
    for (uint32_t i : LiveSlots())
    {
        const float u = TexelOf(positions[i].x), v = TexelOf(positions[i].y);
        // The whole field is dense here, so all four sides count, unlike in the test with the
        // half-filled field.
        const bool nearBorder = u < 3.0f || v < 3.0f || u >= float(kFieldTextureSize) - 3.0f ||
                                v >= float(kFieldTextureSize) - 3.0f;
        EXPECT_TRUE(nearBorder) << "slot " << i << " at " << u << ", " << v;
    }
    // Below the threshold nothing enters at all.
    m_field.m_outputTarget2D = Make([](uint32_t, uint32_t) { return Float4{1.0f, 1.0f, 1.0f, 0.2f}; });
    EmitOnce();
    EXPECT_TRUE(LiveSlots().empty());
}

TEST_F(ParticleFieldEmitterGLTest, TexelsPastThePackingAreNotEntered)
{
    if (NoDevice())
        GTEST_SKIP();
    // 1100 texels wide, dense up to x = 1028: the front's texels lie past
    // 1023 and would wrap in 10 bits; only the left border enters.
    constexpr uint32_t width = 1100, height = 8;
    // Ten bits hold 0 to 1023. The last dense column, 1027, would come back as 3 if it were
    // packed, and a particle would then appear far from the texel that caused it.
    m_field.m_outputTarget2D = Make(
        [](uint32_t x, uint32_t) { return x < 1028 ? Float4{1.0f, 1.0f, 1.0f, 1.0f} : Float4{0.0f, 0.0f, 0.0f, 0.0f}; },
        width, height);
    EmitOnce();
    const std::vector<uint32_t> live = LiveSlots();
    // An empty result would satisfy the loop below without checking anything.
    ASSERT_FALSE(live.empty());
    const std::vector<Float4> positions = Read<Float4>(Buffers().m_positionLife);
    for (uint32_t i : live)
    {
        const float u = (positions[i].x + 1.0f) * 0.5f * float(width);
        EXPECT_LT(u, 1024.0f) << "slot " << i;
    }
}

TEST_F(ParticleFieldEmitterGLTest, PicksStayWithinTheStoredEntries)
{
    if (NoDevice())
        GTEST_SKIP();
    // Stripes 6 texels wide over 1024 x 640: every dense texel enters 4
    // times, more than the list holds. Texel (0, 0) is empty, so a pick of
    // an unstored entry would emit nothing there.
    constexpr uint32_t width = 1024, height = 640;
    // Columns 0 to 5 are empty, 6 to 11 dense, 12 to 17 empty and so on. That makes 510 dense
    // columns of 640 texels, or 326,400 texels, and with 4 entries each the field offers 1,305,600
    // entries.
    const auto dense = [](uint32_t x) { return (x / 6) % 2 == 1; };
    m_field.m_outputTarget2D = Make(
        [&](uint32_t x, uint32_t) { return dense(x) ? Float4{1.0f, 1.0f, 1.0f, 1.0f} : Float4{0.0f, 0.0f, 0.0f, 0.0f}; },
        width, height);
    EmitOnce();
    const std::vector<uint32_t> live = LiveSlots();
    // A pick that landed on an unstored entry would cost a particle, so the full cap has to be
    // reached.
    EXPECT_EQ(live.size(), 64u);
    const std::vector<Float4> positions = Read<Float4>(Buffers().m_positionLife);
    for (uint32_t i : live)
    {
        const float u = (positions[i].x + 1.0f) * 0.5f * float(width);
        EXPECT_TRUE(dense(uint32_t(u))) << "slot " << i << " at " << u;
    }
}

TEST_F(ParticleFieldEmitterGLTest, NoUsableFieldEmitsNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    m_field.m_enabled = 0;
    EmitOnce();
    EXPECT_TRUE(LiveSlots().empty());
    m_field.m_enabled = 1;
    // Moving the lease out leaves the field enabled but without a density target, which is the
    // second way to be unusable. The lease is kept so that it can be put back.
    D3D11::RenderTargetLease density = std::move(m_field.m_outputTarget2D);
    EmitOnce();
    EXPECT_TRUE(LiveSlots().empty());
    m_field.m_outputTarget2D = std::move(density);
    // With both conditions restored the field is chosen again, which shows that the empty results
    // came from what was taken away.
    EXPECT_EQ(m_emitter->ChooseField(), &m_field);
}

TEST_F(ParticleFieldEmitterGLTest, TheFlowMovesAndTintsOnlyItsOwnParticles)
{
    if (NoDevice())
        GTEST_SKIP();
    // A second emitter on the same field, with its flow switched off.
    m_second = std::make_unique<ParticleGPUFieldEmitterNode>();
    m_second->SetEndTime(100000);
    m_second->m_fieldSource.AddNode(&m_field);
    Configure(*m_second);
    Hold(m_second->m_velocityAmount, 0.0f);
    m_root->AddChild(m_second.get());
    // The paths were built in SetUp for one emitter and have to be built again now that the root
    // has another child.
    m_root->BuildTransformPaths(nullptr);
    // The flow runs left, into the dense half.
    m_field.m_velocityTarget2D = Make([](uint32_t, uint32_t) { return Float4{-1.0f, 0.0f, 0.0f, 0.0f}; });
    EmitOnce();
    // Both snapshots are taken before the field changes, so any difference found afterwards is the
    // work of the single step.
    const std::vector<Float4> before = Read<Float4>(Buffers().m_positionLife);
    const std::vector<uint32_t> coloursBefore = Read<uint32_t>(Buffers().m_colour);
    // The field turns green: the flowing particles take its colour.
    m_field.m_outputTarget2D = Make([](uint32_t x, uint32_t) {
        return x < 16 ? Float4{0.0f, 1.0f, 0.0f, 1.0f} : Float4{0.0f, 0.0f, 0.0f, 0.0f};
    });
    // No more emission: still selected, with nothing to emit.
    Hold(m_emitter->m_maxParticleCount, 0.6f);
    Hold(m_second->m_maxParticleCount, 0.6f);
    Step();
    const std::vector<Float4> after = Read<Float4>(Buffers().m_positionLife);
    const std::vector<uint32_t> colours = Read<uint32_t>(Buffers().m_colour);
    const std::vector<ShaderStructures::ParticlePropertiesElement> properties =
        Read<ShaderStructures::ParticlePropertiesElement>(Buffers().m_property);
    uint32_t moved = 0, own = 0, other = 0;
    for (uint32_t i = 0; i < after.size(); ++i)
    {
        // Slots that were not live after the emission have nothing to compare.
        if (before[i].w <= 0.0f)
            continue;
        // The low byte of the material index tells which emitter a particle came from.
        const bool mine = (properties[i].m_materialIndex & 0xff) == m_emitter->m_materialIndex;
        const float red = HalfToFloat(colours[2 * i] & 0xffff), green = HalfToFloat(colours[2 * i + 1] & 0xffff);
        if (mine)
        {
            ++own;
            moved += after[i].x != before[i].x ? 1 : 0;
            EXPECT_NEAR(green, 1.0f, 1e-3f) << "slot " << i;
            EXPECT_NEAR(red, 0.0f, 1e-3f) << "slot " << i;
        }
        else
        {
            ++other;
            // These comparisons are exact on purpose: with the flow switched off, neither the
            // position nor the colour may change in the slightest.
            EXPECT_EQ(after[i].x, before[i].x) << "slot " << i;
            EXPECT_EQ(after[i].y, before[i].y) << "slot " << i;
            EXPECT_EQ(colours[2 * i], coloursBefore[2 * i]) << "slot " << i;
            EXPECT_EQ(colours[2 * i + 1], coloursBefore[2 * i + 1]) << "slot " << i;
        }
    }
    // Both groups have to be present, or half of the checks in the loop would never have run.
    EXPECT_GT(own, 0u);
    EXPECT_GT(other, 0u);
    EXPECT_GT(moved, 0u);
}

TEST_F(ParticleFieldEmitterGLTest, AVolumeFieldEmitsAtItsFrontInThreeDimensions)
{
    if (NoDevice())
        GTEST_SKIP();
    // A 16-cubed volume, blue and dense below z = 8; it replaces the flat
    // field.
    constexpr uint32_t n = 16;
    // Voxels are stored slice by slice, 256 to a slice, so the first 2048 are the dense ones.
    std::vector<Float4> voxels(n * n * n);
    for (uint32_t z = 0; z < n; ++z)
        for (uint32_t i = 0; i < n * n; ++i)
            voxels[z * n * n + i] = z < 8 ? Float4{0.0f, 0.0f, 1.0f, 1.0f} : Float4{0.0f, 0.0f, 0.0f, 0.0f};
    auto volume = Core::MakeRefAdopted(new D3D11::VolumeTexture);
    ASSERT_TRUE(volume->Create(n, n, n, 1, Platform::Gpu::Format::R32G32B32A32_Float, voxels.data(),
                               n * sizeof(Float4), Platform::Gpu::Format::R32G32B32A32_Float, false));
    m_field.m_colourVolume = D3D11::VolumeTextureLease::Unpooled(volume.Get());
    // The field's transform places the volume.
    m_field.m_worldMatrix.SetTranslation(0.0f, 0.0f, 5.0f);
    EmitOnce();
    const std::vector<uint32_t> live = LiveSlots();
    ASSERT_EQ(live.size(), 64u);
    const std::vector<Float4> positions = Read<Float4>(Buffers().m_positionLife);
    const std::vector<uint32_t> colours = Read<uint32_t>(Buffers().m_colour);
    uint32_t atFront = 0;
    for (uint32_t i : live)
    {
        // This takes the field's translation of 5 off again and maps -1 to 1 onto 0 to 16. A
        // particle at z = 5 gives 8, the front, and one at z = 4 gives 0, the lower border.
        const float w = (positions[i].z - 5.0f + 1.0f) * 0.5f * float(n);
        EXPECT_GE(w, 0.0f);
        EXPECT_LT(w, 8.0f) << "slot " << i;
        atFront += w >= 5.0f ? 1 : 0;
        // Blue is only required to be above zero because samples close to the front blend with the
        // empty slice beyond it.
        EXPECT_GT(HalfToFloat(colours[2 * i] >> 16), 0.0f);
        EXPECT_EQ(HalfToFloat(colours[2 * i] & 0xffff), 0.0f);
    }
    EXPECT_GT(atFront, 0u);
    // The volume belongs to this function while the field lives on in the fixture, so the field
    // has to let go of it before the function ends.
    m_field.m_colourVolume.Reset();
}

} // namespace
} // namespace Halvenmark::Fwd
