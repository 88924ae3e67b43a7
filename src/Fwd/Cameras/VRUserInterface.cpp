/*
 * Composes a headset's user interface and draws it over the device's current frame. Panels get
 * their image from a window's back buffer, from a mirrored swap chain or from the caller's own
 * drawing between a begin and an end call; each route leaves a texture and a desktop rectangle in
 * the panel. Rendering later flattens those panels and the cursor into one texture, then draws a
 * small scene with its own camera onto the frame, so content has to be set before the render call
 * to appear in it. The 360 preview is a separate path that copies the frame, wraps the copy around
 * a skybox and overwrites the frame with that view. Targets are leased from the render services'
 * cache and bound through the shared target stack, where a push needs its pop; without services
 * neither rendering path draws.
 */
#include "Fwd/Cameras/VRUserInterface.h"

#include <algorithm>
#include <climits>

#include "Base/LogMessage.h"
#include "Core/Math/Colour.h"
#include "Core/Renderer/BaseDrawContext.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SwapChain.h"
#include "D3D11/Texture.h"
#include "D3D11/WindowCapture.h"
#include "Fwd/Geometry/ImagePlaneNode.h"
#include "Fwd/GeometryII/Primitive3DNode.h"
#include "Fwd/Layers/LayerTargetHandOver.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Scene.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Platform/Window/NativeWindow.h"

namespace Halvenmark::Fwd {

namespace {

using Platform::Gpu::Format;

// One desktop pixel is 0.02 screen units. The half size factor has to stay half of this, so that a
// panel's full width matches the distances between positions: 100 pixels give a half size of 1, a
// width of 2, and 100 * 0.02 is 2 as well.
constexpr float kPixelUnits = 0.02f;
constexpr float kHalfSizePerPixel = 0.01f;
// In desktop pixels, for the cursor's plane node. The square painted into the composed texture
// uses the separate value below.
constexpr int32_t kCursorHalfSize = 3;
constexpr float kCursorSquareHalf = 5.0f;
// The preview's heading when mirrored: half a turn.
constexpr float kHalfTurn = float(3.141592653589793);

// Always active: from time 0 to the end of time.
void AlwaysActive(Scenegraph::BaseNode& node)
{
    node.SetStartTime(0);
    node.SetEndTime(INT32_MAX);
    node.SetActiveFlag(true);
}

// Writes the current value as well as the envelope, so code that reads m_currentValue directly
// gets the new number without an evaluation at some time.
void SetEnvelope(Scenegraph::Envelope& envelope, float value)
{
    envelope.SetValue(value);
    envelope.m_currentValue = value;
}

// Z position is left as it is. With depth, the Z scale takes the half width and not a value of its
// own, which keeps X and Z equal for curved planes, as the constructor does for the large screen.
void SetPlacement(Scenegraph::Node& node, const VRPanelPlacement& placement, bool withDepth)
{
    using T = Scenegraph::Node::TransformEnvelope;
    SetEnvelope(node.m_transform[T::PositionX], placement.position.x);
    SetEnvelope(node.m_transform[T::PositionY], placement.position.y);
    SetEnvelope(node.m_transform[T::ScaleX], placement.halfSize.x);
    SetEnvelope(node.m_transform[T::ScaleY], placement.halfSize.y);
    if (withDepth)
        SetEnvelope(node.m_transform[T::ScaleZ], placement.halfSize.x);
}

// The interface belongs to the render device and draws from its calls, with
// no render context of its own: it reaches the device's services directly.
RenderServices* InterfaceServices()
{
    return RenderServices::Current();
}

// Applies the stack only after a successful pop, which binds again whatever was the target before
// the matching PushTarget.
void PopStack()
{
    RenderServices* services = InterfaceServices();
    if (services && services->TargetStack().Pop())
        (void)services->TargetStack().Apply();
}

// Binds one colour target with a viewport over its full size. The drawing passes below draw and
// pop only when this returns true; a true result also proves that the render services exist.
bool PushTarget(D3D11::RenderTarget& target, D3D11::DepthStencil* depth)
{
    RenderServices* services = InterfaceServices();
    if (!services)
        return false;
    D3D11::RenderTargetStack& stack = services->TargetStack();
    D3D11::RenderTarget* targets[] = {&target};
    if (!stack.Push(targets, 1, depth, false))
        return false;
    (void)stack.SetViewport({0.0f, 0.0f, float(target.m_desc.width), float(target.m_desc.height), 0.0f, 1.0f});
    return stack.Apply();
}

void ClearTarget(D3D11::RenderTarget& target, const float colour[4])
{
    if (Platform::Gpu::DeviceContext* context = D3D11::GpuContext())
        context->ClearRenderTargetView(target.m_renderTargetView.Get(), colour);
}

void ClearDepth(D3D11::DepthStencil& depth)
{
    if (Platform::Gpu::DeviceContext* context = D3D11::GpuContext())
        context->ClearDepthStencilView(depth.m_depthStencilView.Get(), 3u, 1.0f, 0);
}

// A copy of the source into the destination: a resolve when the source is
// multisampled.
void CopyOrResolve(D3D11::RenderTarget& destination, D3D11::RenderTarget& source)
{
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!context || !destination.m_texture || !source.m_texture)
        return;
    Platform::Gpu::Resource* to = destination.m_texture->m_texture.Get();
    Platform::Gpu::Resource* from = source.m_texture->m_texture.Get();
    // Counts of 0 and 1 both mean a single sample here. CopyResource needs matching sizes and
    // compatible formats, which is why the callers lease the destination with the source's width,
    // height and format.
    if (source.m_desc.sampleDesc.count < 2)
        context->CopyResource(to, from);
    else
        context->ResolveSubresource(to, 0, from, 0, source.m_desc.format);
}

// Renders a small scene of its own over the bound target with a fresh
// context at time 0.
void RenderOwnScene(Scene& scene)
{
    RenderContext ctx;
    ctx.Reset();
    ctx.m_time = 0.0f;
    ctx.m_sceneTime = 0.0f;
    ctx.m_baseTime = 0.0f;
    ctx.m_timeStep = 0.0f;
    scene.RenderScene(ctx, false);
}

} // namespace

