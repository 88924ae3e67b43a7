/*
 * Checks how a morph node keeps one weight envelope per morph target of the layer its parent
 * object node shows. The fixture builds an object with named targets and a parent node; each test
 * then synchronises, edits or copies a node and compares entry names, order and pointers. Pointer
 * comparisons matter as much as names, since they tell an entry that was kept from one that was
 * rebuilt under the same name.
 */
#include "Resource/MorphNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Resource/Morph.h"
#include "Resource/Object.h"
#include "Resource/ObjectLayer.h"
#include "Resource/ObjectNode.h"

namespace Halvenmark::HalvenmarkResource {
namespace {

// Gives CreateGPUResources an empty body, so targets can exist without any device work.
class TestMorph : public BaseMorph
{
public:
    void CreateGPUResources() override {}
};

// An object whose layer number n (shown at "Layer Index" n + 1) holds the
// morph targets named for it, under an object node showing layer 0.
class MorphNodeTest : public testing::Test
{
protected:
    void MakeObject(const std::vector<std::vector<std::string>>& layers)
    {
        // Adopts the reference the new object starts with instead of adding a second one.
        m_object = Core::MakeRefAdopted(new Object);
        for (size_t n = 0; n < layers.size(); ++n)
        {
            auto layer = std::make_unique<ObjectLayer>();
            layer->m_layerNumber = int32_t(n);
            for (const std::string& name : layers[n])
            {
                auto* morph = new TestMorph;
                morph->m_name = name;
                layer->m_morphs.Add(morph);
            }
            m_object->AddLayer(std::move(layer));
        }
        m_slot = m_object.Get();
        // The parent is given the address of the slot, not the object itself, so m_slot must be
        // filled first and stay in place while the parent is used.
        m_parent.SetObject(&m_slot);
        m_parent.m_layerIndex = 1;
    }
    // Returns the envelope names in entry order, so comparing the result checks order and count as
    // well as names.
    static std::vector<std::string> EnvelopeNames(const MorphNode& node)
    {
        std::vector<std::string> names;
        for (int32_t i = 0; i < node.GetNumMorphs(); ++i)
            names.push_back(node.GetMorph(i)->m_weight.m_name);
        return names;
    }

