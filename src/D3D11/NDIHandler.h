#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Core/Renderer/NDIHandler.h"
#include "D3D11/NDITexture.h"

namespace Halvenmark::D3D11 {

class Texture;

// The render device's network-video handler: the device-independent
// handler with the pool of textures that received frames are uploaded into
// and sent frames are read back through. The device calls UpdateReceivers
// at the start of each frame and SendTexture with the finished frame at its
// end while sending is enabled.
class NDIHandler : public Core::NDIHandler
{
public:
    using Format = Platform::Gpu::Format;

    // The format received frames arrive in.
    static constexpr Format kReceiveFormat = Format::B8G8R8A8_Unorm;
    // The widest and tallest received frame taken: the largest texture side
    // the device makes. A runtime's larger frame counts as no picture.
    static constexpr uint32_t kMaxFrameSide = 16384;

    NDIHandler() = default;
    // The pooled textures go first; the receivers that referred to them
    // follow with the base.
    ~NDIHandler() override;

    // Reads the frame back (one frame behind) and hands it to the sender of
    // the handler's name, made for the frame's size; an empty name is
    // replaced by the default first. Nothing without a runtime.
    virtual void SendTexture(Texture* texture);
    // Uploads every receiver's newest frame that is not uploaded yet.
    virtual void UpdateReceivers();

    // A pooled texture of that size and format that nobody holds, made and
    // added to the pool when there is none; null when it cannot be made.
    NDITexture* GetNDITexture(uint32_t width, uint32_t height, Format format);

    // The GPU texture a receiver shows, or null while it has none.
    static Texture* ReceiverTexture(const Core::NDIReceiver& receiver);

    size_t GetPoolSize() const { return m_pool.size(); }
    NDITexture* GetPooled(size_t index) const { return index < m_pool.size() ? m_pool[index].get() : nullptr; }

private:
    // Steps 2 to 5 of one receiver's update with its newest slot.
    void UploadSlot(Core::NDIReceiver& receiver, Core::NDIFrameSlot& slot);
    // The sender's read-back texture for frames of that size and format.
    NDITexture* ReadBackTexture(Core::NDISender& sender, uint32_t width, uint32_t height, Format format);

    std::vector<std::unique_ptr<NDITexture>> m_pool;
    // The first upload of the handler's life logs what it copies.
    bool m_firstUploadPending = true;
};

} // namespace Halvenmark::D3D11
