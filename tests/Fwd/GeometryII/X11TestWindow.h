#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Halvenmark::Fwd::Test {

// A plain window on the X server the session names, filled with one colour
// by the server itself, for tests that read the desktop back. Null when no
// server opens.
class X11TestWindow
{
public:
    virtual ~X11TestWindow() = default;
    static std::unique_ptr<X11TestWindow> Open(int32_t x, int32_t y, uint32_t width, uint32_t height,
                                               uint32_t rgb, const std::string& name);
};

} // namespace Halvenmark::Fwd::Test
