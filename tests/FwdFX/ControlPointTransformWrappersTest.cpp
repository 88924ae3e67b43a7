/*
 * Follows property values from their declaration in a wrapper, or from stored project text, to the
 * members and envelopes of the engine's image warp and transform nodes. Choices and switches land
 * in plain members as soon as they are loaded, while positions and scales go through envelopes.
 * The warp tests also pin down how numbered points map to a flat engine array, which the project
 * test relies on when it reads old point names. The registry test closes the circle by going from
 * class id to row, to wrapper, to engine node.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/PostProcess/FwdBezierImageWarpNode.h"
#include "FwdFX/PostProcess/FwdFourPointImageWarpNode.h"
#include "FwdFX/PostProcess/FwdTransformPostProcessNode.h"
#include "FwdFX/WrapperTestSupport.h"

// The document side of the transform image effect and the control-point
// warps: what each wrapper declares, what its update hands the engine node
// and the registry rows that make them.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::ControlPointTransformWrapperTests {
namespace {

using Testing::Ask;
using Testing::kAttributes;

// These group names are lookup keys and must match the declared groups letter for letter. The two
// Bezier groups also appear as literal text in the stored project below.
constexpr const char* kTransform = "Transform";
constexpr const char* kCentres = "Centre Control Points";
constexpr const char* kCorners = "Corner Control Points";
constexpr const char* kPoints = "Control Points";

// Returns the text "(none)" when the property is missing, so a failed comparison tells a wrapper
// without an Alpha channel from one whose Alpha has another value.
std::string AlphaChannel(FwdBaseVideoProcessingNode& wrapper)
{
    FXBase::Property* alpha = wrapper.FindProperty(FwdBaseVideoProcessingNode::kChannelsGroup, "Alpha");
    return alpha ? alpha->GetValueString() : std::string("(none)");
}

TEST(ControlPointTransformWrappersTest, TransformImageDeclaresWrapModesAndTransform)
{
    Core::Ref<FwdTransformPostProcessNode> wrapper = Core::MakeRefAdopted(new FwdTransformPostProcessNode);
    const std::vector<std::string> attributes = Testing::Declared(*wrapper, kAttributes);
    // Guards the arithmetic below: stepping back two places from the end of a shorter list would
    // be undefined, so the test has to stop here.
    ASSERT_GE(attributes.size(), 2u);
    // Just the tail is compared, because the group may hold other attributes ahead of these two.
    // They must still come last and in this order.
    EXPECT_EQ(std::vector<std::string>(attributes.end() - 2, attributes.end()),
              (std::vector<std::string>{"Wrap Mode X = 0", "Wrap Mode Y = 0"}));
    // Here the whole group is compared. The defaults describe no change to the image: no offset,
    // no rotation and a scale of 1 on both axes.
    EXPECT_EQ(Testing::Declared(*wrapper, kTransform),
              (std::vector<std::string>{"Position X = 0", "Position Y = 0", "Rotation = 0", "Scale X = 1",
                                        "Scale Y = 1"}));
    // No effect of the user's: the built-in effect always runs.
    EXPECT_EQ(wrapper->FindProperty(kAttributes, "Shader"), nullptr);
    EXPECT_EQ(wrapper->GetName(), "Transform Image");
    EXPECT_STREQ(wrapper->GetNodeTypeName(), "Transform Image");
    EXPECT_EQ(AlphaChannel(*wrapper), "1");
    for (const char* choice : {"Wrap Mode X", "Wrap Mode Y"})
    {
        SCOPED_TRACE(choice);
        // The number before each colon is the value a project stores, so the order of the labels
        // cannot change without altering what saved projects mean.
        EXPECT_EQ(Testing::Options(*wrapper, kAttributes, choice), "0:Clamp|1:Repeat|2:Clip");
        EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, choice).m_widget, FXBase::kWidgetChoice);
    }
}

TEST(ControlPointTransformWrappersTest, TransformImageDrivesTheEngineAndDropsAnyShader)
{
    Core::Ref<FwdTransformPostProcessNode> wrapper = Core::MakeRefAdopted(new FwdTransformPostProcessNode);
    ASSERT_TRUE(wrapper->Initialise());
    Fwd::TransformPostEffectNode& engine = wrapper->GetNode();
    EXPECT_EQ(engine.m_channelMask, Fwd::BasePostProcessNode::kAllChannels);
    // Cleared first so that the true value checked below can come from nothing but the two loads.
    engine.m_changed = false;
    // No UpdateEngineNode call follows the loads: loading a choice must carry it to the engine by
    // itself. By the option list, "2" is Clip and "1" is Repeat, and the two axes get different
    // values so that a swap of X and Y would show.
    Testing::Load(*wrapper, "Wrap Mode X", "2");
    Testing::Load(*wrapper, "Wrap Mode Y", "1");
    EXPECT_EQ(engine.m_wrapModeX, Fwd::TransformPostEffectNode::kClip);
    EXPECT_EQ(engine.m_wrapModeY, Fwd::TransformPostEffectNode::kRepeat);
    EXPECT_TRUE(engine.m_changed);
    Testing::ExpectEditsReachEnvelopes(*wrapper, kTransform,
                                       {{"Position X", 0.5f, &engine.m_positionX},
                                        {"Position Y", -0.25f, &engine.m_positionY},
                                        {"Rotation", 1.2f, &engine.m_rotation},
                                        {"Scale X", 0.5f, &engine.m_scaleX},
                                        {"Scale Y", 2.0f, &engine.m_scaleY}});
    // Whatever effect was set, an update gives the built-in one back.
    engine.m_shader = reinterpret_cast<Fwd::BaseShader*>(&engine);
    // The shader pointer holds the engine's own address purely as a non-null marker. It is never
    // used as a shader, and this update replaces it with null.
    wrapper->UpdateEngineNode(nullptr);
    EXPECT_EQ(engine.m_shader, nullptr);
}

TEST(ControlPointTransformWrappersTest, BezierWarpDeclaresItsPointsAndDrivesTheEngine)
{
    Core::Ref<FwdBezierImageWarpNode> wrapper = Core::MakeRefAdopted(new FwdBezierImageWarpNode);
    const std::vector<std::string> attributes = Testing::Declared(*wrapper, kAttributes);
    ASSERT_GE(attributes.size(), 2u);
    // Counted from the end, since attributes declared earlier may vary in number. Show Control
    // Points must come directly before Shader.
    EXPECT_EQ(attributes[attributes.size() - 2], "Show Control Points = 0");
    EXPECT_EQ(attributes.back(), "Shader = 0");
    // The four inner points form a grid near the thirds of the image, with x changing fastest:
    // point 1 is (0.66, 0.33) and point 2 is (0.33, 0.66).
    EXPECT_EQ(Testing::Declared(*wrapper, kCentres),
              (std::vector<std::string>{"Centre Point 0 X = 0.33", "Centre Point 0 Y = 0.33", "Centre Point 1 X = 0.66",
                                        "Centre Point 1 Y = 0.33", "Centre Point 2 X = 0.33", "Centre Point 2 Y = 0.66",
                                        "Centre Point 3 X = 0.66", "Centre Point 3 Y = 0.66"}));
    // Corners use the same numbering on the unit square: point 1 is (1, 0), point 2 is (0, 1) and
    // point 3 is (1, 1). With these defaults the corners of the image stay where they are.
    EXPECT_EQ(Testing::Declared(*wrapper, kCorners),
              (std::vector<std::string>{"Corner Point 0 X = 0", "Corner Point 0 Y = 0", "Corner Point 1 X = 1",
                                        "Corner Point 1 Y = 0", "Corner Point 2 X = 0", "Corner Point 2 Y = 1",
                                        "Corner Point 3 X = 1", "Corner Point 3 Y = 1"}));
    EXPECT_EQ(wrapper->GetName(), "Bezier Warp");
    EXPECT_EQ(AlphaChannel(*wrapper), "1");
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Show Control Points").m_widget, 7);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    ASSERT_TRUE(wrapper->Initialise());
    Fwd::BezierImageWarpNode& engine = wrapper->GetNode();
    Testing::Load(*wrapper, "Show Control Points", "1");
    EXPECT_EQ(engine.m_showControlPoints, 1);
    // Shader is still 0, meaning no resource is chosen, so the engine's shader pointer must be
    // null after the load.
    EXPECT_EQ(engine.m_shader, nullptr);
    // The engine keeps the points as one flat array of x and y pairs, so a coordinate sits at 2 *
    // point, plus 1 for Y. Centre Point 0 X is slot 0 and Centre Point 3 Y is 2 * 3 + 1 = 7, the
    // two ends of the array.
    Testing::ExpectEditsReachEnvelopes(*wrapper, kCentres,
                                       {{"Centre Point 0 X", 0.2f, &engine.m_centrePoints[0]},
                                        {"Centre Point 3 Y", 0.9f, &engine.m_centrePoints[7]}});
    // The same layout holds for the corners: Corner Point 1 X is slot 2 and Corner Point 2 Y is
    // slot 5. Testing one X and one Y catches a swapped pair as well as a wrong point.
    Testing::ExpectEditsReachEnvelopes(*wrapper, kCorners,
                                       {{"Corner Point 1 X", 0.8f, &engine.m_cornerPoints[2]},
                                        {"Corner Point 2 Y", 0.7f, &engine.m_cornerPoints[5]}});
}

TEST(ControlPointTransformWrappersTest, FourPointWarpDeclaresItsPointsAndDrivesTheEngine)
{
    Core::Ref<FwdFourPointImageWarpNode> wrapper = Core::MakeRefAdopted(new FwdFourPointImageWarpNode);
    const std::vector<std::string> attributes = Testing::Declared(*wrapper, kAttributes);
    ASSERT_GE(attributes.size(), 2u);
    EXPECT_EQ(attributes[attributes.size() - 2], "Show Control Points = 0");
    EXPECT_EQ(attributes.back(), "Shader = 0");
    // The names carry no prefix here, unlike those of the Bezier corners, but the numbering and
    // the default square are the same.
    EXPECT_EQ(Testing::Declared(*wrapper, kPoints),
              (std::vector<std::string>{"Point 0 X = 0", "Point 0 Y = 0", "Point 1 X = 1", "Point 1 Y = 0",
                                        "Point 2 X = 0", "Point 2 Y = 1", "Point 3 X = 1", "Point 3 Y = 1"}));
    EXPECT_EQ(wrapper->GetName(), "Four Point Warp");
    EXPECT_EQ(AlphaChannel(*wrapper), "1");
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Show Control Points").m_widget, 7);
    ASSERT_TRUE(wrapper->Initialise());
    Fwd::FourPointImageWarpNode& engine = wrapper->GetNode();
    Testing::Load(*wrapper, "Show Control Points", "1");
    EXPECT_EQ(engine.m_showControlPoints, 1);
    // Slots follow 2 * point, plus 1 for Y: Point 0 X is 0, Point 1 Y is 3 and Point 3 X is 6.
    Testing::ExpectEditsReachEnvelopes(*wrapper, kPoints,
                                       {{"Point 0 X", 0.1f, &engine.m_points[0]},
                                        {"Point 1 Y", 0.2f, &engine.m_points[3]},
                                        {"Point 3 X", 0.6f, &engine.m_points[6]}});
}

using ControlPointWarpProjectTest = Testing::ProjectFixture;

// Projects that stored the Bezier points under their older names, without
// "Centre " or "Corner ", load into the points of the same group.
TEST_F(ControlPointWarpProjectTest, OlderBezierPointNamesLoad)
{
    // Builds one stored property with a single channel. Name and value go into the markup
    // unescaped, so they must not contain quotes, ampersands or angle brackets.
    auto value = [](const char* name, const char* text) {
        return std::string("<PRP name=\"") + name + "\" propertyType=\"1\" numChannels=\"1\" value=\"" + text +
               "\" locked=\"0\" groupVisible=\"0\"></PRP>\n";
    };
    // The groups carry their current names and the points their short ones. "Point 0 X" and "Point
    // 1 X" mean different things in the two groups, so the reader has to use the group to find the
    // right prefix.
    const std::string text =
        "<Effect classId=\"8FEBC908-AE07-42B6-8467-CC0847D82CC6\" name=\"Bezier Warp\" guid=\"B-1\" "
        "rect=\"0 0 130 22\">\n<PropertyManager>\n<GRP name=\"Centre Control Points\" expand=\"1\">\n" +
        value("Point 0 X", "0.25") + value("Point 3 Y", "0.75") +
        "</GRP>\n<GRP name=\"Corner Control Points\" expand=\"1\">\n" + value("Point 1 X", "0.9") +
        value("Point 2 Y", "0.8") + "</GRP>\n</PropertyManager>\n</Effect>\n";
    Core::Ref<FXBase::Node> node = FXBase::Testing::ReadNode(m_document.get(), text);
    // A plain pointer into the object that node keeps alive, so node must stay in scope until the
    // last check.
    auto* wrapper = dynamic_cast<FwdBezierImageWarpNode*>(node.Get());
    ASSERT_NE(wrapper, nullptr);
    // Reads the number held by the document property, before any engine state is involved. The
    // group and name must be those of a declared number property, because the result is used
    // directly.
    const auto channel = [&](const char* group, const char* name) {
        return Testing::Number(*wrapper, group, name)->GetChannelValue(0);
    };
    EXPECT_FLOAT_EQ(channel(kCentres, "Centre Point 0 X"), 0.25f);
    EXPECT_FLOAT_EQ(channel(kCentres, "Centre Point 3 Y"), 0.75f);
    EXPECT_FLOAT_EQ(channel(kCorners, "Corner Point 1 X"), 0.9f);
    EXPECT_FLOAT_EQ(channel(kCorners, "Corner Point 2 Y"), 0.8f);
    // The names untouched keep their defaults.
    EXPECT_FLOAT_EQ(channel(kCentres, "Centre Point 1 X"), 0.66f);
    // Carries the loaded numbers on to the engine. The checks after it show that a value stored
    // under an old name ends in the same slot as one under the new name: centre point 0 X in slot
    // 0, corner point 1 X in slot 2.
    wrapper->UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(wrapper->GetNode().m_centrePoints[0].GetValue(), 0.25f);
    EXPECT_FLOAT_EQ(wrapper->GetNode().m_cornerPoints[2].GetValue(), 0.9f);
}

TEST(ControlPointTransformWrappersTest, RegistryRowsCreateTheWrappers)
{
    struct Row
    {
        int32_t index;
        const char* classId;
        const char* name;
        const char* description;
    };
    for (const Row& row : {
             Row{423, "5BDBFDDD-E9E2-4045-9B03-DEB9A8B59811", "Transform Image", "Transform Image Post Process"},
             Row{424, "8FEBC908-AE07-42B6-8467-CC0847D82CC6", "Bezier Warp", "Bezier Image Warp Post Process"},
             Row{425, "C2F94674-9EED-4B07-8992-BFBFB9A041CB", "Four Point Warp",
                 "Four Point Image Warp Post Process"},
         })
    {
        SCOPED_TRACE(row.name);
        // Has to be an assertion that ends the test: the row fetched by this index is dereferenced
        // just below without a null check of its own.
        ASSERT_EQ(Testing::RowIndexOf(row.classId), row.index);
        const NodeTypeRow* entry = GetNodeTypeRow(row.index);
        EXPECT_TRUE(entry->built);
        EXPECT_STREQ(entry->name, row.name);
        EXPECT_STREQ(entry->description, row.description);
        EXPECT_STREQ(entry->category, "Post-FX::Warping");
        Core::Ref<FXBase::Node> node = Testing::CreateRowOf(row.classId);
        ASSERT_NE(node, nullptr);
        // The cast goes to the base class the three wrappers share, which lets one loop serve
        // them. The type name then tells which wrapper was made.
        auto* wrapper = dynamic_cast<FwdBaseVideoProcessingNode*>(node.Get());
        ASSERT_NE(wrapper, nullptr);
        EXPECT_STREQ(wrapper->GetNodeTypeName(), row.name);
        EXPECT_EQ(wrapper->GetName(), row.name);
        EXPECT_NE(dynamic_cast<Fwd::BasePostProcessNode*>(wrapper->GetEngineNode()), nullptr);
    }
}

} // namespace
} // namespace Halvenmark::FwdFX::ControlPointTransformWrapperTests
