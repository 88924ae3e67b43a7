#pragma once

#include <cstdint>
#include <string>

namespace Halvenmark::Core {

// What the application asks the render device for when it opens it. The
// device copies the whole record, the values it does not read included, so
// the application can carry its own choices with it.
struct RenderDeviceSettings
{
    // Adapter to use, compared with the adapters' descriptions without
    // regard to case; empty chooses automatically.
    std::string m_adapterName;
    // Display output for a single output window; empty for the default.
    std::string m_outputName;
    // Size of the swap chains and of the frame targets.
    uint32_t m_width = 640;
    uint32_t m_height = 480;
    bool m_fullscreen = false;
    // Without vertical sync every present uses interval 0.
    bool m_vsync = false;
    // Multisample count; opening the device raises 0 to 1.
    uint32_t m_sampleCount = 0;
    // Carried and copied; the device does not read them.
    uint32_t m_carried0 = 0;
    uint32_t m_carried1 = 0;
    uint32_t m_carried2 = 3;
    // Refresh rate of the swap chains in hertz; 0 leaves it to the display.
    uint32_t m_refreshRate = 0;
    // Carried and copied; the device does not read it.
    uint32_t m_aspectMode = 0;
    // Carried and copied; the device does not read it.
    uint32_t m_carried3 = 0;
    // Non-zero: Resize takes its size from the window rectangle.
    uint32_t m_sizeFromWindow = 0;
};

} // namespace Halvenmark::Core
