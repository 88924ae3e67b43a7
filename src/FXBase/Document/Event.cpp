#include "FXBase/Document/Event.h"

#include "Base/LogMessage.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Property/PropertyString.h"

namespace Halvenmark::FXBase {

BaseInputEvent::~BaseInputEvent()
{
    for (int32_t i = 0; i < m_regionProperties.GetCount(); ++i)
        m_regionProperties[i].m_snapshot->Release();
}

void BaseInputEvent::AddRegionProperty(Node* node, Property* property)
{
    if (!property)
        return;
    Property* snapshot = nullptr;
    const std::string value = property->GetValueString();
    switch (property->GetPropertyType())
    {
    case Property::kTypeString:
    {
        auto* created = new PropertyString();
        created->Create(property->GetName(), value, nullptr);
        snapshot = created;
        break;
    }
    case Property::kTypeNumber:
    {
        auto* created = new PropertyNumber();
        if (static_cast<PropertyNumber*>(property)->IsInt())
            created->CreateInt(property->GetName(), value, nullptr);
        else
            created->CreateFloat(property->GetName(), value, nullptr);
        snapshot = created;
        break;
    }
    case Property::kTypeResource:
    {
        auto* created = new PropertyResource();
        created->Create(property->GetName(), value, nullptr);
        snapshot = created;
        break;
    }
    default:
        HM_REPORT(Core::Assert, "0");
        return;
    }
    property->CopyTo(snapshot);
    snapshot->SetParentGroup(property->GetParentGroup());
    m_regionProperties.Add({node, property, snapshot});
}

} // namespace Halvenmark::FXBase