// ---- Panels --------------------------------------------------------------------

VRUIPanel::VRUIPanel() = default;

// The order is spelled out because the members' own destruction, in reverse order of declaration,
// would free the planes before the capture. The render target's lease is given up last, after the
// image plane that was handed its texture.
VRUIPanel::~VRUIPanel()
{
    if (m_capture)
        m_capture->Release();
    m_capture.reset();
    m_imagePlane.reset();
    m_curvedPlane.reset();
    m_renderTarget.Reset();
}

// Null until the panel has a target or a capture; DrawPanels skips the panel then.
D3D11::Texture* VRUIPanel::GetShownTexture() const
{
    if (m_renderTarget)
        return m_renderTarget->m_texture.Get();
    return m_capture ? m_capture->GetTexture() : nullptr;
}

// ---- Construction --------------------------------------------------------------

VRUserInterface::VRUserInterface()
    : m_rootNode(this), m_cursorPlane(std::make_unique<ImagePlaneNode>()), m_preview(std::make_unique<VR360Preview>())
{
    AlwaysActive(*m_cursorPlane);
    m_scene = std::make_unique<Scene>();
    m_camera = std::make_unique<HMDCameraNode>();
    AlwaysActive(*m_camera);
    SetEnvelope(m_camera->m_transform[Scenegraph::Node::PositionZ], -1.0f);
    // The scene's root holds the camera and the interface's root node, and that node holds the
    // screen. The members keep ownership of them all, so the links must be cut before the members
    // go.
    m_scene->m_root.AddChild(m_camera.get());
    AlwaysActive(m_rootNode);
    m_scene->m_root.AddChild(&m_rootNode);
    m_scene->m_forcedCamera = m_camera.get();
    // The interface draws over what the frame already holds, by alpha.
    m_scene->m_options.m_clearEnabled = false;
    m_scene->m_options.m_compositeBlendMode = 2;
    m_screen = std::make_unique<Primitive3DNode>();
    AlwaysActive(*m_screen);
    m_screen->m_shapeType = Primitive3DNode::kCurvedPlane;
    using T = Scenegraph::Node::TransformEnvelope;
    // 32 by 18 is a 16:9 screen, and Z equals X as for the panels' curved planes.
    SetEnvelope(m_screen->m_transform[T::ScaleX], 32.0f);
    SetEnvelope(m_screen->m_transform[T::ScaleY], 18.0f);
    SetEnvelope(m_screen->m_transform[T::ScaleZ], 32.0f);
    m_rootNode.AddChild(m_screen.get());
}

