#pragma once

#include "Base/Ref.h"

namespace Halvenmark::Fwd {

// A process-wide object that every node of a kind shares: the slot holds no
// reference of its own, the first user makes the object, every user holds a
// reference, and the last to let go clears the slot so that a later user
// makes the object anew.
template <typename T, typename Make>
Core::Ref<T> TakeShared(T*& slot, Make make)
{
    if (slot)
        return Core::Ref<T>(slot);
    Core::Ref<T> made(make(), Core::AdoptRef);
    slot = made.Get();
    return made;
}

template <typename T>
void DropShared(Core::Ref<T>& held, T*& slot)
{
    T* object = held.Detach();
    if (object && object->Release() == 0 && slot == object)
        slot = nullptr;
}

} // namespace Halvenmark::Fwd
