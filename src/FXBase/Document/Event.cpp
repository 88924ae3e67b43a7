#include "FXBase/Document/Event.h"

#include "Base/LogMessage.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Property/PropertyString.h"

namespace Halvenmark::FXBase {

BaseInputEvent::BaseInputEvent() = default;
BaseInputEvent::~BaseInputEvent() = default;

void BaseInputEvent::AddRegionProperty(Node* node, Property* property)
{
    if (!property)
        return;
    // A copy of the same type with the value, bound to no member.
    Core::Ref<Property> snapshot(property->Clone(), Core::AdoptRef);
    if (!snapshot)
    {
        HM_REPORT(Core::Assert, "0");
        return;
    }
    snapshot->SetParentGroup(property->GetParentGroup());
    m_regionProperties.Add({node, property, std::move(snapshot)});
}

} // namespace Halvenmark::FXBase
