/*
 * Drives the line and physics property groups along the path an edit takes: AddProperties declares
 * the properties on a wrapper effect, text is typed into a property and the group evaluated, and
 * UpdateEnvelopes carries the values into a parameter block. The fixture declares one line group
 * before each test, and its Ask helpers send a query to that group and keep the return value
 * beside the filled-in fields. Declaring has to come first: the last test shows that an update
 * before it reports and leaves the block as it was. The physics tests build their own wrapper and
 * group.
 */
#include "FXBase/Effect/LinePropertyGroup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/DocumentNodeSupport.h"
#include "FXBase/Effect/PhysicsPropertyGroup.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/PropertyQueryAnswer.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::FXBase {
namespace {

using HalvenmarkResource::LineParameters;
using HalvenmarkResource::PhysicsParameters;
using Testing::Answer;
using Testing::TestEffect;

// A typed value, then the group evaluated, as an edit does.
void Set(PropertyGroup* group, const char* name, const char* value)
{
    Property* property = group->FindProperty(name);
    ASSERT_NE(property, nullptr) << name;
    property->SetValueText(value);
    group->UpdateEnvelopes(0.0f, 0.0f);
}

// Brings an envelope of the block to time zero and reads it there, which is why the reference is
// not const. Plain block members such as the flags and the colour are compared directly instead.
float Current(Core::Envelope& envelope)
{
    envelope.Update(0.0f);
    return envelope.GetCurrentValue();
}

// Gives each test its own wrapper with the line group already declared. m_wrapper stands before
// m_group, so the group is destroyed first, while the wrapper it was declared on is still held.
class LinePropertyGroupTest : public ::testing::Test
{
protected:
    void SetUp() override { m_group.AddProperties(m_wrapper.Get(), "Lines", nullptr); }

    // Question and answer travel in one object: the kind and property go in, the group fills in
    // the result fields, and the return value lands in m_answered. A test can thus tell an
    // unanswered query from an answer that happens to equal a default.
    Answer Ask(int32_t kind, Property* property) const
    {
        Answer query;
        query.m_kind = kind;
        query.m_property = property;
        query.m_answered = m_group.QueryProperty(query);
        return query;
    }
    Answer Ask(int32_t kind, const char* name) const { return Ask(kind, m_group.GetGroup()->FindProperty(name)); }