    Core::Ref<Object> m_object;
    Object* m_slot = nullptr;
    // Declared last and so destroyed first, while the slot and the object it refers to still
    // exist.
    ObjectNode m_parent;
};

// 669 is 3 × 223, 223 being the prime the test name speaks of.
TEST_F(MorphNodeTest, TypeCodeIsThreeTimesTheClassPrime)
{
    MorphNode node;
    EXPECT_EQ(node.GetNodeTypeId(), 669u);
    EXPECT_TRUE(node.IsAKindOf(MorphNode::m_nodeTypeId));
}

TEST_F(MorphNodeTest, EntriesFollowTheActiveLayersTargetsByName)
{
    MakeObject({{"A", "B", "C"}, {"C", "D"}});
    MorphNode node;
    node.SyncWithObject(&m_parent);
    EXPECT_EQ(EnvelopeNames(node), (std::vector<std::string>{"A Weight", "B Weight", "C Weight"}));
    EXPECT_EQ(node.GetMorphLayer(), m_object->FindLayer(0));

    Scenegraph::Envelope* c = node.FindMorphEnvelope("C");
    ASSERT_NE(c, nullptr);
    // Keys are created on C alone, as a mark: an entry rebuilt during the switch of layer would
    // come back without them.
    c->CreateKeyframes();
    Core::Keyframe* keys = c->GetKeyframes();
    ASSERT_NE(keys, nullptr);

    // Index 2 shows layer number 1, which holds C and D. A and B must go, C must stay and D must
    // be added.
    m_parent.m_layerIndex = 2;
    node.SyncWithObject(&m_parent);
    EXPECT_EQ(EnvelopeNames(node), (std::vector<std::string>{"C Weight", "D Weight"}));
    // The surviving entry is the same one, keys and all; the new one is bare.
    EXPECT_EQ(node.FindMorphEnvelope("C"), c);
    EXPECT_EQ(c->GetKeyframes(), keys);
    EXPECT_EQ(node.FindMorphEnvelope("D")->GetKeyframes(), nullptr);
    EXPECT_EQ(node.FindMorphEnvelope("A"), nullptr);
    EXPECT_EQ(node.FindMorphEnvelope("B"), nullptr);
}

TEST_F(MorphNodeTest, SecondSyncWithTheSameLayerChangesNothing)
{
    MakeObject({{"A", "B"}});
    MorphNode node;
    node.SyncWithObject(&m_parent);
    // The address is kept because equal names alone would not reveal that the entries had been
    // thrown away and made again.
    const MorphEntry* first = node.GetMorph(0);
    // A name added by hand survives: the layer is the one synchronised with.
    node.AddMorph("Extra");
    node.SyncWithObject(&m_parent);
    EXPECT_EQ(node.GetMorph(0), first);
    EXPECT_EQ(EnvelopeNames(node), (std::vector<std::string>{"A Weight", "B Weight", "Extra Weight"}));
}

TEST_F(MorphNodeTest, FindIsExactOnTheTargetName)
{
    MorphNode node;
    node.AddMorph("A");
    node.AddMorph("A");
    node.AddMorphTarget("A");
    // Three additions of one name leave one entry, so both ways of adding ignore a name already
    // present.
    EXPECT_EQ(node.GetNumMorphs(), 1);
    EXPECT_NE(node.FindMorphEnvelope("A"), nullptr);
    // The misses cover a different case, the envelope's own name, an empty name and a longer name
    // that starts with the target's.
    for (const char* miss : {"a", "A Weight", "", "AA"})
    {
        SCOPED_TRACE(miss);
        EXPECT_EQ(node.FindMorphEnvelope(miss), nullptr);
    }
}

TEST_F(MorphNodeTest, ParentThatIsNoObjectNodeClearsAll)
{
    MakeObject({{"A", "B"}});
    MorphNode node;
    node.SyncWithObject(&m_parent);
    ASSERT_EQ(node.GetNumMorphs(), 2);
    Scenegraph::Node plain;
    node.SyncWithObject(&plain);
    EXPECT_EQ(node.GetNumMorphs(), 0);
    EXPECT_EQ(node.GetMorphLayer(), nullptr);

    // So does an object node that shows no layer, and entries added by a
    // reader before the node had a parent.
    node.AddMorph("X");
    // The object has a single layer, so index 9 matches none. The node already has no layer at
    // this point, yet X must still go: going from no layer to no layer is not skipped the way a
    // repeated layer is.
    m_parent.m_layerIndex = 9;
    node.SyncWithObject(&m_parent);
    EXPECT_EQ(node.GetNumMorphs(), 0);
    node.AddMorph("Y");
    node.SyncWithObject(nullptr);
    EXPECT_EQ(node.GetNumMorphs(), 0);
}

TEST_F(MorphNodeTest, BuildingTransformPathsSynchronises)
{
    MakeObject({{"Smile"}});
    MorphNode node;
    // No explicit SyncWithObject call is made, so the entry can only come from building the paths.
    node.BuildTransformPaths(&m_parent);
    EXPECT_EQ(EnvelopeNames(node), (std::vector<std::string>{"Smile Weight"}));
}

TEST_F(MorphNodeTest, EnvelopesListTheWeightsAfterTheBaseNodes)
{
    MakeObject({{"A", "B"}});
    MorphNode node;
    Core::Envelope* list[64] = {};
    // Counted while the node has no entries, so the test does not depend on how many envelopes the
    // base nodes list. The weights are then expected at base and base + 1.
    const int32_t base = node.GetEnvelopes(list, 64);
    node.SyncWithObject(&m_parent);
    ASSERT_EQ(node.GetEnvelopes(list, 64), base + 2);
    EXPECT_EQ(list[base], node.FindMorphEnvelope("A"));
    EXPECT_EQ(list[base + 1], node.FindMorphEnvelope("B"));
    // A short list takes what fits.
    EXPECT_EQ(node.GetEnvelopes(list, base + 1), base + 1);
}

TEST_F(MorphNodeTest, CopyToAddsTheEntriesAndSharesTheirKeys)
{
    MorphNode source;
    source.AddMorph("A");
    source.AddMorph("B");
    Scenegraph::Envelope* a = source.FindMorphEnvelope("A");
    a->CreateKeyframes();
    a->SetValue(0.5f);
    MorphNode target;
    // B exists on both sides, so the copy must add only A. The target's own entry keeps its place,
    // giving the order B, A rather than the source's A, B.
    target.AddMorph("B");
    source.CopyTo(&target);
    ASSERT_EQ(target.GetNumMorphs(), 2);
    EXPECT_EQ(target.GetMorph(0)->m_name, "B");
    EXPECT_EQ(target.GetMorph(1)->m_name, "A");
    // Equal pointers mean the key list is shared, not duplicated, so a change to the keys through
    // one node shows in the other.
    EXPECT_EQ(target.FindMorphEnvelope("A")->GetKeyframes(), a->GetKeyframes());
    EXPECT_FLOAT_EQ(target.FindMorphEnvelope("A")->GetValue(), 0.5f);
}

} // namespace
} // namespace Halvenmark::HalvenmarkResource
