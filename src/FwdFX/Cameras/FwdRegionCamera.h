#pragma once

#include <cstdint>

#include "Fwd/Cameras/ExposedCameraNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FwdFX {

// "Region Camera": frames a rectangle given by two corners in one of the
// planes through the origin, from "Distance" in front of it.
class FwdRegionCamera : public FwdEngineWrapper<FwdBaseModifier, Fwd::RegionCameraNode>
{
public:
    FwdRegionCamera();
    ~FwdRegionCamera() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Region Camera"; }

private:
    float m_topLeftX = -10.0f;
    float m_topLeftY = -10.0f;
    float m_bottomRightX = 10.0f;
    float m_bottomRightY = 10.0f;
    float m_distance = 10.0f;
    int32_t m_axis = 2;
    float m_nearClip = 0.01f;
    float m_farClip = 300.0f;
    float m_focalPlaneDistance = 10.0f;
    float m_focalRange = 5.0f;
    float m_focalBluriness = 1.0f;
    float m_priority = 0.0f;
    int32_t m_displayHeadIndex = 0;
    int32_t m_orthographic = 0;
};

} // namespace Halvenmark::FwdFX
