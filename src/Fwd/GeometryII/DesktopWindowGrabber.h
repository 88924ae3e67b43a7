#pragma once

#include <cstdint>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/GeometryII/DesktopWindowAnalysis.h"
#include "Platform/DesktopCapture/DesktopCapture.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {

class RenderServices;

class EffectRenderElement;

// One snapshot of the desktop, taken when the document node initialises:
// the visible windows with their occlusion, each one's dominant background
// colour, the foreground that differs from it grouped into blobs, and from
// that four textures and a mesh of boxes (one a window, one a foreground
// pixel) that a user's effect draws as relief with "RenderExtruded". The
// snapshot is not refreshed while the node lives; without a desktop or a
// user effect the node draws nothing.
class DesktopWindowGrabber : public Scenegraph::Node
{
public:
    static constexpr int32_t kMinimumSide = 3;
    static constexpr int32_t kMaximumSide = 16384;
    // Until this many seconds the camera's matrices are caught.
    static constexpr float kInitialMatrixTime = 0.1f;

    DesktopWindowGrabber();
    ~DesktopWindowGrabber() override;
    DesktopWindowGrabber(const DesktopWindowGrabber&) = delete;
    DesktopWindowGrabber& operator=(const DesktopWindowGrabber&) = delete;

    // Replaces the previous snapshot with one of the session's desktop.
    void Grab();
    // The same from the given desktop.
    void GrabFrom(Platform::DesktopCapture::Desktop& desktop);
    // Descendants first, then the window; earlier siblings first.
    static void EnumerateChildWindows(Platform::DesktopCapture::Desktop& desktop,
                                      Platform::DesktopCapture::WindowId parent,
                                      std::vector<Platform::DesktopCapture::WindowId>& list);
    // The window's pixels as a texture, and the block in `pixels` with its
    // size; none for a window outside 3..16384 pixels a side.
    Core::Ref<D3D11::Texture> CaptureWindowImage(Platform::DesktopCapture::Desktop& desktop,
                                                 Platform::DesktopCapture::WindowId window,
                                                 std::vector<uint32_t>& pixels, uint32_t& width,
                                                 uint32_t& height);
    void AnalyseDesktop(Platform::DesktopCapture::Desktop& desktop,
                        const std::vector<Platform::DesktopCapture::WindowId>& list);
    // Builds the records, textures and mesh from a snapshot already taken.
    void BuildFromSnapshot(Core::Ref<D3D11::Texture> desktopTexture, const uint32_t* pixels, uint32_t width,
                           uint32_t height, const std::vector<DesktopWindowEntry>& entries);

    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void DrawExtruded(RenderContext& ctx);

    const std::vector<DesktopWindowRecord>& GetWindows() const { return m_windows; }
    BaseGeometry* GetExtrudedGeometry() const { return m_extrudedGeometry.Get(); }
    BaseGeometry* GetQuadGeometry() const { return m_quadGeometry.Get(); }
    D3D11::Texture* GetDesktopTexture() const { return m_desktopTexture.Get(); }
    D3D11::Texture* GetDepthTexture() const { return m_depthTexture.Get(); }
    D3D11::Texture* GetBackgroundTexture() const { return m_backgroundTexture.Get(); }
    D3D11::Texture* GetForegroundTexture() const { return m_foregroundTexture.Get(); }
    uint32_t GetSnapshotWidth() const { return m_snapshotWidth; }
    uint32_t GetSnapshotHeight() const { return m_snapshotHeight; }

    // Not owned; the wrapper writes it every update.
    BaseShader* m_shader = nullptr;
    Core::Matrix m_initialView;
    Core::Matrix m_initialProjection;

private:
    static bool DrawCallback(void* data, EffectRenderElement* element, RenderContext& ctx, RenderManager* manager,
                             int32_t passKind, BaseShader* shader);
    void ReleaseSnapshot();
    // The shared quad, from the services once there are some.
    void TakeSharedQuad(RenderServices* services);
    bool UploadMesh(const DesktopAnalysis& analysis);

    Core::Ref<D3D11::Texture> m_desktopTexture;
    Core::Ref<D3D11::Texture> m_depthTexture;
    Core::Ref<D3D11::Texture> m_backgroundTexture;
    Core::Ref<D3D11::Texture> m_foregroundTexture;
    Core::Ref<BaseGeometry> m_extrudedGeometry;
    D3D11::SharedRef<BaseGeometry> m_quadGeometry;
    std::vector<DesktopWindowRecord> m_windows;
    uint32_t m_snapshotWidth = 0;
    uint32_t m_snapshotHeight = 0;
};

} // namespace Halvenmark::Fwd
