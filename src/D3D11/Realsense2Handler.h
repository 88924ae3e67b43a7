#pragma once

#include <cstdint>

#include "Core/System/DepthCameraHandlers.h"
#include "D3D11/DepthTextureSet.h"

namespace Halvenmark::D3D11 {

// Second-generation RealSense frames into textures: per camera a 16-bit
// depth texture and a colour texture, each through a pair of staging
// textures. A camera without colour gets an opaque white colour texture.
class Realsense2Handler : public Core::BaseRealsense2Handler, public DepthHandlerListener<Realsense2Handler>
{
public:
    static constexpr uint32_t kDeviceLimit = 6;

    Realsense2Handler() = default;
    ~Realsense2Handler() override;

    void Start() override {}
    void UpdateTextures() override;
    virtual void UpdateDeviceTextures(uint32_t device);

    Texture* GetDepthTexture(uint32_t device) const
    {
        return device < kDeviceLimit ? m_sets[device].m_depth.Get() : nullptr;
    }
    Texture* GetColourTexture(uint32_t device) const
    {
        return device < kDeviceLimit ? m_sets[device].m_colour.Get() : nullptr;
    }
    bool IsConnected(uint32_t device) const { return device < kDeviceLimit && m_sets[device].m_connected; }
    const DepthTextureSet& GetTextureSet(uint32_t device) const { return m_sets[device % kDeviceLimit]; }

private:
    DepthTextureSet m_sets[kDeviceLimit];
};

} // namespace Halvenmark::D3D11
