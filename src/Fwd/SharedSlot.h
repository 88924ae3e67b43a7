#pragma once

#include "Base/Ref.h"
#include "Fwd/ForwardDeclarations.h"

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

namespace Halvenmark::Fwd {

// The effect and full-screen quad that every node of a kind shares.
struct SharedEffectSlots
{
    BaseShader* shader = nullptr;
    BaseGeometry* quad = nullptr;
};

// The shader a node draws with: its override, which becomes the shared
// default when it is null. The default effect and the quad need a device,
// so they are taken at the first call with one and a document loads
// without compiling effects; null while there is no shader at all.
BaseShader* CurrentSharedShader(SharedEffectSlots& slots, const char* name, const char* text,
                                BaseShader*& shaderOverride, Core::Ref<BaseShader>& shader,
                                Core::Ref<BaseGeometry>& quad);
void DropSharedEffect(SharedEffectSlots& slots, Core::Ref<BaseShader>& shader, Core::Ref<BaseGeometry>& quad);

} // namespace Halvenmark::Fwd
