#pragma once

#include <cstdint>
#include <memory>

#include "Core/Math/Vector.h"
#include "Core/Renderer/BaseVRUserInterface.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Cameras/HMDCameraNode.h"
#include "Fwd/ScreenSpaceLighting/SkyboxNode.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {

class ImagePlaneNode;
class Primitive3DNode;
class Scene;
class VRUserInterface;

// One panel of the headset's interface: what it shows (a render target
// locked from the cache, or a window capture), the nodes that would show it
// on its own and its rectangle in desktop pixels.
struct VRUIPanel
{
    VRUIPanel();
    ~VRUIPanel();
    VRUIPanel(const VRUIPanel&) = delete;
    VRUIPanel& operator=(const VRUIPanel&) = delete;

    // The texture the panel shows: the render target's before the capture's.
    D3D11::Texture* GetShownTexture() const;

    D3D11::RenderTargetLease m_renderTarget;
    std::unique_ptr<D3D11::WindowCapture> m_capture;
    std::unique_ptr<ImagePlaneNode> m_imagePlane;
    std::unique_ptr<Primitive3DNode> m_curvedPlane;
    Platform::Rect m_rect;
    // The curved plane's colour texture (both of its slots).
    D3D11::Texture* m_curvedPlaneTexture = nullptr;
};

// The parent of the interface's screen.
class VRUINode : public Scenegraph::Node
{
public:
    explicit VRUINode(VRUserInterface* owner) : m_owner(owner) {}
    VRUserInterface* m_owner;
};

// Where a desktop rectangle sits on the screen, in screen units.
struct VRPanelPlacement
{
    Core::Vector2 position;
    Core::Vector2 halfSize;
};

// The 360 preview: the frame a panorama camera just rendered, mapped onto a
// skybox around a head-mounted camera, replaces the frame.
class VR360Preview
{
public:
    VR360Preview();
    virtual ~VR360Preview();
    VR360Preview(const VR360Preview&) = delete;
    VR360Preview& operator=(const VR360Preview&) = delete;

    // Into the device's frame target; nothing without one.
    void Render(bool stereoscopic, bool invertX, bool invertY);

    std::unique_ptr<Scene> m_scene;
    HMDCameraNode m_camera;
    SkyboxNode m_skybox;
};

// The headset's user interface: up to three panels and a cursor composed
// into one texture, shown on a large curved screen in a small scene of its
// own that is rendered over the frame; and the 360 preview. Render thread
// only.
class VRUserInterface : public Core::BaseVRUserInterface
{
public:
    static constexpr uint32_t kPanelCount = 3;
    // The smallest side of any target the interface makes.
    static constexpr int32_t kMinSize = 4;

    VRUserInterface();
    ~VRUserInterface() override;

    // Windows of this program only: a window no output of ours shows is
    // reported and leaves the panel as it was.
    void CaptureWindowPanel(uint32_t panel, Core::Window::Handle window) override;
    void MirrorSwapChainPanel(uint32_t panel, Core::BaseSwapChain* swapChain) override;
    void BeginPanel(uint32_t panel, Platform::Rect rect) override;
    void EndPanel(uint32_t panel) override;
    void SetCursorPosition(int32_t x, int32_t y) override;
    Scenegraph::Node* GetRootNode() override { return &m_rootNode; }
    void RenderPreview() override;
    void Render() override;

    // The mirror of one back buffer into a panel shown at the rectangle: a
    // resolve of a multisampled buffer, a copy of another.
    void MirrorPanel(uint32_t panel, D3D11::RenderTarget& backBuffer, const Platform::Rect& rect);
    static VRPanelPlacement ComputePanelPlacement(const Platform::Rect& rect, const Platform::Rect& desktop);
    // Composes the panels and the cursor into the target.
    void DrawPanels(D3D11::RenderTarget& target);

    const VRUIPanel& GetPanel(uint32_t panel) const { return m_panels[panel]; }
    const ImagePlaneNode& GetCursorPlane() const { return *m_cursorPlane; }
    // The texture last composed for the screen.
    D3D11::Texture* GetScreenTexture() const { return m_screenTexture; }
    Scene* GetScene() const { return m_scene.get(); }
    VR360Preview& GetPreview() { return *m_preview; }
    // The desktop rectangle, read from the desktop when a panel or the
    // cursor is placed; tests may fix it.
    Platform::Rect m_desktopRect;
    bool m_readDesktop = true;

private:
    void ReadDesktopRect();
    void EnsurePanelNodes(VRUIPanel& panel, bool curvedPlane);
    void PlacePanel(VRUIPanel& panel);
    void ShowTexture(VRUIPanel& panel, D3D11::Texture* texture);
    // The panel's target of that size and format, replaced when the size
    // differs; null without a cache.
    D3D11::RenderTarget* PanelTarget(VRUIPanel& panel, uint32_t width, uint32_t height, uint32_t format);

    VRUIPanel m_panels[kPanelCount];
    VRUINode m_rootNode;
    std::unique_ptr<ImagePlaneNode> m_cursorPlane;
    int32_t m_cursorX = 0;
    int32_t m_cursorY = 0;
    std::unique_ptr<VR360Preview> m_preview;
    std::unique_ptr<Scene> m_scene;
    std::unique_ptr<HMDCameraNode> m_camera;
    std::unique_ptr<Primitive3DNode> m_screen;
    // The screen's colour texture (both of its slots).
    D3D11::Texture* m_screenTexture = nullptr;
};

} // namespace Halvenmark::Fwd
