/*
 * Checks two curl noise wrappers, one for particles and one for fields, that share a base class
 * but differ in defaults and in whether they have a life curve. Values take two routes to the
 * engine node: numbers go through envelopes and appear after UpdateEnvelopes, while the normalise
 * switch and the life curve coefficients are copied into plain members. The tests go from registry
 * row to wrapper, from property to engine, and lastly through the queries by which an editor asks
 * how to show a property.
 */
#include "FwdFX/Particles/Affectors/FwdParticleGPUCurlNoiseAffectorNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/System/Envelope.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Editing/DrawList.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

// Searches the rows in order and returns the first whose class id has the same text; the
// std::string makes this a comparison of characters and not of pointers. Null rows are skipped.
// The index is written on a match alone, so the caller's -1 survives a failed search.
const NodeTypeRow* FindRow(const char* classId, int32_t& index)
{
    for (int32_t i = 0; i < kNumNodeTypes; ++i)
    {
        const NodeTypeRow* row = GetNodeTypeRow(i);
        if (row && std::string(row->classId) == classId)
        {
            index = i;
            return row;
        }
    }
    return nullptr;
}

TEST(CurlNoiseAffectorWrapperTest, BothRowsCreateTheirWrappers)
{
    struct Case
    {
        const char* classId;
        const char* name;
        const char* description;
        const char* category;
        uint32_t colour;
        bool field;
    };
    const Case cases[] = {
        {"49DC3382-956E-421C-8619-B5471ED9A8FE", "Curl Noise Fluid Affector", "Curl Noise Affector",
         "Particles::Affectors", 0x535FFF, false},
        {"61B8D23A-BB6C-4BD7-8DBB-9CDA2CAF083F", "Curl Noise Affector", "Field Curl Noise Affector Node",
         "Fields::Affectors", 0x7733AA, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.classId);
        int32_t index = -1;
        const NodeTypeRow* row = FindRow(c.classId, index);
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(row->built);
        EXPECT_STREQ(row->name, c.name);
        EXPECT_STREQ(row->description, c.description);
        EXPECT_STREQ(row->category, c.category);
        EXPECT_EQ(row->colour, c.colour);
        // Creates by the index just found, and the unique_ptr deletes the node at the end of each
        // pass.
        std::unique_ptr<FXBase::Node> node(CreateNodeType(index));
        auto* wrapper = dynamic_cast<FwdCurlNoiseAffectorWrapper*>(node.get());
        ASSERT_NE(wrapper, nullptr);
        // Checked both ways: the field row must give the field wrapper, and the particle row must
        // not.
        EXPECT_EQ(dynamic_cast<FwdFieldCurlNoiseAffectorNode*>(node.get()) != nullptr, c.field);
        // The node's own name and colour are the same for both wrappers and need not match the
        // registry row. The first row, for example, is called "Curl Noise Fluid Affector" with
        // colour 0x535FFF, yet its node reports the values here.
        EXPECT_EQ(wrapper->GetName(), "Curl Noise Affector");
        EXPECT_STREQ(wrapper->GetNodeTypeName(), "Curl Noise Affector");
        EXPECT_EQ(wrapper->GetColour(), 0x508AFFu);
    }
}

