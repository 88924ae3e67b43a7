/*
 * Checks what MeshingWrapper gives the wrappers built on it, using a small engine class and
 * wrapper defined here. The wrapper is instantiated with and without the CSG block, so the tests
 * can tell what the block brings from what the base brings. An edit travels from a property
 * through UpdateEngineNode to the engine node, and a query goes from the block to the wrapper's
 * own hook and then to the base.
 */
#include <gtest/gtest.h>

#include "Base/Ref.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/MeshingWrapper.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;

// An engine class of the family with one envelope of its own.
class RadiusNode : public Fwd::MeshingBaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 479;
    // The id is a product that keeps the base's id as a factor and adds 479, so a class derived in
    // this way carries the ids of its ancestors.
    uint32_t GetNodeTypeId() const override { return Fwd::MeshingBaseNode::GetNodeTypeId() * m_nodeTypeId; }

    // The engine defaults, 1.0 and 0, differ on purpose from the wrapper's 2 and 3: a test that
    // reads 2 and 3 knows the wrapper wrote them.
    Scenegraph::Envelope m_radius{"Radius", 1.0f};
    int32_t m_shape = 0;
};

// A wrapper as the node families write one: own properties, then the block.
template <MeshingCsgBlock Csg>
class RadiusWrapper : public MeshingWrapper<FwdBaseNode, RadiusNode, Csg>
{
public:
    using Wrapper = MeshingWrapper<FwdBaseNode, RadiusNode, Csg>;

    RadiusWrapper()
    {
        // The base depends on the template parameter, so its members are found only through this->
        // or a qualified name. The default text "2" matches the initial value of m_radius, and "3"
        // that of m_shape.
        this->AddFloatProperty(Wrapper::kAttributes, "Radius", "2", &m_radius);
        this->AddIntProperty(Wrapper::kAttributes, "Shape", "3", &m_shape);
        // A virtual call in a constructor goes no further down than the class being constructed,
        // so the name passed on is the one this class returns. The call comes last, once the
        // wrapper's own properties are declared.
        this->FinishConstruction(GetNodeTypeName());
    }
    const char* GetNodeTypeName() const override { return "Meshing Radius"; }

    // BeginEngineUpdate picks the node to write: the one handed in if it is a RadiusNode,
    // otherwise the wrapper's own. Everything after it must go through target, or an instance's
    // copy would be missed.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override
    {
        RadiusNode& target = this->BeginEngineUpdate(engineNode);
        this->BindAttributeEnvelope("Radius", target.m_radius);
        target.m_shape = m_shape;
        this->FinishEngineUpdate(target);
    }

protected:
    // True ends the search; false passes the query on, which is how the step of "Radius" comes to
    // be answered by the base. The null check on m_property has to stand before the GetName call.
    bool QueryOwnProperty(FXBase::PropertyQuery& query) override
    {
        if (query.m_kind != FXBase::kQueryWidget || !query.m_property || query.m_property->GetName() != "Shape")
            return false;
        query.m_widget = FXBase::kWidgetChoice;
        return true;
    }

    float m_radius = 2.0f;
    int32_t m_shape = 3;
};

using WithBlock = RadiusWrapper<MeshingCsgBlock::kWith>;
using Bare = RadiusWrapper<MeshingCsgBlock::kWithout>;

constexpr const char* kGroup = "Attributes";

