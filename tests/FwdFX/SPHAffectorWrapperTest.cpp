/*
 * Checks the SPH affector's document wrapper from its registered row to the engine node. Edits
 * made by property name travel through the wrapper into envelopes or plain fields, and some values
 * only follow on the wrapper's Update. The property queries are tested as well, because the choice
 * lists show labels whose stored codes are not simply their positions.
 */
#include "FwdFX/Particles/Affectors/FwdParticleGPUSPHAffectorNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Editing/DrawList.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/AffectorWrapperTestSupport.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/Node.h"

// The document side of the SPH affector: its row, its properties with the
// defaults project files rely on, what reaches the engine node and the
// lists its choices show.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

// Each string is the property's name and its default text, and the vectors compare in order.
// Moving a property, or writing a default as 1 instead of 1.0, therefore fails the test just as a
// changed value does.
TEST(SPHAffectorWrapperTest, RowAndDeclaredProperties)
{
    Testing::ExpectBuiltAffectorRow<FwdParticleGPUSPHAffectorNode>("504CC288-4FFB-442d-A58E-40DBDF66FD13",
                                                                    "SPH Affector", "Particle GPU SPH Affector Node");
    FwdParticleGPUSPHAffectorNode wrapper;
    EXPECT_EQ(Testing::DeclaredDefaults(wrapper, kAttributes),
              (std::vector<std::string>{"Weight=1", "Cell Size=0.1", "Viscosity=1.0", "Gravity=1.0",
                                        "Pressure Scale=15.0", "Rest Density=0.1", "Surface Tension=0",
                                        "Max Force=100", "Dampening=0", "Area Scale=1", "Mode=0", "Dimension=0",
                                        "Life Effect Coeffs=1,1,1,1", "Shader=0", "Grid Resolution=64"}));
}

// Takes the edits through three routes: Edit for named properties, Update for the grid and the
// curve, and UpdateEngineNode for a node handed in from outside.
TEST(SPHAffectorWrapperTest, PropertiesReachTheEngineNode)
{
    FwdParticleGPUSPHAffectorNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUSPHAffectorNode& node = wrapper.GetNode();
    // 3 is the stored code of a mode, not its place in the list; it is the third and last label.
    Edit(wrapper, kAttributes, "Mode", 3.0f);
    Edit(wrapper, kAttributes, "Dimension", 1.0f);
    Testing::ExpectEditsReachEnvelopes(wrapper, kAttributes,
                                       {{"Weight", 0.5f, &node.m_weight},
                                        {"Cell Size", 0.2f, &node.m_cellSize},
                                        {"Viscosity", 0.3f, &node.m_viscosity},
                                        {"Gravity", 2.0f, &node.m_gravity},
                                        {"Pressure Scale", 9.0f, &node.m_pressureScale},
                                        {"Rest Density", 0.4f, &node.m_restDensity},
                                        {"Surface Tension", 0.6f, &node.m_surfaceTension},
                                        {"Max Force", 50.0f, &node.m_maxForce},
                                        {"Dampening", 0.7f, &node.m_dampening},
                                        {"Area Scale", 3.0f, &node.m_areaScale}});
    EXPECT_EQ(node.m_mode, 3);
    EXPECT_TRUE(node.m_is2D);
    EXPECT_TRUE(node.RunsInPass(1));

    // The grid resolution and the curve follow every frame; a stored value
    // below the engine's smallest grid is kept as written.
    Edit(wrapper, kAttributes, "Grid Resolution", 2.0f);
    auto* coeffs = Testing::Number(wrapper, kAttributes, "Life Effect Coeffs");
    ASSERT_NE(coeffs, nullptr);
    // Channel 2 is the third of the four coefficients that start as 1,1,1,1. It is set on the
    // property itself, and the Update call below brings it to the engine node.
    coeffs->SetChannelValue(0.25f, 2);
    wrapper.Update(FXBase::UpdateContext());
    EXPECT_EQ(node.m_gridResolution, 2);
    // The limit is applied when the parameters are computed: the field keeps 2 and the result
    // carries 4.
    EXPECT_EQ(node.ComputeParameters(0.1f).m_gridResolution, 4u);
    EXPECT_FLOAT_EQ(node.m_lifeEffectCoeffs[2], 0.25f);
    FXBase::DrawList preview;
    wrapper.DrawPropertyPreview(coeffs, preview, FXBase::Rect{0, 0, 80, 30});
    EXPECT_GT(preview.GetCount(), 0);

    // An affector handed in is written; any other node leaves the own one.
    Fwd::ParticleGPUSPHAffectorNode other;
    wrapper.UpdateEngineNode(&other);
    EXPECT_EQ(other.m_mode, 3);
    Scenegraph::Node plain;
    // Mode changes after the other affector was written with 3. That one must stay at 3 while the
    // wrapper's own node goes to 2, which shows that the earlier call left no lasting tie between
    // them.
    Edit(wrapper, kAttributes, "Mode", 2.0f);
    wrapper.UpdateEngineNode(&plain);
    EXPECT_EQ(node.m_mode, 2);
    EXPECT_EQ(other.m_mode, 3);
}

// Labels and codes are checked apart, since a project file stores the code and the user sees the
// label.
TEST(SPHAffectorWrapperTest, QueriesAnswerListsPreviewAndShader)
{
    FwdParticleGPUSPHAffectorNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    EXPECT_EQ(Testing::ChoiceLabels(wrapper, kAttributes, "Mode"),
              (std::vector<std::string>{"SPH", "Position-Based", "Inter-Particle Force"}));
    EXPECT_EQ(Testing::ChoiceLabels(wrapper, kAttributes, "Grid Resolution"),
              (std::vector<std::string>{"32", "64", "128", "256"}));
    EXPECT_EQ(Testing::ChoiceLabels(wrapper, kAttributes, "Dimension"), (std::vector<std::string>{"3D", "2D"}));
    // The codes skip 1, so the second label, Position-Based, stores 2. Numbering the choices by
    // position would change the mode that saved projects get.
    std::vector<int32_t> codes;
    for (const FXBase::PropertyOption& option : Ask(wrapper, FXBase::kQueryOptions, kAttributes, "Mode").m_options)
        codes.push_back(option.value);
    EXPECT_EQ(codes, (std::vector<int32_t>{0, 2, 3}));
    EXPECT_TRUE(Ask(wrapper, FXBase::kQueryCurvePreview, kAttributes, "Life Effect Coeffs").m_kind11Flag);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              (std::vector<std::string>{WrapperQueries::kShaderResourceClassId}));
}

} // namespace
} // namespace Halvenmark::FwdFX
