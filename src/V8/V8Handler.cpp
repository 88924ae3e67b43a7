#include "V8/V8Handler.h"

namespace Halvenmark::V8 {

namespace {

// The running engine; holds no reference of its own, so the last holder's
// release ends the engine and empties the slot.
V8Handler*& InstanceSlot()
{
    static V8Handler* instance = nullptr;
    return instance;
}

} // namespace

V8Handler::V8Handler()
{
    InstanceSlot() = this;
}

V8Handler::~V8Handler()
{
    if (InstanceSlot() == this)
        InstanceSlot() = nullptr;
}

Core::Ref<V8Handler> V8Handler::Acquire()
{
    if (V8Handler* running = InstanceSlot())
        return Core::Ref<V8Handler>(running);
    return Core::MakeRefAdopted(new V8Handler());
}

V8Handler* V8Handler::GetInstance()
{
    return InstanceSlot();
}

} // namespace Halvenmark::V8
