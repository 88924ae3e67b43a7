#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "FXBase/Document/Effect.h"

namespace Halvenmark::FwdFX::CameraWrappers {

// The node colour every camera wrapper shows.
inline constexpr uint32_t kCameraColour = 0xFFAAAA;

// The face resolutions the cube-face cameras render at.
constexpr int32_t kMinCubeFaceResolution = 64;
constexpr int32_t kMaxCubeFaceResolution = 2048;

inline int32_t ClampCubeFaceResolution(int32_t resolution)
{
    return std::clamp(resolution, kMinCubeFaceResolution, kMaxCubeFaceResolution);
}

// What the wrappers of the cameras that render cube faces hand their engine
// camera alike: the animated "Attributes" by name, the clip planes and the
// wrapper's name.
template <typename Camera, size_t N>
void WriteCameraBasics(FXBase::Effect& wrapper, Camera& target, const char* const (&envelopes)[N], float nearClip,
                       float farClip)
{
    for (const char* name : envelopes)
        wrapper.BindPropertyEnvelope("Attributes", name, 0, target.GetEnvelope(name));
    target.m_nearClip = nearClip;
    target.m_farClip = farClip;
    target.SetName(wrapper.GetName().c_str());
}

// The faces are square quarter turns, whatever the plain camera's switches
// say.
template <typename Camera>
void ClearPlainCameraSwitches(Camera& target)
{
    target.m_orthographic = false;
    target.m_lockAspectRatio = false;
    target.m_fieldOfViewAsX = false;
    target.m_useFieldOfView = false;
}

} // namespace Halvenmark::FwdFX::CameraWrappers
