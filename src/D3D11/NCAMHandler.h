#pragma once

#include <cstdint>

#include "Core/System/DepthCameraHandlers.h"
#include "D3D11/DepthTextureSet.h"

namespace Halvenmark::D3D11 {

// The images the camera-tracking system sends with its data: the live
// colour picture, the live depth picture and the lens-distortion map (each
// may be missing), which the tracked camera node binds. The tracking
// manager fills them; the handler itself only holds them. Not owned.
class NCAMHandler : public Core::BaseNCAMHandler, public DepthHandlerListener<NCAMHandler>
{
public:
    static constexpr uint32_t kStagingCount = 4;

    void Update() override {}
    // Kept for the tracking manager's hand-over; does nothing here.
    virtual void SetImageSource(void* /*source*/) {}

    virtual Texture* GetColourImage() const { return m_colourImage; }
    virtual Texture* GetDepthImage() const { return m_depthImage; }
    virtual Texture* GetDistortionMap() const { return m_distortionMap; }

    Texture* m_colourImage = nullptr;
    Texture* m_depthImage = nullptr;
    Texture* m_distortionMap = nullptr;
    Texture* m_colourStaging[kStagingCount] = {};
    Texture* m_depthStaging[kStagingCount] = {};
    Texture* m_distortionStaging[kStagingCount] = {};
};

} // namespace Halvenmark::D3D11
