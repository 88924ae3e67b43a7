/*
 * Shares the lifetime, attachment, engine checks and copying of the one property group that an
 * owner keeps by raw pointer with a counted reference. An owner creates the group, attaches it to
 * a parent or wrapper, checks it before each hand-over to an engine block, and finally releases
 * it. No state is kept here apart from the blend mode list, which is built once.
 */
#include "FXBase/Effect/HeldPropertyGroup.h"

#include "Base/LogMessage.h"
#include "FXBase/Document/Effect.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FXBase {

void ReleaseHeldGroup(PropertyGroup*& group)
{
    if (!group)
        return;
    // The holder is left before our reference is dropped, while the group's parent and owner can
    // still be read. A group under a parent is taken out there and its owner is not asked.
    if (PropertyGroup* parent = group->GetParent())
        parent->RemoveAndReleaseSubGroup(group);
    else if (PropertyManager* owner = group->GetOwner())
        owner->RemoveAndReleaseGroup(group);
    group->Release();
    group = nullptr;
}

void AttachHeldGroup(PropertyGroup* group, PropertyGroup* parent, Effect* wrapper)
{
    if (parent)
        parent->AddSubGroup(group);
    else if (wrapper)
        wrapper->AddGroup(group);
}

bool CanUpdateHeldGroup(const char* logSource, const PropertyGroup* group, const Effect* wrapper, const void* block)
{
    // Only the first missing item is reported, in the order group, wrapper, block.
    const char* missing = !group     ? "NULL property group in MaterialPropertyGroup::UpdateEnvelopes"
                          : !wrapper ? "NULL parent node in MaterialPropertyGroup::UpdateEnvelopes"
                          : !block   ? "NULL material in MaterialPropertyGroup::UpdateEnvelopes"
                                     : nullptr;
    if (missing)
        Core::LogMessage(Core::Warning, logSource, __LINE__, "").Stream() << missing;
    return !missing;
}

PropertyNumber* FindHeldNumber(PropertyGroup* group, const char* name)
{
    Property* property = group ? group->FindProperty(name) : nullptr;
    // The type check guards the static_cast: a property of that name but another type yields null.
    return property && property->GetPropertyType() == Property::kTypeNumber ? static_cast<PropertyNumber*>(property)
                                                                             : nullptr;
}

void CopyHeldGroup(PropertyGroup* group, PropertyGroup* other)
{
    if (!group || !other)
        return;
    other->CopyPropertiesTo(group);
    // The copy changes the properties; this refresh at time 0 brings the members bound to them
    // into line.
    group->UpdateEnvelopes(0.0f, 0.0f);
}

std::vector<PropertyOption> MakeOptions(std::initializer_list<std::pair<const char*, int32_t>> items)
{
    std::vector<PropertyOption> out;
    for (const auto& [label, value] : items)
        out.push_back({value, label, label});
    return out;
}

const std::vector<PropertyOption>& SurfaceBlendModeOptions()
{
    static const std::vector<PropertyOption> list = MakeOptions({{"Solid", 0},
                                                             {"Linear", 1},
                                                             {"Additive", 2},
                                                             {"Subtractive", 3},
                                                             {"Multiply", 4},
                                                             {"Max", 5},
                                                             {"Min", 6},
                                                             {"Screen", 7}});
    return list;
}

} // namespace Halvenmark::FXBase
