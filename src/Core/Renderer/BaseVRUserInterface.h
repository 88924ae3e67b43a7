#pragma once

#include <cstdint>

#include "Core/System/Window.h"
#include "Platform/Window/WindowTypes.h"

namespace Halvenmark::Scenegraph {
class Node;
}

namespace Halvenmark::Core {

class BaseSwapChain;

// The user interface shown inside a headset: up to three panels (indices 0,
// 1 and 2) that show window captures, mirrored swap chains or content drawn
// by the caller, a cursor, and a 360-degree preview. The engine's device
// makes the implementation when a headset opens; the device's Present
// calls RenderPreview while the preview is enabled and Render while the
// interface is visible.
class BaseVRUserInterface
{
public:
    BaseVRUserInterface() = default;
    virtual ~BaseVRUserInterface();

    BaseVRUserInterface(const BaseVRUserInterface&) = delete;
    BaseVRUserInterface& operator=(const BaseVRUserInterface&) = delete;

    virtual void CaptureWindowPanel(uint32_t panel, Window::Handle window) = 0;
    virtual void MirrorSwapChainPanel(uint32_t panel, BaseSwapChain* swapChain) = 0;
    virtual void BeginPanel(uint32_t panel, Platform::Rect rect) = 0;
    virtual void EndPanel(uint32_t panel) = 0;
    virtual void SetCursorPosition(int32_t x, int32_t y) = 0;
    virtual Scenegraph::Node* GetRootNode() = 0;
    virtual void RenderPreview();
    virtual void Render();

    // Area the composed interface texture covers.
    Platform::Rect m_screenRect;
    // While false the panel content operations do nothing and Render is not
    // called.
    bool m_visible = false;
    // While set Present calls RenderPreview.
    bool m_previewEnabled = false;
    bool m_previewStereoscopic = false;
    bool m_previewInvertX = false;
    bool m_previewInvertY = false;
};

} // namespace Halvenmark::Core