VRUserInterface::~VRUserInterface()
{
    // The scene's root and the interface's root only point at their
    // children; none is destroyed through them.
    if (m_scene)
        m_scene->m_root.ClearChildren();
    // The root node is a plain member and outlives this body, while the screen below it is freed
    // here, so its child link has to go first.
    m_rootNode.ClearChildren();
    m_preview.reset();
    m_scene.reset();
    m_camera.reset();
    m_screen.reset();
    m_cursorPlane.reset();
}

// ---- Placement ------------------------------------------------------------------

VRPanelPlacement VRUserInterface::ComputePanelPlacement(const Platform::Rect& r, const Platform::Rect& d)
{
    // Takes the rectangle's offset from the desktop's centre, with Y flipped because desktop rows
    // count downwards. On a 1920 x 1080 desktop at the origin, the rectangle from (100, 50) to
    // (300, 150) has its centre at (200, 100): half size (2, 1), position ((200 - 960) * 0.02,
    // (100 - 540) * -0.02) = (-15.2, 8.8).
    VRPanelPlacement placement;
    placement.halfSize = Core::Vector2(float(r.right - r.left) * kHalfSizePerPixel,
                                       float(r.bottom - r.top) * kHalfSizePerPixel);
    // Halves round toward zero, as integer division does.
    placement.position = Core::Vector2(float((r.right + r.left) / 2 - (d.right + d.left) / 2) * kPixelUnits,
                                       float((r.top + r.bottom) / 2 - (d.bottom + d.top) / 2) * -kPixelUnits);
    return placement;
}

// Has to run before a placement is computed, since PlacePanel and the cursor measure from
// m_desktopRect. With m_readDesktop off, the rectangle set from outside stays in force.
void VRUserInterface::ReadDesktopRect()
{
    if (m_readDesktop)
        m_desktopRect = Platform::GetDesktopRect();
}

// Nodes are made on first need and kept for later calls. A panel that began as a window capture
// has only the image plane and gains the curved one when it is first mirrored or drawn into.
void VRUserInterface::EnsurePanelNodes(VRUIPanel& panel, bool curvedPlane)
{
    if (!panel.m_imagePlane)
    {
        panel.m_imagePlane = std::make_unique<ImagePlaneNode>();
        AlwaysActive(*panel.m_imagePlane);
    }
    if (curvedPlane && !panel.m_curvedPlane)
    {
        panel.m_curvedPlane = std::make_unique<Primitive3DNode>();
        AlwaysActive(*panel.m_curvedPlane);
        panel.m_curvedPlane->m_shapeType = Primitive3DNode::kCurvedPlane;
    }
}

// Reads the panel's stored rectangle, so callers set m_rect first.
void VRUserInterface::PlacePanel(VRUIPanel& panel)
{
    const VRPanelPlacement placement = ComputePanelPlacement(panel.m_rect, m_desktopRect);
    if (panel.m_imagePlane)
        SetPlacement(*panel.m_imagePlane, placement, false);
    if (panel.m_curvedPlane)
        SetPlacement(*panel.m_curvedPlane, placement, true);
}

// Must be called again once PanelTarget has replaced the target, because the texture shown before
// belonged to the old lease. MirrorPanel does this at once, BeginPanel leaves it to EndPanel.
void VRUserInterface::ShowTexture(VRUIPanel& panel, D3D11::Texture* texture)
{
    if (panel.m_imagePlane)
        panel.m_imagePlane->m_defaultTexture = texture;
    panel.m_curvedPlaneTexture = texture;
}

// The lease is kept from call to call while the size stays the same. A panel going from 1280 x 720
// to 1920 x 1080 first returns its old target, then leases a new one; null when there is no cache
// or the lease fails.
D3D11::RenderTarget* VRUserInterface::PanelTarget(VRUIPanel& panel, uint32_t width, uint32_t height,
                                                  uint32_t format)
{
    if (panel.m_renderTarget &&
        (panel.m_renderTarget->m_desc.width != width || panel.m_renderTarget->m_desc.height != height))
        panel.m_renderTarget.Reset();
    if (!panel.m_renderTarget)
        if (D3D11::RenderTargetCache* cache = RenderCache())
            panel.m_renderTarget = cache->LeaseRenderTarget(width, height, Format(format), 1);
    return panel.m_renderTarget;
}

