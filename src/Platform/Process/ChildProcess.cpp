#include "Platform/Process/ChildProcess.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>

extern char** environ;

namespace Halvenmark::Platform::ChildProcess {

namespace {

int DecodeStatus(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// True when the child was reaped within the time-out.
bool ReapWithin(int processId, uint32_t timeoutMs, int& status)
{
    // A process descriptor becomes readable when the child exits, so the
    // wait needs no polling; kernels without one fall back to short slices.
    const int descriptor = int(syscall(SYS_pidfd_open, processId, 0));
    if (descriptor >= 0)
    {
        pollfd entry = {descriptor, POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            const int result = poll(&entry, 1, left.count() > 0 ? int(left.count()) : 0);
            if (result > 0 || (result < 0 && errno != EINTR) || left.count() <= 0)
                break;
        }
        close(descriptor);
        return waitpid(processId, &status, WNOHANG) == processId;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        const pid_t reaped = waitpid(processId, &status, WNOHANG);
        if (reaped == processId)
            return true;
        if (reaped < 0 && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

int Start(const std::string& program, const std::vector<std::string>& arguments, int& error)
{
    std::vector<std::string> texts;
    texts.push_back(program);
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Shared blocks, sockets and files of this process stay out of the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // Signals the calling thread blocks (a render thread may block some)
    // stay deliverable in the child.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t processId = 0;
    error = posix_spawn(&processId, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? int(processId) : 0;
}

bool WaitForExit(int processId, uint32_t timeoutMs, int& exitCode)
{
    exitCode = -1;
    if (processId <= 0)
        return false;
    int status = 0;
    if (!ReapWithin(processId, timeoutMs, status))
        return false;
    exitCode = DecodeStatus(status);
    return true;
}

void Kill(int processId)
{
    if (processId <= 0)
        return;
    kill(processId, SIGKILL);
    int status = 0;
    while (waitpid(processId, &status, 0) < 0 && errno == EINTR)
    {
    }
}

std::string GetExecutableFolder()
{
    char path[PATH_MAX + 1] = {};
    const ssize_t length = readlink("/proc/self/exe", path, PATH_MAX);
    if (length <= 0)
        return ".";
    std::string text(path, size_t(length));
    const size_t slash = text.find_last_of('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "" : text.substr(0, slash));
}

} // namespace Halvenmark::Platform::ChildProcess
