/*
 * Sends a known velocity grid through the fluid affector and through a separate Fluid2DSolver, and
 * expects the same floats from both. Affected and Reference each start from a new grid made by
 * MakeVelocity, so one run never feeds the next. The other tests look at whether the colour lease
 * is exchanged for another target and whether a 3D velocity volume changes. Nearly all of them
 * share the fixture's context, whose time step the affector must leave as it found it.
 */
#include "Fwd/Fields/FieldFluidAffectorNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Core/Image/FloatToHalf.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Resource/HalfToFloat.h"

// The fluid affector on the software rasteriser: its passes against the
// same solver operations run by hand on a copy of the grid.

namespace Halvenmark::Fwd {
namespace {

using Format = Platform::Gpu::Format;

class FieldFluidAffectorGLTest : public Fwd::Test::FwdDeviceGLTest
{
protected:
    static constexpr uint32_t kSize = 16;

    void SetUp() override
    {
        Fwd::Test::FwdDeviceGLTest::SetUp();
        if (NoDevice())
            return;
        // Made only after the device check; in a skipped test both pointers stay null, and
        // resetting them in TearDown does nothing.
        m_affector = std::make_unique<FieldFluidAffectorNode>();
        m_reference = std::make_unique<Fluid2DSolver>();
        m_ctx.m_timeStep = 0.5f;
    }
    void TearDown() override
    {
        // The affector and the solver go before the base fixture is torn down, so nothing they
        // hold outlives it.
        m_affector.reset();
        m_reference.reset();
        Fwd::Test::FwdDeviceGLTest::TearDown();
    }

    // A swirling, diverging 2D velocity grid.
    D3D11::RenderTargetLease MakeVelocity()
    {
        D3D11::RenderTargetLease target = RenderCache()->LeaseRenderTarget(kSize, kSize, Format::R16G16_Float, 1);
        std::vector<uint16_t> texels(kSize * kSize * 2);
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x)
            {
                // Texel centres, measured from the middle of the grid: x = 0 gives u = 0.5 / 16 -
                // 0.5 = -0.46875 and x = 15 gives 0.46875. The divergence of the flow below is 0.3
                // + 0.2v, above 0 over the whole grid, so projection has something to remove.
                const float u = (float(x) + 0.5f) / kSize - 0.5f, v = (float(y) + 0.5f) / kSize - 0.5f;
                texels[(y * kSize + x) * 2] = Core::FloatToHalf(0.3f * u - 0.2f * v);
                texels[(y * kSize + x) * 2 + 1] = Core::FloatToHalf(0.2f * u + 0.1f * v * v);
            }
        // The row pitch is in bytes: 16 texels of two 2-byte halves make 64.
        m_context->UpdateSubresource(target->m_texture->m_texture.Get(), 0, nullptr, texels.data(), kSize * 4, 0);
        return target;
    }
    std::vector<float> ReadVelocity(D3D11::RenderTarget* target)
    {
        const std::vector<uint8_t> bytes = Read(*target->m_texture);
        std::vector<uint16_t> halves(bytes.size() / 2);
        // Copied rather than cast, so that no 16-bit value is read through a byte pointer.
        std::memcpy(halves.data(), bytes.data(), halves.size() * 2);
        std::vector<float> values;
        for (uint16_t half : halves)
            values.push_back(HalvenmarkResource::HalfToFloat(half));
        return values;
    }
    // What the affector should leave: projection, self-advection and, with a
    // scale, vorticity confinement, at the context's step times the speed.
    std::vector<float> Reference(float speed, float vorticity)
    {
        D3D11::RenderTargetLease velocity = MakeVelocity();
        m_reference->SetGridSize(kSize, kSize);
        // Matches the affector's own default of 0, which the first test checks; a different value
        // here could make the two results part.
        m_reference->m_velocityDampening = 0.0f;
        RenderContext ctx;
        // A context of its own takes the scaled step, so m_ctx keeps its 0.5: speed 1 gives a step
        // of 0.5, speed 0 a step of 0.
        ctx.m_timeStep = m_ctx.m_timeStep * speed;
        m_reference->Project(velocity, ctx);
        // The velocity is both the grid that is moved and the flow that moves it. The order
        // matters: projection comes before advection, and confinement last.
        m_reference->Advect(velocity, velocity, ctx, true);
        if (vorticity != 0.0f)
        {
            // The scale stays on the shared solver after this call, but the confinement pass is
            // skipped when the next vorticity is 0.
            m_reference->m_vorticityConfinementScale = vorticity;
            m_reference->ApplyVorticityConfinement(velocity, ctx);
        }
        return ReadVelocity(velocity);
    }
    std::vector<float> Affected(float speed, float vorticity)
    {
        D3D11::RenderTargetLease velocity = MakeVelocity();
        // An empty lease stands for the colour field, so this run concerns velocities alone.
        D3D11::RenderTargetLease noField;
        m_affector->m_simulationSpeed.m_currentValue = speed;
        m_affector->m_vorticityConfinement.m_currentValue = vorticity;
        m_affector->Affect2D(m_ctx, noField, velocity, false);
        // The speed must not leak into the shared context: a step left scaled would also change
        // the following cases.
        EXPECT_EQ(m_ctx.m_timeStep, 0.5f);
        return ReadVelocity(velocity);
    }