    Core::Ref<TestEffect> m_wrapper = Core::MakeRefAdopted(new TestEffect());
    LinePropertyGroup m_group;
};

TEST_F(LinePropertyGroupTest, PropertiesAreDeclaredInOrderInACollapsedGroupWithTheirDefaults)
{
    struct Row
    {
        const char* name;
        int32_t channels;
        float value;
        const char* legacy;
    };
    // Compared by index, so a property inserted in the middle of the declaration needs its row at
    // the same place here.
    const Row rows[] = {{"Lines Visible", 1, 0.0f, "Visible"},
                        {"Lines Alpha", 1, 1.0f, "Alpha"},
                        {"Colour", 4, 1.0f, nullptr},
                        {"Use Vertex Colours", 1, 0.0f, nullptr},
                        {"Blend Mode", 1, 1.0f, nullptr},
                        {"Thick Lines", 1, 0.0f, nullptr},
                        {"Hide Back Face Lines", 1, 0.0f, nullptr},
                        {"Lock Width", 1, 0.0f, nullptr},
                        {"Thick Line Width", 1, 1.0f, nullptr},
                        {"Show Silhouette Lines", 1, 1.0f, nullptr},
                        {"Show Normal Difference Lines", 1, 0.0f, nullptr},
                        {"Show Unshared Lines", 1, 1.0f, nullptr},
                        {"Show Other Lines", 1, 1.0f, nullptr},
                        {"Unshared Lines Weight", 1, 1.0f, nullptr},
                        {"Silhouette Lines Weight", 1, 1.0f, nullptr},
                        {"Normal Difference Lines Weight", 1, 1.0f, nullptr},
                        {"Other Lines Weight", 1, 1.0f, nullptr},
                        {"Line Normal Difference Angle", 1, 45.0f, nullptr},
                        {"Line Normal Fade Sharpness", 1, 0.5f, nullptr},
                        {"Line Depth Bias", 1, 0.01f, nullptr},
                        {"Line Silhouette Fade Sharpness", 1, 0.5f, nullptr}};
    PropertyGroup* group = m_group.GetGroup();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(m_wrapper->FindGroup("Lines"), group);
    EXPECT_FALSE(group->GetExpanded());
    ASSERT_EQ(group->GetNumProperties(), int32_t(std::size(rows)));
    for (int32_t i = 0; i < group->GetNumProperties(); ++i)
    {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        Property* property = group->GetProperty(i);
        EXPECT_EQ(property->GetName(), row.name);
        EXPECT_EQ(property->GetNumChannels(), uint32_t(row.channels));
        char text[128] = {};
        // The number parser below stops at the first comma, so the four-channel Colour text is
        // compared by its first number, 1.
        property->GetValueText(text, sizeof(text));
        // Every channel of the colour starts at the same value.
        EXPECT_FLOAT_EQ(std::stof(text), row.value);
        EXPECT_EQ(property->GetAliases(), row.legacy ? std::vector<std::string>{row.legacy} : std::vector<std::string>{});
    }
    // Declared under a parent, the group is that parent's sub-group instead.
    PropertyGroup* parent = m_wrapper->AddNewGroup("Edges");
    // Declaring the same object again drops its earlier group: the top-level Lines is gone from
    // the wrapper, and the new group hangs under Edges.
    m_group.AddProperties(m_wrapper.Get(), "Lines", parent);
    EXPECT_EQ(m_wrapper->FindGroup("Lines"), nullptr);
    EXPECT_EQ(m_group.GetGroup()->GetParent(), parent);
}

TEST_F(LinePropertyGroupTest, SwitchesBecomeTheFlagBitsAndValuesReachTheBlock)
{
    struct Case
    {
        std::vector<std::pair<const char*, const char*>> values;
        int32_t flags;
    };
    // With nothing typed, silhouette (0x1), unshared (0x4) and other (0x8) lines are on, giving
    // 13. Normal difference lines add 0x2, hiding back faces 0x40 and locking the width 0x80. The
    // third case types 3 into a switch and expects just 0x2, so the switch counts as on and its
    // value is not shifted into the mask.
    const Case cases[] = {
        {{}, 0x1 | 0x4 | 0x8},
        {{{"Show Silhouette Lines", "0"}, {"Show Unshared Lines", "0"}, {"Show Other Lines", "0"}}, 0},
        {{{"Show Silhouette Lines", "0"}, {"Show Normal Difference Lines", "3"}, {"Show Unshared Lines", "0"},
          {"Show Other Lines", "0"}},
         0x2},
        {{{"Hide Back Face Lines", "1"}}, 0x1 | 0x4 | 0x8 | 0x40},
        {{{"Lock Width", "1"}, {"Show Other Lines", "0"}}, 0x1 | 0x4 | 0x80},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.flags);
        // Declaring again brings back the defaults; otherwise the switches turned off in the
        // second case would still be off in the fourth, which expects 0x1, 0x4 and 0x8 to be set.
        m_group.AddProperties(m_wrapper.Get(), "Lines", nullptr);
        for (const auto& [name, value] : c.values)
            Set(m_group.GetGroup(), name, value);
        LineParameters block;
        m_group.UpdateEnvelopes(m_wrapper.Get(), &block);
        EXPECT_EQ(block.m_lineFlags, c.flags);
    }

    // The group still holds the last case's Lock Width and Show Other Lines, but none of the
    // checks below read the flags.
    Set(m_group.GetGroup(), "Lines Visible", "0.5");
    Set(m_group.GetGroup(), "Lines Alpha", "0.25");
    Set(m_group.GetGroup(), "Colour", "0.1, 0.2, 0.3, 0.4");
    Set(m_group.GetGroup(), "Blend Mode", "2");
    Set(m_group.GetGroup(), "Thick Lines", "1");
    Set(m_group.GetGroup(), "Use Vertex Colours", "1");
    Set(m_group.GetGroup(), "Line Depth Bias", "0.03");
    Set(m_group.GetGroup(), "Other Lines Weight", "2");
    LineParameters block;
    m_group.UpdateEnvelopes(m_wrapper.Get(), &block);
    EXPECT_FLOAT_EQ(Current(block.m_linesVisible), 0.5f);
    EXPECT_FLOAT_EQ(Current(block.m_linesAlpha), 0.25f);
    EXPECT_FLOAT_EQ(Current(block.m_lineDepthBias), 0.03f);
    EXPECT_FLOAT_EQ(Current(block.m_otherLinesWeight), 2.0f);
    EXPECT_FLOAT_EQ(Current(block.m_lineNormalDifferenceAngle), 45.0f);
    EXPECT_FLOAT_EQ(Current(block.m_thickLineWidth), 1.0f);
    EXPECT_FLOAT_EQ(block.m_lineColour[0], 0.1f);
    EXPECT_FLOAT_EQ(block.m_lineColour[3], 0.4f);
    EXPECT_EQ(block.m_lineBlendMode, 2);
    EXPECT_EQ(block.m_thickLines, 1);
    EXPECT_EQ(block.m_useVertexColours, 1);
}

