/*
 * Holds the settings of a panoramic camera node that wraps an engine panorama camera: shared lens
 * values, stereo distances, warp and mesh scales, and integer modes and switches. UpdateEngineNode
 * carries them to an engine node, and QueryProperty consults some of them for its answers.
 */
#pragma once

#include <cstdint>

#include "Fwd/Cameras/PanoramaCameraNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Cameras/CameraWrapperSupport.h"

namespace Halvenmark::FXBase {
// A forward declaration is enough, as only a pointer is stored.
class Resource;
}

namespace Halvenmark::FwdFX {

// "VR 360 Camera": the whole sphere around the camera as an equirectangular,
// fisheye, cube-layout or object-mapped image, in mono or stereo.
class FwdPanoramaCamera : public FwdEngineWrapper<FwdBaseNode, Fwd::PanoramaCameraNode>
{
public:
    FwdPanoramaCamera();
    ~FwdPanoramaCamera() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "VR 360 Camera"; }

private:
    CameraWrappers::CameraLensProperties m_lens;
    float m_interoccularDistance = 0.05f;
    float m_convergenceDistance = 10.0f;
    float m_maxNearSeparation = 1.0f;
    float m_vr180MaskAngle = 100.0f;
    float m_vr180WarpAmount = 1.0f;
    float m_vr180Zoom = 0.0f;
    float m_meshUScale = 1.0f;
    float m_meshVScale = 1.0f;
    // An index into the projection options; the default 0 matches the text default in the
    // constructor.
    int32_t m_projectionMode = 0;
    int32_t m_stereoscopic = 0;
    int32_t m_stereoLayout = 0;
    int32_t m_cubeFaceResolution = 1024;
    // Starts at 1, unlike m_invertY.
    int32_t m_invertX = 1;
    int32_t m_invertY = 0;
    FXBase::Resource* m_shader = nullptr;
};

} // namespace Halvenmark::FwdFX
