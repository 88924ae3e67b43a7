/*
 * Copies one property onto another through four routes that differ in what they carry and whom
 * they tell. CopyTo takes settings, name and value and notifies nobody. CopyToNodeProperty and
 * CopyToManagerProperty take narrower sets, then update the destination and report to its manager,
 * while CopyValueTo takes the value and the ranges without modifiers. All four rest on the helpers
 * at the top, and number values end in PropertyNumber::CopyValueFrom, so a change there reaches
 * every route. Clone builds a fresh property of the same type and fills it through CopyTo.
 */
#include <algorithm>

#include "Base/LogMessage.h"
#include "Core/Math/Keyframe.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyManager.h"
#include "FXBase/Property/PropertyModifier.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Property/PropertyString.h"

namespace Halvenmark::FXBase {

namespace {

// Expects a non-null property; the public copies check theirs before CopyRange gets here.
PropertyNumber* AsNumber(Property* property)
{
    return property->GetPropertyType() == Property::kTypeNumber ? static_cast<PropertyNumber*>(property) : nullptr;
}

// The value alone, by type; types that differ copy nothing.
void CopyValue(Property* source, Property* destination, bool withModifiers)
{
    // The casts below rely on this test: past it, one type tag speaks for both sides.
    if (source->GetPropertyType() != destination->GetPropertyType())
        return;
    switch (source->GetPropertyType())
    {
    case Property::kTypeNumber:
        static_cast<PropertyNumber*>(destination)->CopyValueFrom(*static_cast<PropertyNumber*>(source), withModifiers);
        break;
    case Property::kTypeResource:
        static_cast<PropertyResource*>(destination)->SetResourceId(static_cast<PropertyResource*>(source)->GetResourceId());
        break;
    default:
        // Types without a case of their own travel as text, written by one side and parsed by the
        // other.
        destination->SetValueString(source->GetValueString());
        break;
    }
}

void CopyRange(Property* source, Property* destination)
{
    PropertyNumber* from = AsNumber(source);
    PropertyNumber* to = AsNumber(destination);
    if (from && to)
        to->CopyRangeFrom(*from);
}

void CopyUserRange(const Property* source, Property* destination)
{
    destination->SetHasUserRange(source->HasUserRange());
    // A source without a user range switches the destination's flag off but writes no minimum or
    // maximum.
    if (source->HasUserRange())
        destination->SetUserRange(source->GetUserMin(), source->GetUserMax());
}

void CopyFlags(const Property* source, Property* destination)
{
    destination->SetLiveValue(source->GetLiveValue());
    destination->SetLoadedFromFile(source->GetLoadedFromFile());
}

} // namespace

void PropertyNumber::CopyValueFrom(const PropertyNumber& source, bool withModifiers)
{
    // With itself as source, the loop at the end would add to the very modifiers it is reading.
    if (&source == this)
        return;
    // The channel counts must agree before Values() is asked for, since the copy below writes
    // m_numChannels entries. A three-channel source copied to a one-channel destination first
    // widens it to three, then copies three values.
    if (source.m_numChannels != m_numChannels)
        SetNumChannels(source.m_numChannels);
    std::copy_n(source.Values(), m_numChannels, Values());
    NoteValueChange();
    // A source without keys leaves the destination's own.
    if (source.m_keyframes)
        m_keyframes.reset(source.m_keyframes->Clone());
    // Values and keyframes are across by now in either case; the switch governs modifiers alone.
    if (!withModifiers)
        return;
    const PropertyModifierManager& modifiers = source.GetModifiers();
    for (int32_t i = 0; i < modifiers.GetNumModifiers(); ++i)
        if (PropertyModifier* clone = modifiers.GetModifier(i)->Clone())
            m_modifiers.AddModifier(clone);
}

void Property::CopyDefaultTextTo(Property* destination) const
{
    if (destination != this)
        destination->SetDefaultText(m_details->m_defaultText);
}

void Property::CopyExposedSettingsTo(Property* destination) const
{
    const Details& d = *m_details;
    destination->SetExported(d.m_isExported);
    // A source that is not exported passes on only that fact; the destination keeps its exposed
    // name, id, sort key and DMX settings.
    if (d.m_isExported)
    {
        destination->SetExposedName(d.m_exposedName);
        destination->SetExposedGroupName(d.m_exposedGroupName);
        destination->SetUniqueId(d.m_uniqueId);
        destination->SetSortKey(d.m_sortKey);
        destination->SetDmxOffset(d.m_dmxOffset);
        destination->SetDmx16(d.m_dmx16);
        destination->SetIsReadable(d.m_isReadable);
    }
}

// Returns true even when the types differ: the settings are then copied and the value is not.
// Neither Update nor a notification follows, so a caller that needs them must see to it.
bool Property::CopyTo(Property* destination)
{
    if (!destination)
    {
        HM_ERROR() << "invalid destination property";
        return false;
    }
    CopyExposedSettingsTo(destination);
    destination->SetArtnetLocation(GetArtnetLocation());
    CopyUserRange(this, destination);
    CopyFlags(this, destination);
    CopyDefaultTextTo(destination);
    CopyRange(this, destination);
    CopyValue(this, destination, true);
    destination->SetName(GetName());
    destination->SetExpanded(GetExpanded());
    destination->SetLocked(GetLocked());
    destination->SetEditHeight(GetEditHeight());
    destination->SetGroupVisible(GetGroupVisible());
    return true;
}

// Leaves the destination's name, expanded state and edit height alone. The node is required even
// when notify is false.
bool Property::CopyToNodeProperty(PropertyManager* node, Property* destination, bool notify,
                                  PropertyCopyContext* context)
{
    if (!node || !destination)
    {
        HM_ERROR() << "invalid param";
        return false;
    }
    CopyDefaultTextTo(destination);
    destination->SetLocked(GetLocked());
    CopyValue(this, destination, true);
    destination->SetGroupVisible(GetGroupVisible());
    CopyRange(this, destination);
    // The context hears of the copy once value and range are in place, but before the exposed
    // settings, flags and Update.
    if (context)
        context->OnPropertyCopied(destination);
    CopyExposedSettingsTo(destination);
    destination->SetArtnetLocation(GetArtnetLocation());
    CopyUserRange(this, destination);
    CopyFlags(this, destination);
    destination->Update(0.0f, true);
    if (notify)
        node->OnPropertyChanged(destination);
    return true;
}

// The narrowest of the full-value copies: ranges, exposed settings, Art-Net location and lock stay
// as the destination has them. The manager is notified on each successful call.
bool Property::CopyToManagerProperty(PropertyManager* manager, Property* destination)
{
    if (!manager || !destination)
    {
        HM_ERROR() << "invalid param";
        return false;
    }
    CopyDefaultTextTo(destination);
    CopyValue(this, destination, true);
    CopyFlags(this, destination);
    destination->SetExpanded(GetExpanded());
    destination->Update(0.0f, true);
    manager->OnPropertyChanged(destination);
    return true;
}

bool Property::CopyValueTo(PropertyManager* node, Property* destination, bool notify)
{
    if (!node || !destination)
    {
        HM_ERROR() << "invalid param";
        return false;
    }
    CopyValue(this, destination, false);
    CopyRange(this, destination);
    CopyUserRange(this, destination);
    destination->Update(0.0f, true);
    if (!notify)
        return true;
    // Some editors take the value themselves and must not hear of it.
    PropertyQuery query;
    query.m_kind = kQueryWidget;
    query.m_property = destination;
    // Silence needs both an answered query and the no-notify widget; a query that nobody answers
    // still leads to the notification.
    if (!(node->QueryProperty(query) && query.m_widget == kWidgetNoCopyNotify))
        node->OnPropertyChanged(destination);
    return true;
}

// The caller receives the reference that comes with the new object and must hand it on, as
// PropertyGroup::Clone does through AddProperty.
Property* Property::Clone()
{
    Property* clone = nullptr;
    // Serves as default text while the clone is created; CopyTo then puts the source's real
    // default text in its place. The null targets mean that no caller's variable is passed in.
    const std::string value = GetValueString();
    switch (GetPropertyType())
    {
    case kTypeString:
    {
        auto* property = new PropertyString();
        property->Create(GetName(), value, nullptr);
        clone = property;
        break;
    }
    case kTypeNumber:
    {
        auto* property = new PropertyNumber();
        if (static_cast<PropertyNumber*>(this)->IsInt())
            property->CreateInt(GetName(), value, nullptr);
        else
            property->CreateFloat(GetName(), value, nullptr);
        clone = property;
        break;
    }
    case kTypeResource:
    {
        auto* property = new PropertyResource();
        property->Create(GetName(), value, nullptr);
        clone = property;
        break;
    }
    default:
        // Other types have no clone, so callers must be ready for null.
        return nullptr;
    }
    CopyTo(clone);
    return clone;
}

} // namespace Halvenmark::FXBase
