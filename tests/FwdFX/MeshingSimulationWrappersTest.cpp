/*
 * Drives three document wrappers (reaction-diffusion, melt and fluid affector) and reads the
 * result off the engine nodes they own. The property tests share one path: build the wrapper,
 * compare its declared list, call Initialise, take a reference to the engine node, then edit
 * properties by name and look at the engine members. Grid sizes get a table of their own, since
 * the stored number and the one the engine receives may differ. Every test makes its own nodes, so
 * the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Meshing/FwdMeshingFluidNode.h"
#include "FwdFX/Meshing/FwdMeshingMeltNode.h"
#include "FwdFX/Meshing/FwdMeshingReactionDiffusionNode.h"
#include "FwdFX/Meshing/MeshingVolumeProperties.h"
#include "FwdFX/WrapperTestSupport.h"

// The document side of the simulated meshing volumes: declared properties
// and defaults, what they drive, the grid sizes that reach the engine, the
// queries and the registry rows.
namespace Halvenmark::FwdFX::MeshingSimulationWrapperTests {

using Testing::Ask;
using Testing::kAttributes;

// Answer to the options query for a volume grid: value and label joined by a colon, entries by a
// bar. The fluid node's list has no 16, so it is spelled out in its own test.
const std::string kVolumeSizes = "16:16|32:32|64:64|128:128|256:256";

// Nearest measures the distance to each offered size: 100 is 28 from 128 and 36 from 64, so it
// becomes 128. A tie goes to the smaller size, as 96, 24 and 48 show for volumes (64, 16 and 32).
// Values below the list, zero and negatives included, take its first entry, and values above it
// take the last.
TEST(MeshingSimulationWrappersTest, GridSizesOutsideTheOfferedOnesReachTheEngineAsTheNearest)
{
    const struct
    {
        int32_t stored;
        // The two lists differ at the low end: 20 gives 16 for a volume but 32 for a fluid, whose
        // sizes start at 32.
        uint32_t volume, fluid;
    } cases[] = {{64, 64, 64}, {100, 128, 128}, {96, 64, 64}, {0, 16, 32}, {-5, 16, 32}, {1000, 256, 256},
                 {20, 16, 32}, {24, 16, 32}, {48, 32, 32}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(MeshingGridSizes::Nearest(c.stored, MeshingGridSizes::kVolume), c.volume);
        EXPECT_EQ(MeshingGridSizes::Nearest(c.stored, MeshingGridSizes::kFluid), c.fluid);
    }
}

// Goes from the declared list through edits and queries to a frame update. Most values are seen in
// the engine straight after the edit; the material colour is checked only after Update.
TEST(MeshingSimulationWrappersTest, ReactionDiffusionDeclaresDrivesAndAnswersItsProperties)
{
    Core::Ref<FwdMeshingReactionDiffusionNode> node = Core::MakeRefAdopted(new FwdMeshingReactionDiffusionNode);
    // The vectors are compared whole, so a property added, dropped or moved fails here. Defaults
    // are compared as text: "0" and "0.0" are different entries even though they are the same
    // number.
    EXPECT_EQ(Testing::Declared(*node, kAttributes),
              (std::vector<std::string>{"Distance Offset = 0", "CSG Mode = 1", "Fill Mode = 0",
                                        "Shell Thickness = 0.05", "Simulation Grid Width = 128",
                                        "Simulation Grid Height = 128", "Simulation Grid Depth = 128",
                                        "CSG Blend Weight = 1", "Material Colour = 1,1,1,1", "Custom CSG Code = ",
                                        "Initialisation Seed = 0", "Smoothen = 0", "Growth Pattern = 0.0",
                                        "SDF Shader = 0"}));
    EXPECT_EQ(node->GetName(), "Meshing Reaction-Diffusion");
    EXPECT_EQ(node->GetColour(), 0x508AFFu);
    ASSERT_TRUE(node->Initialise());
    // A reference to the wrapper's own engine node, not a copy, so the checks below see each later
    // edit without fetching it again.
    Fwd::MeshingReactionDiffusionNode& engine = node->GetNode();
    EXPECT_EQ(engine.m_csgMode, 1);
    EXPECT_EQ(engine.m_gridWidth, 128u);

    // Each entry names a property, a value to set and the envelope that must show it. The values
    // differ from the declared defaults (0.5 against 1 for the blend weight), so an edit that went
    // nowhere can't pass.
    Testing::ExpectEditsReachEnvelopes(*node, kAttributes,
                                       {{"CSG Blend Weight", 0.5f, &engine.m_csgBlendWeight},
                                        {"Distance Offset", 0.25f, &engine.m_distanceOffset},
                                        {"Shell Thickness", 0.1f, &engine.m_shellThickness},
                                        {"Growth Pattern", 0.75f, &engine.m_growthPattern}});
    Testing::Load(*node, "Simulation Grid Width", "32");
    // 100 is not an offered size. The engine gets 128, while the property goes on answering "100":
    // rounding happens on the way to the engine and leaves the document's value alone.
    Testing::Load(*node, "Simulation Grid Height", "100");
    // 7 lies below the smallest volume size and reaches the engine as 16.
    Testing::Load(*node, "Simulation Grid Depth", "7");
    Testing::Load(*node, "CSG Mode", "9");
    Testing::Load(*node, "Fill Mode", "1");
    Testing::Load(*node, "Initialisation Seed", "5");
    Testing::Load(*node, "Smoothen", "1");
    EXPECT_EQ(engine.m_gridWidth, 32u);
    EXPECT_EQ(engine.m_gridHeight, 128u);
    EXPECT_EQ(engine.m_gridDepth, 16u);
    EXPECT_EQ(node->FindProperty(kAttributes, "Simulation Grid Height")->GetValueString(), "100");
    EXPECT_EQ(engine.m_csgMode, 9);
    EXPECT_EQ(engine.m_fillMode, 1);
    EXPECT_EQ(engine.m_initialisationSeed, 5);
    EXPECT_EQ(engine.m_smoothen, 1);
    // "SDF Shader" still holds its default 0, which names no resource, so the engine has no
    // shader.
    EXPECT_EQ(engine.m_shader, nullptr);

    // The values skip 8, so an entry's position in the list is not its mode: Offset is the ninth
    // entry but has the value 9.
    EXPECT_EQ(Testing::Options(*node, kAttributes, "CSG Mode"),
              "0:Replace|1:Union|2:Intersection|3:Subtract|4:Blend|5:Union Blend|6:Custom Code|7:Smooth Union|9:Offset");
    EXPECT_EQ(Testing::Options(*node, kAttributes, "Fill Mode"), "0:Filled|1:Shell");
    for (const char* grid : {"Simulation Grid Width", "Simulation Grid Height", "Simulation Grid Depth"})
    {
        EXPECT_EQ(Testing::Options(*node, kAttributes, grid), kVolumeSizes);
        EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kAttributes, grid).m_widget, FXBase::kWidgetChoice);
    }
    EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kAttributes, "CSG Mode").m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kAttributes, "Fill Mode").m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kAttributes, "Material Colour").m_widget, FXBase::kWidgetColour);
    EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kAttributes, "Smoothen").m_widget, 7);
    EXPECT_EQ(Ask(*node, FXBase::kQueryResourceClasses, kAttributes, "SDF Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    EXPECT_EQ(Ask(*node, FXBase::kQueryStep, kAttributes, "Growth Pattern").m_step, FwdBaseModifier::kPropertyStep);

    // The colour is copied every frame.
    Testing::Load(*node, "Material Colour", "0.5,0.25,1,1");
    node->Update(FXBase::UpdateContext{});
    // Component 1 is checked because 0.25 differs from the default 1 and from both neighbours, so
    // a copy shifted by one component would fail.
    EXPECT_EQ(engine.m_materialColour[1], 0.25f);
}

// A restart shows as the engine's step count going back to 0. For time events it depends on the
// time: 0.0 and 0.0005 restart, 0.5 does not, so times a little above zero count as zero.
// Out-of-range and reset events restart at time 3.0 too, while a stop event at that time leaves
// the count alone.
TEST(MeshingSimulationWrappersTest, ReactionDiffusionRestartsOnTimeZeroLeavingTheRangeAndResets)
{
    Core::Ref<FwdMeshingReactionDiffusionNode> node = Core::MakeRefAdopted(new FwdMeshingReactionDiffusionNode);
    ASSERT_TRUE(node->Initialise());
    Fwd::MeshingReactionDiffusionNode& engine = node->GetNode();
    const struct
    {
        int32_t type;
        double time;
        bool restarts;
    } cases[] = {{FXBase::Event::kTime, 0.0, true},       {FXBase::Event::kTime, 0.0005, true},
                 {FXBase::Event::kTime, 0.5, false},      {FXBase::Event::kOutOfRange, 3.0, true},
                 {FXBase::Event::kResetState, 3.0, true}, {FXBase::Event::kStop, 3.0, false}};
    for (const auto& c : cases)
    {
        // Type and time go into one number because three of the cases share a type and differ only
        // in time.
        SCOPED_TRACE(c.type * 100 + c.time);
        // Set again for each case, since a restart leaves 0 behind. Without it the 0.5 case, which
        // follows two restarts and expects 3, would read 0.
        engine.m_stepCount = 3;
        Testing::TestEvent event(c.type, c.time);
        node->HandleEvent(&event);
        EXPECT_EQ(engine.GetStepCount(), c.restarts ? 0 : 3);
    }
}

// The same path for the melt node, whose grid properties go without the "Simulation" prefix and
// whose own envelope is "Iterations".
TEST(MeshingSimulationWrappersTest, MeltDeclaresDrivesAndAnswersItsProperties)
{
    Core::Ref<FwdMeshingMeltNode> node = Core::MakeRefAdopted(new FwdMeshingMeltNode);
    EXPECT_EQ(Testing::Declared(*node, kAttributes),
              (std::vector<std::string>{"Distance Offset = 0", "CSG Mode = 1", "Fill Mode = 0",
                                        "Shell Thickness = 0.05", "Grid Width = 128", "Grid Height = 128",
                                        "Grid Depth = 128", "CSG Blend Weight = 1", "Material Colour = 1,1,1,1",
                                        "Custom CSG Code = ", "Iterations = 0.0", "SDF Shader = 0"}));
    EXPECT_EQ(node->GetName(), "Meshing Melt");
    ASSERT_TRUE(node->Initialise());
    Fwd::MeshingMeltNode& engine = node->GetNode();
    Testing::ExpectEditsReachEnvelopes(*node, kAttributes,
                                       {{"CSG Blend Weight", 0.5f, &engine.m_csgBlendWeight},
                                        {"Distance Offset", 0.25f, &engine.m_distanceOffset},
                                        {"Shell Thickness", 0.1f, &engine.m_shellThickness},
                                        {"Iterations", 2.5f, &engine.m_iterations}});
    Testing::Load(*node, "Grid Width", "16");
    // 300 is above the largest volume size and arrives as 256. The height is never edited and must
    // still read its default 128 afterwards.
    Testing::Load(*node, "Grid Depth", "300");
    Testing::Load(*node, "CSG Mode", "7");
    Testing::Load(*node, "Fill Mode", "1");
    // The code text must arrive unchanged although the mode set above is 7 (Smooth Union) and not
    // 6 (Custom Code): the copy does not depend on the mode.
    Testing::Load(*node, "Custom CSG Code", "sdfValue = dist;");
    EXPECT_EQ(engine.m_gridWidth, 16u);
    EXPECT_EQ(engine.m_gridHeight, 128u);
    EXPECT_EQ(engine.m_gridDepth, 256u);
    EXPECT_EQ(engine.m_csgMode, 7);
    EXPECT_EQ(engine.m_fillMode, 1);
    EXPECT_EQ(engine.m_customCsgCode, "sdfValue = dist;");
    // The declared list has no property for these two members, so they must still be 0 after all
    // the edits.
    EXPECT_EQ(engine.m_affectColour, 0);
    EXPECT_EQ(engine.m_alwaysEnabled, 0);
    // This list ends at 7; the Offset entry that reaction-diffusion offers is absent.
    EXPECT_EQ(Testing::Options(*node, kAttributes, "CSG Mode"),
              "0:Replace|1:Union|2:Intersection|3:Subtract|4:Blend|5:Union Blend|6:Custom Code|7:Smooth Union");
    for (const char* grid : {"Grid Width", "Grid Height", "Grid Depth"})
        EXPECT_EQ(Testing::Options(*node, kAttributes, grid), kVolumeSizes);
    EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kAttributes, "Material Colour").m_widget, FXBase::kWidgetColour);
    EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kAttributes, "Fill Mode").m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Ask(*node, FXBase::kQueryResourceClasses, kAttributes, "SDF Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
}

// The fluid affector declares neither CSG nor material properties, and its grid is rounded to the
// fluid sizes instead of the volume ones.
TEST(MeshingSimulationWrappersTest, FluidAffectorDeclaresDrivesAndAnswersItsProperties)
{
    Core::Ref<FwdMeshingFluidNode> node = Core::MakeRefAdopted(new FwdMeshingFluidNode);
    EXPECT_EQ(Testing::Declared(*node, kAttributes),
              (std::vector<std::string>{"Shader = 0", "Fluid Simulation Speed = 1", "Curl Noise Amount = 10.0",
                                        "Noise Size = 1.0", "Solver Mode = 1", "Grid Width = 128",
                                        "Grid Height = 128", "Grid Depth = 128"}));
    EXPECT_EQ(node->GetName(), "Meshing Fluid Affector");
    // FindProperty answers null for a name that was never declared. The engine node is in union
    // all the same, so that mode does not come from a property.
    EXPECT_EQ(node->FindProperty(kAttributes, "CSG Mode"), nullptr);
    ASSERT_TRUE(node->Initialise());
    Fwd::MeshingFluidNode& engine = node->GetNode();
    EXPECT_EQ(engine.m_csgMode, Fwd::MeshingBaseNode::kUnion);
    Testing::ExpectEditsReachEnvelopes(*node, kAttributes,
                                       {{"Fluid Simulation Speed", 2.0f, &engine.m_simulationSpeed},
                                        {"Curl Noise Amount", 4.0f, &engine.m_curlNoiseAmount},
                                        {"Noise Size", 0.5f, &engine.m_noiseSize}});
    Testing::Load(*node, "Solver Mode", "0");
    Testing::Load(*node, "Grid Width", "32");
    // 16 is a valid volume size but not a fluid one, so it arrives as 32. The depth of 200 is 56
    // from 256 and 72 from 128 and arrives as 256.
    Testing::Load(*node, "Grid Height", "16");
    Testing::Load(*node, "Grid Depth", "200");
    EXPECT_EQ(engine.m_solverMode, 0);
    EXPECT_EQ(engine.m_gridWidth, 32u);
    EXPECT_EQ(engine.m_gridHeight, 32u);
    EXPECT_EQ(engine.m_gridDepth, 256u);
    // The shader sits on the solver inside the engine node, and the default "Shader = 0" leaves it
    // null.
    EXPECT_EQ(engine.m_solver.m_shader, nullptr);
    EXPECT_EQ(Testing::Options(*node, kAttributes, "Solver Mode"), "0:Solver|1:Curl Noise");
    for (const char* name : {"Grid Width", "Grid Height", "Grid Depth", "Solver Mode"})
        EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kAttributes, name).m_widget, FXBase::kWidgetChoice) << name;
    EXPECT_EQ(Testing::Options(*node, kAttributes, "Grid Depth"), "32:32|64:64|128:128|256:256");
    EXPECT_EQ(Ask(*node, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
}

// Creates a node from each class id and checks its concrete type. The cast gives null for another
// class, so a row tied to the wrong wrapper fails even though it creates something. ASSERT_NE
// leaves the test at the first row that creates nothing, before the empty Ref is used.
TEST(MeshingSimulationWrappersTest, RegistryRowsCreateTheWrappers)
{
    Core::Ref<FXBase::Node> fluid = Testing::CreateRowOf("1665BA73-A5E6-416e-8D6B-DF349BE97346");
    ASSERT_NE(fluid, nullptr);
    EXPECT_NE(dynamic_cast<FwdMeshingFluidNode*>(fluid.Get()), nullptr);
    Core::Ref<FXBase::Node> melt = Testing::CreateRowOf("8FD5BDC6-4B74-4983-BB54-6EA5F07F460E");
    ASSERT_NE(melt, nullptr);
    EXPECT_NE(dynamic_cast<FwdMeshingMeltNode*>(melt.Get()), nullptr);
    Core::Ref<FXBase::Node> reaction = Testing::CreateRowOf("1F878483-E2F0-4641-878A-E3F777B9F03B");
    ASSERT_NE(reaction, nullptr);
    EXPECT_NE(dynamic_cast<FwdMeshingReactionDiffusionNode*>(reaction.Get()), nullptr);
}

} // namespace Halvenmark::FwdFX::MeshingSimulationWrapperTests
