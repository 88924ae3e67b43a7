#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Halvenmark::FXApplication {

class Application;
class CommandLine;

// The exit code of a start-up that failed at any step.
constexpr int32_t kStartupFailedExitCode = -1;
// The exit code after the list of options was printed on request.
constexpr int32_t kHelpExitCode = 0;

// The list of options, for "--help" and its kin.
std::string GetUsageText(const std::string& program);

// The program's road from its arguments to its exit code: initialisation,
// the project, the device and window, the document, then (after `beforeRun`,
// which the program uses to set its icon) the main loop. A failed step ends
// it at once with kStartupFailedExitCode; no later step runs. An argument
// that asks for help prints the options on stdout and starts nothing.
int32_t RunPlayer(Application& application, const CommandLine& commandLine,
                  const std::function<void(Application&)>& beforeRun = {});

} // namespace Halvenmark::FXApplication