    std::unique_ptr<FieldFluidAffectorNode> m_affector;
    std::unique_ptr<Fluid2DSolver> m_reference;
    RenderContext m_ctx;
};

// The engine defaults run projection and self-advection only; a speed of 0
// still projects (nothing moves); a negative confinement is applied with
// its sign.
TEST_F(FieldFluidAffectorGLTest, TheAffectorRunsTheSolverPassesItsValuesAsk)
{
    if (NoDevice())
        GTEST_SKIP();
    // The cases below set only speed and vorticity, so they rely on diffusion and dampening being
    // 0 here.
    EXPECT_EQ(m_affector->m_simulationSpeed.m_currentValue, 1.0f);
    EXPECT_EQ(m_affector->m_vorticityConfinement.m_currentValue, 0.0f);
    EXPECT_EQ(m_affector->m_diffusionAmount.m_currentValue, 0.0f);
    EXPECT_EQ(m_affector->m_velocityDampening.m_currentValue, 0.0f);
    const std::vector<float> original = ReadVelocity(MakeVelocity());
    struct Case
    {
        const char* what;
        float speed, vorticity;
    };
    for (const Case& c : {Case{"defaults", 1.0f, 0.0f}, Case{"speed 0", 0.0f, 0.0f},
                          Case{"negative confinement", 1.0f, -40.0f}, Case{"confinement", 1.0f, 40.0f}})
    {
        SCOPED_TRACE(c.what);
        const std::vector<float> got = Affected(c.speed, c.vorticity);
        // Exact equality works because both sides start from identical halves and should run the
        // same passes in the same order.
        EXPECT_EQ(got, Reference(c.speed, c.vorticity));
        // Guards against a match in which neither side did anything; at speed 0 the projection
        // alone has to make the difference.
        EXPECT_NE(got, original);
    }
    // Compares the two signs directly: had the solver ignored the sign, affector and reference
    // would still agree with each other above.
    EXPECT_NE(Affected(1.0f, -40.0f), Affected(1.0f, 40.0f));
}

// Without a velocity grid nothing happens; the colour field is diffused
// only with a diffusion above 0.
TEST_F(FieldFluidAffectorGLTest, ColourDiffusionRunsOnlyWithADiffusionAmount)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::RenderTargetLease field = RenderCache()->LeaseRenderTarget(kSize, kSize, Format::R16G16B16A16_Float, 1);
    D3D11::RenderTargetLease noVelocity;
    // Diffusion shows as the lease pointing to another target, so the pointer is compared and the
    // texels are never read.
    D3D11::RenderTarget* const before = field;
    // Diffusion is switched on here, so only the missing velocity can hold it back.
    m_affector->m_diffusionAmount.m_currentValue = 1.0f;
    m_affector->Affect2D(m_ctx, field, noVelocity, false);
    EXPECT_EQ(field.Get(), before);
    D3D11::RenderTargetLease velocity = MakeVelocity();
    m_affector->m_diffusionAmount.m_currentValue = 0.0f;
    m_affector->Affect2D(m_ctx, field, velocity, false);
    EXPECT_EQ(field.Get(), before);
    m_affector->m_diffusionAmount.m_currentValue = 1.0f;
    m_affector->Affect2D(m_ctx, field, velocity, false);
    EXPECT_NE(field.Get(), before);
}

// In 3D the defaults change the velocity volume (projection and
// self-advection) and leave a missing colour volume alone.
TEST_F(FieldFluidAffectorGLTest, A3DFieldIsProjectedAndAdvected)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::VolumeTextureLease velocity =
        RenderCache()->LeaseVolumeTexture(8, 8, 4, Format::R16G16B16A16_Float, Format::R16G16B16A16_Float, 1, false);
    ASSERT_NE(velocity, nullptr);
    // A flow that speeds up along x: it diverges everywhere.
    std::vector<uint16_t> texels(8 * 8 * 4 * 4, Core::FloatToHalf(0.0f));
    // Four halves a texel, so i / 4 is the texel and its remainder by 8 the column: x runs from
    // 0.5 in column 0 to 1.2 in column 7, while the other channels stay 0.
    for (size_t i = 0; i < texels.size(); i += 4)
        texels[i] = Core::FloatToHalf(0.5f + 0.1f * float((i / 4) % 8));
    // Pitches in bytes: a row is 8 texels of 8 bytes, 64, and a slice is 8 such rows, 512.
    m_context->UpdateSubresource(velocity->m_texture.Get(), 0, nullptr, texels.data(), 8 * 8, 8 * 8 * 8);
    const std::vector<uint16_t> before = texels;
    D3D11::VolumeTextureLease noField;
    m_affector->Affect3D(m_ctx, noField, velocity, false);
    // Affect3D takes the lease by reference and may replace it, so it is checked again before use.
    ASSERT_NE(velocity, nullptr);
    EXPECT_EQ(noField, nullptr);
    const std::vector<uint8_t> bytes =
        Platform::Gpu::Test::ReadSubresource(m_device, m_context, velocity->m_texture.Get(), 0);
    std::vector<uint16_t> halves(bytes.size() / 2);
    std::memcpy(halves.data(), bytes.data(), halves.size() * 2);
    // Compared as raw halves, with no tolerance: this asks only that the volume changed, not by
    // how much.
    EXPECT_NE(halves, before);
    EXPECT_EQ(m_ctx.m_timeStep, 0.5f);
    m_affector->ResetState();
}

} // namespace
} // namespace Halvenmark::Fwd
