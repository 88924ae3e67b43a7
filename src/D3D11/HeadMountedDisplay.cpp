/*
 * Drives VR headsets: OculusRift runs a full LibOVR session, while OpenVR here only converts
 * stored eye matrices. PollStatus opens the session on demand and Update, which calls it,
 * refreshes poses, controllers and the head offset. Overlay draws go into their own swap chain,
 * which CommitOverlay commits, and SubmitFrame copies the frame into the eye chain and submits the
 * layers. SubmitFrame sends back the eye poses and sample time stored by the last Update, so
 * Update has to run before the frame is rendered. Both use m_frameIndex, which advances only on
 * submission.
 */
#include "D3D11/HeadMountedDisplay.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "Base/LogMessage.h"
#include "Core/Math/Quaternion.h"
#include "D3D11/DrawTexturedQuad.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/Texture.h"
#include "Platform/Audio/AudioDevices.h"
#include "Platform/Gpu/Device.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::D3D11 {

namespace {

constexpr const char* kSource = "OculusRift";

// What Initialise asks of the runtime.
constexpr uint32_t kRequestVersionFlag = 4;
constexpr uint32_t kRequestedMinorVersion = 18;
constexpr int32_t kMirrorWidth = 2664;
constexpr int32_t kMirrorHeight = 1586;
// Tracking origins of the runtime.
constexpr int32_t kOriginEyeLevel = 0;
constexpr int32_t kOriginFloorLevel = 1;
// Frames a hand must be tracked for before its moves count as use.
constexpr uint32_t kHandSettleUpdates = 10;
constexpr float kHandMoveThreshold = 0.001f;
constexpr uint32_t kHeadOffsetSampleLimit = 50;
constexpr int32_t kRetryMilliseconds = 10;
// Where the overlay panel floats, in tracking space.
constexpr float kOverlayPanelPosition[3] = {0.0f, 1.0f, -2.5f};

// Button bits of the tracked-device records.
constexpr uint32_t kButtonFirst = 1;
constexpr uint32_t kButtonSecond = 2;
constexpr uint32_t kButtonThumb = 4;
constexpr uint32_t kButtonShoulder = 8;
constexpr uint32_t kButtonHome = 0x20;

// Slots in m_trackedDevices. The hand slots equal the runtime's own hand indices, which lets
// Update use one counter for both.
constexpr int32_t kLeftHand = 0;
constexpr int32_t kRightHand = 1;
constexpr int32_t kRemote = 10;

RenderDevice* Device()
{
    return g_renderDevice;
}

Platform::Gpu::DeviceContext* Context()
{
    return g_renderDevice ? g_renderDevice->GetContext() : nullptr;
}

void SetViewport(float width, float height)
{
    if (Platform::Gpu::DeviceContext* context = Context())
    {
        Platform::Gpu::Viewport viewport;
        viewport.topLeftX = 0.0f;
        viewport.topLeftY = 0.0f;
        viewport.width = width;
        viewport.height = height;
        viewport.minDepth = 0.0f;
        viewport.maxDepth = 1.0f;
        context->RSSetViewports(1, &viewport);
    }
}

// Overlay and eye drawing bind their targets straight on the context, past the render target
// stack, so the stack has to be applied again before other rendering goes on.
void ReapplyTargetStack()
{
    if (RenderDevice* device = Device())
        (void)device->m_renderTargetStack.Apply();
}

// The handedness change of a rotation shared by both headsets: the
// rotation of q with x negated, mirrored through diag(-1, 1, -1) on both
// sides and inverted, with the translation row set to (x, y, -z).
Core::Matrix ConvertRotation(Core::Quaternion q, const Core::Vector3& translation)
{
    q.x = -q.x;
    Core::Matrix rotation;
    rotation.SetRotationQuaternion(q);
    Core::Matrix mirror;
    mirror.SetScaling(-1.0f, 1.0f, -1.0f);
    // Mirroring through diag(-1, 1, -1) negates x and z of the rotation's quaternion. With x
    // negated before and the inversion after, (x, y, z, w) ends up as the rotation of (-x, -y, z,
    // w): a turn about y is reversed, while a turn about z stays as it was.
    const Core::Matrix mirrored = (mirror * rotation) * mirror;
    Core::Matrix out;
    out.Invert(mirrored, false);
    // The translation is written after Invert, which would otherwise have changed it. A position
    // of (1, 2, 3) becomes (1, 2, -3) in row 3.
    out.m[3][0] = translation.x;
    out.m[3][1] = translation.y;
    out.m[3][2] = -translation.z;
    return out;
}

float Distance(const Core::Vector3& a, const Core::Vector3& b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

OvrRecti EyeViewport(int32_t x, int32_t width, int32_t height)
{
    OvrRecti rect;
    rect.x = x;
    rect.y = 0;
    rect.w = width;
    rect.h = height;
    return rect;
}

} // namespace

BaseHMD::~BaseHMD() = default;

// --- Swap chains -----------------------------------------------------------

bool OculusSwapChain::Create(OvrSession session, int32_t width, int32_t height)
{
    // The session is kept because the later index query and Destroy need it together with the
    // chain.
    m_width = width;
    m_height = height;
    m_session = session;
    RenderDevice* device = Device();
    if (!device || !device->GetDevice())
        return false;
    OculusRuntime& runtime = GetOculusRuntime();
    OvrTextureSwapChainDesc desc;
    desc.type = 0;
    desc.format = kOvrFormatR8G8B8A8UnormSrgb;
    desc.arraySize = 1;
    desc.width = width;
    desc.height = height;
    desc.mipLevels = 1;
    desc.sampleCount = 1;
    desc.staticImage = false;
    desc.miscFlags = kOvrTextureMiscTypeless;
    desc.bindFlags = kOvrTextureBindRenderTarget;
    // Negative results are failures. The handle is nulled then, so that Destroy does not pass a
    // chain that was never made to the runtime.
    if (runtime.CreateTextureSwapChainDX(session, device->GetDevice(), desc, &m_chain) < 0)
    {
        m_chain = nullptr;
        return false;
    }
    int32_t length = 0;
    (void)runtime.GetTextureSwapChainLength(session, m_chain, &length);
    for (int32_t index = 0; index < length; ++index)
    {
        Platform::Gpu::Texture2D* buffer = nullptr;
        if (runtime.GetTextureSwapChainBufferDX(session, m_chain, index, &buffer) < 0 || !buffer)
            continue;
        // The runtime hands out the buffer with a reference, which is adopted here and released at
        // the end of the pass. The view made from the buffer keeps the texture alive after that.
        Core::Ref<Platform::Gpu::Texture2D> held = Core::MakeRefAdopted(buffer);
        Platform::Gpu::RenderTargetViewDesc viewDesc;
        // The chain is declared sRGB but stored typeless, which allows a plain UNORM view. Colours
        // drawn through it are stored as they are, without a second sRGB encoding.
        viewDesc.format = Platform::Gpu::Format::R8G8B8A8_Unorm;
        viewDesc.viewDimension = Platform::Gpu::RtvDimension::Texture2D;
        viewDesc.texture2D.mipSlice = 0;
        Platform::Gpu::RenderTargetView* view = nullptr;
        if (device->GetDevice()->CreateRenderTargetView(held.Get(), &viewDesc, &view) >= 0 && view)
            TexRtv.Add(Core::MakeRefAdopted(view));
    }
    return true;
}

Platform::Gpu::RenderTargetView* OculusSwapChain::GetCurrentRenderTarget()
{
    // Starting at -1 sends a query that writes no index into the same refusal as an index out of
    // range. Callers have to expect null.
    int32_t index = -1;
    (void)GetOculusRuntime().GetTextureSwapChainCurrentIndex(m_session, m_chain, &index);
    if (index < 0 || index >= TexRtv.GetCount())
    {
        // A runtime index past the views binds nothing rather than a view
        // that is not there.
        HM_REPORT(Core::Assert, kSource) << "index < (int)TexRtv.size()";
        return nullptr;
    }
    return TexRtv[index].Get();
}

// The views go first, as they refer to textures that belong to the chain. The chain needs its
// session to be destroyed, so this must run before the session ends; a second call finds m_chain
// null and skips the runtime.
void OculusSwapChain::Destroy()
{
    TexRtv.Free();
    if (m_chain)
        GetOculusRuntime().DestroyTextureSwapChain(m_session, m_chain);
    m_chain = nullptr;
}

// --- Oculus ----------------------------------------------------------------

OculusRift::OculusRift()
{
    m_name = "Oculus Rift";
    // Defaults until Open asks the runtime for real sizes: the render width of 2664 is two eyes of
    // 1332 side by side.
    m_eyeTextureWidth = 1332;
    m_eyeTextureHeight = 1586;
    m_renderWidth = 2664;
    m_renderHeight = 1586;
    m_headsetType = 0;
}

OculusRift::~OculusRift()
{
    Shutdown();
    m_mirrorTexture = nullptr;
}

Core::Matrix OculusRift::PoseToMatrix(const OvrPosef& pose)
{
    return ConvertRotation(Core::Quaternion(pose.orientation.x, pose.orientation.y, pose.orientation.z,
                                            pose.orientation.w),
                           Core::Vector3(pose.position.x, pose.position.y, pose.position.z));
}

bool OculusRift::Initialise()
{
    // The flag pairs one Initialize with one Shutdown, although PollStatus may come through here
    // again and again while no headset is found.
    if (m_initialised)
        return true;
    if (GetOculusRuntime().Initialize(kRequestVersionFlag, kRequestedMinorVersion) < 0)
    {
        HM_REPORT(Core::Warning, kSource) << "Failed to initialize libOVR.";
        return false;
    }
    m_initialised = true;
    return true;
}

// Only the runtime, the session and the two swap chains are required. A missing mirror texture or
// a refused tracking origin is logged, and a missing audio device is passed over. On failure the
// session is released but the runtime stays initialised, ready for the next attempt.
bool OculusRift::Open()
{
    m_frameIndex = 0;
    if (!Initialise())
        return false;
    OculusRuntime& runtime = GetOculusRuntime();
    if (!m_session)
    {
        uint64_t luid = 0;
        // Only kOvrSuccess itself is accepted here, which is stricter than the tests for negative
        // results elsewhere.
        if (runtime.Create(&m_session, &luid) != kOvrSuccess)
        {
            ReleaseSession();
            HM_REPORT(Core::Warning, kSource) << "Oculus Rift not detected.";
            return false;
        }
    }
    m_hmdDesc = runtime.GetHmdDesc(m_session);

    RenderDevice* device = Device();
    Platform::Gpu::Device* gpu = device ? device->GetDevice() : nullptr;
    OvrMirrorTextureDesc mirrorDesc;
    mirrorDesc.format = kOvrFormatR8G8B8A8Unorm;
    mirrorDesc.width = kMirrorWidth;
    mirrorDesc.height = kMirrorHeight;
    bool mirrored = false;
    if (gpu && runtime.CreateMirrorTextureDX(m_session, gpu, mirrorDesc, &m_mirrorTextureHandle) >= 0 &&
        m_mirrorTextureHandle)
    {
        Platform::Gpu::Texture2D* buffer = nullptr;
        if (runtime.GetMirrorTextureBufferDX(m_session, m_mirrorTextureHandle, &buffer) >= 0 && buffer)
        {
            Core::Ref<Texture> wrapper = Core::MakeRefAdopted(new Texture);
            if (wrapper->Wrap(buffer) && wrapper->CreateViews(wrapper->m_desc.format))
            {
                // The wrapper is published only once both wrapping and view creation have worked,
                // so a half-built one never replaces m_mirrorTexture.
                m_mirrorTexture = wrapper;
                mirrored = true;
            }
        }
    }
    if (!mirrored)
        HM_REPORT(Core::Warning, kSource) << "Oculus : Failed to create mirror texture.";

    int32_t widths[2] = {0, 0};
    int32_t heights[2] = {0, 0};
    for (int32_t eye = 0; eye < 2; ++eye)
    {
        const OvrSizei size = runtime.GetFovTextureSize(m_session, eye, m_hmdDesc.defaultEyeFov[eye], 1.0f);
        widths[eye] = size.w;
        heights[eye] = size.h;
        m_eyeRects[eye][0] = 0;
        m_eyeRects[eye][1] = 0;
        m_eyeRects[eye][2] = size.w;
        m_eyeRects[eye][3] = size.h;
        // One size is kept for both eyes, so the values of eye 1 remain after the loop; m_eyeRects
        // holds the sizes per eye.
        m_eyeTextureWidth = size.w;
        m_eyeTextureHeight = size.h;
    }
    // The eyes lie side by side in one texture, so the widths add up and the taller eye sets the
    // height: 1332 x 1586 twice gives 2664 x 1586.
    m_renderWidth = widths[0] + widths[1];
    m_renderHeight = std::max(heights[0], heights[1]);

    m_eyeChain = new OculusSwapChain;
    m_overlayChain = new OculusSwapChain;
    // If the first chain fails, the second is never created. ReleaseSession copes with both cases,
    // because Destroy skips a chain whose handle is null.
    if (!m_eyeChain->Create(m_session, m_renderWidth, m_renderHeight) ||
        !m_overlayChain->Create(m_session, kOverlaySize, kOverlaySize))
    {
        ReleaseSession();
        return false;
    }
    if (runtime.SetTrackingOriginType(m_session, kOriginEyeLevel) != kOvrSuccess)
        HM_REPORT(Core::Warning, kSource) << "Failed to configure tracking.";

    m_eyeRenderDesc = new OvrEyeRenderDesc[2];
    RefreshRenderDescriptions();
    if (!m_quadDrawer)
    {
        m_quadDrawer = Core::MakeRefAdopted(new DrawTexturedQuad);
        (void)m_quadDrawer->Create();
    }
    // The headphones' output device, when it is one of the outputs the
    // sound layer lists.
    uint32_t audioDevice = 0;
    std::vector<std::string> outputs;
    // The id is accepted only if it is a valid index into the listed outputs; otherwise
    // m_audioOutputDevice keeps its value.
    if (runtime.GetAudioDeviceOutWaveId(&audioDevice) >= 0 && Platform::ListAudioDevices(false, outputs) &&
        audioDevice < outputs.size())
        m_audioOutputDevice = int32_t(audioDevice);
    return true;
}

void OculusRift::RefreshRenderDescriptions()
{
    if (!m_eyeRenderDesc)
        return;
    for (int32_t eye = 0; eye < 2; ++eye)
        m_eyeRenderDesc[eye] = GetOculusRuntime().GetRenderDesc2(m_session, eye, m_hmdDesc.defaultEyeFov[eye]);
}

// Undoes Open from any point it reached: each handle is tested before use and nulled afterwards,
// so a partly opened session or a repeated call is fine.
void OculusRift::ReleaseSession()
{
    OculusRuntime& runtime = GetOculusRuntime();
    if (m_mirrorTextureHandle)
        runtime.DestroyMirrorTexture(m_session, m_mirrorTextureHandle);
    m_mirrorTextureHandle = nullptr;
    for (OculusSwapChain** chain : {&m_eyeChain, &m_overlayChain})
    {
        if (*chain)
        {
            (*chain)->Destroy();
            delete *chain;
            *chain = nullptr;
        }
    }
    m_quadDrawer = nullptr;
    delete[] m_eyeRenderDesc;
    m_eyeRenderDesc = nullptr;
    // The session goes last because destroying the mirror texture and the swap chains takes the
    // session as an argument.
    if (m_session)
        runtime.Destroy(m_session);
    m_session = nullptr;
}

void OculusRift::Shutdown()
{
    // The session has to be gone before the runtime it belongs to is shut down.
    ReleaseSession();
    if (m_initialised)
        GetOculusRuntime().Shutdown();
    m_initialised = false;
}

// False means that there is no usable session at the moment. Calling again is the way to recover,
// since a call without a session tries Open.
bool OculusRift::PollStatus()
{
    if (!m_session)
    {
        if (!Open())
        {
            // The pause keeps a caller that polls in a loop from spinning while no headset is
            // connected.
            std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMilliseconds));
            return false;
        }
    }
    OculusRuntime& runtime = GetOculusRuntime();
    OvrSessionStatus status;
    (void)runtime.GetSessionStatus(m_session, &status);
    if (status.displayLost)
    {
        // A session whose display is lost can't be used further. Releasing it makes the next poll
        // open a new one.
        ReleaseSession();
        return false;
    }
    m_visible = status.isVisible;
    m_mounted = status.hmdMounted;
    // The request is latched: a later status without shouldQuit does not clear it here.
    if (status.shouldQuit)
        m_quitRequested = true;
    if (status.shouldRecenter)
    {
        (void)runtime.RecenterTrackingOrigin(m_session);
        // Offsets summed before the recentring refer to the old origin, so the next Update starts
        // the sum afresh.
        m_headOffsetSamples = 0;
    }
    return true;
}

