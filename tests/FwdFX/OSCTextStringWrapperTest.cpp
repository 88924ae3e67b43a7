#include "FwdFX/Text/FwdOSCTextStringNode.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Core/Net/OscHandler.h"
#include "FXBase/Document/DummyEffect.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FwdFX/NodeTypeRegistry.h"

// The "OSC Text String" wrapper: its property and legacy name, its row of
// the node table, and the address reaching the engine node.

namespace Halvenmark::FwdFX {
namespace {

constexpr const char* kClassId = "14E4B04F-D83F-45F2-B1BD-8BE60BE0798E";

TEST(OSCTextStringWrapperTest, TheRowCreatesTheWrapper)
{
    int32_t index = -1;
    for (int32_t i = 0; i < kNumNodeTypes; ++i)
    {
        if (std::strcmp(GetNodeTypeRow(i)->classId, kClassId) == 0)
            index = i;
    }
    ASSERT_GE(index, 0);
    const NodeTypeRow* row = GetNodeTypeRow(index);
    EXPECT_STREQ(row->name, "OSC Text String");
    EXPECT_STREQ(row->category, "Modifiers");
    EXPECT_EQ(row->colour, 0x00BBFFu);
    EXPECT_TRUE(row->built);
    Core::Ref<FXBase::Node> node(CreateNodeType(index), Core::AdoptRef);
    auto* wrapper = dynamic_cast<FwdOSCTextStringNode*>(node.Get());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_STREQ(wrapper->GetNodeTypeName(), "OSC Text String");
}

TEST(OSCTextStringWrapperTest, AddressChangesRegisterWithTheHandler)
{
    auto owned = Core::MakeRefAdopted(new FwdOSCTextStringNode());
    FwdOSCTextStringNode& wrapper = *owned;
    FXBase::PropertyGroup* group = wrapper.FindGroup("Attributes");
    ASSERT_NE(group, nullptr);
    FXBase::Property* address = wrapper.FindProperty("Attributes", "OSC Address");
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(group->FindPropertyByAlias("OSC Channel Name"), address);

    Core::OscHandler handler;
    address->SetValueString("/text/a");
    wrapper.OnPropertyChanged(address);
    EXPECT_EQ(wrapper.GetNode().m_oscAddress, "/text/a");
    EXPECT_TRUE(handler.IsRegistered("/text/a"));
    wrapper.Initialise();
    EXPECT_EQ(wrapper.GetNode().m_oscAddress, "/text/a");
}

} // namespace
} // namespace Halvenmark::FwdFX
