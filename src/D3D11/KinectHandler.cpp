/*
 * Polls up to eight devices and moves each one's new images into its own texture set. Colour is
 * written straight into its texture, while depth goes through a staging ring whose position is
 * kept per device. Textures are made when the first image arrives, with sizes taken from the
 * manager, so they are the same for all devices.
 */
#include "D3D11/KinectHandler.h"

#include <algorithm>

#include "Core/System/KinectManager.h"

namespace Halvenmark::D3D11 {

namespace {
constexpr uint32_t kKinectRing = 4;
} // namespace

KinectHandler::~KinectHandler()
{
    for (DepthTextureSet& set : m_sets)
        set.Release();
}

void KinectHandler::UpdateTextures()
{
    KinectManager* manager = KinectManager::GetManager();
    if (!manager)
        return;
    // Devices past the limit are ignored: with ten present, indices 0 to 7 are updated.
    const uint32_t count = std::min(kDeviceLimit, manager->GetDeviceCount());
    for (uint32_t i = 0; i < count; ++i)
        UpdateDeviceTextures(i);
}

void KinectHandler::UpdateDeviceTextures(uint32_t index)
{
    KinectManager* manager = KinectManager::GetManager();
    if (!manager || index >= kDeviceLimit)
        return;
    DepthTextureSet& set = m_sets[index];
    set.m_connected = 0;
    KinectDevice* device = manager->GetDevice(index);
    if (!device)
        return;
    set.m_connected = 1;

    if (device->HasNewColour())
    {
        bool created = false;
        if (!set.m_colour)
        {
            set.m_colour = MakeDepthHandlerTexture(manager->m_colourWidth, manager->m_colourHeight,
                                                   Platform::Gpu::Format::R8G8B8A8_Unorm, true);
            created = true;
        }
        // A new texture is filled once even when the colour flag is off, so it does not stay
        // without an image; later images are copied only while the flag is set.
        if (set.m_colour && (created || device->m_colourFlag))
        {
            StagingWrite colour(set.m_colour.Get());
            if (colour.Data())
                device->CopyColour(colour.Data(), colour.Pitch());
        }
    }
    // Depth is tested after colour is done, because either image can arrive without the other.
    if (!device->HasNewDepth())
        return;
    if (!set.m_depth)
    {
        set.m_depth = MakeDepthHandlerTexture(manager->m_depthWidth, manager->m_depthHeight,
                                              Platform::Gpu::Format::R16_Uint);
        MakeDepthHandlerStagingRing(set.m_depthStaging, kKinectRing, manager->m_depthWidth, manager->m_depthHeight,
                                    Platform::Gpu::Format::R16_Uint);
    }
    Texture* staging = set.m_depthStaging[set.m_ring].Get();
    {
        StagingWrite depth(staging);
        if (depth.Data())
            device->CopyDepth(depth.Data(), depth.Pitch());
        depth.Finish();
        if (depth.Data())
            CopyStagingToTexture(set.m_depth.Get(), staging);
    }
    // Advances even if there was no memory to write to, so the next depth image uses another
    // staging texture.
    set.m_ring = (set.m_ring + 1) % kKinectRing;
}

} // namespace Halvenmark::D3D11
