/*
 * Answers for a headset runtime that is not present, and keeps the pointer that decides which
 * runtime callers get. GetOculusRuntime returns the installed runtime or, while none is set, a
 * shared default object whose result-returning calls fail and zero their outputs, so callers need
 * no null test. SetOculusRuntime swaps the pointer without taking ownership. Projection needs
 * neither runtime nor session.
 */
#include "D3D11/OculusRuntime.h"

namespace Halvenmark::D3D11 {

namespace {

OculusRuntime& AbsentRuntime()
{
    // Built on the first call as a function-local static, so it exists whenever it is asked for,
    // even during the static initialisation of other code.
    static OculusRuntime absent;
    return absent;
}

OculusRuntime* g_installedRuntime = nullptr;

} // namespace

OvrResult OculusRuntime::Initialize(uint32_t, uint32_t)
{
    return kOvrNotInitialised;
}

OvrResult OculusRuntime::Create(OvrSession* session, uint64_t* adapterLuid)
{
    // The output is cleared although the call fails, so a caller that ignores the result does not
    // keep a stale handle.
    if (session)
        *session = nullptr;
    if (adapterLuid)
        *adapterLuid = 0;
    return kOvrNotInitialised;
}

OvrResult OculusRuntime::GetSessionStatus(OvrSession, OvrSessionStatus* status)
{
    if (status)
        *status = {};
    return kOvrNotInitialised;
}

void OculusRuntime::GetEyePoses(OvrSession, int64_t, bool, const OvrPosef*, OvrPosef outEyePoses[2],
                                double* sensorSampleTime)
{
    // Written without a null test, so the caller must pass an array of two. Each entry becomes the
    // identity pose, because OvrQuatf starts with w = 1.
    outEyePoses[0] = {};
    outEyePoses[1] = {};
    if (sensorSampleTime)
        *sensorSampleTime = 0.0;
}

OvrResult OculusRuntime::GetInputState(OvrSession, uint32_t, OvrInputState* state)
{
    if (state)
        *state = {};
    return kOvrNotInitialised;
}

OvrResult OculusRuntime::GetAudioDeviceOutWaveId(uint32_t* deviceId)
{
    if (deviceId)
        *deviceId = 0;
    return kOvrNotInitialised;
}

OvrResult OculusRuntime::CreateTextureSwapChainDX(OvrSession, Platform::Gpu::Device*, const OvrTextureSwapChainDesc&,
                                                  OvrTextureSwapChain* chain)
{
    if (chain)
        *chain = nullptr;
    return kOvrNotInitialised;
}

OvrResult OculusRuntime::GetTextureSwapChainLength(OvrSession, OvrTextureSwapChain, int32_t* length)
{
    if (length)
        *length = 0;
    return kOvrNotInitialised;
}

OvrResult OculusRuntime::GetTextureSwapChainCurrentIndex(OvrSession, OvrTextureSwapChain, int32_t* index)
{
    if (index)
        *index = 0;
    return kOvrNotInitialised;
}

OvrResult OculusRuntime::GetTextureSwapChainBufferDX(OvrSession, OvrTextureSwapChain, int32_t,
                                                     Platform::Gpu::Texture2D** buffer)
{
    if (buffer)
        *buffer = nullptr;
    return kOvrNotInitialised;
}

OvrResult OculusRuntime::CreateMirrorTextureDX(OvrSession, Platform::Gpu::Device*, const OvrMirrorTextureDesc&,
                                               OvrMirrorTexture* texture)
{
    if (texture)
        *texture = nullptr;
    return kOvrNotInitialised;
}

OvrResult OculusRuntime::GetMirrorTextureBufferDX(OvrSession, OvrMirrorTexture, Platform::Gpu::Texture2D** buffer)
{
    if (buffer)
        *buffer = nullptr;
    return kOvrNotInitialised;
}

void OculusRuntime::Projection(const OvrFovPort& fov, float nearPlane, float farPlane, bool leftHanded,
                               float out[4][4])
{
    // The tangent range [-left, right] (and [-down, up]) maps onto -1..1;
    // depth maps near..far onto 0..1.
    for (int32_t row = 0; row < 4; ++row)
        for (int32_t column = 0; column < 4; ++column)
            out[row][column] = 0.0f;
    // With leftTan 1 and rightTan 3 the scale is 0.5 and the offset 1. At depth 1, x = 3 gives 1.5
    // - 0.5 = 1 and x = -1 gives -0.5 - 0.5 = -1.
    const float scaleX = 2.0f / (fov.leftTan + fov.rightTan);
    const float offsetX = (fov.rightTan - fov.leftTan) * 0.5f;
    const float scaleY = 2.0f / (fov.upTan + fov.downTan);
    const float offsetY = (fov.upTan - fov.downTan) * 0.5f;
    const float forward = leftHanded ? 1.0f : -1.0f;
    out[0][0] = scaleX;
    out[0][2] = -scaleX * offsetX * forward;
    out[1][1] = scaleY;
    out[1][2] = -scaleY * offsetY * forward;
    // Row 3 makes w the distance in front of the eye, for either handedness. After the division by
    // w, a point at nearPlane has depth 0 and one at farPlane depth 1; the two planes must differ.
    out[2][2] = farPlane / (farPlane - nearPlane) * forward;
    out[2][3] = -farPlane * nearPlane / (farPlane - nearPlane);
    out[3][2] = forward;
}

OculusRuntime& GetOculusRuntime()
{
    return g_installedRuntime ? *g_installedRuntime : AbsentRuntime();
}

OculusRuntime* SetOculusRuntime(OculusRuntime* runtime)
{
    OculusRuntime* previous = g_installedRuntime;
    // The caller keeps the runtime alive until it is replaced, and can pass the returned pointer
    // back later to restore the earlier state.
    g_installedRuntime = runtime;
    return previous;
}

} // namespace Halvenmark::D3D11