bool OculusRift::Update()
{
    if (!PollStatus())
        return false;
    OculusRuntime& runtime = GetOculusRuntime();
    m_hmdDesc = runtime.GetHmdDesc(m_session);
    // The eye offsets can change while the session runs, for instance when the user adjusts the
    // lens spacing, so they are read again before the eye poses are computed from them.
    RefreshRenderDescriptions();

    OvrPosef hmdToEye[2];
    if (m_eyeRenderDesc)
    {
        hmdToEye[0] = m_eyeRenderDesc[0].hmdToEyePose;
        hmdToEye[1] = m_eyeRenderDesc[1].hmdToEyePose;
    }
    runtime.GetEyePoses(m_session, m_frameIndex, true, hmdToEye, m_eyePoses, nullptr);
    // Taken right next to the pose query, since SubmitFrame reports it as the moment the head was
    // sampled.
    m_sensorSampleTime = runtime.GetTimeInSeconds();
    const OvrTrackingState tracking =
        runtime.GetTrackingState(m_session, runtime.GetPredictedDisplayTime(m_session, m_frameIndex), true);

    // Cleared before the read, so that a failed read leaves no button held down. Triggers, sticks
    // and transforms keep their last values in that case.
    m_trackedDevices[kLeftHand].m_buttons = 0;
    m_trackedDevices[kRightHand].m_buttons = 0;
    OvrInputState input;
    if (runtime.GetInputState(m_session, kOvrControllerTouch, &input) >= 0)
    {
        const uint32_t b = input.buttons;
        auto bit = [b](uint32_t button, uint32_t value) { return (b & button) ? value : 0u; };
        // Both hands share one layout: X on the left and A on the right give the first bit, Y and
        // B the second.
        m_trackedDevices[kLeftHand].m_buttons = bit(OvrButton::X, kButtonFirst) | bit(OvrButton::Y, kButtonSecond) |
                                                bit(OvrButton::LThumb, kButtonThumb) |
                                                bit(OvrButton::LShoulder, kButtonShoulder) |
                                                bit(OvrButton::Home, kButtonHome);
        m_trackedDevices[kRightHand].m_buttons = bit(OvrButton::A, kButtonFirst) | bit(OvrButton::B, kButtonSecond) |
                                                 bit(OvrButton::RThumb, kButtonThumb) |
                                                 bit(OvrButton::RShoulder, kButtonShoulder) |
                                                 bit(OvrButton::Home, kButtonHome);
        for (int32_t hand = 0; hand < 2; ++hand)
        {
            Core::HMDTrackedDevice& device = m_trackedDevices[hand];
            device.m_indexTrigger = input.indexTrigger[hand];
            device.m_handTrigger = input.handTrigger[hand];
            device.m_thumbstick[0] = input.thumbstick[hand][0];
            device.m_thumbstick[1] = input.thumbstick[hand][1];
            device.m_indexTriggerRaw = input.indexTriggerNoDeadzone[hand];
            device.m_handTriggerRaw = input.handTriggerNoDeadzone[hand];
            device.m_thumbstickRaw[0] = input.thumbstickNoDeadzone[hand][0];
            device.m_thumbstickRaw[1] = input.thumbstickNoDeadzone[hand][1];
            // The old position must be read before the transform is overwritten, as the movement
            // test compares the two.
            const Core::Vector3 previous = device.m_transform.GetTranslation();
            device.m_transform = PoseToMatrix(tracking.handPoses[hand]);
            // Movement counts only once more than 10 updates have completed, so the jump from the
            // initial transform to the first tracked pose is not taken for use. The threshold is
            // one millimetre per update, and this loop never clears m_active again.
            if (Distance(device.m_transform.GetTranslation(), previous) > kHandMoveThreshold &&
                m_updateCount > kHandSettleUpdates)
                device.m_active = 1;
        }
    }

    OvrInputState remote;
    if (runtime.GetInputState(m_session, kOvrControllerRemote, &remote) >= 0)
    {
        Core::HMDTrackedDevice& device = m_trackedDevices[kRemote];
        const uint32_t b = remote.buttons;
        // The remote is mapped onto the hand controllers' bits: Enter and Back act as first and
        // second button, volume up and down as thumb and shoulder.
        device.m_buttons = ((b & OvrButton::Enter) ? kButtonFirst : 0u) | ((b & OvrButton::Back) ? kButtonSecond : 0u) |
                           ((b & OvrButton::VolUp) ? kButtonThumb : 0u) |
                           ((b & OvrButton::VolDown) ? kButtonShoulder : 0u) |
                           ((b & OvrButton::Home) ? kButtonHome : 0u);
        // Left reads as +1 on x, as the remote's users have it.
        float x = 0.0f;
        // With both directions pressed, Left wins over Right, and below Up wins over Down.
        if (b & OvrButton::Left)
            x = 1.0f;
        else if (b & OvrButton::Right)
            x = -1.0f;
        float y = 0.0f;
        if (b & OvrButton::Up)
            y = 1.0f;
        else if (b & OvrButton::Down)
            y = -1.0f;
        device.m_thumbstick[0] = device.m_thumbstickRaw[0] = x;
        device.m_thumbstick[1] = device.m_thumbstickRaw[1] = y;
        // Unlike a hand, the remote counts as active as soon as its state can be read, without any
        // movement.
        device.m_active = 1;
    }

    Core::Matrix head;
    GetEyeTransform(head, 0);
    const Core::Vector3 offset = head.GetTranslation();
    // Gathers up to 50 head positions, so that sum and count together give a mean. The first
    // sample is taken even with the headset off and replaces the old sum; later ones are added
    // only while it is worn.
    if (m_headOffsetSamples == 0)
    {
        m_headOffsetSum[0] = offset.x;
        m_headOffsetSum[1] = offset.y;
        m_headOffsetSum[2] = offset.z;
        m_headOffsetSamples = 1;
    }
    else if (m_headOffsetSamples < kHeadOffsetSampleLimit && m_mounted)
    {
        m_headOffsetSum[0] += offset.x;
        m_headOffsetSum[1] += offset.y;
        m_headOffsetSum[2] += offset.z;
        ++m_headOffsetSamples;
    }
    ++m_updateCount;
    return true;
}

