/*
 * Copies camera frames into GPU textures, one texture set for each camera index below
 * kDeviceLimit. UpdateTextures visits the cameras the manager knows, and UpdateDeviceTextures
 * locks the camera, rebuilds textures whose size no longer fits, lets the camera write into mapped
 * staging textures and copies these to the GPU. The staging index alternates between 0 and 1, so
 * the texture written now is not the one copied at the previous update.
 */
#include "D3D11/Realsense2Handler.h"

#include <algorithm>

#include "Core/System/Realsense2Manager.h"

namespace Halvenmark::D3D11 {

namespace {
constexpr uint32_t kRealsense2Ring = 2;

bool SizeIs(const Texture* texture, uint32_t width, uint32_t height)
{
    // A missing texture counts as a wrong size, so it is treated as stale too.
    return texture && texture->m_desc.width == width && texture->m_desc.height == height;
}

void CreateRealsense2Textures(DepthTextureSet& set, const Core::Realsense2Instance& instance)
{
    using Platform::Gpu::Format;
    set.m_depth = MakeDepthHandlerTexture(instance.m_depthWidth, instance.m_depthHeight, Format::R16_Uint);
    MakeDepthHandlerStagingRing(set.m_depthStaging, kRealsense2Ring, instance.m_depthWidth, instance.m_depthHeight,
                                Format::R16_Uint);
    if (instance.m_colour)
    {
        set.m_colour = MakeDepthHandlerTexture(instance.m_colourWidth, instance.m_colourHeight,
                                               Format::R8G8B8A8_Unorm);
        MakeDepthHandlerStagingRing(set.m_colourStaging, kRealsense2Ring, instance.m_colourWidth,
                                    instance.m_colourHeight, Format::R8G8B8A8_Unorm);
    }
    else
    {
        // The filled texture has no staging ring, because nothing is uploaded to it later.
        set.m_colour = MakeFilledDepthHandlerTexture(instance.m_colourWidth, instance.m_colourHeight,
                                                     Format::R8G8B8A8_Unorm, 0xFF);
    }
}
} // namespace

Realsense2Handler::~Realsense2Handler()
{
    for (DepthTextureSet& set : m_sets)
        set.Release();
}

void Realsense2Handler::UpdateTextures()
{
    Realsense2Manager* manager = Realsense2Manager::GetManager();
    if (!manager)
        return;
    const uint32_t count = std::min(kDeviceLimit, manager->GetInstanceCount());
    for (uint32_t i = 0; i < count; ++i)
        UpdateDeviceTextures(i);
}

void Realsense2Handler::UpdateDeviceTextures(uint32_t index)
{
    Realsense2Manager* manager = Realsense2Manager::GetManager();
    if (!manager || index >= kDeviceLimit)
        return;
    DepthTextureSet& set = m_sets[index];
    // Cleared before the checks, so each early return below leaves the camera marked as not
    // connected. Its textures stay and keep the last frame.
    set.m_connected = 0;
    // Neither an unplugged camera nor a buffer switch may come between the
    // size check and the copy.
    auto instances = manager->LockInstances();
    Core::Realsense2Instance* instance = manager->GetInstance(index);
    if (!instance || !instance->IsReady())
        return;
    set.m_connected = 1;
    auto frames = instance->LockFrames();
    // A camera whose frame size changed gets textures of the new size.
    const bool colourStale = instance->m_colour && !SizeIs(set.m_colour.Get(), instance->m_colourWidth,
                                                           instance->m_colourHeight);
    // Depth and colour are released together, since CreateRealsense2Textures builds the whole set
    // and runs when the depth texture is missing.
    if (set.m_depth && (!SizeIs(set.m_depth.Get(), instance->m_depthWidth, instance->m_depthHeight) || colourStale))
        set.Release();
    if (!set.m_depth)
        CreateRealsense2Textures(set, *instance);

    const uint32_t ring = set.m_ring;
    StagingWrite depth(set.m_depthStaging[ring].Get());
    // Without colour the write gets a null texture, and its Data is then tested before use.
    StagingWrite colour(instance->m_colour ? set.m_colourStaging[ring].Get() : nullptr);
    if (depth.Data())
    {
        RealsenseTextureData data;
        data.m_depth = depth.Data();
        data.m_depthPitch = depth.Pitch();
        data.m_colour = colour.Data();
        data.m_colourPitch = colour.Data() ? colour.Pitch() : 0;
        instance->UpdateTextures(data);
    }
    // Both writes are finished before the copies, because D3D11 does not allow a copy from a
    // texture that is still mapped.
    depth.Finish();
    colour.Finish();
    if (colour.Data())
        CopyStagingToTexture(set.m_colour.Get(), set.m_colourStaging[ring].Get());
    if (depth.Data())
        CopyStagingToTexture(set.m_depth.Get(), set.m_depthStaging[ring].Get());
    set.m_ring = ring ^ 1;
}

} // namespace Halvenmark::D3D11
