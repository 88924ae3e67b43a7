#pragma once

#include <cstdint>

#include "Core/System/DepthCameraHandlers.h"
#include "D3D11/DepthTextureSet.h"

namespace Halvenmark::D3D11 {

// Streamed depth frames into textures: per connection a 16-bit depth
// texture through a pair of staging textures, written under the
// connection's lock.
class Realsense2StreamerHandler : public Core::BaseRealsense2StreamerHandler,
                                  public DepthHandlerListener<Realsense2StreamerHandler>
{
public:
    static constexpr uint32_t kDeviceLimit = 16;

    // Loads the streaming client when the process has a streamer.
    Realsense2StreamerHandler();
    ~Realsense2StreamerHandler() override;

    void Start() override {}
    void UpdateTextures() override;
    virtual void UpdateDeviceTextures(uint32_t device);

    Texture* GetDepthTexture(uint32_t device) const
    {
        return device < kDeviceLimit ? m_sets[device].m_depth.Get() : nullptr;
    }
    bool IsConnected(uint32_t device) const { return device < kDeviceLimit && m_sets[device].m_connected; }
    const DepthTextureSet& GetTextureSet(uint32_t device) const { return m_sets[device % kDeviceLimit]; }

private:
    DepthTextureSet m_sets[kDeviceLimit];
};

} // namespace Halvenmark::D3D11