void OculusRift::GetEyeTransform(Core::Matrix& out, int32_t eye)
{
    // An index out of range is clamped: -1 reads eye 0 and 5 reads eye 1.
    out = PoseToMatrix(m_eyePoses[std::clamp(eye, 0, 1)]);
}

void OculusRift::GetProjection(Core::Matrix& out, int32_t eye, float nearPlane, float farPlane)
{
    // Before Open has made the render descriptions, the field of view falls back to the default in
    // the headset description.
    const OvrFovPort fov = m_eyeRenderDesc ? m_eyeRenderDesc[std::clamp(eye, 0, 1)].fov
                                           : m_hmdDesc.defaultEyeFov[std::clamp(eye, 0, 1)];
    float projection[4][4];
    OculusRuntime::Projection(fov, nearPlane, farPlane, true, projection);
    // The runtime's matrix is meant for column vectors, while matrices here keep their translation
    // in row 3, so it is copied transposed.
    for (int32_t row = 0; row < 4; ++row)
        for (int32_t column = 0; column < 4; ++column)
            out.m[row][column] = projection[column][row];
}

void OculusRift::SetTrackingOrigin(int32_t mode)
{
    // Mode 1 selects eye level and every other value floor level. Without a session the request is
    // dropped, and Open sets eye level itself.
    if (m_session)
        (void)GetOculusRuntime().SetTrackingOriginType(m_session, mode == 1 ? kOriginEyeLevel : kOriginFloorLevel);
}

