#include "FXBase/Effect/HeldPropertyGroup.h"

#include "FXBase/Document/Effect.h"
#include "FXBase/Property/PropertyGroup.h"

namespace Halvenmark::FXBase {

void ReleaseHeldGroup(PropertyGroup*& group)
{
    if (!group)
        return;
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

} // namespace Halvenmark::FXBase
