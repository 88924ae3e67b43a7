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

// What the affector wrapper tests check alike: the declared properties with
// their defaults and the labels of a choice.
namespace Halvenmark::FwdFX::Testing {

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