TEST_F(LinePropertyGroupTest, QueriesAnswerOptionsWidgetsAndEnabledStates)
{
    const Answer blend = Ask(kQueryOptions, "Blend Mode");
    ASSERT_TRUE(blend.m_answered);
    ASSERT_EQ(blend.m_options.size(), 8u);
    EXPECT_EQ(blend.m_options[0].label, "Solid");
    EXPECT_EQ(blend.m_options[7].label, "Screen");
    EXPECT_EQ(blend.m_options[7].value, 7);
    EXPECT_FALSE(Ask(kQueryOptions, "Colour").m_answered);

    // A wrapper's own "Line Mode", wherever it is declared.
    PropertyGroup* attributes = m_wrapper->AddNewGroup("Attributes");
    int32_t lineMode = 0;
    Property* mode = attributes->AddIntProperty("Line Mode", "0", &lineMode);
    // Line Mode belongs to a group that m_group did not create, so it is passed as a pointer; the
    // name overload would search m_group's own properties.
    const Answer modes = Ask(kQueryOptions, mode);
    ASSERT_TRUE(modes.m_answered);
    // The values combine like bits: 1 is silhouette, 2 is normal difference, and 3 is both.
    const std::vector<std::pair<std::string, int32_t>> expected = {
        {"Show All", 0}, {"Silhouette", 1}, {"Normal Difference", 2}, {"Silhouette and Normal Difference", 3}};
    ASSERT_EQ(modes.m_options.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(modes.m_options[i].label, expected[i].first);
        EXPECT_EQ(modes.m_options[i].value, expected[i].second);
    }
    EXPECT_EQ(Ask(kQueryWidget, mode).m_widget, 3);

    // A 0 here stands for a query that must go unanswered, not for a widget numbered 0.
    const std::pair<const char*, int32_t> widgets[] = {
        {"Colour", 1},           {"Blend Mode", 3},  {"Thick Lines", 7},         {"Use Vertex Colours", 7},
        {"Show Other Lines", 7}, {"Lock Width", 7},  {"Hide Back Face Lines", 7}, {"Lines Visible", 0}};
    for (const auto& [name, widget] : widgets)
    {
        const Answer query = Ask(kQueryWidget, name);
        EXPECT_EQ(query.m_answered, widget != 0) << name;
        if (widget != 0)
        {
            EXPECT_EQ(query.m_widget, widget) << name;
        }
    }

    // answered and enabled are separate because an unanswered query still has a flag to read,
    // which the last row expects to be true.
    struct Case
    {
        const char* property;
        const char* switchName;
        const char* switchValue;
        bool answered;
        bool enabled;
    };
    // Nothing is redeclared between these rows. That works because each row types the switch it
    // names before asking, so what an earlier row left behind does not matter.
    const Case cases[] = {{"Line Normal Difference Angle", "Show Normal Difference Lines", "0", true, false},
                          {"Line Normal Difference Angle", "Show Normal Difference Lines", "1", true, true},
                          {"Thick Line Width", "Thick Lines", "0", true, false},
                          {"Thick Line Width", "Thick Lines", "1", true, true},
                          {"Lines Alpha", "Thick Lines", "0", false, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.property) + " " + c.switchValue);
        Set(m_group.GetGroup(), c.switchName, c.switchValue);
        const Answer query = Ask(kQueryFlag12, c.property);
        EXPECT_EQ(query.m_answered, c.answered);
        EXPECT_EQ(query.m_kind12Flag, c.enabled);
    }
}

TEST_F(LinePropertyGroupTest, CopyFromTakesTheOtherGroupsValues)
{
    LinePropertyGroup other;
    other.AddProperties(m_wrapper.Get(), "Other Lines", nullptr);
    Set(other.GetGroup(), "Lines Visible", "1");
    Set(other.GetGroup(), "Hide Back Face Lines", "1");
    m_group.CopyFrom(other);
    EXPECT_FLOAT_EQ(m_group.m_linesVisible, 1.0f);
    EXPECT_EQ(m_group.m_hideBackFaceLines, 1);
    // A group not yet declared takes nothing and gives nothing.
    LinePropertyGroup empty;
    empty.CopyFrom(other);
    m_group.CopyFrom(empty);
    // Still 1 rather than the default 0, so copying from an undeclared group does not reset the
    // target either.
    EXPECT_FLOAT_EQ(m_group.m_linesVisible, 1.0f);
}

