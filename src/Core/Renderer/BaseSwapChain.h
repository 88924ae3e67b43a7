#pragma once

#include <cstdint>

#include "Base/RefCounter.h"
#include "Platform/Window/WindowTypes.h"

namespace Halvenmark::Core {

class Window;

// One presentable window surface. The device presents its own chains each
// frame; an additional chain (made by CreateSwapChain) is presented by its
// owner, and the device's presentation, resizing and fullscreen switches
// leave it alone.
class BaseSwapChain : public RefCounter
{
public:
    BaseSwapChain() = default;
    ~BaseSwapChain() override;

    // The window's new client rectangle.
    virtual void Resize(Platform::Rect clientRect);
    virtual bool Present(uint32_t syncInterval);

    Window* GetWindow() const { return m_window; }
    bool IsAdditional() const { return m_isAdditional; }

    // The window presented into; not referenced, the device holds the window.
    Window* m_window = nullptr;
    bool m_isAdditional = false;
};

} // namespace Halvenmark::Core
