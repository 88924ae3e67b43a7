/*
 * Brings the depth, colour and alignment images of device 0 into GPU textures, and its bodies into
 * m_bodies. UpdateDeviceTextures creates the textures at the first new frame, lets the device
 * write into the staging textures of the current ring slot, then copies those to the textures the
 * getters return. One ring position serves all three images, so they advance together. CopyBodies
 * works apart from this path and does not wait for a new frame.
 */
#include "D3D11/Kinect2Handler.h"

#include <cstring>

#include "Core/System/Kinect2Manager.h"

namespace Halvenmark::D3D11 {

namespace {
// A staging texture is written again only four frames later, which gives the GPU time to finish
// its copy before the CPU needs the memory.
constexpr uint32_t kKinect2Ring = 4;
} // namespace

Kinect2Handler::~Kinect2Handler()
{
    m_set.Release();
}

void Kinect2Handler::CreateTextures(const Kinect2Device& device)
{
    using Platform::Gpu::Format;
    m_set.m_depth = MakeDepthHandlerTexture(device.m_depthWidth, device.m_depthHeight, Format::R16_Uint);
    MakeDepthHandlerStagingRing(m_set.m_depthStaging, kKinect2Ring, device.m_depthWidth, device.m_depthHeight,
                                Format::R16_Uint);
    if (device.m_colourFlag)
    {
        // The alignment map has depth resolution, with two floats for each depth pixel, while the
        // colour image keeps its own size.
        m_set.m_alignment = MakeDepthHandlerTexture(device.m_depthWidth, device.m_depthHeight, Format::R32G32_Float);
        MakeDepthHandlerStagingRing(m_set.m_alignmentStaging, kKinect2Ring, device.m_depthWidth,
                                    device.m_depthHeight, Format::R32G32_Float);
        m_set.m_colour = MakeDepthHandlerTexture(device.m_colourWidth, device.m_colourHeight,
                                                 Format::R8G8B8A8_Unorm);
        MakeDepthHandlerStagingRing(m_set.m_colourStaging, kKinect2Ring, device.m_colourWidth,
                                    device.m_colourHeight, Format::R8G8B8A8_Unorm);
        return;
    }
    // Without colour the map is zero and the colour opaque white, for good.
    m_set.m_alignment = MakeFilledDepthHandlerTexture(device.m_depthWidth, device.m_depthHeight,
                                                      Format::R32G32_Float, 0);
    m_set.m_colour = MakeFilledDepthHandlerTexture(device.m_colourWidth, device.m_colourHeight,
                                                   Format::R8G8B8A8_Unorm, 0xFF);
}

void Kinect2Handler::UpdateDeviceTextures(uint32_t index)
{
    Kinect2Manager* manager = Kinect2Manager::GetManager();
    if (!manager || index >= kDeviceLimit)
        return;
    // Cleared first, so a missing device reads as disconnected; a device that merely has no new
    // frame stays connected and keeps its last images.
    m_set.m_connected = 0;
    Kinect2Device* device = manager->GetDevice(index);
    if (!device)
        return;
    m_set.m_connected = 1;
    if (!device->HasNewFrame())
        return;
    // The depth texture stands for the whole set: while it is null, the next new frame tries the
    // creation again.
    if (!m_set.m_depth)
        CreateTextures(*device);
    const uint32_t ring = m_set.m_ring;
    const bool colour = device->m_colourFlag != 0;
    StagingWrite depth(m_set.m_depthStaging[ring].Get());
    // Without colour, CreateTextures fills neither of these rings, so null is passed and the
    // copies below are skipped, which leaves the constant textures as they are.
    StagingWrite colours(colour ? m_set.m_colourStaging[ring].Get() : nullptr);
    StagingWrite alignment(colour ? m_set.m_alignmentStaging[ring].Get() : nullptr);
    device->CopyFrames(depth.Data(), depth.Pitch(), colours.Data(), colours.Pitch(), alignment.Data(),
                       alignment.Pitch());
    // The CPU write has to end before the copy, as D3D11 does not accept a mapped resource as a
    // copy source. Data is still asked afterwards, to tell whether there was memory to write to;
    // if not, the texture keeps its previous image.
    depth.Finish();
    if (colour)
    {
        colours.Finish();
        if (colours.Data())
            CopyStagingToTexture(m_set.m_colour.Get(), m_set.m_colourStaging[ring].Get());
        alignment.Finish();
        if (alignment.Data())
            CopyStagingToTexture(m_set.m_alignment.Get(), m_set.m_alignmentStaging[ring].Get());
    }
    if (depth.Data())
        CopyStagingToTexture(m_set.m_depth.Get(), m_set.m_depthStaging[ring].Get());
    // Slots run 0, 1, 2, 3 and back to 0, since (3 + 1) % 4 is 0.
    m_set.m_ring = (ring + 1) % kKinect2Ring;
}

void Kinect2Handler::CopyBodies()
{
    Kinect2Manager* manager = Kinect2Manager::GetManager();
    if (!manager || manager->GetDeviceCount() == 0)
        return;
    Kinect2Device& device = *manager->GetDevice(0);
    for (int32_t i = 0; i < Kinect2Device::kBodyCount; ++i)
    {
        Kinect2Body& source = device.m_bodies[i];
        Kinect2Body& body = m_bodies[i];
        // A body whose age is 0 stays tracked for 20 copies, at ages 0 to 19; the next copy sees
        // 20 and clears the flag. The id and joints are copied either way, so readers must look at
        // m_tracked first.
        body.m_tracked = source.m_tracked && source.m_age < kBodyMaxAge ? 1 : 0;
        body.m_trackingId = source.m_trackingId;
        std::memcpy(body.m_jointPositions, source.m_jointPositions, sizeof(body.m_jointPositions));
        std::memcpy(body.m_jointOrientations, source.m_jointOrientations, sizeof(body.m_jointOrientations));
        // The age is counted on the device's body, not on the copy, so an extra call per frame
        // would make bodies expire sooner.
        ++source.m_age;
    }
}

} // namespace Halvenmark::D3D11
