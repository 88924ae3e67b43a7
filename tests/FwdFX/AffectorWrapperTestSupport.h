#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperTestSupport.h"

// What the affector wrapper tests check alike: the registry row, the
// declared properties with their defaults and the labels of a choice.
namespace Halvenmark::FwdFX::Testing {

// What a built row and the wrapper it makes show.
struct BuiltRow
{
    const char* classId;
    const char* name;
    const char* description;
    const char* category = "Particles::Affectors";
    uint32_t colour = 0x535FFF;
    // The wrapper's default node name and type name; the row's name when
    // null.
    const char* nodeName = nullptr;
    const char* typeName = nullptr;
    uint32_t enginePrime = 421;
};

// The row of this class id is built as described, and makes a wrapper on
// the given base around an engine node of the prime.
template <typename Base>
void ExpectBuiltRow(const BuiltRow& expected)
{
    SCOPED_TRACE(expected.name);
    int32_t found = 0;
    for (int32_t i = 0; i < kNumNodeTypes; ++i)
    {
        const NodeTypeRow* row = GetNodeTypeRow(i);
        if (!row || std::string(row->classId) != expected.classId)
            continue;
        ++found;
        EXPECT_TRUE(row->built);
        EXPECT_STREQ(row->name, expected.name);
        EXPECT_STREQ(row->description, expected.description);
        EXPECT_STREQ(row->category, expected.category);
        EXPECT_EQ(row->colour, expected.colour);
        std::unique_ptr<FXBase::Node> node(CreateNodeType(i));
        auto* wrapper = dynamic_cast<Base*>(node.get());
        ASSERT_NE(wrapper, nullptr);
        EXPECT_EQ(wrapper->GetName(), expected.nodeName ? expected.nodeName : expected.name);
        EXPECT_STREQ(wrapper->GetNodeTypeName(), expected.typeName ? expected.typeName : expected.name);
        EXPECT_EQ(wrapper->GetColour(), 0x508AFFu);
        ASSERT_NE(wrapper->GetEngineNode(), nullptr);
        EXPECT_TRUE(wrapper->GetEngineNode()->IsAKindOf(expected.enginePrime));
    }
    EXPECT_EQ(found, 1);
}

// The row of this class id is built, named as given, and makes a wrapper
// of that name, on the given base, around an affector.
template <typename Base>
void ExpectBuiltAffectorRow(const char* classId, const char* name, const char* description)
{
    ExpectBuiltRow<Base>(BuiltRow{classId, name, description});
}

// "name=default" for every property of a group, in order.
inline std::vector<std::string> DeclaredDefaults(FXBase::PropertyManager& wrapper, const char* groupName)
{
    std::vector<std::string> out;
    FXBase::PropertyGroup* group = wrapper.FindGroup(groupName);
    for (int32_t i = 0; group && i < group->GetNumProperties(); ++i)
        out.push_back(group->GetProperty(i)->GetName() + "=" + group->GetProperty(i)->GetDefaultText());
    return out;
}

// The labels of a choice, which is shown as a list.
inline std::vector<std::string> ChoiceLabels(FXBase::PropertyManager& wrapper, const char* group,
                                             const char* property)
{
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, group, property).m_widget, FXBase::kWidgetChoice) << property;
    std::vector<std::string> labels;
    for (const FXBase::PropertyOption& option : Ask(wrapper, FXBase::kQueryOptions, group, property).m_options)
        labels.push_back(option.label);
    return labels;
}

} // namespace Halvenmark::FwdFX::Testing