// ---- Panel content ---------------------------------------------------------------

void VRUserInterface::CaptureWindowPanel(uint32_t index, Core::Window::Handle window)
{
    RenderServices* services = InterfaceServices();
    if (index >= kPanelCount || !m_visible || !services)
        return;
    VRUIPanel& panel = m_panels[index];
    ReadDesktopRect();
    // Only a window that shows one of our outputs can be read.
    D3D11::SwapChain* shown = nullptr;
    // Looks for the swap chain whose window has this handle and whose back buffer has a texture;
    // the image is taken from that buffer.
    for (Core::Ref<Core::BaseSwapChain>& base : services->Device().m_swapChains)
    {
        auto* chain = static_cast<D3D11::SwapChain*>(base.Get());
        if (chain && chain->m_window && chain->m_window->GetHandle() == window && chain->m_backBuffer &&
            chain->m_backBuffer->m_texture)
        {
            shown = chain;
            break;
        }
    }
    // Both the missing chain and an empty rectangle are caught before the panel is touched, so a
    // failed call keeps its earlier image and place.
    const Platform::Rect rect = Platform::GetWindowRect(window);
    if (!shown || rect.right <= rect.left || rect.bottom <= rect.top)
    {
        HM_REPORT(Core::Warning, "") << "VRUserInterface: the window cannot be captured.";
        return;
    }
    if (!panel.m_capture)
        panel.m_capture = std::make_unique<D3D11::WindowCapture>();
    EnsurePanelNodes(panel, false);
    if (panel.m_capture->Capture(*shown->m_backBuffer->m_texture, uint32_t(rect.right - rect.left),
                                 uint32_t(rect.bottom - rect.top)))
        ShowTexture(panel, panel.m_capture->GetTexture());
    // Done even when the capture failed: the panel then follows the window with the texture it
    // already had.
    panel.m_rect = rect;
    PlacePanel(panel);
}

void VRUserInterface::MirrorSwapChainPanel(uint32_t index, Core::BaseSwapChain* swapChain)
{
    auto* chain = static_cast<D3D11::SwapChain*>(swapChain);
    if (index >= kPanelCount || !m_visible || !chain || !chain->m_backBuffer)
        return;
    const Platform::Rect rect =
        chain->m_window ? Platform::GetWindowRect(chain->m_window->GetHandle()) : Platform::Rect{};
    MirrorPanel(index, *chain->m_backBuffer, rect);
}

// The target takes the back buffer's size, while the rectangle only decides where and how large it
// appears. A 1920 x 1080 buffer shown at a 960 x 540 rectangle is copied in full and scaled down
// when the panels are composed.
void VRUserInterface::MirrorPanel(uint32_t index, D3D11::RenderTarget& backBuffer, const Platform::Rect& rect)
{
    if (index >= kPanelCount || !m_visible)
        return;
    VRUIPanel& panel = m_panels[index];
    ReadDesktopRect();
    EnsurePanelNodes(panel, true);
    D3D11::RenderTarget* target =
        PanelTarget(panel, backBuffer.m_desc.width, backBuffer.m_desc.height, uint32_t(backBuffer.m_desc.format));
    if (!target)
        return;
    CopyOrResolve(*target, backBuffer);
    ShowTexture(panel, target->m_texture.Get());
    panel.m_rect = rect;
    PlacePanel(panel);
}

// Leaves the panel's target bound on return, so the caller's drawing lands in it until EndPanel
// with the same index pops it.
void VRUserInterface::BeginPanel(uint32_t index, Platform::Rect rect)
{
    if (index >= kPanelCount || !m_visible)
        return;
    VRUIPanel& panel = m_panels[index];
    // The lower limit is applied while the numbers are still signed. A rectangle with left 30 and
    // right 10 gives -20 and so a width of 4; cast first, it would become a huge unsigned size.
    const auto width = uint32_t(std::max(rect.right - rect.left, kMinSize));
    const auto height = uint32_t(std::max(rect.bottom - rect.top, kMinSize));
    ReadDesktopRect();
    EnsurePanelNodes(panel, true);
    D3D11::RenderTarget* target = PanelTarget(panel, width, height, uint32_t(Format::R8G8B8A8_Unorm));
    panel.m_rect = rect;
    PlacePanel(panel);
    if (!target)
        return;
    // Translucent red until the caller draws.
    const float red[4] = {1.0f, 0.0f, 0.0f, 0.4f};
    ClearTarget(*target, red);
    (void)PushTarget(*target, nullptr);
}

