#pragma once

// The calls the Oculus headset makes of its runtime, as a table of our own.
// The runtime is a closed library outside this system; the headset reaches
// it only through this table. The table installed by default is the form
// this platform has: no runtime is present, so every call answers
// kOvrNotInitialised or a zeroed result. Tests install a runtime of their
// own that generates sessions, poses and inputs.

#include <cstdint>

#include "Platform/Gpu/GpuForward.h"

namespace Halvenmark::D3D11 {

// Results: 0 and above succeed; negative values fail.
using OvrResult = int32_t;
constexpr OvrResult kOvrSuccess = 0;
// What every call answers while no runtime is loaded.
constexpr OvrResult kOvrNotInitialised = -1004;

struct OvrSessionObject;
struct OvrSwapChainObject;
struct OvrMirrorTextureObject;
using OvrSession = OvrSessionObject*;
using OvrTextureSwapChain = OvrSwapChainObject*;
using OvrMirrorTexture = OvrMirrorTextureObject*;

struct OvrSizei
{
    int32_t w = 0;
    int32_t h = 0;
};

struct OvrRecti
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;
};

struct OvrQuatf
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;
};

struct OvrVector3f
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

struct OvrPosef
{
    OvrQuatf orientation;
    OvrVector3f position;
};

// Tangents of the half angles of a field of view.
struct OvrFovPort
{
    float upTan = 1.0f;
    float downTan = 1.0f;
    float leftTan = 1.0f;
    float rightTan = 1.0f;
};

struct OvrHmdDesc
{
    OvrSizei resolution;
    OvrFovPort defaultEyeFov[2];
};

struct OvrEyeRenderDesc
{
    int32_t eye = 0;
    OvrFovPort fov;
    OvrRecti distortedViewport;
    float pixelsPerTanAngle[2] = {0.0f, 0.0f};
    OvrPosef hmdToEyePose;
};

struct OvrSessionStatus
{
    bool isVisible = false;
    bool hmdPresent = false;
    bool hmdMounted = false;
    bool displayLost = false;
    bool shouldQuit = false;
    bool shouldRecenter = false;
};

struct OvrTrackingState
{
    OvrPosef headPose;
    OvrPosef handPoses[2];
};

// Controller buttons as this table reports them.
namespace OvrButton {
constexpr uint32_t A = 1u << 0;
constexpr uint32_t B = 1u << 1;
constexpr uint32_t RThumb = 1u << 2;
constexpr uint32_t RShoulder = 1u << 3;
constexpr uint32_t X = 1u << 8;
constexpr uint32_t Y = 1u << 9;
constexpr uint32_t LThumb = 1u << 10;
constexpr uint32_t LShoulder = 1u << 11;
constexpr uint32_t Up = 1u << 16;
constexpr uint32_t Down = 1u << 17;
constexpr uint32_t Left = 1u << 18;
constexpr uint32_t Right = 1u << 19;
constexpr uint32_t Enter = 1u << 20;
constexpr uint32_t Back = 1u << 21;
constexpr uint32_t VolUp = 1u << 22;
constexpr uint32_t VolDown = 1u << 23;
constexpr uint32_t Home = 1u << 24;
} // namespace OvrButton

// Which controllers an input-state query asks for.
constexpr uint32_t kOvrControllerTouch = 3;
constexpr uint32_t kOvrControllerRemote = 4;

struct OvrInputState
{
    double timeInSeconds = 0.0;
    uint32_t buttons = 0;
    float indexTrigger[2] = {0.0f, 0.0f};
    float handTrigger[2] = {0.0f, 0.0f};
    float thumbstick[2][2] = {{0.0f, 0.0f}, {0.0f, 0.0f}};
    float indexTriggerNoDeadzone[2] = {0.0f, 0.0f};
    float handTriggerNoDeadzone[2] = {0.0f, 0.0f};
    float thumbstickNoDeadzone[2][2] = {{0.0f, 0.0f}, {0.0f, 0.0f}};
};

// Texture formats of the runtime's swap chains and mirror textures.
constexpr int32_t kOvrFormatR8G8B8A8Unorm = 4;
constexpr int32_t kOvrFormatR8G8B8A8UnormSrgb = 5;
constexpr uint32_t kOvrTextureMiscTypeless = 1;
constexpr uint32_t kOvrTextureBindRenderTarget = 1;

struct OvrTextureSwapChainDesc
{
    int32_t type = 0; // 0: a 2D texture
    int32_t format = 0;
    int32_t arraySize = 1;
    int32_t width = 0;
    int32_t height = 0;
    int32_t mipLevels = 1;
    int32_t sampleCount = 1;
    bool staticImage = false;
    uint32_t miscFlags = 0;
    uint32_t bindFlags = 0;
};

struct OvrMirrorTextureDesc
{
    int32_t format = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t miscFlags = 0;
};