// Returns false when there is no overlay to draw to, and the caller must then not call
// EndOverlayDraw. True can still come with a null view, when the chain has no current target: the
// caller skips its drawing but still ends the draw.
bool OculusRift::BeginOverlayDraw(Platform::Gpu::RenderTargetView*& view)
{
    view = nullptr;
    if (!m_session || !m_overlayChain)
        return false;
    view = m_overlayChain->GetCurrentRenderTarget();
    if (view)
    {
        if (Platform::Gpu::DeviceContext* context = Context())
            context->OMSetRenderTargets(1, &view, nullptr);
        SetViewport(float(kOverlaySize), float(kOverlaySize));
    }
    return true;
}

void OculusRift::EndOverlayDraw()
{
    // Makes the next SubmitFrame send the overlay as a second layer; SubmitFrame clears the flag
    // again.
    m_overlayUsed = true;
    ReapplyTargetStack();
}

void OculusRift::DrawOverlayTexture(Core::BaseTexture* texture, const Core::Vector3& position,
                                    const Core::Vector2& size, const Core::Vector4& colour, float angle)
{
    Platform::Gpu::RenderTargetView* view = nullptr;
    if (!BeginOverlayDraw(view))
        return;
    if (view && m_quadDrawer)
    {
        Core::Matrix scaling;
        scaling.SetScaling(size.x, size.y, 1.0f);
        Core::Matrix rotation;
        rotation.SetRotationZ(angle);
        // Scales first, then rotates about z, and the position goes into row 3 so that neither
        // affects it. With size.x 0.5, angle 0 and position.x 0.2, a point at x = 1 lands at 0.7.
        // position.z is not used.
        Core::Matrix transform = scaling * rotation;
        transform.m[3][0] = position.x;
        transform.m[3][1] = position.y;
        // The cast is unchecked, so the texture passed in has to be this renderer's own Texture
        // type.
        m_quadDrawer->DrawTransformed(static_cast<Texture*>(texture), transform,
                                      Core::Colour(colour.x, colour.y, colour.z, colour.w),
                                      Core::Colour(0.0f, 0.0f, 0.0f, 0.0f));
    }
    EndOverlayDraw();
}

