#pragma once

#include <gtest/gtest.h>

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

// The row of this class id is built, named as given, and makes a wrapper
// of that name, on the given base, around an affector.
template <typename Base>
void ExpectBuiltAffectorRow(const char* classId, const char* name, const char* description)
{
    SCOPED_TRACE(name);
    int32_t found = 0;
    for (int32_t i = 0; i < kNumNodeTypes; ++i)
    {
        const NodeTypeRow* row = GetNodeTypeRow(i);
        if (!row || std::string(row->classId) != classId)
            continue;
        ++found;
        EXPECT_TRUE(row->built);
        EXPECT_STREQ(row->name, name);
        EXPECT_STREQ(row->description, description);
        EXPECT_STREQ(row->category, "Particles::Affectors");
        EXPECT_EQ(row->colour, 0x535FFFu);
        std::unique_ptr<FXBase::Node> node(CreateNodeType(i));
        auto* wrapper = dynamic_cast<Base*>(node.get());
        ASSERT_NE(wrapper, nullptr);
        EXPECT_EQ(wrapper->GetName(), name);
        EXPECT_STREQ(wrapper->GetNodeTypeName(), name);
        EXPECT_EQ(wrapper->GetColour(), 0x508AFFu);
        ASSERT_NE(wrapper->GetEngineNode(), nullptr);
        EXPECT_TRUE(wrapper->GetEngineNode()->IsAKindOf(421));
    }
    EXPECT_EQ(found, 1);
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
