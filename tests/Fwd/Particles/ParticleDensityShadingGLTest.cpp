#include <gtest/gtest.h>

#include <cmath>

#include "D3D11/RenderTargetCache.h"
#include "Fwd/Particles/Shading/ParticleGPUDensityShadingNode.h"
#include "Fwd/Particles/ParticleShadingTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"

// Density shading on the software rasteriser: a cluster reads a higher
// density than a lone particle, the volumes go back to the cache, and the
// context's world matrix survives the call.

namespace Halvenmark::Fwd {
namespace {

using Test::Colour4;

class ParticleDensityShadingGLTest : public Test::ParticleShadingGLTest
{
protected:
    // The colour the effect gives a blurred density.
    static Colour4 DensityColour(float density)
    {
        const float heat = 1.0f - std::exp(-density);
        const float cold[3] = {0.2f, 0.4f, 1.0f};
        const float hot[3] = {1.0f, 0.4f, 0.1f};
        return {cold[0] + (hot[0] - cold[0]) * heat, cold[1] + (hot[1] - cold[1]) * heat,
                cold[2] + (hot[2] - cold[2]) * heat, 1.0f};
    }
};

TEST_F(ParticleDensityShadingGLTest, ACrowdedParticleReadsAHigherDensityThanALoneOne)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUDensityShadingNode node;
    ASSERT_NE(node.GetDefaultShader(), nullptr);
    for (const char* technique :
         {"RenderParticlesToGrid", "BlurVolumeX", "BlurVolumeY", "BlurVolumeZ", "GenerateAffectorColours"})
        ASSERT_NE(node.GetDefaultShader()->GetTechniqueByName(technique), nullptr) << technique;
    Link(node);
    // Ten particles in one texel; slot 20 keeps its lone place. The texel
    // centres keep the splat inside one texel.
    const float centre = (96.5f / 128.0f) * 2.0f - 1.0f;
    for (uint32_t i = 0; i < 10; ++i)
        Place(i, centre, centre, centre, 1.0f);
    UploadParticles();
    const auto before = Snapshot();

    node.ShadeParticles(m_ctx, *m_buffers, 1);
    const std::vector<Colour4> shaded = ReadShaded();
    ASSERT_EQ(shaded.size(), kSlots);
    // A texel's own share of its particles after three five-tap blurs.
    const float own = 0.375f * 0.375f * 0.375f;
    for (uint32_t i = 0; i < 10; ++i)
    {
        SCOPED_TRACE(i);
        ExpectColour(shaded[i], DensityColour(10.0f * own), 1e-2f);
    }
    ExpectColour(shaded[20], DensityColour(own), 1e-2f);
    EXPECT_GT(std::fabs(shaded[0][2] - shaded[20][2]), 0.1f);
    ExpectOnlyAffectedChanged(shaded, before);

    // Every volume is back in the cache.
    EXPECT_EQ(LockedVolumes(), 0);
    EXPECT_GE(RenderCache()->m_volumeTextures.GetCount(), 2);
}

TEST_F(ParticleDensityShadingGLTest, TheGridMovesWithTheNodeWithoutBounds)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUDensityShadingNode node;
    Link(node);
    // Every particle one unit to the right of the grid's span: no density
    // until the node moves there.
    for (uint32_t i = 0; i < kSlots; ++i)
        m_particles[i].position.x += 2.0f;
    UploadParticles();
    node.ShadeParticles(m_ctx, *m_buffers, 1);
    std::vector<Colour4> shaded = ReadShaded();
    ExpectColour(shaded[5], DensityColour(0.0f), 1e-2f);

    UploadParticles();
    node.m_worldMatrix.SetTranslation(2.0f, 0.0f, 0.0f);
    node.ShadeParticles(m_ctx, *m_buffers, 1);
    shaded = ReadShaded();
    ExpectColour(shaded[5], DensityColour(0.375f * 0.375f * 0.375f), 2e-2f);
    EXPECT_EQ(LockedVolumes(), 0);
    // The grid's transform was the context's only within the call.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(m_ctx.m_worldMatrix.m[r][c], r == c ? 1.0f : 0.0f);
}

} // namespace
} // namespace Halvenmark::Fwd
