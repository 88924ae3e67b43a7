#pragma once

#include <cstdint>

#include "Core/System/DepthCameraHandlers.h"
#include "D3D11/DepthTextureSet.h"

namespace Halvenmark::D3D11 {

// Second-generation Kinect frames into textures (one device): depth, colour
// and the colour alignment map, each through a ring of four staging
// textures; and the device's bodies copied once a frame.
class Kinect2Handler : public Core::BaseKinect2Handler, public DepthHandlerListener<Kinect2Handler>
{
public:
    static constexpr uint32_t kDeviceLimit = 1;
    // A body not refreshed for this many copies is no longer valid.
    static constexpr int32_t kBodyMaxAge = 20;

    Kinect2Handler() = default;
    ~Kinect2Handler() override;

    void Start() override {}
    void UpdateTextures() override { UpdateDeviceTextures(0); }
    virtual void UpdateDeviceTextures(uint32_t device);
    // From the render device's frame start.
    virtual void CopyBodies();

    Texture* GetDepthTexture(uint32_t device) const { return device == 0 ? m_set.m_depth.Get() : nullptr; }
    Texture* GetColourTexture(uint32_t device) const { return device == 0 ? m_set.m_colour.Get() : nullptr; }
    Texture* GetAlignmentTexture(uint32_t device) const { return device == 0 ? m_set.m_alignment.Get() : nullptr; }
    bool IsConnected(uint32_t device) const { return device == 0 && m_set.m_connected; }

private:
    void CreateTextures(const Kinect2Device& device);

    DepthTextureSet m_set;
};

} // namespace Halvenmark::D3D11