void OculusRift::DrawOverlayBlend(const Core::Vector2& offset, const Core::Vector2& scale,
                                  const Core::Vector4& colour)
{
    Platform::Gpu::RenderTargetView* view = nullptr;
    if (!BeginOverlayDraw(view))
        return;
    if (view && m_quadDrawer)
        m_quadDrawer->DrawUntexturedBlend(scale, offset, Core::Colour(colour.x, colour.y, colour.z, colour.w));
    EndOverlayDraw();
}

void OculusRift::DrawOverlayRect(const Core::Vector2& topLeft, const Core::Vector2& bottomRight,
                                 const Core::Vector4& colour)
{
    Platform::Gpu::RenderTargetView* view = nullptr;
    if (!BeginOverlayDraw(view))
        return;
    if (view && m_quadDrawer)
        m_quadDrawer->DrawUntexturedRect(Core::Vector4(topLeft.x, topLeft.y, bottomRight.x, bottomRight.y),
                                         Core::Colour(colour.x, colour.y, colour.z, colour.w));
    EndOverlayDraw();
}

void OculusRift::ClearOverlay()
{
    if (!m_session || !m_overlayChain)
        return;
    Platform::Gpu::RenderTargetView* view = m_overlayChain->GetCurrentRenderTarget();
    Platform::Gpu::DeviceContext* context = Context();
    if (view && context)
    {
        // Alpha is zero too, so the cleared panel is fully transparent. Clearing needs no bound
        // target and does not mark the overlay as used.
        const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        context->ClearRenderTargetView(view, clear);
    }
}

