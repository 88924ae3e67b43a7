#include "Core/Renderer/NDIThreads.h"

namespace Halvenmark::Core {

void NDISenderThread::Run()
{
    // The stop event ends the wait early, so a stop is seen at once.
    while (!IsStopRequested())
        (void)GetStopEvent().WaitFor(kIdleMilliseconds);
}

void NDIReceiverThread::Run()
{
    while (!IsStopRequested())
        (void)GetStopEvent().WaitFor(kIdleMilliseconds);
}

} // namespace Halvenmark::Core
