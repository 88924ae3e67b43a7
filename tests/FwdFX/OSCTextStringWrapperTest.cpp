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
