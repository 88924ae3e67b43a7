/*
 * Checks the Motive rigid-body wrapper against a generated NatNet server, and also with no
 * initialised manager. Property text is loaded as a project or the editor would give it, then read
 * back from the properties, the pick lists or the engine node. "Source" decides which other
 * properties are enabled and what the lists offer. Choosing from a selection list copies the
 * choice into the matching name or id property, which in turn reaches the engine node. Tests that
 * need the server create it before the wrapper, so it is destroyed after it.
 */
#include "FwdFX/Mocap/FwdMotiveRigidBodyNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Render/RenderContext.h"
#include "TestSupport/GeneratedNatNetLibrary.h"

// The Motive rigid-body wrapper: its row, its properties, its pick lists
// with and without a server, and the selections that fill the names.

namespace Halvenmark::FwdFX {
namespace {

namespace Lib = Platform::NatNet;
using Test::ConnectedNatNet;
using Testing::Ask;
using Testing::kAttributes;
using Testing::Load;

// The wrapper's fixed index in the node table; the first test ties it to the class id, so moving
// the row means changing this number.
constexpr int32_t kRow = 126;

// "key=label" of every option, "|" between them; the key is the value
// for a number option.
std::string Picks(FXBase::PropertyManager& node, const char* name)
{
    std::string text;
    // The separator is added only once the text has content. Two number options 3 and 4 with empty
    // keys give "3=3|4=4", and no options give an empty string.
    for (const FXBase::PropertyOption& option : Ask(node, FXBase::kQueryOptions, kAttributes, name).m_options)
        text += (text.empty() ? "" : "|") + (option.key.empty() ? std::to_string(option.value) : option.key) + "=" +
                option.label;
    return text;
}

// The name must be a declared property of the attributes group, because the lookup result is used
// directly.
std::string Value(FXBase::PropertyManager& node, const char* name)
{
    return node.FindProperty(kAttributes, name)->GetValueString();
}

// A server with two rigid bodies, two marker sets of one name, and
// labelled markers of two models, all published.

class MotiveServer
{
public:
    // The descriptions go in when the connection is made, and the marker positions follow in a
    // published frame. "Wand" appears twice, with "Feet" between, to show how sets that share a
    // name are listed.
    MotiveServer()
        : m_natNet({ConnectedNatNet::RigidBody("Head", 1), ConnectedNatNet::RigidBody("Hand", 2),
                    ConnectedNatNet::MarkerSet("Wand", {"Tip", "Base"}), ConnectedNatNet::MarkerSet("Feet", {"L"}),
                    ConnectedNatNet::MarkerSet("Wand", {"Grip"})})
    {
        Lib::FrameOfMocapData frame;
        // Model 3 owns markers 10 and 12 with model 4's marker between them, so a list by model
        // has to gather entries that are not adjacent.
        for (const auto& [model, marker] : {std::pair{3, 10}, std::pair{4, 11}, std::pair{3, 12}})
        {
            Lib::FrameLabeledMarker labelled;
            // Model and marker numbers travel packed into one id; the wrapper's lists show them
            // separately again.
            labelled.id = Test::GeneratedNatNetServer::Composite(model, marker);
            // The x position repeats the marker number, so a test can tell from a position which
            // marker a node follows.
            labelled.x = float(marker);
            frame.labeledMarkers.push_back(labelled);
        }
        m_natNet.Publish(frame);
    }

    ConnectedNatNet m_natNet;
};

TEST(MotiveRigidBodyWrapperTest, TheRowCreatesTheWrapperWithItsProperties)
{
    const NodeTypeRow* row = GetNodeTypeRow(kRow);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->classId, "37ECC7C5-22C1-4105-BD75-7D3449D0F0FE");
    EXPECT_TRUE(row->built);
    Core::Ref<FXBase::Node> node = Testing::CreateRowOf(row->classId);
    auto* wrapper = dynamic_cast<FwdMotiveRigidBodyNode*>(node.Get());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->GetName(), "Motive Rigid Body");
    EXPECT_STREQ(wrapper->GetNodeTypeName(), "Motive Rigid Body");
    // The comparison covers order, names and default text together, so adding, moving or renaming
    // a property in the wrapper means updating this list.
    EXPECT_EQ(Testing::Declared(*wrapper, kAttributes),
              (std::vector<std::string>{"Source = 0", "Source Name = ", "Source Selection = ", "Marker Name = ",
                                        "Marker Selection = ", "Model ID = 0", "Model ID Selection = 0",
                                        "Marker ID = 0", "Marker ID Selection = 0", "Flip Z Axis = 0",
                                        "Flip Z Axis Rotation = 0"}));
}