// Compares three starting points: a plain engine node, a wrapper with the block and one without.
// The shape of 3 and radius of 2 show that Initialise has already run an engine update.
TEST(MeshingWrapperTest, WrapperWithTheBlockStartsInUnionAndABareNodeInReplace)
{
    EXPECT_EQ(Fwd::MeshingBaseNode().m_csgMode, Fwd::MeshingBaseNode::kReplace);

    Core::Ref<WithBlock> wrapped = Core::MakeRefAdopted(new WithBlock());
    ASSERT_TRUE(wrapped->Initialise());
    EXPECT_EQ(wrapped->GetNode().m_csgMode, Fwd::MeshingBaseNode::kUnion);
    EXPECT_EQ(wrapped->GetNode().m_shape, 3);
    EXPECT_EQ(wrapped->GetNode().m_radius.GetValue(), 2.0f);
    EXPECT_EQ(wrapped->GetName(), "Meshing Radius");
    EXPECT_EQ(wrapped->GetColour(), 0x508AFFu);
    EXPECT_NE(wrapped->FindProperty(kGroup, "CSG Mode"), nullptr);

    // Without the block the engine keeps its own defaults and the wrapper
    // has no CSG properties.
    Core::Ref<Bare> bare = Core::MakeRefAdopted(new Bare());
    ASSERT_TRUE(bare->Initialise());
    EXPECT_EQ(bare->GetNode().m_csgMode, Fwd::MeshingBaseNode::kReplace);
    EXPECT_EQ(bare->GetNode().m_shape, 3);
    EXPECT_EQ(bare->FindProperty(kGroup, "CSG Mode"), nullptr);
    EXPECT_EQ(bare->FindProperty(kGroup, "CSG Blend Weight"), nullptr);
    EXPECT_EQ(bare->GetColour(), 0x508AFFu);
}

// Besides the order of answers, checks that the block's answers follow the current mode. The blend
// weight is flagged in modes 4, 5, 6, 7 and 9, the custom code in mode 6 alone.
TEST(MeshingWrapperTest, BlockAnswersFirstThenTheWrapperThenTheBase)
{
    Core::Ref<WithBlock> node = Core::MakeRefAdopted(new WithBlock());
    ASSERT_TRUE(node->Initialise());
    const struct
    {
        int32_t mode;
        bool weight;
        bool code;
    } cases[] = {
        {0, false, false}, {1, false, false}, {2, false, false}, {3, false, false}, {4, true, false},
        {5, true, false},  {6, true, true},   {7, true, false},  {8, false, false}, {9, true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        Edit(*node, kGroup, "CSG Mode", float(c.mode));
        EXPECT_EQ(node->GetNode().m_csgMode, c.mode);
        EXPECT_EQ(Ask(*node, FXBase::kQueryFlag12, kGroup, "CSG Blend Weight").m_kind12Flag, c.weight);
        EXPECT_EQ(Ask(*node, FXBase::kQueryFlag12, kGroup, "Custom CSG Code").m_kind12Flag, c.code);
    }
    // The colour's flag follows "Affect Colour" in the same way: false until that property is set
    // to 1.
    EXPECT_FALSE(Ask(*node, FXBase::kQueryFlag12, kGroup, "Material Colour").m_kind12Flag);
    Edit(*node, kGroup, "Affect Colour", 1.0f);
    EXPECT_TRUE(Ask(*node, FXBase::kQueryFlag12, kGroup, "Material Colour").m_kind12Flag);

    EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kGroup, "CSG Mode").m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kGroup, "Shape").m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Ask(*node, FXBase::kQueryStep, kGroup, "Radius").m_step, FwdBaseNode::kPropertyStep);
}

TEST(MeshingWrapperTest, UpdatesOfAnotherClassOrOfNoneWriteTheOwnEngineNode)
{
    Core::Ref<WithBlock> node = Core::MakeRefAdopted(new WithBlock());
    ASSERT_TRUE(node->Initialise());
    Edit(*node, kGroup, "Shape", 5.0f);
    Edit(*node, kGroup, "CSG Mode", 4.0f);

    Fwd::MeshingBaseNode otherKind; // of the family but not of the wrapper's class
    node->UpdateEngineNode(&otherKind);
    // The foreign node keeps its default mode, although the wrapper holds mode 4 at this point.
    EXPECT_EQ(otherKind.m_csgMode, Fwd::MeshingBaseNode::kReplace);
    node->UpdateEngineNode(nullptr);
    EXPECT_EQ(node->GetNode().m_shape, 5);
    EXPECT_EQ(node->GetNode().m_csgMode, 4);

    // A copy of the wrapper's class (an instance's) is written itself.
    RadiusNode copy;
    node->UpdateEngineNode(&copy);
    EXPECT_EQ(copy.m_shape, 5);
    EXPECT_EQ(copy.m_csgMode, 4);
    // The radius is bound, not copied: an edit reaches the envelope.
    Edit(*node, kGroup, "Radius", 0.5f);
    EXPECT_EQ(node->GetNode().m_radius.GetValue(), 0.5f);
}

} // namespace
} // namespace Halvenmark::FwdFX