TEST(CurlNoiseAffectorWrapperTest, PropertiesReachTheEnvelopesAndMembers)
{
    FwdParticleGPUCurlNoiseAffectorNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUCurlNoiseAffectorNode& node = wrapper.GetNode();
    // Run before any edit, so the two values below are the declared defaults as they arrive in the
    // envelopes.
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(node.m_radius.GetValue(), 10.0f);
    EXPECT_FLOAT_EQ(node.m_curlNoiseAmount.GetValue(), 10.0f);
    Edit(wrapper, kAttributes, "Normalise Noise Parameters", 1.0f);
    Testing::ExpectEditsReachEnvelopes(wrapper, kAttributes,
                                       {{"Fluid Simulation Speed", 2.0f, &node.m_fluidSimulationSpeed},
                                        {"Curl Noise Amount", 3.0f, &node.m_curlNoiseAmount},
                                        {"Noise Size", 0.5f, &node.m_noiseSize},
                                        {"Radius", 7.0f, &node.m_radius},
                                        {"Randomness", 0.25f, &node.m_randomness}});
    EXPECT_EQ(node.m_normaliseNoiseParameters, 1);

    // An affector handed in is written; any other node leaves the own one.
    Fwd::ParticleGPUCurlNoiseAffectorNode other;
    wrapper.UpdateEngineNode(&other);
    EXPECT_EQ(other.m_normaliseNoiseParameters, 1);
    Scenegraph::Node plain;
    // Set back to 0 so that the next update has something to change: the wrapper's own node goes
    // from 1 to 0, while the affector written earlier keeps its 1.
    Edit(wrapper, kAttributes, "Normalise Noise Parameters", 0.0f);
    wrapper.UpdateEngineNode(&plain);
    EXPECT_EQ(node.m_normaliseNoiseParameters, 0);
    EXPECT_EQ(other.m_normaliseNoiseParameters, 1);
}

TEST(CurlNoiseAffectorWrapperTest, TheLifeCurveIsTheParticleSidesOnly)
{
    FwdParticleGPUCurlNoiseAffectorNode particles;
    ASSERT_TRUE(particles.Initialise());
    auto* coeffs = Testing::Number(particles, kAttributes, "Life Effect Coeffs");
    ASSERT_NE(coeffs, nullptr);
    // The value comes first and the channel second: this puts 0.25 in the fourth coefficient,
    // which Update then copies to the same index in the engine.
    coeffs->SetChannelValue(0.25f, 3);
    particles.Update(FXBase::UpdateContext());
    EXPECT_FLOAT_EQ(particles.GetNode().m_lifeEffectCoeffs[3], 0.25f);
    FXBase::DrawList preview;
    particles.DrawPropertyPreview(coeffs, preview, FXBase::Rect{0, 0, 80, 30});
    // Just asks that something is drawn, so the look of the curve can change without breaking the
    // test.
    EXPECT_GT(preview.GetCount(), 0);

    FwdFieldCurlNoiseAffectorNode field;
    ASSERT_TRUE(field.Initialise());
    EXPECT_EQ(field.FindProperty(kAttributes, "Life Effect Coeffs"), nullptr);
    // Written straight to the engine, since the field wrapper has no property for it. The 0.5 must
    // survive Update, which shows that the field side does not copy a curve over it.
    field.GetNode().m_lifeEffectCoeffs[2] = 0.5f;
    field.Update(FXBase::UpdateContext());
    EXPECT_FLOAT_EQ(field.GetNode().m_lifeEffectCoeffs[2], 0.5f);
    field.UpdateEnvelopes(0.0f, 0.0f);
    // The field's default radius is 1000, against 10 on the particle side, so the shared base must
    // not impose one default on both.
    EXPECT_FLOAT_EQ(field.GetNode().m_radius.GetValue(), 1000.0f);
    ASSERT_NE(field.FindProperty(kAttributes, "Shader"), nullptr);
}

TEST(CurlNoiseAffectorWrapperTest, QueriesAnswerSwitchPreviewAndShader)
{
    FwdFieldCurlNoiseAffectorNode field;
    FwdParticleGPUCurlNoiseAffectorNode particles;
    // The casts give the braced list a single element type, which the loop needs because the two
    // wrappers are of different classes.
    for (FwdCurlNoiseAffectorWrapper* wrapper : {static_cast<FwdCurlNoiseAffectorWrapper*>(&field),
                                                 static_cast<FwdCurlNoiseAffectorWrapper*>(&particles)})
    {
        ASSERT_TRUE(wrapper->Initialise());
        EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Normalise Noise Parameters").m_widget,
                  WrapperQueries::kWidgetSwitch);
        EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
                  (std::vector<std::string>{WrapperQueries::kShaderResourceClassId}));
    }
    // Asked of the particle wrapper alone, because the field wrapper does not declare this
    // property.
    EXPECT_TRUE(Ask(particles, FXBase::kQueryCurvePreview, kAttributes, "Life Effect Coeffs").m_kind11Flag);
}

} // namespace
} // namespace Halvenmark::FwdFX
