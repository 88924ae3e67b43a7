/*
 * Shades particles by a colour table built from four keys and compares the result with the same
 * lookup done on the CPU. The test reads the table from the node itself, so it checks lookup,
 * weighting and which slots are written, not how the keys become a table. The second test gives
 * the node an effect that lacks the needed technique.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Fwd/Particles/Shading/ParticleGPULifeColourAffectorNode.h"
#include "Fwd/Particles/ParticleShadingTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/ShaderInclude.h"

// Life colour shading on the software rasteriser: the affected particles
// take the table colour at their age, weighted, and nothing else changes.

namespace Halvenmark::Fwd {
namespace {

using Test::Colour4;

class ParticleLifeColourShadingGLTest : public Test::ParticleShadingGLTest
{
};

// The table entry at an age, linearly between the two nearest entries.
Colour4 TableAt(const ParticleGPULifeColourAffectorNode::Table& table, float age)
{
    // Ages from 0 to 1 spread over entries 0 to 255. An age of 0.5 gives x = 127.5, halfway
    // between entries 127 and 128. At age 1 the cap of 254 makes f equal 1, which yields entry 255
    // without reading entry 256.
    const float x = age * 255.0f;
    const int lower = std::min(254, static_cast<int>(std::floor(x)));
    const float f = x - float(lower);
    Colour4 out{};
    for (int c = 0; c < 4; ++c)
        out[c] = table[lower][c] + (table[lower + 1][c] - table[lower][c]) * f;
    return out;
}

TEST_F(ParticleLifeColourShadingGLTest, AffectedParticlesTakeTheWeightedTableColourOfTheirAge)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPULifeColourAffectorNode node;
    ASSERT_NE(node.GetDefaultShader(), nullptr);
    ASSERT_NE(node.GetDefaultShader()->GetTechniqueByName("GenerateAffectorColours"), nullptr);
    const float colours[4][4] = {{1, 0.5f, 0.25f, 1}, {0.2f, 1, 0.4f, 1}, {0, 0, 1, 0.5f}, {1, 1, 1, 1}};
    for (int k = 0; k < 4; ++k)
        node.SetKeyColour(k, colours[k]);
    const float falloffs[4] = {8, 8, 8, 8};
    const float scales[4] = {1, 1, 1, 1};
    node.SetKeyFalloffs(falloffs);
    node.SetKeyScales(scales);
    node.m_weight.m_currentValue = 0.75f;
    Link(node);
    UploadParticles();
    const auto before = Snapshot();

    // Index 0 must leave every slot exactly white. It runs first, so the colours checked for index
    // 1 come from that call alone.
    node.ShadeParticles(m_ctx, *m_buffers, 0);
    for (const Colour4& colour : ReadShaded())
        ExpectColour(colour, {1, 1, 1, 1}, 0.0f);

    node.ShadeParticles(m_ctx, *m_buffers, 1);
    EXPECT_EQ(node.m_activeShader, node.GetDefaultShader());
    const std::vector<Colour4> shaded = ReadShaded();
    ASSERT_EQ(shaded.size(), kSlots);
    for (uint32_t i = 0; i < 32; ++i)
    {
        SCOPED_TRACE(i);
        const Colour4 entry = TableAt(node.GetColourTable(), AgeOf(i));
        // The weight moves from white towards the entry: 0.2 at weight 0.75 becomes 1 - 0.8 * 0.75
        // = 0.4.
        Colour4 expected{};
        for (int c = 0; c < 4; ++c)
            expected[c] = 1.0f + (entry[c] - 1.0f) * 0.75f;
        ExpectColour(shaded[i], expected, 1e-2f);
    }
    ExpectOnlyAffectedChanged(shaded, before);
}

TEST_F(ParticleLifeColourShadingGLTest, WithoutTheTechniqueNothingIsDispatchedButTheTableIsBuilt)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPULifeColourAffectorNode node;
    // An effect of the user's without the shading technique.
    auto other = Core::MakeRefAdopted(new BaseShader());
    const char text[] = "technique11 Other { pass P0 { } }";
    ShaderInclude includes;
    (void)other->CreateFromMemory("Other.fx", text, sizeof(text) - 1, &includes, nullptr, 0);
    node.m_activeShader = other.Get();
    UploadParticles();
    node.ShadeParticles(m_ctx, *m_buffers, 1);
    EXPECT_FALSE(node.IsTableDirty());
    for (const Colour4& colour : ReadShaded())
        ExpectColour(colour, {1, 1, 1, 1}, 0.0f);
    // Locals are destroyed in reverse order, so the node outlives the effect and must let go of it
    // first.
    node.m_activeShader = nullptr;
}

} // namespace
} // namespace Halvenmark::Fwd