TEST(MotiveRigidBodyWrapperTest, EditsReachTheEngineNode)
{
    FwdMotiveRigidBodyNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    // Every value arrives as text and is converted to the engine's type: "2" becomes the integer
    // 2, and "1" turns a flag on.
    Load(wrapper, "Source", "2");
    Load(wrapper, "Source Name", "Head");
    Load(wrapper, "Marker Name", "Tip");
    Load(wrapper, "Model ID", "3");
    Load(wrapper, "Marker ID", "12");
    Load(wrapper, "Flip Z Axis", "1");
    Load(wrapper, "Flip Z Axis Rotation", "1");
    const Scenegraph::MotiveRigidBodyNode& engine = wrapper.GetNode();
    EXPECT_EQ(engine.m_sourceKind, 2);
    EXPECT_EQ(engine.m_sourceName, "Head");
    EXPECT_EQ(engine.m_markerName, "Tip");
    EXPECT_EQ(engine.m_modelId, 3);
    EXPECT_EQ(engine.m_markerId, 12);
    EXPECT_TRUE(engine.m_flipZ);
    EXPECT_TRUE(engine.m_flipZRotation);
}

TEST(MotiveRigidBodyWrapperTest, WidgetsAndEnabledPropertiesFollowTheSource)
{
    FwdMotiveRigidBodyNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    EXPECT_EQ(Testing::Options(wrapper, kAttributes, "Source"), "0:Rigid Bodies|1:Marker Sets|2:Labelled Markers");
    for (const char* list : {"Source", "Source Selection", "Marker Selection", "Model ID Selection",
                             "Marker ID Selection"})
        EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kAttributes, list).m_widget, 3) << list;
    for (const char* box : {"Flip Z Axis", "Flip Z Axis Rotation"})
        EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kAttributes, box).m_widget, 7) << box;

    const char* const names[] = {"Source Name", "Source Selection", "Marker Name",        "Marker Selection",
                                 "Model ID",    "Model ID Selection", "Marker ID",        "Marker ID Selection"};
    // Each column of flags belongs to the name at the same position in the array above. Rigid
    // bodies use only the source pair, marker sets add the marker name pair, and labelled markers
    // use the model and marker ids instead.
    const struct
    {
        const char* source;
        bool enabled[8];
    } cases[] = {
        {"0", {true, true, false, false, false, false, false, false}},
        {"1", {true, true, true, true, false, false, false, false}},
        {"2", {false, false, false, false, true, true, true, true}},
    };
    for (const auto& c : cases)
    {
        Load(wrapper, "Source", c.source);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(Ask(wrapper, FXBase::kQueryFlag12, kAttributes, names[i]).m_kind12Flag, c.enabled[i])
                << c.source << " " << names[i];
    }
    // "Source" is still 2 here, the kind that disables the name properties, and the flip stays
    // enabled.
    EXPECT_TRUE(Ask(wrapper, FXBase::kQueryFlag12, kAttributes, "Flip Z Axis").m_kind12Flag);
}

TEST(MotiveRigidBodyWrapperTest, PickListsShowTheirPlaceholdersWhileNothingIsInitialised)
{
    // One manager exists but never initialises, as in the player.
    Core::NatNetManager idle;
    FwdMotiveRigidBodyNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    for (const char* source : {"0", "1", "2"})
    {
        SCOPED_TRACE(source);
        Load(wrapper, "Source", source);
        Load(wrapper, "Source Name", "Wand");
        EXPECT_EQ(Picks(wrapper, "Source Selection"), "<No sources found>=<No sources found>");
        EXPECT_EQ(Picks(wrapper, "Marker Selection"), "<No markers found>=<No markers found>");
        // This list holds numbers, so its placeholder has no key and shows the value 0. The other
        // three placeholders use their label as the key.
        EXPECT_EQ(Picks(wrapper, "Model ID Selection"), "0=<No sources found>");
        EXPECT_EQ(Picks(wrapper, "Marker ID Selection"), "<No markers found>=<No markers found>");
    }
    // Nothing to pick from: a selection fills nothing.
    Load(wrapper, "Source Selection", "Head");
    EXPECT_EQ(Value(wrapper, "Source Name"), "Wand");
    // The chosen text stays in the selection property here, whereas with a connected server it is
    // cleared once it has been used.
    EXPECT_EQ(Value(wrapper, "Source Selection"), "Head");
}

