/*
 * Binds the address string to a document property and passes it on to the engine node when that
 * property changes.
 */
#include "FwdFX/Text/FwdOSCTextStringNode.h"

#include "FXBase/Property/Property.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

constexpr const char* kAddress = "OSC Address";

} // namespace

FwdOSCTextStringNode::FwdOSCTextStringNode()
{
    AddStringProperty(kAttributes, kAddress, "", &m_address);
    AddPropertyAlias(kAttributes, kAddress, "OSC Channel Name");
    SetName("OSC Text String");
}

FwdOSCTextStringNode::~FwdOSCTextStringNode() = default;

void FwdOSCTextStringNode::OnPropertyChanged(FXBase::Property* property)
{
    // The refresh has to precede SetAddress, which reads the bound m_address and not the property.
    // A null property skips both steps but still reaches the base.
    UpdateEnvelopes(0.0f, 0.0f);
    if (property)
        property->Update(0.0f, true);
    if (property && property->GetName() == kAddress)
        m_node.SetAddress(m_address.c_str());
    FwdBaseModifier::OnPropertyChanged(property);
}

} // namespace Halvenmark::FwdFX
