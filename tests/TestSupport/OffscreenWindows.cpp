#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace {

// Every test executable opens its windows on SDL's off-screen driver, so that
// running tests on a developer's desktop puts no window on it; a test that
// needs a real window system names its driver in SDL_VIDEODRIVER itself.
const bool s_offscreenWindows = [] {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    return true;
}();

// Nor does a test run write into the user's cache folder or read what an
// earlier run left there (the player keeps compiled shaders in it): the
// program and the players it starts get a cache folder of their own,
// removed when the program ends. A forked child leaves it to its parent.
// The GL driver's own shader cache, which only saves time, stays from run
// to run beside the test program, in the build's folders.
class TestCacheHome
{
public:
    TestCacheHome()
    {
        std::error_code error;
        const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
        if (!error)
            setenv("MESA_SHADER_CACHE_DIR", (program.parent_path() / "mesa-shader-cache").c_str(), 0);
        std::string path = "/tmp/hm_cache_XXXXXX";
        if (!::mkdtemp(path.data()))
            return;
        m_path = std::move(path);
        m_owner = ::getpid();
        setenv("XDG_CACHE_HOME", m_path.c_str(), 1);
    }
    ~TestCacheHome()
    {
        std::error_code ignored;
        if (!m_path.empty() && ::getpid() == m_owner)
            std::filesystem::remove_all(m_path, ignored);
    }
    TestCacheHome(const TestCacheHome&) = delete;
    TestCacheHome& operator=(const TestCacheHome&) = delete;

private:
    std::string m_path;
    pid_t m_owner = 0;
};

const TestCacheHome s_cacheHome;

} // namespace
