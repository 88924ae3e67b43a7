#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Halvenmark::Platform {

// Starting and ending helper programs. The child inherits no descriptor
// beyond standard input, output and error, and the parent's environment.
namespace ChildProcess {

// Starts the program with the given arguments (the program's own path is
// prepended as the first). On failure answers 0 and sets error to the
// system error number.
int Start(const std::string& program, const std::vector<std::string>& arguments, int& error);

// Waits at most the time-out for the child to exit and reaps it. True when
// it exited; exitCode is its exit status, or -1 when a signal ended it.
bool WaitForExit(int processId, uint32_t timeoutMs, int& exitCode);

// Ends the child at once and reaps it.
void Kill(int processId);

// The folder of the running executable, without a trailing slash.
std::string GetExecutableFolder();

} // namespace ChildProcess

} // namespace Halvenmark::Platform