void VRUserInterface::EndPanel(uint32_t index)
{
    if (index >= kPanelCount || !m_visible)
        return;
    VRUIPanel& panel = m_panels[index];
    // Brings back the target that was bound before BeginPanel. The panel's texture is shown only
    // after this, when it is no longer being drawn into.
    PopStack();
    if (panel.m_renderTarget)
        ShowTexture(panel, panel.m_renderTarget->m_texture.Get());
}

void VRUserInterface::SetCursorPosition(int32_t x, int32_t y)
{
    ReadDesktopRect();
    m_cursorX = x;
    m_cursorY = y;
    // The square's edges add up to exactly twice the cursor position, so the halving in the
    // placement loses nothing: x = 100 gives 97 to 103, centre 100, with a half size of about 0.06
    // units.
    const Platform::Rect square{x - kCursorHalfSize, y - kCursorHalfSize, x + kCursorHalfSize, y + kCursorHalfSize};
    SetPlacement(*m_cursorPlane, ComputePanelPlacement(square, m_desktopRect), false);
}

// ---- Drawing ---------------------------------------------------------------------

void VRUserInterface::DrawPanels(D3D11::RenderTarget& target)
{
    // Fully transparent, so the areas that no panel covers add nothing when the result is blended
    // by alpha.
    const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    ClearTarget(target, clear);
    if (!PushTarget(target, nullptr))
        return;
    const auto width = int32_t(target.m_desc.width);
    const auto height = int32_t(target.m_desc.height);
    // The services need no null check here, as PushTarget succeeds only when they exist.
    if (Core::BaseDrawContext* draw = InterfaceServices()->Device().GetDrawContext())
    {
        draw->SetScreenRect(0, 0, width, height);
        draw->SetScissorRect(0, 0, width, height);
        draw->m_transform.SetIdentity();
        const Core::Colour white{1.0f, 1.0f, 1.0f, 1.0f};
        // Panels are drawn in index order, so where two overlap the higher index lies on top.
        for (const VRUIPanel& panel : m_panels)
        {
            D3D11::Texture* texture = panel.GetShownTexture();
            if (!texture)
                continue;
            // Desktop pixels are the composed texture's pixels.
            draw->DrawTexture(texture, Core::Vector2(float(panel.m_rect.left), float(panel.m_rect.top)),
                              Core::Vector2(float(panel.m_rect.right), float(panel.m_rect.bottom)),
                              Core::Vector2(0.0f, 0.0f),
                              Core::Vector2(float(texture->m_desc.width), float(texture->m_desc.height)), white, 1);
        }
        // Drawn after the panels so that the cursor stays above them: a white square of 10 x 10
        // pixels around the position.
        draw->DrawRectangle(Core::Vector2(float(m_cursorX) - kCursorSquareHalf, float(m_cursorY) - kCursorSquareHalf),
                            Core::Vector2(float(m_cursorX) + kCursorSquareHalf, float(m_cursorY) + kCursorSquareHalf),
                            white);
    }
    PopStack();
}

// Works in two passes: the panels go into a leased texture first, then the interface's scene goes
// onto the frame. Nothing happens without a frame, a cache or a scene.
void VRUserInterface::Render()
{
    RenderServices* services = InterfaceServices();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    D3D11::RenderTarget* frame = services ? services->Device().GetFrameSource() : nullptr;
    if (!m_scene || !frame || !cache)
        return;
    const auto width = uint32_t(std::max(m_screenRect.right - m_screenRect.left, kMinSize));
    const auto height = uint32_t(std::max(m_screenRect.bottom - m_screenRect.top, kMinSize));
    D3D11::RenderTargetLease composed = cache->LeaseRenderTarget(width, height, Format::R8G8B8A8_Unorm, 1);
    if (!composed)
        return;
    DrawPanels(*composed);
    m_screenTexture = composed->m_texture.Get();

    // Sized like the frame and not like the composed texture, because Direct3D 11 wants the colour
    // and depth views bound together to have the same size.
    D3D11::DepthStencilLease depth =
        cache->LeaseDepthStencil(frame->m_desc.width, frame->m_desc.height, Format::D24_Unorm_S8_Uint, 1);
    if (depth)
    {
        ClearDepth(*depth);
        // The frame's colour is not cleared, since the interface is laid over the picture already
        // there; only the leased depth buffer is, as its old content is unknown.
        if (PushTarget(*frame, depth))
        {
            RenderOwnScene(*m_scene);
            PopStack();
        }
    }
    // Both leases last until the scene has been drawn, so the cache cannot hand the composed
    // texture to another user in the meantime.
    depth.Reset();
    composed.Reset();
}

