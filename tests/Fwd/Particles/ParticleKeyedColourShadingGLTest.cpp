/*
 * Runs the node's compute shading on a small particle system and reads the shaded colours back.
 * Each test sets the colour envelopes, bakes them into the key table, links the node, uploads
 * particles, shades, and compares the first 32 slots, the affected ones, with a formula worked out
 * on the CPU. The fixture base supplies the device, the buffers and the check that the other slots
 * kept their values.
 */
#include <gtest/gtest.h>

#include <memory>

#include <algorithm>
#include <cmath>

#include "Fwd/Particles/EnvelopeKeyTestSupport.h"
#include "Fwd/Particles/Shading/ParticleGPUKeyedColourShadingNode.h"
#include "Fwd/Particles/ParticleShadingTestSupport.h"
#include "Fwd/Render/BaseShader.h"

// Keyed colour shading on the software rasteriser: the three blend modes
// against their formulas, the table looked up by time and by life, and
// nothing changed outside the affected emitter's particles.

namespace Halvenmark::Fwd {
namespace {

using Test::Colour4;
using Test::Key;
using Node = ParticleGPUKeyedColourShadingNode;

class ParticleKeyedColourShadingGLTest : public Test::ParticleShadingGLTest
{
protected:
    // A shading colour of its own for every slot before the node runs.
    std::vector<Colour4> PrefillShaded()
    {
        // Red differs from slot to slot, from 0.25 up to 0.87 at slot 31, so a result written to
        // the wrong slot shows. Four half floats take 64 bits, hence two words a colour.
        std::vector<Colour4> colours(kSlots);
        std::vector<uint32_t> words(kSlots * 2);
        for (uint32_t i = 0; i < kSlots; ++i)
        {
            colours[i] = i < 32 ? Colour4{0.25f + 0.02f * float(i), 0.5f, 0.75f, 0.5f} : Colour4{1, 1, 1, 1};
            ShaderStructures::PackHalf4(colours[i].data(), &words[i * 2]);
        }
        Upload(m_buffers->m_shadedColour, words);
        // What the device holds, half floats.
        return ReadShaded();
    }
};

TEST_F(ParticleKeyedColourShadingGLTest, AConstantRedMultipliesTheAffectedParticlesOnly)
{
    if (NoDevice())
        GTEST_SKIP();
    Node node;
    ASSERT_NE(node.GetDefaultShader(), nullptr);
    ASSERT_NE(node.GetDefaultShader()->GetTechniqueByName("GenerateAffectorColours"), nullptr);
    // Baking comes after the envelope values are set, because the table is made from them. Red and
    // alpha stay at their defaults, and white times 1 or 0 is exact, so the tolerance can be zero.
    node.m_green.SetValue(0.0f);
    node.m_blue.SetValue(0.0f);
    node.BakeKeyTable();
    Link(node);
    UploadParticles();
    const auto before = Snapshot();
    node.ShadeParticles(m_ctx, *m_buffers, 0);
    node.ShadeParticles(m_ctx, *m_buffers, 1);
    const std::vector<Colour4> shaded = ReadShaded();
    ASSERT_EQ(shaded.size(), kSlots);
    for (uint32_t i = 0; i < 32; ++i)
    {
        SCOPED_TRACE(i);
        ExpectColour(shaded[i], {1, 0, 0, 1}, 0.0f);
    }
    ExpectOnlyAffectedChanged(shaded, before);
}

TEST_F(ParticleKeyedColourShadingGLTest, AddAndSubtractFollowTheirFormulas)
{
    if (NoDevice())
        GTEST_SKIP();
    const Colour4 k{0.5f, 0.25f, 1.0f, 0.5f};
    struct Case
    {
        uint32_t mode;
        const char* name;
    };
    const Case cases[] = {{Node::kMultiply, "multiply"}, {Node::kAdd, "add"}, {Node::kSubtract, "subtract"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Node node;
        node.m_red.SetValue(k[0]);
        node.m_green.SetValue(k[1]);
        node.m_blue.SetValue(k[2]);
        node.m_alpha.SetValue(k[3]);
        node.BakeKeyTable();
        node.m_colourBlendMode = c.mode;
        Link(node);
        UploadParticles();
        // The prefill follows the upload and comes before the snapshot, so the snapshot already
        // holds the colours that shading starts from.
        const std::vector<Colour4> s = PrefillShaded();
        const auto before = Snapshot();
        node.ShadeParticles(m_ctx, *m_buffers, 1);
        const std::vector<Colour4> shaded = ReadShaded();
        for (uint32_t i = 0; i < 32; ++i)
        {
            SCOPED_TRACE(i);
            Colour4 expected{};
            for (int ch = 0; ch < 3; ++ch)
            {
                // Add is not clamped: blue gives 0.75 + 1 = 1.75. Subtract stops at zero: red 0.25
                // - 0.5 gives 0, and from slot 13 on, where red is 0.51, the difference is
                // positive. So both sides of the clamp are covered.
                if (c.mode == Node::kMultiply)
                    expected[ch] = s[i][ch] * k[ch];
                else if (c.mode == Node::kAdd)
                    expected[ch] = s[i][ch] + k[ch];
                else
                    expected[ch] = std::max(s[i][ch] - k[ch], 0.0f);
            }
            // Alpha is multiplied in every mode, here 0.5 * 0.5 = 0.25.
            expected[3] = s[i][3] * k[3];
            ExpectColour(shaded[i], expected, 2e-3f);
        }
        ExpectOnlyAffectedChanged(shaded, before);
    }
}

TEST_F(ParticleKeyedColourShadingGLTest, ParticlesLookTheTableUpByTimeOrByLife)
{
    if (NoDevice())
        GTEST_SKIP();
    Node node;
    // Red rises from 0 to 1 over 2.5 s; the particles live 2 s.
    Key(node.m_red, 0, 0.0f);
    Key(node.m_red, 250, 1.0f);
    node.BakeKeyTable();
    ASSERT_FLOAT_EQ(node.GetMaxKeyTime(), 2.5f);
    Link(node);
    for (uint32_t mode : {uint32_t(Node::kParticleTime), uint32_t(Node::kParticleLife)})
    {
        SCOPED_TRACE(mode);
        // The table is baked once; the mode only changes where a particle reads it. The expected
        // values hold from white shading colours, so each mode starts from a fresh upload.
        node.m_keyTimeMode = mode;
        UploadParticles();
        node.ShadeParticles(m_ctx, *m_buffers, 1);
        const std::vector<Colour4> shaded = ReadShaded();
        for (uint32_t i = 0; i < 32; ++i)
        {
            SCOPED_TRACE(i);
            // AgeOf is a fraction of the life. At half of 2 s the age is 1 s: by time red is 1 /
            // 2.5 = 0.4, by life it is 0.5.
            const float ageSeconds = AgeOf(i) * m_particles[i].totalLife;
            const float expected = mode == Node::kParticleTime ? ageSeconds / 2.5f : AgeOf(i);
            EXPECT_NEAR(shaded[i][0], expected, 4e-3f);
            EXPECT_NEAR(shaded[i][1], 1.0f, 1e-3f);
        }
    }
}

} // namespace
} // namespace Halvenmark::Fwd
