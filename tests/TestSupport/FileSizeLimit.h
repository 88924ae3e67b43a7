#pragma once

#include <signal.h>
#include <sys/resource.h>

namespace Halvenmark::TestSupport {

// A full disk, simulated for the life of the object: the process may not
// make any file longer than the limit, and a write past it fails with EFBIG
// instead of raising SIGXFSZ. Both the limit and the signal's disposition
// are restored afterwards. Root ignores permissions, so a read-only folder
// cannot stand in for this.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &m_previousAction);
        struct rlimit limit = m_previous;
        limit.rlim_cur = bytes;
        m_active = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        ::sigaction(SIGXFSZ, &m_previousAction, nullptr);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool IsActive() const { return m_active; }

private:
    struct rlimit m_previous = {};
    struct sigaction m_previousAction = {};
    bool m_active = false;
};

} // namespace Halvenmark::TestSupport
