#pragma once

#include <string>

#include "FXBase/Document/Effect.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseNode.h"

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

// The name of a changed property, after the wrapper's envelopes and the
// property itself are brought to time 0 so that the placement the wrapper
// shows and the exposed one agree before one is written from the other;
// empty for none.
inline std::string SettleChangedProperty(FXBase::Effect& wrapper, FXBase::Property* property)
{
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    if (!property)
        return std::string();
    property->Update(0.0f, true);
    return property->GetName();
}

// The inheritance switches and the scale mean nothing for a placement
// driven from outside: their flag is off. False for any other property or
// query.
inline bool AnswerOutsidePlacementFlag(FXBase::PropertyQuery& query)
{
    if (query.m_kind != FXBase::kQueryFlag14 || !query.m_property)
        return false;
    const FXBase::PropertyGroup* group = query.m_property->GetParentGroup();
    const std::string& name = query.m_property->GetName();
    if ((group && group->GetName() == FwdBaseNode::kInheritGroup) || name == "Scale X" || name == "Scale Y" ||
        name == "Scale Z")
    {
        query.m_kind14Flag = false;
        return true;
    }
    return false;
}

} // namespace Halvenmark::FwdFX::ExposedWrappers
