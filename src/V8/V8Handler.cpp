#include "V8/V8Handler.h"

#include "Base/LogMessage.h"
#include "V8/ScriptReports.h"

namespace Halvenmark::V8 {

namespace {

// The instance; holds no reference of its own, so the last holder's release
// ends the handler and empties the slot.
V8Handler*& InstanceSlot()
{
    static V8Handler* instance = nullptr;
    return instance;
}

} // namespace

V8Handler::V8Handler()
{
    if (InstanceSlot() != nullptr)
        Core::LogMessage(Core::Assert, kReportSource, __LINE__, "m_instance == 0").Stream();
    InstanceSlot() = this;
}

V8Handler::~V8Handler()
{
    if (InstanceSlot() != this)
    {
        Core::LogMessage(Core::Assert, kReportSource, __LINE__, "m_instance == this").Stream();
        return;
    }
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