void OculusRift::CommitOverlay()
{
    if (!m_session || !m_overlayChain)
        return;
    // Committing moves the chain on to its next buffer, so this belongs after the last overlay
    // draw of the frame and before SubmitFrame, which submits the overlay chain without committing
    // it. The view itself is not needed, only the proof that there is a current one.
    if (m_overlayChain->GetCurrentRenderTarget())
        (void)GetOculusRuntime().CommitTextureSwapChain(m_session, m_overlayChain->m_chain);
    m_overlayUsed = true;
}

bool OculusRift::SubmitFrame(Texture* frame)
{
    if (!m_session)
        return false;
    OculusRuntime& runtime = GetOculusRuntime();
    const int32_t width0 = m_eyeRects[0][2];
    const int32_t width1 = m_eyeRects[1][2];
    const int32_t height0 = m_eyeRects[0][3];
    const int32_t height1 = m_eyeRects[1][3];
    if (m_eyeChain)
    {
        // Without a current target both the copy and the commit are skipped, but the layers are
        // still submitted.
        if (Platform::Gpu::RenderTargetView* view = m_eyeChain->GetCurrentRenderTarget())
        {
            if (Platform::Gpu::DeviceContext* context = Context())
                context->OMSetRenderTargets(1, &view, nullptr);
            SetViewport(float(width0 + width1), float(height0));
            if (m_quadDrawer && frame)
                m_quadDrawer->Draw(frame, Core::Vector2(1.0f, 1.0f), Core::Vector2(0.0f, 0.0f), false,
                                   Core::Colour(0.0f, 0.0f, 0.0f, 0.0f));
            (void)runtime.CommitTextureSwapChain(m_session, m_eyeChain->m_chain);
        }
    }

    OvrLayer eyes;
    eyes.type = kOvrLayerEyeFov;
    eyes.flags = 0;
    eyes.colourTexture[0] = m_eyeChain ? m_eyeChain->m_chain : nullptr;
    // A null second texture tells the runtime that both eyes are in the first one. The viewports
    // below separate them: with eyes 1332 wide, eye 0 starts at x = 0 and eye 1 at x = 1332.
    eyes.colourTexture[1] = nullptr;
    eyes.viewport[0] = EyeViewport(0, width0, height0);
    eyes.viewport[1] = EyeViewport(width0, width1, height1);
    for (int32_t eye = 0; eye < 2; ++eye)
    {
        eyes.fov[eye] = m_eyeRenderDesc ? m_eyeRenderDesc[eye].fov : m_hmdDesc.defaultEyeFov[eye];
        // These must be the poses the frame was rendered with, because the runtime corrects the
        // image for head movement since then. Querying newer ones here would make that correction
        // wrong.
        eyes.renderPose[eye] = m_eyePoses[eye];
    }
    eyes.sensorSampleTime = m_sensorSampleTime;

    OvrLayer overlay;
    overlay.type = kOvrLayerQuad;
    overlay.flags = kOvrLayerFlagHighQuality;
    overlay.colourTexture[0] = m_overlayChain ? m_overlayChain->m_chain : nullptr;
    overlay.viewport[0] = EyeViewport(0, kOverlaySize, kOverlaySize);
    overlay.quadCenterPose.orientation = OvrQuatf{};
    overlay.quadCenterPose.position = OvrVector3f{kOverlayPanelPosition[0], kOverlayPanelPosition[1],
                                                  kOverlayPanelPosition[2]};
    // Sizes are in metres: the panel is one metre square, centred one metre above the tracking
    // origin and 2.5 metres ahead, as -z points forward.
    overlay.quadSize[0] = 1.0f;
    overlay.quadSize[1] = 1.0f;

    // Later layers are drawn over earlier ones, so the overlay comes second. That also lets a
    // count of 1 leave it out when nothing was drawn to it.
    const OvrLayer* layers[2] = {&eyes, &overlay};
    (void)runtime.SubmitFrame2(m_session, m_frameIndex, layers, m_overlayUsed ? 2u : 1u);
    ReapplyTargetStack();
    // Advances whatever the submission returned, so the next Update predicts poses for the
    // following frame.
    ++m_frameIndex;
    m_overlayUsed = false;
    return true;
}

