/*
 * Covers the velocity affector's wrapper from its table row to the engine node it drives. Edits of
 * scalar values end in envelopes and the two choices in plain members, while the life coefficients
 * are copied by Update. Queries are answered by the wrapper from the property asked about. The
 * shader test needs a document besides the wrapper, because the property stores a resource id that
 * has to be looked up.
 */
#include "FwdFX/Particles/Affectors/FwdParticleGPUVelocityAffectorNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/System/Envelope.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Editing/DrawList.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Render/BaseShader.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

TEST(VelocityAffectorWrapperTest, TheRowCreatesTheWrapper)
{
    // All checks sit inside the loop, so without this flag a table lacking the class id would
    // pass.
    bool found = false;
    for (int32_t i = 0; i < kNumNodeTypes; ++i)
    {
        const NodeTypeRow* row = GetNodeTypeRow(i);
        // The null test comes first, as the row is dereferenced right after it. Building a string
        // makes the comparison go by content and not by pointer.
        if (!row || std::string(row->classId) != "959E701E-C589-49E9-A339-920E46F0B14C")
            continue;
        found = true;
        EXPECT_TRUE(row->built);
        EXPECT_STREQ(row->name, "Velocity Affector");
        EXPECT_STREQ(row->description, "Particle GPU Velocity Affector");
        EXPECT_STREQ(row->category, "Particles::Affectors");
        EXPECT_EQ(row->colour, 0x535FFFu);
        // The unique_ptr owns the new node; the cast pointer below is only a view of it and ends
        // with this pass of the loop.
        std::unique_ptr<FXBase::Node> node(CreateNodeType(i));
        auto* wrapper = dynamic_cast<FwdParticleGPUVelocityAffectorNode*>(node.get());
        ASSERT_NE(wrapper, nullptr);
        EXPECT_EQ(wrapper->GetName(), "Velocity Affector");
        EXPECT_STREQ(wrapper->GetNodeTypeName(), "Velocity Affector");
        // The node's own colour is a separate value from the row's colour checked above, and the
        // two differ.
        EXPECT_EQ(wrapper->GetColour(), 0x508AFFu);
    }
    EXPECT_TRUE(found);
}

TEST(VelocityAffectorWrapperTest, PropertiesReachTheEnvelopesAndMembers)
{
    FwdParticleGPUVelocityAffectorNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUVelocityAffectorNode& node = wrapper.GetNode();
    // The document's defaults reach the engine at initialisation.
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(node.m_radius.GetValue(), 10.0f);
    EXPECT_FLOAT_EQ(node.m_spreadAngle.GetValue(), 0.0f);
    // The choices are edited before the envelopes but compared after them, which also shows that
    // later edits leave them alone.
    Edit(wrapper, kAttributes, "Mode", 2.0f);
    Edit(wrapper, kAttributes, "Falloff Shape", 1.0f);
    Testing::ExpectEditsReachEnvelopes(wrapper, kAttributes,
                                       {{"Velocity Amount", 3.0f, &node.m_velocityAmount},
                                        {"Spread Angle", 45.0f, &node.m_spreadAngle},
                                        {"Radius", 7.0f, &node.m_radius},
                                        {"Inner Radius", 2.0f, &node.m_innerRadius},
                                        {"Randomness", 0.25f, &node.m_randomness}});
    EXPECT_EQ(node.m_velocityMode, 2u);
    EXPECT_EQ(node.m_falloffShape, 1u);

    // An affector handed in is written; any other node leaves the own one.
    Fwd::ParticleGPUVelocityAffectorNode other;
    // The passed affector receives the wrapper's current values, so its mode becomes 2 although it
    // was never edited itself.
    wrapper.UpdateEngineNode(&other);
    EXPECT_EQ(other.m_velocityMode, 2u);
    Scenegraph::Node plain;
    Edit(wrapper, kAttributes, "Mode", 1.0f);
    wrapper.UpdateEngineNode(&plain);
    EXPECT_EQ(node.m_velocityMode, 1u);
    // Still 2 while the wrapper has moved on to 1: the earlier call wrote the values once and left
    // no link behind.
    EXPECT_EQ(other.m_velocityMode, 2u);
}

