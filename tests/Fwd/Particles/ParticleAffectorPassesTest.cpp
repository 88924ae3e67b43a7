/*
 * Runs a root node's affector and emission passes over affectors that append their name to one
 * shared log, so the log shows who ran, at which stage and in what order. The fixture owns the
 * affectors, while the root is handed raw pointers to them. A test adds affectors, calls Gather,
 * runs a pass and then compares the log.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Render/RenderContext.h"

// The particle root's affector passes without a device: selection, the
// order of the apply keys, the emission pass, the procedural pass and the
// affectors' time base, told by affectors that record their calls.

namespace Halvenmark::Fwd {
namespace {

class RecordingAffector : public ParticleGPUAffectorNode
{
public:
    RecordingAffector(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}

    void ApplyForces(RenderContext& ctx, ParticleBufferSet&) override
    {
        m_log.push_back(m_name);
        // Kept during the call because the context's own time reads the same after the pass as
        // before it.
        m_seenTime = ctx.m_time;
    }
    void ApplyAtEmission(RenderContext&, ParticleBufferSet&) override { m_log.push_back(m_name + "@emit"); }
    void FinishProceduralPass(RenderContext&, ParticleBufferSet&) override { m_log.push_back(m_name + "@finish"); }
    float GetApplyOrder() const override { return m_key; }
    // Pass 1 takes every affector, pass 0 only those with m_atEmission set, and any other pass
    // none.
    bool RunsInPass(int32_t pass) const override { return pass == 1 || (m_atEmission && pass == 0); }
    bool NeedsProceduralPass() const override { return m_procedural; }

    std::string m_name;
    std::vector<std::string>& m_log;
    float m_key = kDefaultApplyOrder;
    bool m_atEmission = false;
    bool m_procedural = false;
    float m_seenTime = -1.0f;
};

class ParticleAffectorPassesTest : public ::testing::Test
{
protected:
    // The returned pointer survives later calls: when the vector grows, the unique_ptrs move but
    // the affectors stay put.
    RecordingAffector* Add(const char* name, float key)
    {
        auto affector = std::make_unique<RecordingAffector>(name, m_log);
        affector->m_key = key;
        affector->SetEndTime(100000);
        m_root.AddChild(affector.get());
        m_affectors.push_back(std::move(affector));
        return m_affectors.back().get();
    }
    void Gather()
    {
        m_root.SetEndTime(100000);
        m_root.BuildTransformPaths(nullptr);
        m_ctx.m_sceneTime = 10.0f;
    }
    void TearDown() override
    {
        // Detach while the affectors are still alive: m_affectors is declared after m_root, so it
        // is destroyed first.
        for (auto& affector : m_affectors)
            m_root.RemoveChild(affector.get());
    }

    std::vector<std::string> m_log;
    ParticleGPUNode m_root;
    std::vector<std::unique_ptr<RecordingAffector>> m_affectors;
    ParticleBufferSet m_buffers;
    RenderContext m_ctx;
};

TEST_F(ParticleAffectorPassesTest, ApplyKeysOrderTheForcePassByExchangeSort)
{
    Add("A", 5.0f);
    Add("B", 3.0f);
    Add("C", 3.0f);
    Add("D", 1.0f);
    Gather();
    // Swapping a slot with each later, strictly smaller key takes ABCD through BACD, DACB and DCAB
    // to DCBA.
    m_root.RunAffectorPass(m_ctx, m_buffers, 1);
    // Not stable: the two keys of 3 come out swapped.
    EXPECT_EQ(m_log, (std::vector<std::string>{"D", "C", "B", "A"}));
}

TEST_F(ParticleAffectorPassesTest, TheDefaultKeyRunsBeforeALargerOne)
{
    Add("late", 20000.0f);
    Add("first", ParticleGPUAffectorNode::kDefaultApplyOrder);
    Add("second", ParticleGPUAffectorNode::kDefaultApplyOrder);
    Gather();
    m_root.RunAffectorPass(m_ctx, m_buffers, 1);
    ASSERT_EQ(m_log.size(), 3u);
    // Only the last place is checked, as equal keys have no guaranteed order between them.
    EXPECT_EQ(m_log.back(), "late");
}

TEST_F(ParticleAffectorPassesTest, EmissionPassKeepsListOrder)
{
    // The keys fall along the list, so sorting by them would give C, B, A instead.
    for (auto [name, key] : {std::pair{"A", 5.0f}, {"B", 3.0f}, {"C", 1.0f}})
        Add(name, key)->m_atEmission = true;
    Gather();
    m_root.RunEmitters(m_ctx, m_buffers);
    EXPECT_EQ(m_log, (std::vector<std::string>{"A@emit", "B@emit", "C@emit"}));
}

TEST_F(ParticleAffectorPassesTest, OneProceduralAffectorFinishesEveryOne)
{
    Add("A", 1.0f);
    Add("B", 2.0f)->m_procedural = true;
    Gather();
    m_root.RunAffectorPass(m_ctx, m_buffers, 1);
    // A is not procedural, yet B's flag makes it finish too, and only after both have applied
    // their forces.
    EXPECT_EQ(m_log, (std::vector<std::string>{"A", "B", "A@finish", "B@finish"}));
    // Only the force pass finishes.
    m_log.clear();
    m_root.RunAffectorPass(m_ctx, m_buffers, 2);
    EXPECT_TRUE(m_log.empty());
}

TEST_F(ParticleAffectorPassesTest, AnAffectorSeesTimeOnItsOwnBase)
{
    // A system from 1 s, an affector from 2 s.
    m_root.SetStartTime(100);
    RecordingAffector* late = Add("late", 1.0f);
    late->SetStartTime(200);
    Gather();
    m_ctx.m_time = 5.0f;
    m_root.RunAffectorPass(m_ctx, m_buffers, 1);
    ASSERT_EQ(m_log.size(), 1u);
    // Times are set in hundredths of a second: 5 + 100/100 - 200/100 = 4 s.
    EXPECT_FLOAT_EQ(late->m_seenTime, 5.0f + 1.0f - 2.0f);
    EXPECT_EQ(m_ctx.m_time, 5.0f);
}

TEST_F(ParticleAffectorPassesTest, AtMost256AffectorsTakePart)
{
    for (int i = 0; i < 300; ++i)
        Add("n", 1.0f);
    Gather();
    m_root.RunAffectorPass(m_ctx, m_buffers, 1);
    // With 300 added, 44 are left out; the shared name means only the count is tested.
    EXPECT_EQ(m_log.size(), 256u);
}

} // namespace
} // namespace Halvenmark::Fwd