// --- OpenVR ----------------------------------------------------------------

OpenVR::OpenVR()
{
    m_name = "OpenVR";
    m_eyeTextureWidth = 1280;
    m_eyeTextureHeight = 1024;
    m_headsetType = 1;
}

OpenVR::~OpenVR()
{
    Shutdown();
    m_mirrorTexture = nullptr;
}

void OpenVR::GetEyeTransform(Core::Matrix& out, int32_t eye)
{
    Core::Matrix inverse;
    // Rotation and translation are both read from the inverse of the stored matrix.
    // ConvertRotation then inverts only the rotation again and takes the translation as given,
    // apart from the sign of z.
    inverse.Invert(m_eyeMatrices[std::clamp(eye, 0, 1)], false);
    const Core::Vector3 translation = inverse.GetTranslation();
    Core::Quaternion rotation;
    rotation.SetFromMatrix(inverse);
    out = ConvertRotation(rotation, translation);
}

// Eye and clip planes are ignored. The result is an identity with z negated, which takes (1, 2, 3)
// to (1, 2, -3) without any perspective.
void OpenVR::GetProjection(Core::Matrix& out, int32_t, float, float)
{
    out.SetIdentity();
    out.m[2][0] = 0.0f;
    out.m[2][1] = 0.0f;
    out.m[2][2] = -1.0f;
    out.m[2][3] = 0.0f;
}

void OpenVR::Shutdown()
{
    if (!m_opened)
        return;
    m_frameTexture = nullptr;
    m_eyeTextures[0] = nullptr;
    m_eyeTextures[1] = nullptr;
}

} // namespace Halvenmark::D3D11
