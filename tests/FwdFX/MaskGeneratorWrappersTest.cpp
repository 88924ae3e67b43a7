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
    void SendPropertyChange(FXBase::Property* property) override { m_properties.push_back(property); }
    void SendNodeChange(FXBase::Node* node) override { m_nodes.push_back(node); }

    std::vector<FXBase::Property*> m_properties;
    std::vector<FXBase::Node*> m_nodes;
};

class MaskToolTest : public Testing::ProjectFixture
{
protected:
    void SetUp() override
    {
        ProjectFixture::SetUp();
        m_comms = std::make_unique<RecordingComms>();
        m_freehand = Core::MakeRefAdopted(new FwdFreehandMaskGeneratorNode);
        ASSERT_TRUE(m_freehand->Initialise());
        m_document->SelectOnly(m_freehand.Get());
    }
    void TearDown() override
    {
        m_document->ClearSelection();
        m_document->ReleasePropertySnapshots(false);
        m_document->ReleaseEffectSnapshots();
        m_freehand = nullptr;
        m_comms.reset();
        ProjectFixture::TearDown();
    }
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
    std::string Contour() { return m_freehand->FindProperty("Contours", "Contour")->GetValueString(); }

    std::unique_ptr<RecordingComms> m_comms;
    Core::Ref<FwdFreehandMaskGeneratorNode> m_freehand;
};

TEST_F(MaskToolTest, FreehandToolDrawsStrokesPointByPointAndClearsThemWithOneUndoRecord)
{
    EXPECT_EQ(Testing::Declared(*m_freehand, "Contours"), (std::vector<std::string>{"Contour = "}));
    Mouse(*m_freehand, 0.1f, 0.1f, true);
    EXPECT_EQ(m_freehand->m_engine.GetPoints().GetCount(), 0);
    EXPECT_EQ(Contour(), "");
    Mouse(*m_freehand, 0.1f, 0.1f, true);
    Mouse(*m_freehand, 0.102f, 0.1f, true); // under 0.005 from the last point
    Mouse(*m_freehand, 0.5f, 0.1f, true);
    Mouse(*m_freehand, 1.5f, 0.1f, true); // outside the image
    Mouse(*m_freehand, 0.3f, 0.6f, true);
    Mouse(*m_freehand, 0.3f, 0.6f, false);
    EXPECT_EQ(Contour(), "0.100000,0.100000,0.500000,0.100000,0.300000,0.600000");
    EXPECT_EQ(m_freehand->GetContourText(), Contour());
    EXPECT_EQ(m_freehand->m_engine.GetTessellator().GetTriangles().GetCount(), 1);
    EXPECT_EQ(m_document->GetNumPropertySnapshots(), 1u);
    ASSERT_FALSE(m_comms->m_properties.empty());
    EXPECT_EQ(m_comms->m_properties.back(), m_freehand->FindProperty("Contours", "Contour"));

    // A second stroke joins the first with ";".
    Mouse(*m_freehand, -0.5f, -0.5f, true);
    Mouse(*m_freehand, -0.5f, -0.5f, true);
    Mouse(*m_freehand, -0.2f, -0.5f, true);
    Mouse(*m_freehand, -0.2f, -0.5f, false);
    EXPECT_EQ(Contour(), "0.100000,0.100000,0.500000,0.100000,0.300000,0.600000;-0.500000,-0.500000,-0.200000,-0.500000");
    EXPECT_EQ(m_freehand->m_engine.GetStrokes().GetCount(), 2);

    // The right button clears every stroke; its undo record is one more.
    m_document->ReleasePropertySnapshots(false);
    Mouse(*m_freehand, 0.0f, 0.0f, false, true);
    EXPECT_EQ(Contour(), "");
    EXPECT_EQ(m_freehand->m_engine.GetStrokes().GetCount(), 0);
    EXPECT_EQ(m_document->GetNumPropertySnapshots(), 1u);
}

TEST_F(MaskToolTest, MaskToolsIgnorePlayerEventsAndNodesNotFirstInTheSelection)
{
    Testing::Load(*m_freehand, "Contours", "Contour", "0,0,1,0,0,1");
    ASSERT_EQ(m_freehand->m_engine.GetStrokes().GetCount(), 1);
    Mouse(*m_freehand, 0.0f, 0.0f, false, true, 0, true);
    EXPECT_EQ(Contour(), "0,0,1,0,0,1");
    Core::Ref<FwdFreehandMaskGeneratorNode> other = Core::MakeRefAdopted(new FwdFreehandMaskGeneratorNode);
    ASSERT_TRUE(other->Initialise());
    m_document->SelectOnly(other.Get());
    m_document->AddToSelection(m_freehand.Get());
    Mouse(*m_freehand, 0.0f, 0.0f, false, true);
    EXPECT_EQ(Contour(), "0,0,1,0,0,1");
    EXPECT_EQ(m_freehand->m_engine.GetStrokes().GetCount(), 1);
    EXPECT_EQ(m_document->GetNumPropertySnapshots(), 0u);
    EXPECT_TRUE(m_comms->m_properties.empty());
    m_document->ClearSelection();
}

TEST(MaskGeneratorWrappersTest, MasksHideTheirTransformAndComeFromTheirRows)
{
    Core::Ref<FwdFreehandMaskGeneratorNode> freehand = Core::MakeRefAdopted(new FwdFreehandMaskGeneratorNode);
    ASSERT_TRUE(freehand->Initialise());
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
    EXPECT_GT(hidden, 0);
    // A loaded project's text becomes the strokes.
    Testing::Load(*freehand, "Contours", "Contour", ";;0,0,1,0,0,1;");
    EXPECT_EQ(freehand->m_engine.GetStrokes().GetCount(), 1);

    struct Row
    {
        const char* classId;
        const char* name;
        const char* description;
        const char* typeName;
    };
    for (const Row& row : {Row{"55354921-39F6-427D-9571-5F09758CB80B", "Freehand Mask", "Freehand Mask Generator Node",
                               "Freehand Mask"}})
    {
        SCOPED_TRACE(row.name);
        const int32_t index = Testing::RowIndexOf(row.classId);
        ASSERT_GE(index, 0);
        const NodeTypeRow* entry = GetNodeTypeRow(index);
        EXPECT_STREQ(entry->name, row.name);
        EXPECT_STREQ(entry->description, row.description);
        EXPECT_STREQ(entry->category, "Generators");
        Core::Ref<FXBase::Node> node = Testing::CreateRowOf(row.classId);
        ASSERT_NE(node, nullptr);
        auto* wrapper = dynamic_cast<FwdBaseGeneratorNode*>(node.Get());
        ASSERT_NE(wrapper, nullptr);
        EXPECT_STREQ(wrapper->GetNodeTypeName(), row.typeName);
        EXPECT_EQ(node->GetName(), row.typeName);
    }
}

} // namespace
} // namespace Halvenmark::FwdFX::MaskGeneratorWrapperTests