TEST(PhysicsPropertyGroupTest, SixNumbersInOrderBoundToTheBlockAndNoQueriesAnswered)
{
    auto wrapper = Core::MakeRefAdopted(new TestEffect());
    PhysicsPropertyGroup group;
    group.AddProperties(wrapper.Get(), "Physics", nullptr);
    const std::pair<const char*, float> rows[] = {{"Friction", 0.05f}, {"Bounciness", 0.5f}, {"Density", 1.0f},
                                                  {"Spin X", 1.0f},    {"Spin Y", 1.0f},     {"Spin Z", 1.0f}};
    PropertyGroup* properties = group.GetGroup();
    ASSERT_EQ(properties->GetNumProperties(), int32_t(std::size(rows)));
    EXPECT_FALSE(properties->GetExpanded());
    for (int32_t i = 0; i < properties->GetNumProperties(); ++i)
        EXPECT_EQ(properties->GetProperty(i)->GetName(), rows[i].first);
    EXPECT_FLOAT_EQ(group.m_friction, 0.05f);

    // Typed out of declared order and with neighbours left alone, so a value bound to the wrong
    // member would show: Friction and Density must keep 0.05 and 1.
    Set(properties, "Spin Y", "3");
    Set(properties, "Bounciness", "0.75");
    PhysicsParameters block;
    group.UpdateEnvelopes(wrapper.Get(), &block);
    EXPECT_FLOAT_EQ(Current(block.m_friction), 0.05f);
    EXPECT_FLOAT_EQ(Current(block.m_bounciness), 0.75f);
    EXPECT_FLOAT_EQ(Current(block.m_spinY), 3.0f);
    EXPECT_FLOAT_EQ(Current(block.m_density), 1.0f);

    PropertyQuery query;
    query.m_kind = kQueryWidget;
    query.m_property = properties->FindProperty("Density");
    EXPECT_FALSE(group.QueryProperty(query));

    PhysicsPropertyGroup copy;
    copy.AddProperties(wrapper.Get(), "Copy", nullptr);
    copy.CopyFrom(group);
    EXPECT_FLOAT_EQ(copy.m_spinY, 3.0f);
}

TEST(LineAndPhysicsGroupChecks, ACallBeforeDeclaringWarnsAndLeavesTheBlockAlone)
{
    auto wrapper = Core::MakeRefAdopted(new TestEffect());
    // Indexed by check: 0 leaves the groups undeclared, 1 passes a null owner and 2 a null block.
    // Both group types report under MaterialPropertyGroup's name, in the text as well as in the
    // file, so one list serves both.
    const char* const messages[] = {"NULL property group in MaterialPropertyGroup::UpdateEnvelopes",
                                    "NULL parent node in MaterialPropertyGroup::UpdateEnvelopes",
                                    "NULL material in MaterialPropertyGroup::UpdateEnvelopes"};
    for (int32_t check = 0; check < 3; ++check)
    {
        SCOPED_TRACE(messages[check]);
        LineParameters lines;
        // A marker that a successful update would overwrite, as the declared defaults give 13.
        lines.m_lineFlags = 99;
        PhysicsParameters physics;
        LinePropertyGroup lineGroup;
        PhysicsPropertyGroup physicsGroup;
        // Rounds 1 and 2 need declared groups, so that a null argument is the one thing wrong.
        if (check > 0)
        {
            lineGroup.AddProperties(wrapper.Get(), "Lines", nullptr);
            physicsGroup.AddProperties(wrapper.Get(), "Physics", nullptr);
        }
        Effect* owner = check == 1 ? nullptr : wrapper.Get();
        // Starts after the declarations, so the count below covers the two update calls alone.
        TestSupport::ReportCapture reports;
        lineGroup.UpdateEnvelopes(owner, check == 2 ? nullptr : &lines);
        physicsGroup.UpdateEnvelopes(owner, check == 2 ? nullptr : &physics);
        const auto taken = reports.Take();
        // One report for each call, so a failed check is not followed by a second warning from the
        // same group.
        ASSERT_EQ(taken.size(), 2u);
        for (const auto& report : taken)
        {
            EXPECT_NE(report.file.find("MaterialPropertyGroup"), std::string::npos) << report.file;
            EXPECT_NE(report.text.find(messages[check]), std::string::npos) << report.text;
        }
        EXPECT_EQ(lines.m_lineFlags, 99);
    }
}

} // namespace
} // namespace Halvenmark::FXBase
