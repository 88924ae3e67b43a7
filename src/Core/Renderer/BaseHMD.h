#pragma once

#include <cstdint>
#include <string>

#include "Base/Ref.h"
#include "Base/RefCounter.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"

namespace Halvenmark::Core {

class BaseTexture;

// Pose and input of one tracked device (hand controller, tracker, remote).
struct HMDTrackedDevice
{
    // Pose in tracking space: row vectors, translation in the last row.
    Matrix m_transform;
    uint32_t m_buttons = 0;
    float m_indexTrigger = 0.0f;
    float m_handTrigger = 0.0f;
    float m_thumbstick[2] = {0.0f, 0.0f};
    float m_indexTriggerRaw = 0.0f;
    float m_handTriggerRaw = 0.0f;
    float m_thumbstickRaw[2] = {0.0f, 0.0f};
    int32_t m_active = 0;
};

// A head-mounted display: the device renders the frame at the headset's
// render size and hands it over on every present; the head-mounted camera
// takes the eye poses and projections from it. The headset classes fill the
// published state below from their runtime.
class BaseHMD : public RefCounter
{
public:
    static constexpr int32_t kTrackedDeviceCount = 11;

    BaseHMD() = default;
    ~BaseHMD() override;

    // Per-frame tracking update, called from the device's BeginFrame.
    virtual bool Update() = 0;
    // Reads the runtime's state; false when rendering cannot go on.
    virtual bool PollStatus();
    // Eye 0 left, 1 right: the pose of the last update.
    virtual void GetEyeTransform(Matrix& out, int32_t eye) = 0;
    virtual void GetProjection(Matrix& out, int32_t eye, float nearPlane, float farPlane) = 0;
    // 1 eye level, any other value floor level.
    virtual void SetTrackingOrigin(int32_t mode);
    // The overlay panel floating in front of the wearer.
    virtual void ClearOverlay();
    virtual void CommitOverlay();
    virtual void DrawOverlayTexture(BaseTexture* texture, const Vector3& position, const Vector2& size,
                                    const Vector4& colour, float angle);
    virtual void DrawOverlayBlend(const Vector2& offset, const Vector2& scale, const Vector4& colour);
    virtual void DrawOverlayRect(const Vector2& topLeft, const Vector2& bottomRight, const Vector4& colour);

    // The mean of the accumulated head positions; with no sample the sum.
    Vector3 GetAverageOffset() const;
    // Folds the sum into one sample of the mean, so later samples weigh in
    // as much as all earlier ones together.
    void CollapseAverage();

    // A runtime object of the headset, released with it.
    Ref<RefCounter> m_heldObject;
    std::string m_name;
    int32_t m_headsetType = 0;
    // One eye's image size.
    int32_t m_eyeTextureWidth = 0;
    int32_t m_eyeTextureHeight = 0;
    // The whole frame: the device's frame targets take this size while the
    // headset is open.
    int32_t m_renderWidth = 0;
    int32_t m_renderHeight = 0;
    // The open result the application passes on; 0 once the headset runs.
    int32_t m_status = 1;
    int32_t m_audioOutputDevice = 0;
    bool m_mounted = false;
    bool m_quitRequested = false;
    bool m_visible = true;
    float m_headOffsetSum[3] = {0.0f, 0.0f, 0.0f};
    uint32_t m_headOffsetSamples = 0;
    uint32_t m_updateCount = 0;
    HMDTrackedDevice m_trackedDevices[kTrackedDeviceCount];
};

} // namespace Halvenmark::Core
