#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/System/Array.h"
#include "Core/Renderer/BaseHMD.h"
#include "D3D11/OculusRuntime.h"

namespace Halvenmark::D3D11 {

class DrawTexturedQuad;
class Texture;

// A headset as the render device drives it: OpenHMD initialises and opens
// it, BeginFrame updates it, Present submits the finished frame before the
// windows get theirs and tells it afterwards; CloseHMD shuts it down.
class BaseHMD : public Core::BaseHMD
{
public:
    ~BaseHMD() override;

    // Connects to the runtime; false when it is not there.
    virtual bool Initialise() = 0;
    // Starts a session and sets the render width and height.
    virtual bool Open() = 0;
    virtual void Shutdown() = 0;
    virtual bool SubmitFrame(Texture* frame) = 0;
    // After every window was presented.
    virtual void OnPresented() {}

    // The runtime's copy of what the wearer sees; nothing here draws it.
    Core::Ref<Texture> m_mirrorTexture;
};

// The buffers of one runtime swap chain with a render-target view each.
struct OculusSwapChain
{
    OvrTextureSwapChain m_chain = nullptr;
    Core::Array<Core::Ref<Platform::Gpu::RenderTargetView>> TexRtv;
    int32_t m_width = 0;
    int32_t m_height = 0;
    OvrSession m_session = nullptr;

    bool Create(OvrSession session, int32_t width, int32_t height);
    // The view the runtime renders next, or null (reported) when its index
    // lies outside the views.
    Platform::Gpu::RenderTargetView* GetCurrentRenderTarget();
    void Destroy();
};

// The Oculus headset, through the runtime table of OculusRuntime.h.
class OculusRift : public BaseHMD
{
public:
    static constexpr int32_t kOverlaySize = 1024;

    OculusRift();
    ~OculusRift() override;

    bool Update() override;
    bool PollStatus() override;
    void GetEyeTransform(Core::Matrix& out, int32_t eye) override;
    void GetProjection(Core::Matrix& out, int32_t eye, float nearPlane, float farPlane) override;
    void SetTrackingOrigin(int32_t mode) override;
    void ClearOverlay() override;
    void CommitOverlay() override;
    void DrawOverlayTexture(Core::BaseTexture* texture, const Core::Vector3& position, const Core::Vector2& size,
                            const Core::Vector4& colour, float angle) override;
    void DrawOverlayBlend(const Core::Vector2& offset, const Core::Vector2& scale,
                          const Core::Vector4& colour) override;
    void DrawOverlayRect(const Core::Vector2& topLeft, const Core::Vector2& bottomRight,
                         const Core::Vector4& colour) override;

    bool Initialise() override;
    bool Open() override;
    void Shutdown() override;
    bool SubmitFrame(Texture* frame) override;

    // A runtime pose as an engine matrix: the runtime is right-handed, the
    // engine left-handed with row vectors.
    static Core::Matrix PoseToMatrix(const OvrPosef& pose);

    bool m_initialised = false;
    OvrSession m_session = nullptr;
    OvrMirrorTexture m_mirrorTextureHandle = nullptr;
    OculusSwapChain* m_eyeChain = nullptr;
    OculusSwapChain* m_overlayChain = nullptr;
    OvrEyeRenderDesc* m_eyeRenderDesc = nullptr;
    // {left, top, right, bottom}
    int32_t m_eyeRects[2][4] = {};
    OvrPosef m_eyePoses[2];
    int64_t m_frameIndex = 0;
    double m_sensorSampleTime = 0.0;
    bool m_overlayUsed = false;
    Core::Ref<DrawTexturedQuad> m_quadDrawer;

private:
    void ReleaseSession();
    void RefreshRenderDescriptions();
    // Binds the overlay's current view for a draw; false without one.
    bool BeginOverlayDraw(Platform::Gpu::RenderTargetView*& view);
    void EndOverlayDraw();

    OvrHmdDesc m_hmdDesc;
};

// The OpenVR headset: it carries the headset's identity and eye-pose
// conversion but binds no runtime, so it never opens.
class OpenVR : public BaseHMD
{
public:
    OpenVR();
    ~OpenVR() override;

    bool Update() override { return false; }
    void GetEyeTransform(Core::Matrix& out, int32_t eye) override;
    void GetProjection(Core::Matrix& out, int32_t eye, float nearPlane, float farPlane) override;
    bool Initialise() override { return false; }
    bool Open() override { return false; }
    void Shutdown() override;
    bool SubmitFrame(Texture*) override { return false; }

    bool m_initialised = false;
    Core::Ref<Texture> m_eyeTextures[2];
    Core::Matrix m_headMatrix;
    Core::Matrix m_eyeMatrices[2];
    int32_t m_frameWidth = 2664;
    int32_t m_frameHeight = 1586;
    Core::Ref<Texture> m_frameTexture;
    bool m_opened = false;
};

} // namespace Halvenmark::D3D11
