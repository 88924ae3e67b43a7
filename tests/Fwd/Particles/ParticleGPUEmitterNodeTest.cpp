/*
 * Drives single emitters with a hand-made buffer set and checks the numbers they hand on. The
 * maximum count is cut to the set's capacity to give a budget, the time step turns the budget into
 * a count for the frame, and an accumulator in the emitter carries the fraction to the next call.
 * Material records of many emitters go into one set. The colour tests link colour nodes to a
 * fixture emitter and read back the one colour it settles on.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Base/LogMessage.h"
#include "Fwd/Materials/ColourRampNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Scenegraph/Modifiers/ColourNode.h"

// The emitter base without a device: budget, rate, material records and
// the choice of emission colour.

namespace Halvenmark::Fwd {
namespace {

// Capture is a free function and reaches a test's local vector through this pointer; while it is
// null, lines are dropped.
std::vector<std::string>* g_lines = nullptr;

void Capture(const char* line)
{
    if (g_lines)
        g_lines->push_back(line);
}

TEST(ParticleGPUEmitterNodeTest, TheBudgetIsTheMaxCountWithinTheCapacity)
{
    struct Case
    {
        float maxCount;
        uint32_t capacity;
        uint32_t emitCount;
        bool selected;
    };
    // Fractions are cut off, 100.7 to 100, but a small positive maximum still gives one particle:
    // 0.3 and 0.6 both emit 1. 0.00005 counts as none, and a negative value gives 0. Selection for
    // steps has a higher threshold than emission, as 0.3 emits one particle yet isn't selected,
    // while 0.6 is.
    const Case cases[] = {{0.3f, 65536, 1, false},      {2000000.0f, 65536, 65536, true}, {-5.0f, 64, 0, false},
                          {0.00005f, 64, 0, false},     {100.7f, 1024, 100, true},        {0.6f, 64, 1, true}};
    for (const Case& c : cases)
    {
        ParticleGPUEmitterNode emitter;
        emitter.m_maxParticleCount.m_currentValue = c.maxCount;
        ParticleBufferSet set;
        set.m_capacity = c.capacity;
        EXPECT_EQ(emitter.GetEmitCount(set), c.emitCount) << c.maxCount;
        EXPECT_EQ(emitter.IsSelectedForSteps(), c.selected) << c.maxCount;
    }
}

TEST(ParticleGPUEmitterNodeTest, TheRateSpreadsTheBudgetOverTheFramesAndCarriesFractions)
{
    ParticleGPUEmitterNode emitter;
    emitter.m_maxParticleCount.m_currentValue = 60.0f;
    for (int frame = 0; frame < 10; ++frame)
    {
        // The frame's count is budget x step x the second argument: 60 x 1/60 x 10 = 10, with no
        // fraction left to carry.
        const EmissionBudget budget = emitter.AdvanceEmissionBudget(1.0f / 60.0f, 10.0f, 65536);
        EXPECT_EQ(budget.m_budget, 60u);
        EXPECT_EQ(budget.m_maxCount, 60);
        EXPECT_EQ(budget.m_frameEmissionCount, 10) << frame;
    }

    // Budget 7: 1.1666 a frame, an extra particle every sixth frame.
    ParticleGPUEmitterNode seven;
    seven.m_maxParticleCount.m_currentValue = 7.0f;
    int total = 0;
    for (int frame = 0; frame < 60; ++frame)
    {
        const int32_t n = seven.AdvanceEmissionBudget(1.0f / 60.0f, 10.0f, 65536).m_frameEmissionCount;
        EXPECT_TRUE(n == 1 || n == 2) << frame;
        total += n;
        // What isn't emitted stays here as a fraction below one particle, so after a first frame
        // of 1.1666 the next one starts with 0.1666 in hand.
        EXPECT_GE(seven.m_emissionAccumulator, 0.0f);
        EXPECT_LT(seven.m_emissionAccumulator, 1.0f);
    }
    // 60 frames x 7/6 make 70; the margin of one leaves room for float rounding in the
    // accumulator.
    EXPECT_NEAR(total, 70, 1);
    EXPECT_EQ(seven.m_budgetHighWaterMark, 7u);

    // The capacity caps the budget; nothing is due at a zero step.
    ParticleGPUEmitterNode capped;
    EXPECT_EQ(capped.AdvanceEmissionBudget(0.0f, 10.0f, 64).m_budget, 64u);
    EXPECT_EQ(capped.AdvanceEmissionBudget(0.0f, 10.0f, 64).m_frameEmissionCount, 0);
}

TEST(ParticleGPUEmitterNodeTest, MaterialsFillTheTableFromSlotOneAndAFullTableRefusesOnce)
{
    std::vector<std::string> lines;
    g_lines = &lines;
    Core::SetDebugOutput(Capture);

    ParticleBufferSet set;
    set.ResetStep();
    std::vector<std::unique_ptr<ParticleGPUEmitterNode>> emitters;
    int accepted = 0;
    // 70 emitters compete for a table of 64 records whose slot 0 is not handed out, so 63 get in
    // and the last 7 are refused.
    for (int i = 0; i < 70; ++i)
    {
        emitters.push_back(std::make_unique<ParticleGPUEmitterNode>());
        emitters.back()->m_materialRed.m_currentValue = float(i);
        if (emitters.back()->AddMaterials(set))
            ++accepted;
    }
    // Both are undone before the checks, since g_lines points at a local vector that ends with the
    // test.
    Core::SetDebugOutput(nullptr);
    g_lines = nullptr;

    EXPECT_EQ(accepted, 63);
    EXPECT_EQ(set.m_materialCount, 64u);
    EXPECT_EQ(emitters[0]->m_materialIndex, 1u);
    EXPECT_EQ(emitters[62]->m_materialIndex, 63u);
    EXPECT_EQ(set.m_materials[63].m_colour[0], 62.0f);
    int warnings = 0;
    for (const std::string& line : lines)
        warnings += line.find("emitters with materials") != std::string::npos ? 1 : 0;
    EXPECT_EQ(warnings, 1);

    // Emitter 0 was given only a red value; the fields checked below come from the emitter's
    // defaults.
    const ParticleMaterialRecord& record = set.m_materials[1];
    EXPECT_EQ(record.m_glossiness, 1.0f);
    EXPECT_EQ(record.m_emitterLife, 5.0f);
    EXPECT_EQ(record.m_value, 0.0f);
    EXPECT_EQ(record.m_density, 20.0f);
    EXPECT_EQ(record.m_fadeOutTime, 0.9f);
    EXPECT_EQ(set.m_materials[0].m_colour[3], 0.0f);
}

// Gives each test an emitter, a context and a store of colour nodes. The tests link the nodes
// themselves, so the order of their AddNode calls is the order under test.
class EmissionColourTest : public ::testing::Test
{
protected:
    template <typename T>
    T* Make(bool active = true)
    {
        auto node = std::make_unique<T>();
        node->SetEndTime(100000);
        node->SetActiveFlag(active);
        T* raw = node.get();
        m_nodes.push_back(std::move(node));
        return raw;
    }

    // Declared before m_emitter and so destroyed after it: the nodes outlive the input that links
    // to them.
    std::vector<std::unique_ptr<Scenegraph::BaseNode>> m_nodes;
    ParticleGPUEmitterNode m_emitter;
    RenderContext m_ctx;
};

TEST_F(EmissionColourTest, TheFirstActiveColourNodeWins)
{
    auto* inactive = Make<Scenegraph::ColourNode>(false);
    inactive->m_colourR.m_currentValue = 0.1f;
    auto* first = Make<Scenegraph::ColourNode>();
    first->m_colourG.m_currentValue = 0.25f;
    auto* second = Make<Scenegraph::ColourNode>();
    second->m_colourB.m_currentValue = 0.5f;
    m_emitter.m_colourControlNodes.AddNode(inactive);
    m_emitter.m_colourControlNodes.AddNode(first);
    m_emitter.m_colourControlNodes.AddNode(second);
    // Random mode is set here, and a plain colour node still yields mode 0 and no texture.
    m_emitter.m_colourSelectionMode = ParticleGPUEmitterNode::kRandomColour;
    const EmissionColour colour = m_emitter.ResolveEmissionColour(m_ctx);
    // Red isn't the 0.1 of the inactive node and blue isn't the 0.5 of the second active one, so
    // the colour comes whole from one node and isn't blended.
    EXPECT_EQ(colour.m_colour.x, 1.0f);
    EXPECT_EQ(colour.m_colour.y, 0.25f);
    EXPECT_EQ(colour.m_colour.z, 1.0f);
    EXPECT_EQ(colour.m_mode, 0u);
    EXPECT_EQ(colour.m_texture, nullptr);
}

TEST_F(EmissionColourTest, AOneKeyRampGivesAPlainColourWhateverTheMode)
{
    auto* ramp = Make<ColourRampNode>();
    ramp->m_colourCount = 1;
    ramp->m_colourEnvelopes[0].m_currentValue = 0.75f;
    m_emitter.m_colourControlNodes.AddNode(ramp);
    for (int32_t mode : {0, 1, 2, 3})
    {
        m_emitter.m_colourSelectionMode = mode;
        const EmissionColour colour = m_emitter.ResolveEmissionColour(m_ctx);
        EXPECT_EQ(colour.m_mode, 0u) << mode;
        EXPECT_EQ(colour.m_texture, nullptr) << mode;
        const Core::Vector4 expected = ramp->GetCurrentColour(m_ctx);
        EXPECT_EQ(colour.m_colour.x, expected.x) << mode;
    }
    // Nothing usable connected: white.
    ParticleGPUEmitterNode bare;
    EXPECT_EQ(bare.ResolveEmissionColour(m_ctx).m_colour.w, 1.0f);
    EXPECT_EQ(bare.ResolveEmissionColour(m_ctx).m_parameter, 1.0f);
}

TEST(ParticleGPUEmitterNodeTest, EnvelopesAndInputsComeInTheirOrder)
{
    ParticleGPUEmitterNode emitter;
    Scenegraph::Node plain;
    Core::Envelope* base[64];
    const int32_t nodeCount = plain.GetEnvelopes(base, 64);
    Core::Envelope* list[128];
    const int32_t count = emitter.GetEnvelopes(list, 128);
    // The emitter's own 23 envelopes follow those of a plain node, so the checks index from
    // nodeCount and don't depend on how many the base has.
    ASSERT_EQ(count, nodeCount + 23);
    const char* const expected[] = {"Emitter Active", "Colour Selection Parameter", "Max Particle Count",
                                    "Parent Transform Weight", "Emitter Sort Key", "Fade In Time", "Fade Out Time",
                                    "Fade Falloff Coefficient", "Material Red"};
    for (int32_t i = 0; i < 9; ++i)
        EXPECT_STREQ(list[nodeCount + i]->m_name, expected[i]);
    EXPECT_STREQ(list[count - 2]->m_name, "Sparkle Amount");
    EXPECT_STREQ(list[count - 1]->m_name, "Num Particles Active");

    Core::NodeInput* inputs[16];
    ASSERT_GT(emitter.GetInputs(inputs, 16), 1);
    EXPECT_STREQ(inputs[0]->GetName(), "Colour Control Nodes");
    EXPECT_EQ(emitter.GetInput("Colour Control Nodes")->m_connectionLimit, 1000);

    ParticleBufferSet set;
    emitter.m_emitterSortKey.m_currentValue = 0.25f;
    RenderContext ctx;
    emitter.UpdateSortValue(ctx, set);
    // The sort value is the key x 10000: 0.25 gives 2500.
    EXPECT_EQ(emitter.m_sortValue, 2500.0f);
    EXPECT_TRUE(emitter.RunsInPass(1));
    EXPECT_FALSE(emitter.RunsInPass(2));
    EXPECT_EQ(emitter.GetLife(), 1.0f);
    EXPECT_FALSE(emitter.CanEmitFromParticles());
}

} // namespace
} // namespace Halvenmark::Fwd