void VRUserInterface::RenderPreview()
{
    if (m_previewEnabled && m_preview)
        m_preview->Render(m_previewStereoscopic, m_previewInvertX, m_previewInvertY);
}

// ---- The 360 preview --------------------------------------------------------------

VR360Preview::VR360Preview()
{
    m_scene = std::make_unique<Scene>();
    // The preview draws over the cleared frame by alpha, so what the skybox
    // leaves uncovered stays as cleared.
    m_scene->m_options.m_compositeBlendMode = 2;
    AlwaysActive(m_camera);
    AlwaysActive(m_skybox);
    m_scene->m_root.AddChild(&m_camera);
    m_scene->m_root.AddChild(&m_skybox);
    m_skybox.m_skyboxResolution = 2048;
    m_skybox.m_dynamic = true;
}

VR360Preview::~VR360Preview()
{
    // The camera and the skybox are plain members declared after the scene, so they would be
    // destroyed before it. Unlinking them and freeing the scene here keeps its root from pointing
    // at dead nodes.
    if (m_scene)
        m_scene->m_root.ClearChildren();
    m_scene.reset();
}

void VR360Preview::Render(bool stereoscopic, bool invertX, bool invertY)
{
    RenderServices* services = InterfaceServices();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    D3D11::RenderTarget* frame = services ? services->Device().GetFrameSource() : nullptr;
    if (!frame || !cache || !m_scene)
        return;
    // The frame is both the panorama to read and the target to draw into, which cannot be bound as
    // both at once, so the skybox reads from a copy.
    D3D11::RenderTargetLease copy =
        cache->LeaseRenderTarget(frame->m_desc.width, frame->m_desc.height, frame->m_desc.format, 1);
    if (!copy)
        return;
    // Must come before the frame is cleared below, or the skybox would show plain red.
    CopyOrResolve(*copy, *frame);
    m_skybox.SetSourceTexture(copy->m_texture.Get());
    m_skybox.m_stereoscopic = stereoscopic;
    // Mirroring in X goes together with a half turn: invertX sets the X scale to -1 and the
    // heading to pi, otherwise they are 1 and 0.
    m_skybox.m_heading = invertX ? kHalfTurn : 0.0f;
    SetEnvelope(m_skybox.m_size, 100.0f);
    m_skybox.m_imageSourceMapping = SkyboxNode::Equirectangular;
    SetEnvelope(m_skybox.m_sourceScaleX, invertX ? -1.0f : 1.0f);
    // The sign runs the other way from X: without invertY the scale is -1, and asking for the
    // inversion gives 1.
    SetEnvelope(m_skybox.m_sourceScaleY, invertY ? 1.0f : -1.0f);

    D3D11::DepthStencilLease depth =
        cache->LeaseDepthStencil(frame->m_desc.width, frame->m_desc.height, Format::D24_Unorm_S8_Uint, 1);
    // What the skybox does not cover stays red.
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    ClearTarget(*frame, red);
    // When no depth buffer can be leased or the target cannot be bound, the frame keeps the red it
    // was just cleared to.
    if (depth)
    {
        ClearDepth(*depth);
        if (PushTarget(*frame, depth))
        {
            RenderOwnScene(*m_scene);
            PopStack();
        }
    }
    // The copy goes back to the cache below: the skybox must not keep it.
    m_skybox.SetSourceTexture(nullptr);
    m_skybox.ResetState();
    copy.Reset();
    depth.Reset();
}

} // namespace Halvenmark::Fwd
