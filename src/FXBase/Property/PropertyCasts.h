#pragma once

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyNumber.h"

// Typed views of a property found by name. They sit in a namespace of their
// own so that argument-dependent lookup never offers them to callers that
// keep a view of the same name.
namespace Halvenmark::FXBase::PropertyCasts {

// The property as a number property; null when there is none or it is of
// another type.
inline PropertyNumber* AsNumber(Property* property)
{
    return property && property->GetPropertyType() == Property::kTypeNumber ? static_cast<PropertyNumber*>(property)
                                                                             : nullptr;
}

} // namespace Halvenmark::FXBase::PropertyCasts
