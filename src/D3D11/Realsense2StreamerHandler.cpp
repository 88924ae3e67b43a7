/*
 * Uploads depth frames received over streaming connections, one texture set for each connection
 * index below kDeviceLimit. UpdateDeviceTextures takes a waiting frame under the lock of the
 * connection's thread, copies it row by row into a staging texture and issues the GPU copy after
 * the lock is released. The frame flag and the staging index change with a frame, so a connection
 * without news costs no upload.
 */
#include "D3D11/Realsense2StreamerHandler.h"

#include <algorithm>
#include <cstring>

#include "Core/System/Realsense2Streamer.h"

namespace Halvenmark::D3D11 {

namespace {
constexpr uint32_t kStreamerRing = 2;
} // namespace

Realsense2StreamerHandler::Realsense2StreamerHandler()
{
    if (Core::Realsense2Streamer* streamer = Core::Realsense2Streamer::GetStreamer())
        (void)streamer->Load();
}

Realsense2StreamerHandler::~Realsense2StreamerHandler()
{
    for (DepthTextureSet& set : m_sets)
        set.Release();
}

void Realsense2StreamerHandler::UpdateTextures()
{
    Core::Realsense2Streamer* streamer = Core::Realsense2Streamer::GetStreamer();
    if (!streamer)
        return;
    const uint32_t count = std::min(kDeviceLimit, uint32_t(streamer->GetConnectionCount()));
    for (uint32_t i = 0; i < count; ++i)
        UpdateDeviceTextures(i);
}

void Realsense2StreamerHandler::UpdateDeviceTextures(uint32_t index)
{
    Core::Realsense2Streamer* streamer = Core::Realsense2Streamer::GetStreamer();
    if (!streamer || index >= kDeviceLimit)
        return;
    DepthTextureSet& set = m_sets[index];
    // Cleared first, so a vanished connection reads as not connected, while its textures keep the
    // last picture.
    set.m_connected = 0;
    Core::StreamerConnection* connection = streamer->GetConnection(int32_t(index));
    if (!connection)
        return;
    set.m_connected = 1;
    if (!connection->m_thread)
        return;
    Core::Thread& thread = *connection->m_thread;
    bool copied = false;
    {
        // Buffer, size and flag are read under one lock, so the size belongs to the frame that is
        // copied.
        const Core::ThreadLockScope held(&thread);
        if (!connection->m_buffer.empty() && connection->m_newFrame)
        {
            const uint32_t width = connection->m_width;
            const uint32_t height = connection->m_height;
            // A connection whose frame size changed gets textures of the new
            // size, so the copy stays inside them.
            if (set.m_depth && (set.m_depth->m_desc.width != width || set.m_depth->m_desc.height != height))
                set.Release();
            if (!set.m_depth)
            {
                set.m_depth = MakeDepthHandlerTexture(width, height, Platform::Gpu::Format::R16_Uint);
                MakeDepthHandlerStagingRing(set.m_depthStaging, kStreamerRing, width, height,
                                            Platform::Gpu::Format::R16_Uint);
            }
            StagingWrite staging(set.m_depthStaging[set.m_ring].Get());
            if (auto* row = static_cast<uint8_t*>(staging.Data()))
            {
                const uint16_t* source = connection->m_buffer.data();
                // Source rows are packed, but staging rows are Pitch bytes apart. At a width of
                // 640 a row holds 1280 bytes, and row still advances by the full pitch, which may
                // be larger.
                for (uint32_t y = 0; y < height; ++y, row += staging.Pitch(), source += width)
                    std::memcpy(row, source, size_t(width) * 2);
                copied = true;
            }
            // Cleared under the lock, so a frame that comes after the copy
            // keeps its flag.
            connection->m_newFrame = false;
        }
    }
    // If the staging texture could not be mapped there is nothing new in it, so the GPU texture
    // and the ring index stay as they are.
    if (!copied)
        return;
    // Done outside the lock, so the receiving thread does not wait for it.
    CopyStagingToTexture(set.m_depth.Get(), set.m_depthStaging[set.m_ring].Get());
    set.m_ring ^= 1;
}

} // namespace Halvenmark::D3D11
