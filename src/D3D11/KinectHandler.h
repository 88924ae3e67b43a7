#pragma once

#include <cstdint>

#include "Core/System/DepthCameraHandlers.h"
#include "D3D11/DepthTextureSet.h"

namespace Halvenmark::D3D11 {

// First-generation Kinect frames into textures: per device a 16-bit depth
// texture fed through a ring of four staging textures, and a CPU-writable
// colour texture written in place.
class KinectHandler : public Core::BaseKinectHandler, public DepthHandlerListener<KinectHandler>
{
public:
    static constexpr uint32_t kDeviceLimit = 8;

    KinectHandler() = default;
    ~KinectHandler() override;

    void Start() override {}
    void UpdateTextures() override;
    virtual void UpdateDeviceTextures(uint32_t device);

    Texture* GetDepthTexture(uint32_t device) const { return Set(device, &DepthTextureSet::m_depth); }
    Texture* GetColourTexture(uint32_t device) const { return Set(device, &DepthTextureSet::m_colour); }
    bool IsConnected(uint32_t device) const { return device < kDeviceLimit && m_sets[device].m_connected; }
    const DepthTextureSet& GetTextureSet(uint32_t device) const { return m_sets[device % kDeviceLimit]; }

private:
    Texture* Set(uint32_t device, Core::Ref<Texture> DepthTextureSet::*member) const
    {
        return device < kDeviceLimit ? (m_sets[device].*member).Get() : nullptr;
    }

    DepthTextureSet m_sets[kDeviceLimit];
};

} // namespace Halvenmark::D3D11
