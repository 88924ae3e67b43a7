#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Fwd/Cameras/ExposedCameraNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FwdFX {

// "Exposable Camera": a camera whose pose and lens are also one 13-value
// property for the control interfaces (position; orientation quaternion
// x, y, z, w; projection x and y scales; near and far clips; principal
// point offsets x and y). The transform, lens and clip properties and the
// values are kept in step: whichever was edited last rewrites the other.
class FwdExposedCamera : public FwdEngineWrapper<FwdBaseNode, Fwd::ExposedCameraNode>
{
public:
    static constexpr int32_t kNumValues = 13;
    static constexpr const char* kValuesName = "Exposable Camera Values";

    FwdExposedCamera();
    ~FwdExposedCamera() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void GetActions(std::vector<std::string>& actions) override;
    void RunAction(const std::string& action, void* ownerWindow) override;
    const char* GetNodeTypeName() const override { return "Exposable Camera"; }

    // The values from the transform, lens and clip properties.
    void UpdateCameraValues();
    // The transform, lens and clip properties from the values.
    void ApplyCameraValues();

private:
    float m_fieldOfViewY = 35.0f;
    float m_aspectRatio = 1.777f;
    float m_nearClip = 0.01f;
    float m_farClip = 300.0f;
    float m_focalPlaneDistance = 10.0f;
    float m_focalRange = 8.0f;
    float m_focalBluriness = 1.0f;
    float m_priority = 0.0f;
    int32_t m_flipZAxis = 0;
    float m_values[kNumValues] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.01f, 1000.0f, 0.0f, 0.0f};
};

} // namespace Halvenmark::FwdFX
