#pragma once

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyNumber.h"

// What the wrappers of the nodes whose placement outside controllers may
// drive as one exposed property (the exposable camera and null) share.
namespace Halvenmark::FwdFX::ExposedWrappers {

// The switch that mirrors the outside placement along Z.
inline constexpr const char* kFlipZ = "Flip Z Axis";

// The property as a number property; null when there is none or it is of
// another type.
inline FXBase::PropertyNumber* AsNumber(FXBase::Property* property)
{
    return property && property->GetPropertyType() == FXBase::Property::kTypeNumber
               ? static_cast<FXBase::PropertyNumber*>(property)
               : nullptr;
}

} // namespace Halvenmark::FwdFX::ExposedWrappers
