/*
 * Builds GPU particle affectors, emitters and modulators on the stack or heap and checks what the
 * affector answers from its plain state. Emitters reach the affector as links on an input or
 * through the parent pointer, and their material index and flags decide the mask bits. Static
 * helpers for the dispatch grid and the axis scales are checked against worked numbers. A
 * recording modulator stands in for a real one, so the choice among several linked nodes shows up
 * as a bind count. Inputs hold raw pointers, so linked nodes stay alive until the last call that
 * reads them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/System/NodeInput.h"
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/Particles/Affectors/ParticleGPUModulatorNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"

// The affector base without a device: its node type, inputs, emitter mask,
// dispatch grid and defaults.

namespace Halvenmark::Fwd {
namespace {

struct LinkedEmitter
{
    // Names the bit this emitter sets in the 64-bit mask; 64 and above have no bit to set.
    uint32_t materialIndex;
    // Written to m_flags as 1 or 0; an emitter with 0 is left out of the mask.
    bool inScene;
};

struct MaskCase
{
    const char* name;
    std::vector<LinkedEmitter> linked;
    int32_t parentIndex; // -1: no emitter above
    // Halves of the mask, low 32 bits first. Index 40 lands in the high half as bit 8, which is
    // 0x100.
    uint32_t low;
    uint32_t high;
};

// Links and parent are joined by OR: 3 and 5 give 0x8 | 0x20 = 0x28. When nothing contributes a
// bit, the mask is all ones, meaning no restriction, and not zero. That covers an unlinked
// affector as well as one whose links were all skipped; as soon as one emitter counts, the skipped
// ones no longer matter.
TEST(ParticleGPUAffectorNodeTest, EmitterMaskFollowsLinksAndParent)
{
    const std::vector<MaskCase> cases = {
        {"nothing linked", {}, -1, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {"index 3", {{3, true}}, -1, 0x8u, 0u},
        {"index 40", {{40, true}}, -1, 0u, 0x100u},
        {"index 63", {{63, true}}, -1, 0u, 0x80000000u},
        {"index 64 alone", {{64, true}}, -1, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {"linked 3 and parent 5", {{3, true}}, 5, 0x28u, 0u},
        {"parent 5 alone", {}, 5, 0x20u, 0u},
        {"flag clear adds nothing", {{3, false}}, -1, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {"flag clear beside a counted one", {{3, false}, {7, true}}, -1, 0x80u, 0u},
        {"index 64 beside index 0", {{64, true}, {0, true}}, -1, 0x1u, 0u},
    };
    for (const MaskCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        ParticleGPUAffectorNode affector;
        // The emitters are held by pointer because the input keeps their addresses; a vector of
        // values would move them as it grows.
        std::vector<std::unique_ptr<ParticleGPUEmitterNode>> emitters;
        for (const LinkedEmitter& linked : c.linked)
        {
            auto emitter = std::make_unique<ParticleGPUEmitterNode>();
            emitter->m_materialIndex = linked.materialIndex;
            emitter->m_flags = linked.inScene ? 1u : 0u;
            affector.m_affectedEmittersInput.AddNode(emitter.get());
            emitters.push_back(std::move(emitter));
        }
        // Declared outside the branch so that it is still alive when GetEmitterMask follows
        // m_parentEmitter.
        ParticleGPUEmitterNode parent;
        if (c.parentIndex >= 0)
        {
            parent.m_materialIndex = static_cast<uint32_t>(c.parentIndex);
            parent.m_flags = 1u;
            affector.m_parentEmitter = &parent;
        }
        const uint64_t mask = affector.GetEmitterMask();
        EXPECT_EQ(static_cast<uint32_t>(mask), c.low);
        EXPECT_EQ(static_cast<uint32_t>(mask >> 32), c.high);
    }
}

// Being switched off does not remove an emitter from the mask; with m_flags at 1, index 2 still
// gives 1 << 2 = 0x4.
TEST(ParticleGPUAffectorNodeTest, MaskIgnoresTheEmittersActiveFlag)
{
    ParticleGPUAffectorNode affector;
    ParticleGPUEmitterNode emitter;
    emitter.m_materialIndex = 2;
    emitter.m_flags = 1u;
    emitter.SetActiveFlag(false);
    affector.m_affectedEmittersInput.AddNode(&emitter);
    EXPECT_EQ(affector.GetEmitterMask(), 0x4u);
}

// A group covers 64 slots and a row may hold at most 65535 groups. Beyond that the groups are
// halved, rounding up, while the rows double: 4194368 slots need 65537 groups, which become 32769
// in 2 rows. 16777216 slots need 262144 groups, halved three times to 32768 in 8 rows. Zero slots
// give zero groups but still one row.
TEST(ParticleGPUAffectorNodeTest, DispatchGridFoldsRoundingUp)
{
    struct GridCase
    {
        uint32_t slots, groups, rows;
    };
    const GridCase cases[] = {
        {0, 0, 1},
        {1, 1, 1},
        {100, 2, 1},
        {64 * 65535, 65535, 1},
        {4194304, 32768, 2},
        {4194368, 32769, 2},
        {16777216, 32768, 8},
    };
    for (const GridCase& c : cases)
    {
        SCOPED_TRACE(c.slots);
        const ParticleGPUAffectorNode::DispatchGrid grid = ParticleGPUAffectorNode::GetDispatchGrid(c.slots);
        EXPECT_EQ(grid.m_groups, c.groups);
        EXPECT_EQ(grid.m_rows, c.rows);
        // Every slot has a thread.
        EXPECT_GE(uint64_t(grid.m_groups) * grid.m_rows * 64, c.slots);
    }
}

TEST(ParticleGPUAffectorNodeTest, TypeInputsAndDefaults)
{
    ParticleGPUAffectorNode affector;
    EXPECT_EQ(affector.GetNodeTypeId(), 1263u);
    EXPECT_TRUE(affector.IsAKindOf(421));

    Core::NodeInput* inputs[16] = {};
    const int32_t count = affector.GetInputs(inputs, 16);
    // Fatal on purpose: the lines below dereference the first two entries, which are null if fewer
    // inputs were filled in.
    ASSERT_GE(count, 2);
    EXPECT_EQ(std::string(inputs[0]->GetName()), "Affected Emitters");
    EXPECT_EQ(std::string(inputs[1]->GetName()), "Procedural Falloff");
    EXPECT_EQ(inputs[0]->m_connectionLimit, 1000);
    EXPECT_EQ(inputs[1]->m_connectionLimit, 1);
    EXPECT_TRUE(inputs[0]->AllowsNodeType(1257u));
    EXPECT_FALSE(inputs[0]->AllowsNodeType(1263u));
    EXPECT_TRUE(inputs[1]->AllowsNodeType(3u * 601u));
    EXPECT_FALSE(inputs[1]->AllowsNodeType(1257u));

    EXPECT_EQ(affector.GetApplyOrder(), 1000.0f);
    for (int32_t pass = 0; pass < 4; ++pass)
        EXPECT_EQ(affector.RunsInPass(pass), pass == 1);
    EXPECT_FALSE(affector.NeedsProceduralPass());
    EXPECT_FALSE(affector.AreFalloffWeightsValid());
    for (float coefficient : affector.m_lifeEffectCoeffs)
        EXPECT_EQ(coefficient, 1.0f);
    // Without a device no shared object is made.
    EXPECT_EQ(affector.GetDefaultMaskTexture(), nullptr);
    EXPECT_EQ(affector.GetFalloffTemplateShader(), nullptr);
}

// The fourth row holds the translation, and the 7 put there must not change the result. A scale of
// 2 gives 0.5, and an axis scaled to zero gives the finite value 1e6 where a plain division would
// give infinity.
TEST(ParticleGPUAffectorNodeTest, InverseAxisScalesUndoEachRow)
{
    Core::Matrix transform;
    transform.SetScaling(2.0f, 0.5f, 0.0f);
    transform.m[3][0] = 7.0f;
    const Core::Vector3 inverse = ParticleGPUAffectorNode::GetInverseAxisScales(transform);
    EXPECT_FLOAT_EQ(inverse.x, 0.5f);
    EXPECT_FLOAT_EQ(inverse.y, 2.0f);
    EXPECT_FLOAT_EQ(inverse.z, 1e6f);
}

} // namespace
} // namespace Halvenmark::Fwd

namespace Halvenmark::Fwd {
namespace {

// Tells which modulator bound itself.
class RecordingModulator : public ParticleGPUModulatorNode
{
public:
    bool BindToShader(RenderContext&, BaseShader&, const char* record, const char* texture) override
    {
        ++m_binds;
        m_record = record;
        m_texture = texture;
        // BindModulator passes this answer on as its own result, so the test can play a modulator
        // with or without a texture.
        return m_hasTexture;
    }
    int m_binds = 0;
    std::string m_record, m_texture;
    bool m_hasTexture = true;
};

// Five nodes are linked and the last three must be passed over: one switched off, one outside its
// time range and one that is no modulator. That leaves the second as the last usable link, so it
// binds and the first is not touched.
TEST(ParticleGPUAffectorNodeTest, TheLastActiveModulatorBindsItself)
{
    ParticleGPUAffectorNode affector;
    Core::Ref<BaseShader> held = Core::MakeRefAdopted(new BaseShader());
    BaseShader& shader = *held;
    RenderContext ctx;
    ctx.m_sceneTime = 1.0f;
    RecordingModulator first, second, inactive, outOfTime;
    Scenegraph::Node plain;
    // The casts give the list a single element type, which the braces need in order to be deduced.
    for (Scenegraph::BaseNode* node : {static_cast<Scenegraph::BaseNode*>(&first), static_cast<Scenegraph::BaseNode*>(&second),
                                       static_cast<Scenegraph::BaseNode*>(&inactive), static_cast<Scenegraph::BaseNode*>(&outOfTime),
                                       static_cast<Scenegraph::BaseNode*>(&plain)})
        node->SetEndTime(100000);
    inactive.SetActiveFlag(false);
    outOfTime.SetStartTime(500);
    Core::NodeInput input("Velocity Amount Modulator", Core::kManyLinkInput);
    for (Scenegraph::BaseNode* node : {static_cast<Scenegraph::BaseNode*>(&first), static_cast<Scenegraph::BaseNode*>(&second),
                                       static_cast<Scenegraph::BaseNode*>(&inactive), static_cast<Scenegraph::BaseNode*>(&outOfTime),
                                       static_cast<Scenegraph::BaseNode*>(&plain)})
        input.AddNode(node);

    EXPECT_TRUE(affector.BindModulator(&input, ctx, shader, "VELOCITYAMOUNTMODULATOR",
                                       "VELOCITYAMOUNTMODULATORTEXTURE", "VELOCITYAMOUNTMODULATORENABLED"));
    EXPECT_EQ(first.m_binds, 0);
    EXPECT_EQ(second.m_binds, 1);
    EXPECT_EQ(second.m_record, "VELOCITYAMOUNTMODULATOR");
    EXPECT_EQ(second.m_texture, "VELOCITYAMOUNTMODULATORTEXTURE");
    EXPECT_EQ(inactive.m_binds + outOfTime.m_binds, 0);

    // Without a texture the modulator still binds and the flag is false.
    second.m_hasTexture = false;
    // The bind count still rises to 2 here, so a false result does not mean that nothing was
    // bound.
    EXPECT_FALSE(affector.BindModulator(&input, ctx, shader, "R", "T", "E"));
    EXPECT_EQ(second.m_binds, 2);
    // No modulator, or no input: disabled.
    Core::NodeInput empty("None", Core::kManyLinkInput);
    EXPECT_FALSE(affector.BindModulator(&empty, ctx, shader, "R", "T", "E"));
    EXPECT_FALSE(affector.BindModulator(nullptr, ctx, shader, "R", "T", "E"));
}

} // namespace
} // namespace Halvenmark::Fwd
