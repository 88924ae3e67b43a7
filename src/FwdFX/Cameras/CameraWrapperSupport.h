#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "FXBase/Document/Effect.h"
#include "FwdFX/WrapperQueries.h"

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

// Binds the camera's envelopes of these names to the "Attributes"
// properties of the same names.
template <typename Camera>
void BindCameraEnvelopes(FXBase::Effect& wrapper, Camera& target, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        wrapper.BindPropertyEnvelope(WrapperQueries::kAttributes, name, 0, target.GetEnvelope(name));
}

// The focus, clip and priority properties nearly every camera wrapper
// shows, in this display order in "Attributes": "Focal Plane Distance",
// "Focal Range", "Focal Bluriness", "Near Clip", "Far Clip", "Priority".
class CameraLensProperties
{
public:
    // The clip planes a new camera starts with, as values and as the
    // default texts the properties show.
    struct ClipDefaults
    {
        float nearClip;
        float farClip;
        const char* nearText;
        const char* farText;
    };
    // Most cameras clip at 0.01 and 300.
    static constexpr ClipDefaults kStandardClip{0.01f, 300.0f, "0.01", "300"};

    explicit CameraLensProperties(const ClipDefaults& clip = kStandardClip)
        : m_nearClip(clip.nearClip), m_farClip(clip.farClip), m_nearText(clip.nearText), m_farText(clip.farText)
    {
    }

    void Declare(FXBase::Effect& wrapper)
    {
        wrapper.AddFloatProperty(WrapperQueries::kAttributes, "Focal Plane Distance", "10", &m_focalPlaneDistance);
        wrapper.AddFloatProperty(WrapperQueries::kAttributes, "Focal Range", "8", &m_focalRange);
        wrapper.AddFloatProperty(WrapperQueries::kAttributes, "Focal Bluriness", "1", &m_focalBluriness);
        wrapper.AddFloatProperty(WrapperQueries::kAttributes, "Near Clip", m_nearText, &m_nearClip);
        wrapper.AddFloatProperty(WrapperQueries::kAttributes, "Far Clip", m_farText, &m_farClip);
        wrapper.AddFloatProperty(WrapperQueries::kAttributes, "Priority", "0", &m_priority);
    }

    // The focus and priority envelopes, the clip planes and the wrapper's
    // name into the engine camera.
    template <typename Camera>
    void Apply(FXBase::Effect& wrapper, Camera& target) const
    {
        BindCameraEnvelopes(wrapper, target, {"Focal Plane Distance", "Focal Range", "Focal Bluriness", "Priority"});
        target.m_nearClip = m_nearClip;
        target.m_farClip = m_farClip;
        target.SetName(wrapper.GetName().c_str());
    }

    // The clip ranges; false for any other property or query.
    static bool Query(FXBase::PropertyQuery& query)
    {
        return query.m_kind == FXBase::kQueryRange &&
               WrapperQueries::AnswerClipRange(query, WrapperQueries::NameOf(query));
    }

private:
    float m_focalPlaneDistance = 10.0f;
    float m_focalRange = 8.0f;
    float m_focalBluriness = 1.0f;
    float m_nearClip;
    float m_farClip;
    float m_priority = 0.0f;
    const char* m_nearText;
    const char* m_farText;
};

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
