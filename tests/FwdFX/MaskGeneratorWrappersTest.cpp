/*
 * Feeds hand-made mouse events straight into the mask nodes and compares what each gesture leaves
 * in three places: the property values of the document, the copy in the engine object, and the
 * undo and comms records. The fixture keeps a freehand node selected, because the tools react only
 * when their node comes first in the selection; the curve tool test selects its own node instead.
 * Curve properties are read back as one flat list with four entries to a point, so the checks
 * index it by 4 * point + field. The last test needs no project and covers property visibility,
 * contour parsing and the registry rows.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Comms/CommsManager.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/TextureGenerators/FwdCurveMaskGeneratorNode.h"
#include "FwdFX/TextureGenerators/FwdFreehandMaskGeneratorNode.h"
#include "FwdFX/WrapperTestSupport.h"

// The document side of the freehand and curve masks: the contour texts
// and points they keep, their editing tools driven by mouse events made
// here, their undo records and comms notices, and their registry rows.
namespace Halvenmark::FwdFX::MaskGeneratorWrapperTests {
namespace {

using Testing::Ask;

// Stands in for the comms clients: what the tools send to them.
class RecordingComms : public FXBase::CommsManager
{
public:
    // Pointers are kept in call order and nothing removes duplicates or empties the lists, so
    // back() is the latest notice and size() counts the notices since SetUp.
    void SendPropertyChange(FXBase::Property* property) override { m_properties.push_back(property); }
    void SendNodeChange(FXBase::Node* node) override { m_nodes.push_back(node); }

    std::vector<FXBase::Property*> m_properties;
    std::vector<FXBase::Node*> m_nodes;
};

// Holds the recorder and one selected freehand node. Curve tests add a local node of their own and
// leave this one unused.
class MaskToolTest : public Testing::ProjectFixture
{
protected:
    void SetUp() override
    {
        // The base fixture goes first because m_document is used below.
        ProjectFixture::SetUp();
        m_comms = std::make_unique<RecordingComms>();
        m_freehand = Core::MakeRefAdopted(new FwdFreehandMaskGeneratorNode);
        ASSERT_TRUE(m_freehand->Initialise());
        // Without this the mouse events would have no effect, since a node that is not first in
        // the selection ignores them.
        m_document->SelectOnly(m_freehand.Get());
    }
    void TearDown() override
    {
        // The document outlives the node here, so its selection and both kinds of snapshot are
        // emptied before the node reference is dropped and the base fixture ends the project.
        m_document->ClearSelection();
        m_document->ReleasePropertySnapshots(false);
        m_document->ReleaseEffectSnapshots();
        m_freehand = nullptr;
        m_comms.reset();
        ProjectFixture::TearDown();
    }
    // The event lives on the stack and goes directly to HandleEvent, so the node has finished with
    // it when this returns. One call is one button state at one position: a click takes a call
    // with the button down and another with it up, and a drag is a run of calls with it held.
    static void Mouse(FXBase::Node& node, float x, float y, bool left, bool right = false, uint32_t modifiers = 0,
                      bool fromPlayer = false)
    {
        FXBase::MouseEvent event;
        event.m_x = x;
        event.m_y = y;
        event.m_leftButton = left;
        event.m_rightButton = right;
        event.m_modifiers = modifiers;
        event.m_fromPlayer = fromPlayer;
        node.HandleEvent(&event);
    }
    // Reads the document's text, not the engine's strokes, so a test can tell the two apart.
    std::string Contour() { return m_freehand->FindProperty("Contours", "Contour")->GetValueString(); }

    std::unique_ptr<RecordingComms> m_comms;
    Core::Ref<FwdFreehandMaskGeneratorNode> m_freehand;
};

TEST_F(MaskToolTest, FreehandToolDrawsStrokesPointByPointAndClearsThemWithOneUndoRecord)
{
    EXPECT_EQ(Testing::Declared(*m_freehand, "Contours"), (std::vector<std::string>{"Contour = "}));
    // The first event with the button down only starts the stroke. The point at 0.1, 0.1 is taken
    // by the next event, even though the position is the same.
    Mouse(*m_freehand, 0.1f, 0.1f, true);
    EXPECT_EQ(m_freehand->m_engine.GetPoints().GetCount(), 0);
    EXPECT_EQ(Contour(), "");
    Mouse(*m_freehand, 0.1f, 0.1f, true);
    // The step from 0.1 to 0.102 is 0.002, so this event adds no point; the next one, 0.4 away,
    // does.
    Mouse(*m_freehand, 0.102f, 0.1f, true); // under 0.005 from the last point
    Mouse(*m_freehand, 0.5f, 0.1f, true);
    Mouse(*m_freehand, 1.5f, 0.1f, true); // outside the image
    Mouse(*m_freehand, 0.3f, 0.6f, true);
    // Releasing ends the stroke. Of the five held events after the first press, two were refused,
    // which leaves three points written as x,y pairs with six decimals.
    Mouse(*m_freehand, 0.3f, 0.6f, false);
    EXPECT_EQ(Contour(), "0.100000,0.100000,0.500000,0.100000,0.300000,0.600000");
    EXPECT_EQ(m_freehand->GetContourText(), Contour());
    // A simple outline of n points splits into n - 2 triangles, so the three kept points give
    // exactly one.
    EXPECT_EQ(m_freehand->m_engine.GetTessellator().GetTriangles().GetCount(), 1);
    // The whole gesture, from press to release, leaves a single undo record and not one for each
    // point.
    EXPECT_EQ(m_document->GetNumPropertySnapshots(), 1u);
    ASSERT_FALSE(m_comms->m_properties.empty());
    EXPECT_EQ(m_comms->m_properties.back(), m_freehand->FindProperty("Contours", "Contour"));

    // A second stroke joins the first with ";".
    Mouse(*m_freehand, -0.5f, -0.5f, true);
    // As with the first stroke, the press is sent twice: once to start and once to place the
    // point. Negative coordinates down to -0.5 are still inside the image.
    Mouse(*m_freehand, -0.5f, -0.5f, true);
    Mouse(*m_freehand, -0.2f, -0.5f, true);
    Mouse(*m_freehand, -0.2f, -0.5f, false);
    EXPECT_EQ(Contour(), "0.100000,0.100000,0.500000,0.100000,0.300000,0.600000;-0.500000,-0.500000,-0.200000,-0.500000");
    // The second stroke has only two points and encloses no area, yet it is kept and counted.
    EXPECT_EQ(m_freehand->m_engine.GetStrokes().GetCount(), 2);

    // The right button clears every stroke; its undo record is one more.
    m_document->ReleasePropertySnapshots(false);
    Mouse(*m_freehand, 0.0f, 0.0f, false, true);
    EXPECT_EQ(Contour(), "");
    EXPECT_EQ(m_freehand->m_engine.GetStrokes().GetCount(), 0);
    // The snapshots were released just before the right click, so this one record belongs to the
    // clear alone.
    EXPECT_EQ(m_document->GetNumPropertySnapshots(), 1u);
}

TEST_F(MaskToolTest, MaskToolsIgnorePlayerEventsAndNodesNotFirstInTheSelection)
{
    // The text is kept exactly as loaded, without the six decimals that drawing writes, so any
    // rewrite by the tool would show in the comparisons below.
    Testing::Load(*m_freehand, "Contours", "Contour", "0,0,1,0,0,1");
    ASSERT_EQ(m_freehand->m_engine.GetStrokes().GetCount(), 1);
    // A right click would normally clear the stroke; the last argument marks this one as coming
    // from the player, and the stroke stays.
    Mouse(*m_freehand, 0.0f, 0.0f, false, true, 0, true);
    EXPECT_EQ(Contour(), "0,0,1,0,0,1");
    Core::Ref<FwdFreehandMaskGeneratorNode> other = Core::MakeRefAdopted(new FwdFreehandMaskGeneratorNode);
    ASSERT_TRUE(other->Initialise());
    // The order matters: SelectOnly puts the other node first and m_freehand second, so m_freehand
    // is selected but still has to ignore the click.
    m_document->SelectOnly(other.Get());
    m_document->AddToSelection(m_freehand.Get());
    Mouse(*m_freehand, 0.0f, 0.0f, false, true);
    EXPECT_EQ(Contour(), "0,0,1,0,0,1");
    EXPECT_EQ(m_freehand->m_engine.GetStrokes().GetCount(), 1);
    // These two checks cover the whole test, so they also show that Load leaves neither an undo
    // record nor a notice.
    EXPECT_EQ(m_document->GetNumPropertySnapshots(), 0u);
    EXPECT_TRUE(m_comms->m_properties.empty());
    // The other node is a local and goes when the body ends, before TearDown runs, so the
    // selection has to let go of it here.
    m_document->ClearSelection();
}

// Lists the group in property order as "name=value". Point p takes entries 4 * p to 4 * p + 3, in
// the order X, Y, Tx, Ty; entry 13, for example, is the Y of point 3. A node without the group
// gives an empty list.
std::vector<std::string> CurvePointValues(FXBase::Node& node)
{
    std::vector<std::string> out;
    FXBase::PropertyGroup* group = node.FindGroup("Contours");
    for (int32_t p = 0; group && p < group->GetNumProperties(); ++p)
        out.push_back(group->GetProperty(p)->GetName() + "=" + group->GetProperty(p)->GetValueString());
    return out;
}

TEST_F(MaskToolTest, CurvePointCountMakesAndRemovesQuadruplesAndNegativeCountsAsZero)
{
    Core::Ref<FwdCurveMaskGeneratorNode> curve = Core::MakeRefAdopted(new FwdCurveMaskGeneratorNode);
    ASSERT_TRUE(curve->Initialise());
    EXPECT_EQ(curve->GetName(), "Curve Mask");
    Testing::Load(*curve, "Num Points", "3");
    const std::vector<std::string> three = CurvePointValues(*curve);
    // Three points of four properties make 12 entries, and the last, 11, is 2 * 4 + 3: the Ty of
    // point 2.
    ASSERT_EQ(three.size(), 12u);
    EXPECT_EQ(three[0], "Point 0 X=0.000000");
    EXPECT_EQ(three[11], "Point 2 Ty=0.000000");
    EXPECT_EQ(curve->m_engine.GetNumPoints(), 3);
    // The engine's envelopes follow the same order as the properties, so index 3 is Ty, and they
    // carry the same names.
    EXPECT_STREQ(curve->m_engine.GetPoint(2).envelopes[3].m_name, "Point 2 Ty");
    // Lowering the count takes the quadruple off the end; points 0 and 1 keep their names and
    // places.
    Testing::Load(*curve, "Num Points", "2");
    const std::vector<std::string> two = CurvePointValues(*curve);
    ASSERT_EQ(two.size(), 8u);
    EXPECT_EQ(two[7], "Point 1 Ty=0.000000");
    EXPECT_EQ(curve->m_engine.GetNumPoints(), 2);
    Testing::Load(*curve, "Num Points", "-4");
    EXPECT_EQ(curve->PointCount(), 0);
    EXPECT_TRUE(CurvePointValues(*curve).empty());
    EXPECT_EQ(curve->m_engine.GetNumPoints(), 0);
}

TEST_F(MaskToolTest, CurveToolSelectsInsertsAppendsDragsAndDeletesPoints)
{
    // Made by the plug-in's factory, as a loaded node is, so that the undo
    // record can copy it.
    Core::Ref<FXBase::Node> made(m_factories->CreateEffect("E0E3AE5B-EA92-46FB-9071-B84A9657D2BE"), Core::AdoptRef);
    // A second reference to the same node under its own type. A failed cast gives null, which the
    // next check catches before anything is dereferenced.
    Core::Ref<FwdCurveMaskGeneratorNode> curve(dynamic_cast<FwdCurveMaskGeneratorNode*>(made.Get()));
    ASSERT_NE(curve, nullptr);
    ASSERT_TRUE(curve->Initialise());
    m_document->SelectOnly(curve.Get());
    // The release matters: a press left open would make the next event a drag of the same point.
    auto click = [&](float x, float y) {
        Mouse(*curve, x, y, true);
        Mouse(*curve, x, y, false);
    };
    click(-0.5f, -0.5f);
    click(0.5f, -0.5f);
    click(-0.5f, 0.5f); // appended: no segment near
    EXPECT_EQ(curve->PointCount(), 3);
    // Three added points send three node notices but leave one effect snapshot, so the two counts
    // do not grow together.
    EXPECT_EQ(m_document->GetNumEffectSnapshots(), 1u);
    EXPECT_EQ(m_comms->m_nodes.size(), 3u);
    // Within 0.01 of point 1: selected, nothing added.
    click(0.505f, -0.5f);
    EXPECT_EQ(curve->PointCount(), 3);
    // The click is 0.005 from point 1 at 0.5, -0.5. The wrapper and the engine each keep a
    // selected index, and both have to follow.
    EXPECT_EQ(curve->m_selectedPoint, 1);
    EXPECT_EQ(curve->m_engine.m_selectedPoint, 1);
    // Near the bottom segment: inserted after its start, point 0.
    click(0.0f, -0.495f);
    ASSERT_EQ(curve->PointCount(), 4);
    // The click lies 0.005 above the segment from point 0 to point 1. The new point becomes 1, and
    // the old points 1 and 2 move up to 2 and 3.
    EXPECT_EQ(curve->m_selectedPoint, 1);
    std::vector<std::string> values = CurvePointValues(*curve);
    EXPECT_EQ(values[4], "Point 1 X=0.000000");
    // The point keeps the clicked height of -0.495 and is not pulled onto the segment at -0.5.
    EXPECT_EQ(values[5], "Point 1 Y=-0.495000");
    EXPECT_EQ(values[8], "Point 2 X=0.500000");
    EXPECT_EQ(values[12], "Point 3 X=-0.500000");

    // Dragging point 3 moves it; with bit 17 its tangent moves by the drag.
    Mouse(*curve, -0.5f, 0.5f, true);
    Mouse(*curve, -0.4f, 0.6f, true);
    Mouse(*curve, -0.3f, 0.65f, true, false, FwdCurveMaskGeneratorNode::kTangentDragBit);
    Mouse(*curve, -0.3f, 0.65f, false);
    values = CurvePointValues(*curve);
    EXPECT_EQ(values[12], "Point 3 X=-0.400000");
    EXPECT_EQ(values[13], "Point 3 Y=0.600000");
    // The tangent takes the last step only: -0.4 to -0.3 gives 0.1 and 0.6 to 0.65 gives 0.05,
    // while X and Y stay where the plain drag left them.
    EXPECT_EQ(values[14], "Point 3 Tx=0.100000");
    EXPECT_EQ(values[15], "Point 3 Ty=0.050000");

    // Deleting point 1 renames the later points down by one.
    Mouse(*curve, 0.0f, -0.495f, false, true);
    Mouse(*curve, 0.0f, -0.495f, false);
    ASSERT_EQ(curve->PointCount(), 3);
    values = CurvePointValues(*curve);
    ASSERT_EQ(values.size(), 12u);
    EXPECT_EQ(values[4], "Point 1 X=0.500000");
    EXPECT_EQ(values[8], "Point 2 X=-0.400000");
    EXPECT_EQ(curve->m_engine.GetNumPoints(), 3);
    // Index 2 is Tx. The tangent dragged on point 3 has moved down with it to point 2, so the
    // engine renumbers whole points and not just their positions.
    EXPECT_FLOAT_EQ(curve->m_engine.GetPoint(2).envelopes[2].m_currentValue, 0.1f);
    // Releases the local curve node from the selection before the references to it go.
    m_document->ClearSelection();
}

TEST(MaskGeneratorWrappersTest, MasksHideTheirTransformAndComeFromTheirRows)
{
    Core::Ref<FwdFreehandMaskGeneratorNode> freehand = Core::MakeRefAdopted(new FwdFreehandMaskGeneratorNode);
    ASSERT_TRUE(freehand->Initialise());
    Core::Ref<FwdCurveMaskGeneratorNode> curve = Core::MakeRefAdopted(new FwdCurveMaskGeneratorNode);
    ASSERT_TRUE(curve->Initialise());
    // One probe for the curve node; the loop below asks the same question of every freehand
    // property.
    EXPECT_FALSE(Ask(*curve, FXBase::kQueryFlag14, "Transform", "Position X").m_kind14Flag);
    int32_t hidden = 0;
    for (int32_t g = 0; g < freehand->GetNumGroups(); ++g)
    {
        FXBase::PropertyGroup* group = freehand->GetGroup(g);
        const bool transform = group->GetName() == "Transform" || group->GetName() == "Inherit Transform Channels";
        for (int32_t p = 0; p < group->GetNumProperties(); ++p)
        {
            const bool shown =
                Ask(*freehand, FXBase::kQueryFlag14, group->GetName().c_str(), group->GetProperty(p)->GetName().c_str())
                    .m_kind14Flag;
            EXPECT_EQ(shown, !transform) << group->GetName() << " / " << group->GetProperty(p)->GetName();
            hidden += transform ? 1 : 0;
        }
    }
    // Guards the loop: with no transform properties at all, the comparisons above would pass
    // without testing any hidden one.
    EXPECT_GT(hidden, 0);
    // A loaded project's text becomes the strokes.
    Testing::Load(*freehand, "Contours", "Contour", ";;0,0,1,0,0,1;");
    // Empty pieces between, before and after the semicolons make no strokes, so only the one real
    // contour counts.
    EXPECT_EQ(freehand->m_engine.GetStrokes().GetCount(), 1);

    struct Row
    {
        const char* classId;
        const char* name;
        const char* description;
        const char* typeName;
    };
    for (const Row& row : {Row{"55354921-39F6-427D-9571-5F09758CB80B", "Freehand Mask", "Freehand Mask Generator Node",
                               "Freehand Mask"},
                           Row{"E0E3AE5B-EA92-46FB-9071-B84A9657D2BE", "Curve Mask", "Curve Mask Generator Node",
                               "Curve Mask"}})
    {
        SCOPED_TRACE(row.name);
        const int32_t index = Testing::RowIndexOf(row.classId);
        // An unknown class id would give a negative index, so this has to stop the test before the
        // row is fetched.
        ASSERT_GE(index, 0);
        const NodeTypeRow* entry = GetNodeTypeRow(index);
        EXPECT_STREQ(entry->name, row.name);
        EXPECT_STREQ(entry->description, row.description);
        EXPECT_STREQ(entry->category, "Generators");
        Core::Ref<FXBase::Node> node = Testing::CreateRowOf(row.classId);
        ASSERT_NE(node, nullptr);
        auto* wrapper = dynamic_cast<FwdBaseGeneratorNode*>(node.Get());
        ASSERT_NE(wrapper, nullptr);
        // The type name comes from the node object, not from the table, so this ties the row to
        // the class its factory makes.
        EXPECT_STREQ(wrapper->GetNodeTypeName(), row.typeName);
        EXPECT_EQ(node->GetName(), row.typeName);
    }
}

} // namespace
} // namespace Halvenmark::FwdFX::MaskGeneratorWrapperTests
