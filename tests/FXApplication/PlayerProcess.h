#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace Halvenmark::FXApplication::Testing {

// The built player run as a child, as an operator runs it from a terminal:
// its standard output and error read through pipes, signals sent to it, and
// its exit code. Reads wait for the child's own output, bounded by a
// time-out that only a hung child reaches.
class PlayerProcess
{
public:
    static constexpr int kTimeoutMs = 240000;

    PlayerProcess(const std::string& program, const std::vector<std::string>& arguments)
    {
        int out[2] = {-1, -1}, err[2] = {-1, -1};
        if (::pipe(out) != 0 || ::pipe(err) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        for (int fd : {out[0], out[1], err[0], err[1]})
            posix_spawn_file_actions_addclose(&actions, fd);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        m_out = out[0];
        m_err = err[0];
    }
    ~PlayerProcess()
    {
        if (m_pid > 0 && !m_exited)
        {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        for (int fd : {m_out, m_err})
            if (fd >= 0)
                ::close(fd);
    }
    PlayerProcess(const PlayerProcess&) = delete;
    PlayerProcess& operator=(const PlayerProcess&) = delete;

    bool IsRunning() const { return m_pid > 0; }

    // Reads until standard error holds the text; false when the child closed
    // its output (or the time-out passed) without writing it.
    bool WaitForError(const std::string& text)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
        while (m_stderr.find(text) == std::string::npos)
        {
            if (!ReadSome(end))
                return false;
        }
        return true;
    }

    void Signal(int signal) { ::kill(m_pid, signal); }

    // Reads both outputs to their end and reaps the child; its exit code,
    // or -1 when a signal ended it or it did not end in time.
    int Finish()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
        while (ReadSome(end))
        {
        }
        if (m_pid <= 0)
            return -1;
        int status = 0;
        if (m_out >= 0 || m_err >= 0 || ::waitpid(m_pid, &status, 0) != m_pid)
            return -1;
        m_exited = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    const std::string& Output() const { return m_stdout; }
    const std::string& Errors() const { return m_stderr; }

private:
    // One read from whichever pipe has data; false once both are closed or
    // the time is up.
    bool ReadSome(std::chrono::steady_clock::time_point end)
    {
        if (m_out < 0 && m_err < 0)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
        if (::poll(fds, 2, int(left.count())) <= 0)
            return false;
        for (int i = 0; i < 2; ++i)
        {
            int& fd = i == 0 ? m_out : m_err;
            if (fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t got = ::read(fd, buffer, sizeof(buffer));
            if (got > 0)
                (i == 0 ? m_stdout : m_stderr).append(buffer, size_t(got));
            else
            {
                ::close(fd);
                fd = -1;
            }
        }
        return true;
    }

    pid_t m_pid = -1;
    bool m_exited = false;
    int m_out = -1;
    int m_err = -1;
    std::string m_stdout;
    std::string m_stderr;
};

} // namespace Halvenmark::FXApplication::Testing
