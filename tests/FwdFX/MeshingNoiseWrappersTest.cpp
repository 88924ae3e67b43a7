/*
 * Follows the properties of the fractal and cell noise wrappers from declared text to engine
 * member. The tests build a wrapper, initialise it, load or edit values and read the engine node
 * it drives; both wrappers end their property lists with the same CSG block, which is therefore
 * written once. Stored fractal modes outside the offered range get special attention, through a
 * direct load and through project text, because the document keeps them while the engine receives
 * the default. Other tests cover events, the colour copied by each frame update and the choice of
 * node that an engine update writes to.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Render/RenderContext.h"
#include "FwdFX/Meshing/FwdMeshingNoiseNodes.h"
#include "FwdFX/WrapperTestSupport.h"

// The document side of the noise solids: declared properties and defaults,
// what they drive, the stored mode the engine receives, events, the colour
// of every frame, queries and registry rows.
namespace Halvenmark::FwdFX::MeshingNoiseWrapperTests {

using Testing::Ask;
using Testing::kAttributes;

// These entries follow the node's own properties in both declared lists, and their order matters
// because the lists are compared whole. "CSG Mode = 1" is why both new nodes start in Union.
const std::vector<std::string> kCsgBlock = {"CSG Mode = 1",          "CSG Blend Weight = 1",
                                            "Affect Colour = 0",     "Always Enabled (No Time Bars) = 0",
                                            "Material Colour = 1,1,1,1", "Custom CSG Code = "};

// The list is taken by value, so the block can be appended to the caller's temporary and kCsgBlock
// stays as it is for the next test.
std::vector<std::string> WithCsgBlock(std::vector<std::string> own)
{
    own.insert(own.end(), kCsgBlock.begin(), kCsgBlock.end());
    return own;
}

TEST(MeshingNoiseWrappersTest, FractalDeclaresDrivesAndAnswersItsProperties)
{
    Core::Ref<FwdMeshingFractalNode> node = Core::MakeRefAdopted(new FwdMeshingFractalNode);
    // Six properties of its own come first, then the six of the CSG block.
    EXPECT_EQ(Testing::Declared(*node, kAttributes),
              WithCsgBlock({"Num Iterations = 3", "Fractal Mode = 0", "Distance Offset = 0.1", "Lacunarity = 2.0",
                            "Gain = 0.5", "Animation Rate = 0"}));
    EXPECT_EQ(node->GetName(), "Procedural Fractal Noise");
    EXPECT_EQ(std::string(node->GetNodeTypeName()), "Procedural Fractal Noise");
    EXPECT_EQ(node->GetColour(), 0x508AFFu);
    ASSERT_TRUE(node->Initialise());
    Fwd::MeshingFractalNode& engine = node->GetNode();
    // The general accessor and the typed one must lead to the same object; otherwise code using
    // the general one would work on a node that the properties do not drive.
    EXPECT_EQ(node->GetEngineNode(), &engine);
    EXPECT_EQ(engine.m_csgMode, Fwd::MeshingBaseNode::kUnion);
    // A new node's values, where an engine node alone has 0.
    EXPECT_FLOAT_EQ(engine.m_lacunarity.GetValue(), 2.0f);
    EXPECT_FLOAT_EQ(engine.m_gain.GetValue(), 0.5f);
    EXPECT_FLOAT_EQ(engine.m_distanceOffset.GetValue(), 0.1f);

    // The five values differ from each other and from their defaults, so a property wired to the
    // wrong envelope cannot pass by chance.
    Testing::ExpectEditsReachEnvelopes(*node, kAttributes,
                                       {{"CSG Blend Weight", 0.5f, &engine.m_csgBlendWeight},
                                        {"Distance Offset", 0.25f, &engine.m_distanceOffset},
                                        {"Lacunarity", 3.0f, &engine.m_lacunarity},
                                        {"Gain", 0.75f, &engine.m_gain},
                                        {"Animation Rate", 1.5f, &engine.m_animationRate}});
    // Octave counts reach the engine unclamped; the code clamps them.
    for (const char* iterations : {"0", "40", "7"})
    {
        Testing::Load(*node, "Num Iterations", iterations);
        // 40 has to arrive as 40. The limit is applied later by OctaveCount, which the project
        // test below shows turning 40 into 16.
        EXPECT_EQ(engine.m_numIterations, std::stoi(iterations));
    }
    Testing::Load(*node, "Fractal Mode", "2");
    Testing::Load(*node, "CSG Mode", "3");
    Testing::Load(*node, "Affect Colour", "1");
    EXPECT_EQ(engine.m_fractalMode, Fwd::MeshingFractalNode::kNoise4D);
    EXPECT_EQ(engine.m_csgMode, 3);
    EXPECT_EQ(engine.m_affectColour, 1);

    EXPECT_EQ(Testing::Options(*node, kAttributes, "Fractal Mode"),
              "0:3D Fast Noise|1:3D Noise|2:4D Noise (Time-Evolving)");
    EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kAttributes, "Fractal Mode").m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kAttributes, "CSG Mode").m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kAttributes, "Material Colour").m_widget, FXBase::kWidgetColour);
    // A plain number offers no choices, and the query answers with an empty list.
    EXPECT_TRUE(Ask(*node, FXBase::kQueryOptions, kAttributes, "Num Iterations").m_options.empty());
}

TEST(MeshingNoiseWrappersTest, AStoredFractalModeOutsideTheOffersReachesTheEngineAsTheDefault)
{
    Core::Ref<FwdMeshingFractalNode> node = Core::MakeRefAdopted(new FwdMeshingFractalNode);
    ASSERT_TRUE(node->Initialise());
    Fwd::MeshingFractalNode& engine = node->GetNode();
    // Each row pairs a stored text with the mode the engine must then hold. 1 and 2 pass through;
    // 3, -1 and 99 lie outside the offered 0 to 2 and become 0. The order matters: 3 comes after 1
    // and -1 after 2, so a bad value that was merely ignored would leave the earlier mode standing
    // and fail.
    const struct
    {
        const char* stored;
        int32_t engine;
    } cases[] = {{"1", 1}, {"3", 0}, {"2", 2}, {"-1", 0}, {"99", 0}, {"0", 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stored);
        Testing::Load(*node, "Fractal Mode", c.stored);
        EXPECT_EQ(engine.m_fractalMode, c.engine);
        // The project keeps what it stored.
        EXPECT_EQ(node->FindProperty(kAttributes, "Fractal Mode")->GetValueString(), c.stored);
    }
}

using MeshingNoiseProjectTest = Testing::ProjectFixture;

// A project that stored a mode of no meaning still meshes: its node reads
// back with the stored texts and hands the engine the default mode.
TEST_F(MeshingNoiseProjectTest, AStoredFractalNodeLoadsItsCountsAndAnUnknownModeAsTheDefault)
{
    // A single node as project text, with a mode that is not among the offered options. The class
    // id is the one the registry test uses for the fractal wrapper, and only two properties are
    // stored.
    const std::string text = std::string("<Effect classId=\"6432F04A-A860-412e-84B2-48A364B9F69F\" ") +
                             "name=\"Stored\" guid=\"N-1\" rect=\"0 0 130 22\">\n"
                             "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" "
                             "name=\"S1\"/></Time>\n<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" +
                             Testing::IntPropertyElement("Num Iterations", "40") +
                             Testing::IntPropertyElement("Fractal Mode", "7") +
                             "</GRP></PropertyManager>\n</Effect>\n";
    // The reader picks the type from the class id, so the cast below checks the registry row and
    // the reading together.
    Core::Ref<FXBase::Node> loaded = FXBase::Testing::ReadNode(m_document.get(), text);
    auto* wrapper = dynamic_cast<FwdMeshingFractalNode*>(loaded.Get());
    ASSERT_NE(wrapper, nullptr);
    // Initialise comes after reading, so the engine must start from the stored values and not from
    // the declared defaults.
    ASSERT_TRUE(wrapper->Initialise());
    EXPECT_EQ(wrapper->FindProperty(kAttributes, "Fractal Mode")->GetValueString(), "7");
    EXPECT_EQ(wrapper->GetNode().m_fractalMode, Fwd::MeshingFractalNode::kFastNoise3D);
    EXPECT_EQ(wrapper->GetNode().m_numIterations, 40);
    // The member keeps the stored 40; the count in use is cut to 16.
    EXPECT_EQ(wrapper->GetNode().OctaveCount(), 16);
}

TEST(MeshingNoiseWrappersTest, FractalAnimationTimeGrowsWithTheRateAndOnlyAResetStateEventZeroesIt)
{
    Core::Ref<FwdMeshingFractalNode> node = Core::MakeRefAdopted(new FwdMeshingFractalNode);
    ASSERT_TRUE(node->Initialise());
    Testing::Load(*node, "Animation Rate", "2");
    Fwd::MeshingFractalNode& engine = node->GetNode();
    Fwd::RenderContext ctx;
    ctx.m_timeStep = 0.5f;
    // The context goes straight to the engine node, once, so the time checked below is that of a
    // single frame.
    engine.Evaluate(nullptr, ctx);
    engine.UpdateHierarchy(nullptr, ctx, nullptr);
    // The rate 2 times the step 0.5 is 1, yet 0.1 is expected: at these values the time grows by a
    // tenth of that product.
    EXPECT_NEAR(engine.m_animationTime, 0.1f, 1e-7f);

    const struct
    {
        int32_t type;
        bool resets;
    } cases[] = {{FXBase::Event::kOutOfRange, false}, {FXBase::Event::kTime, false},
                 {FXBase::Event::kStop, false},       {FXBase::Event::kResetState, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        // Set again in every round, because after a reset the time would be 0 and the next event
        // could no longer show whether it keeps or clears it.
        engine.m_animationTime = 0.1f;
        Testing::TestEvent event(c.type, 2.0);
        // The event is handed to the wrapper while the result is read from the engine node, so
        // passing it on is part of what is tested.
        node->HandleEvent(&event);
        // 0.1f was assigned and not computed, so an exact comparison is right here.
        EXPECT_EQ(engine.m_animationTime, c.resets ? 0.0f : 0.1f);
    }
}

TEST(MeshingNoiseWrappersTest, CellsDeclareDriveAndNameTheirNodesApart)
{
    Core::Ref<FwdMeshingCellsNode> node = Core::MakeRefAdopted(new FwdMeshingCellsNode);
    EXPECT_EQ(Testing::Declared(*node, kAttributes),
              WithCsgBlock({"Distance Offset = 0.1", "Cell Size = 5.0", "Jitter = 0.5"}));
    // The new node's name and the type name differ.
    EXPECT_EQ(node->GetName(), "Procedural Cells Noise");
    EXPECT_EQ(std::string(node->GetNodeTypeName()), "Procedural Cellular Noise");
    EXPECT_EQ(node->GetColour(), 0x508AFFu);
    ASSERT_TRUE(node->Initialise());
    Fwd::MeshingCellsNode& engine = node->GetNode();
    EXPECT_EQ(engine.m_csgMode, Fwd::MeshingBaseNode::kUnion);
    Testing::ExpectEditsReachEnvelopes(*node, kAttributes,
                                       {{"CSG Blend Weight", 0.5f, &engine.m_csgBlendWeight},
                                        {"Distance Offset", 0.25f, &engine.m_distanceOffset},
                                        {"Cell Size", 3.0f, &engine.m_cellSize},
                                        {"Jitter", 0.9f, &engine.m_jitter}});
    // Both values go through the shared CSG block: the flag arrives as an integer, the code as
    // unchanged text.
    Testing::Load(*node, "Always Enabled (No Time Bars)", "1");
    Testing::Load(*node, "Custom CSG Code", "sdfValue = dist;");
    EXPECT_EQ(engine.m_alwaysEnabled, 1);
    EXPECT_EQ(engine.m_customCsgCode, "sdfValue = dist;");
    // The CSG block answers; the cells add nothing of their own.
    EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kAttributes, "CSG Mode").m_widget, FXBase::kWidgetChoice);
    EXPECT_TRUE(Ask(*node, FXBase::kQueryOptions, kAttributes, "Jitter").m_options.empty());

    // Events evaluate the properties and change nothing else.
    Testing::TestEvent reset(FXBase::Event::kResetState, 1.0);
    node->HandleEvent(&reset);
    // 0.9 is the value edited in above. A return to the declared 0.5 would mean that the event had
    // reset the property itself.
    EXPECT_FLOAT_EQ(engine.m_jitter.GetValue(), 0.9f);
}

TEST(MeshingNoiseWrappersTest, NoiseColoursReachTheEngineTheNextFrameWithoutAnEdit)
{
    Core::Ref<FwdMeshingFractalNode> fractal = Core::MakeRefAdopted(new FwdMeshingFractalNode);
    Core::Ref<FwdMeshingCellsNode> cells = Core::MakeRefAdopted(new FwdMeshingCellsNode);
    ASSERT_TRUE(fractal->Initialise());
    ASSERT_TRUE(cells->Initialise());
    // Base class pointers let one loop serve both wrappers. They own nothing: the two Refs above
    // keep the wrappers alive for the whole loop.
    const struct
    {
        FXBase::Effect* wrapper;
        Fwd::MeshingBaseNode* engine;
    } cases[] = {{fractal.Get(), &fractal->GetNode()}, {cells.Get(), &cells->GetNode()}};
    for (const auto& c : cases)
    {
        auto* colour = Testing::Number(*c.wrapper, kAttributes, "Material Colour");
        ASSERT_NE(colour, nullptr);
        // Four different values, so that swapped channels are noticed.
        const float values[4] = {0.5f, 0.25f, 0.125f, 0.75f};
        for (uint32_t channel = 0; channel < 4; ++channel)
            colour->SetChannelValue(values[channel], channel);
        // The channels have been set, but the engine still has the default 1 where 0.25 is
        // waiting. The values checked after Update must therefore come from that call.
        EXPECT_EQ(c.engine->m_materialColour[1], 1.0f);
        c.wrapper->Update(FXBase::UpdateContext{});
        for (uint32_t channel = 0; channel < 4; ++channel)
            EXPECT_FLOAT_EQ(c.engine->m_materialColour[channel], values[channel]) << channel;
    }
}

TEST(MeshingNoiseWrappersTest, UpdatesWriteATargetOfTheirKindElseTheirOwnNode)
{
    Core::Ref<FwdMeshingFractalNode> node = Core::MakeRefAdopted(new FwdMeshingFractalNode);
    ASSERT_TRUE(node->Initialise());
    // 9 differs from the declared 3, so a target left with defaults is recognised.
    Testing::Load(*node, "Num Iterations", "9");
    Fwd::MeshingFractalNode copy;
    // The copy took no part in the load, so both its iteration count and its Union mode come from
    // this call.
    node->UpdateEngineNode(&copy);
    EXPECT_EQ(copy.m_numIterations, 9);
    EXPECT_EQ(copy.m_csgMode, Fwd::MeshingBaseNode::kUnion);
    Fwd::MeshingPrimitiveNode other;
    // Overwritten by hand to make the fallback visible: the count returns from 1 to 9 only if the
    // call with a node of another kind writes to the wrapper's own node.
    node->GetNode().m_numIterations = 1;
    node->UpdateEngineNode(&other);
    EXPECT_EQ(node->GetNode().m_numIterations, 9);
    // The primitive node has a CSG mode too, yet it keeps Replace: a node of another kind does not
    // even receive the values it shares.
    EXPECT_EQ(other.m_csgMode, Fwd::MeshingBaseNode::kReplace);

    Core::Ref<FwdMeshingCellsNode> cells = Core::MakeRefAdopted(new FwdMeshingCellsNode);
    ASSERT_TRUE(cells->Initialise());
    Fwd::MeshingCellsNode cellsCopy;
    // The load drives the wrapper's own node; the separate copy gets the 2 from the explicit
    // update that follows.
    Testing::Load(*cells, "CSG Mode", "2");
    cells->UpdateEngineNode(&cellsCopy);
    EXPECT_EQ(cellsCopy.m_csgMode, 2);
}

TEST(MeshingNoiseWrappersTest, RegistryRowsCreateTheNoiseWrappers)
{
    // The same id stands in the stored project text above, so reading a project and creating a
    // node must lead to the same wrapper.
    Core::Ref<FXBase::Node> fractal = Testing::CreateRowOf("6432F04A-A860-412e-84B2-48A364B9F69F");
    ASSERT_NE(fractal, nullptr);
    EXPECT_NE(dynamic_cast<FwdMeshingFractalNode*>(fractal.Get()), nullptr);
    Core::Ref<FXBase::Node> cells = Testing::CreateRowOf("0248536C-A620-419B-9A26-A0A51101534E");
    ASSERT_NE(cells, nullptr);
    EXPECT_NE(dynamic_cast<FwdMeshingCellsNode*>(cells.Get()), nullptr);
}

} // namespace Halvenmark::FwdFX::MeshingNoiseWrapperTests