TEST(VelocityAffectorWrapperTest, LifeEffectCoeffsAreCopiedEveryFrame)
{
    FwdParticleGPUVelocityAffectorNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    auto* coeffs = Testing::Number(wrapper, kAttributes, "Life Effect Coeffs");
    ASSERT_NE(coeffs, nullptr);
    // The value comes first and the channel second, so channel 3 gets 0.25. No change call
    // follows; the frame update alone has to carry it over.
    coeffs->SetChannelValue(0.25f, 3);
    wrapper.Update(FXBase::UpdateContext());
    EXPECT_FLOAT_EQ(wrapper.GetNode().m_lifeEffectCoeffs[3], 0.25f);
    // Channel 0 was not touched and shows the default of 1.
    EXPECT_FLOAT_EQ(wrapper.GetNode().m_lifeEffectCoeffs[0], 1.0f);
    FXBase::DrawList preview;
    wrapper.DrawPropertyPreview(coeffs, preview, FXBase::Rect{0, 0, 80, 30});
    // This asks only that something is drawn, not what the curve looks like.
    EXPECT_GT(preview.GetCount(), 0);
}

TEST(VelocityAffectorWrapperTest, QueriesAnswerListsRangePreviewAndShader)
{
    FwdParticleGPUVelocityAffectorNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    struct Case
    {
        const char* property;
        std::vector<std::string> labels;
    };
    // Labels are listed in the order in which the options must appear.
    const Case cases[] = {{"Mode", {"Directional Velocity", "Repel", "Attract"}},
                          {"Falloff Shape", {"Point", "Line", "Plane"}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.property);
        EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kAttributes, c.property).m_widget, FXBase::kWidgetChoice);
        const FXBase::PropertyQuery options = Ask(wrapper, FXBase::kQueryOptions, kAttributes, c.property);
        // An ASSERT, because the loop below indexes both lists with the same counter.
        ASSERT_EQ(options.m_options.size(), c.labels.size());
        for (size_t i = 0; i < c.labels.size(); ++i)
            EXPECT_EQ(options.m_options[i].label, c.labels[i]);
    }
    const FXBase::PropertyQuery range = Ask(wrapper, FXBase::kQueryRange, kAttributes, "Spread Angle");
    EXPECT_EQ(range.m_min, 0.0f);
    EXPECT_EQ(range.m_max, 180.0f);
    EXPECT_TRUE(Ask(wrapper, FXBase::kQueryCurvePreview, kAttributes, "Life Effect Coeffs").m_kind11Flag);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              (std::vector<std::string>{WrapperQueries::kShaderResourceClassId}));
    // The old name of "Velocity Amount" still finds it.
    FXBase::PropertyGroup* group = wrapper.FindGroup(kAttributes);
    ASSERT_NE(group, nullptr);
    // Compares pointers: the alias must lead to the very same property object, so a value stored
    // under the old name lands in the renamed one.
    EXPECT_EQ(group->FindPropertyByAlias("Velocity Scale"), wrapper.FindProperty(kAttributes, "Velocity Amount"));
}

using VelocityAffectorShaderTest = Testing::ProjectFixture;

TEST_F(VelocityAffectorShaderTest, AnAssignedShaderRunsAndAClearedOneFallsBack)
{
    Core::Ref<ShaderResource> compiled = Core::MakeRefAdopted(new ShaderResource());
    Core::Ref<Fwd::BaseShader> instance = Core::MakeRefAdopted(new Fwd::BaseShader());
    // The test supplies the shader instance itself, so it can later recognise it by address in the
    // engine node.
    compiled->SetShaderInstance(instance.Get());
    // The id must match the one set on the property further down.
    compiled->SetId(3);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(compiled.Get()));

    FwdParticleGPUVelocityAffectorNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUVelocityAffectorNode& node = wrapper.GetNode();
    auto* property = dynamic_cast<FXBase::PropertyResource*>(wrapper.FindProperty(kAttributes, "Shader"));
    ASSERT_NE(property, nullptr);
    EXPECT_EQ(node.m_activeShader, nullptr);
    // Setting the id does not go through Edit, so OnPropertyChanged is called by hand; the node
    // resolves the id to the instance there.
    property->SetResourceId(3);
    wrapper.OnPropertyChanged(property);
    EXPECT_EQ(node.m_activeShader, instance.Get());
    EXPECT_EQ(node.GetCurrentShader(), instance.Get());
    // Id 0 clears the choice. The active shader becomes null, and the current shader is then the
    // node's default one, so a node without an assigned shader still has one to run.
    property->SetResourceId(0);
    wrapper.OnPropertyChanged(property);
    EXPECT_EQ(node.m_activeShader, nullptr);
    EXPECT_EQ(node.GetCurrentShader(), node.GetDefaultShader());
}

} // namespace
} // namespace Halvenmark::FwdFX