constexpr int32_t kOvrLayerEyeFov = 1;
constexpr int32_t kOvrLayerQuad = 3;
constexpr uint32_t kOvrLayerFlagHighQuality = 1;

// One layer of a submitted frame: an eye field-of-view layer uses the eye
// fields, a quad layer the quad fields.
struct OvrLayer
{
    int32_t type = 0;
    uint32_t flags = 0;
    OvrTextureSwapChain colourTexture[2] = {nullptr, nullptr};
    OvrRecti viewport[2];
    OvrFovPort fov[2];
    OvrPosef renderPose[2];
    double sensorSampleTime = 0.0;
    OvrPosef quadCenterPose;
    float quadSize[2] = {0.0f, 0.0f};
};

// The runtime. Every call of the default form answers kOvrNotInitialised
// or leaves its outputs zeroed.
class OculusRuntime
{
public:
    virtual ~OculusRuntime() = default;

    virtual OvrResult Initialize(uint32_t flags, uint32_t requestedMinorVersion);
    // Ends the runtime and unloads it.
    virtual void Shutdown() {}
    virtual OvrResult Create(OvrSession* session, uint64_t* adapterLuid);
    virtual void Destroy(OvrSession) {}
    virtual OvrHmdDesc GetHmdDesc(OvrSession) { return {}; }
    virtual OvrResult GetSessionStatus(OvrSession, OvrSessionStatus* status);
    virtual OvrResult RecenterTrackingOrigin(OvrSession) { return kOvrNotInitialised; }
    virtual OvrResult SetTrackingOriginType(OvrSession, int32_t) { return kOvrNotInitialised; }
    virtual OvrSizei GetFovTextureSize(OvrSession, int32_t, const OvrFovPort&, float) { return {}; }
    virtual OvrEyeRenderDesc GetRenderDesc2(OvrSession, int32_t, const OvrFovPort&) { return {}; }
    virtual double GetPredictedDisplayTime(OvrSession, int64_t) { return 0.0; }
    virtual double GetTimeInSeconds() { return 0.0; }
    virtual OvrTrackingState GetTrackingState(OvrSession, double, bool) { return {}; }
    // The eye poses of a frame from the head pose of its tracking state and
    // each eye's eye-to-head pose, with the sensor sample time.
    virtual void GetEyePoses(OvrSession, int64_t, bool, const OvrPosef hmdToEyePose[2], OvrPosef outEyePoses[2],
                             double* sensorSampleTime);
    virtual OvrResult GetInputState(OvrSession, uint32_t, OvrInputState* state);
    virtual OvrResult GetAudioDeviceOutWaveId(uint32_t* deviceId);

    virtual OvrResult CreateTextureSwapChainDX(OvrSession, Platform::Gpu::Device*, const OvrTextureSwapChainDesc&,
                                               OvrTextureSwapChain* chain);
    virtual OvrResult GetTextureSwapChainLength(OvrSession, OvrTextureSwapChain, int32_t* length);
    virtual OvrResult GetTextureSwapChainCurrentIndex(OvrSession, OvrTextureSwapChain, int32_t* index);
    // Hands over a reference to buffer `index`.
    virtual OvrResult GetTextureSwapChainBufferDX(OvrSession, OvrTextureSwapChain, int32_t index,
                                                  Platform::Gpu::Texture2D** buffer);
    virtual OvrResult CommitTextureSwapChain(OvrSession, OvrTextureSwapChain) { return kOvrNotInitialised; }
    virtual void DestroyTextureSwapChain(OvrSession, OvrTextureSwapChain) {}

    virtual OvrResult CreateMirrorTextureDX(OvrSession, Platform::Gpu::Device*, const OvrMirrorTextureDesc&,
                                            OvrMirrorTexture* texture);
    // Hands over a reference to the mirror texture's buffer.
    virtual OvrResult GetMirrorTextureBufferDX(OvrSession, OvrMirrorTexture, Platform::Gpu::Texture2D** buffer);
    virtual void DestroyMirrorTexture(OvrSession, OvrMirrorTexture) {}

    virtual OvrResult SubmitFrame2(OvrSession, int64_t, const OvrLayer* const* layers, uint32_t layerCount)
    {
        (void)layers;
        (void)layerCount;
        return kOvrNotInitialised;
    }

    // The projection of a field of view, row-major with column vectors as
    // the runtime's utility gives it (the headset transposes it).
    static void Projection(const OvrFovPort& fov, float nearPlane, float farPlane, bool leftHanded, float out[4][4]);
};

// The runtime the headset calls: the installed one, else the absent one.
OculusRuntime& GetOculusRuntime();
// Installs a runtime (null restores the absent one); answers the previous.
OculusRuntime* SetOculusRuntime(OculusRuntime* runtime);

} // namespace Halvenmark::D3D11
