#include "FXApplication/PlayerEntry.h"

#include "FXApplication/Application.h"

namespace Halvenmark::FXApplication {

int32_t RunPlayer(Application& application, const CommandLine& commandLine,
                  const std::function<void(Application&)>& beforeRun)
{
    if (!application.Init(commandLine) || !application.OpenProject() || !application.CreateRenderDevice() ||
        application.LoadDocument() == 0)
        return kStartupFailedExitCode;
    if (beforeRun)
        beforeRun(application);
    return application.Run();
}

} // namespace Halvenmark::FXApplication