TEST(MotiveRigidBodyWrapperTest, PickListsOfferWhatTheServerDescribed)
{
    MotiveServer server;
    // The lists below depend on the connection, so the test stops here if it was not made.
    ASSERT_TRUE(server.m_natNet.m_connected);
    FwdMotiveRigidBodyNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    EXPECT_EQ(Picks(wrapper, "Source Selection"), "Head=Head|Hand=Hand");
    // The server has marker sets and labelled markers, but with "Source" at 0 neither of them is
    // offered.
    EXPECT_EQ(Picks(wrapper, "Marker Selection"), "<No markers found>=<No markers found>");
    EXPECT_EQ(Picks(wrapper, "Model ID Selection"), "0=<No sources found>");

    Load(wrapper, "Source", "1");
    // Both "Wand" sets are listed, in the server's order, with no merging of equal names.
    EXPECT_EQ(Picks(wrapper, "Source Selection"), "Wand=Wand|Feet=Feet|Wand=Wand");
    Load(wrapper, "Source Name", "Wand");
    // The markers of both sets named "Wand" are joined, Tip and Base from the first and Grip from
    // the second.
    EXPECT_EQ(Picks(wrapper, "Marker Selection"), "Tip=Tip|Base=Base|Grip=Grip");
    // The whole name has to match a set, and "Hands" matches none, so the placeholder returns.
    Load(wrapper, "Source Name", "Hands");
    EXPECT_EQ(Picks(wrapper, "Marker Selection"), "<No markers found>=<No markers found>");

    Load(wrapper, "Source", "2");
    EXPECT_EQ(Picks(wrapper, "Source Selection"), "<No sources found>=<No sources found>");
    EXPECT_EQ(Picks(wrapper, "Model ID Selection"), "3=3|4=4");
    Load(wrapper, "Model ID", "3");
    EXPECT_EQ(Picks(wrapper, "Marker ID Selection"), "10=10|12=12");
    // No labelled marker belongs to model 5, so its marker list falls back to the placeholder.
    Load(wrapper, "Model ID", "5");
    EXPECT_EQ(Picks(wrapper, "Marker ID Selection"), "<No markers found>=<No markers found>");
}

TEST(MotiveRigidBodyWrapperTest, ChoosingASelectionFillsTheNameAndClearsItself)
{
    MotiveServer server;
    FwdMotiveRigidBodyNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    // Loading a selection has three effects: the name takes the text, the selection goes back to
    // empty, and the engine node receives the name.
    Load(wrapper, "Source Selection", "Hand");
    EXPECT_EQ(Value(wrapper, "Source Name"), "Hand");
    EXPECT_EQ(Value(wrapper, "Source Selection"), "");
    EXPECT_EQ(wrapper.GetNode().m_sourceName, "Hand");
    // The placeholder and the empty text pick nothing.
    Load(wrapper, "Source Selection", "<No sources found>");
    EXPECT_EQ(Value(wrapper, "Source Name"), "Hand");
    Load(wrapper, "Marker Selection", "<No markers found>");
    EXPECT_EQ(Value(wrapper, "Marker Name"), "");
    // "Source" is still 0, where the list offers no markers, yet "Grip" is accepted: a pick is not
    // checked against what the list currently shows.
    Load(wrapper, "Marker Selection", "Grip");
    EXPECT_EQ(Value(wrapper, "Marker Name"), "Grip");
    EXPECT_EQ(Value(wrapper, "Marker Selection"), "");
    EXPECT_EQ(wrapper.GetNode().m_markerName, "Grip");

    Load(wrapper, "Model ID Selection", "4");
    Load(wrapper, "Marker ID Selection", "11");
    EXPECT_EQ(Value(wrapper, "Model ID"), "4");
    EXPECT_EQ(Value(wrapper, "Marker ID"), "11");
    EXPECT_EQ(wrapper.GetNode().m_modelId, 4);
    EXPECT_EQ(wrapper.GetNode().m_markerId, 11);
    // A negative id counts as no pick, so "Model ID" keeps the 4 chosen before.
    Load(wrapper, "Model ID Selection", "-1");
    EXPECT_EQ(Value(wrapper, "Model ID"), "4");

    // The picked labelled marker is what the engine node follows.
    Load(wrapper, "Source", "2");
    Scenegraph::RenderContext ctx;
    wrapper.GetNode().Update(ctx, nullptr);
    EXPECT_EQ(wrapper.GetNode().m_position.x, 11.0f);
}

} // namespace
} // namespace Halvenmark::FwdFX
