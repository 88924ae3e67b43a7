/*
 * Moves video frames between the GPU and the network-video receivers and senders through one
 * shared pool of textures. On the way in, UpdateReceivers picks each receiver's last filled slot
 * and UploadSlot puts its pixels into a free pooled texture. On the way out, SendTexture reads the
 * frame into the sender's buffer through a texture the sender keeps between frames. The m_inUse
 * flag marks a pooled texture as taken: whoever takes one sets it and clears it on letting go.
 */
#include "D3D11/NDIHandler.h"

#include "Base/LogMessage.h"
#include "D3D11/Texture.h"

namespace Halvenmark::D3D11 {

NDIHandler::~NDIHandler()
{
    m_pool.clear();
}

// Does not mark the result as taken. The caller must set m_inUse before the next request, or a
// second caller of the same size and format gets the same texture. The pool grows on demand and
// keeps its textures until the handler is destroyed; pointers stay good while it grows, because
// the vector holds owning pointers rather than the textures.
NDITexture* NDIHandler::GetNDITexture(uint32_t width, uint32_t height, Format format)
{
    if (width == 0 || height == 0)
        return nullptr;
    for (std::unique_ptr<NDITexture>& texture : m_pool)
        if (!texture->m_inUse && texture->m_width == width && texture->m_height == height &&
            texture->GetFormat() == format)
            return texture.get();
    auto texture = std::make_unique<NDITexture>(&m_firstUploadPending);
    if (!texture->Create(width, height, format))
    {
        HM_WARNING() << "NDI: no texture of " << width << " x " << height << " could be made";
        return nullptr;
    }
    m_pool.push_back(std::move(texture));
    return m_pool.back().get();
}

Texture* NDIHandler::ReceiverTexture(const Core::NDIReceiver& receiver)
{
    if (!receiver.m_hasTexture || !receiver.m_texture)
        return nullptr;
    // Every texture a receiver holds came from a device-layer pool.
    return static_cast<NDITexture*>(receiver.m_texture)->GetTexture();
}

void NDIHandler::UploadSlot(Core::NDIReceiver& receiver, Core::NDIFrameSlot& slot)
{
    // The texture goes back to the pool; the receiver lets go of it too, so
    // that it never draws a texture another receiver may now write.
    if (receiver.m_texture)
        receiver.m_texture->m_inUse = 0;
    receiver.m_texture = nullptr;
    receiver.m_hasTexture = 0;
    if (slot.m_width == 0 || slot.m_height == 0)
        return;
    // The limit also keeps the byte count below within 32 bits: 16384 x 16384 x 4 is 2^30.
    if (slot.m_width > kMaxFrameSide || slot.m_height > kMaxFrameSide)
    {
        HM_WARNING() << "NDI: a received frame of " << slot.m_width << " x " << slot.m_height << " is too large";
        return;
    }
    NDITexture* texture = GetNDITexture(slot.m_width, slot.m_height, kReceiveFormat);
    if (!texture)
        return;
    texture->m_inUse = 1;
    (void)texture->UpdateTexture(slot.m_pixels, slot.m_width * slot.m_height * NDITexture::kBytesPerPixel);
    texture->CommitTexture();
    receiver.m_texture = texture;
    receiver.m_hasTexture = 1;
    receiver.m_width = slot.m_width;
    receiver.m_height = slot.m_height;
    slot.m_uploaded = 1;
}

void NDIHandler::UpdateReceivers()
{
    for (std::unique_ptr<Core::NDIReceiver>& receiver : m_receivers)
    {
        // The remainder maps the slot counter onto the ring, whatever its value.
        Core::NDIFrameSlot& slot = receiver->m_slots[receiver->m_lastFilledSlot % Core::NDIReceiver::kSlotCount];
        if (slot.m_uploaded)
            continue;
        UploadSlot(*receiver, slot);
    }
}

NDITexture* NDIHandler::ReadBackTexture(Core::NDISender& sender, uint32_t width, uint32_t height, Format format)
{
    auto* held = static_cast<NDITexture*>(sender.m_readBack);
    if (held && held->m_width == width && held->m_height == height && held->GetFormat() == format)
        return held;
    // The frame's size or format changed, so the old texture returns to the pool for others to
    // use.
    if (held)
        held->m_inUse = 0;
    NDITexture* texture = GetNDITexture(width, height, format);
    if (texture)
        texture->m_inUse = 1;
    // Stored even when null, so a failed creation leaves the sender holding nothing and the next
    // frame tries again.
    sender.m_readBack = texture;
    return texture;
}

void NDIHandler::SendTexture(Texture* texture)
{
    if (!texture || !texture->m_texture)
        return;
    if (m_senderName.empty())
        m_senderName = kDefaultSenderName;
    const uint32_t width = texture->m_desc.width;
    const uint32_t height = texture->m_desc.height;
    const Format format = texture->m_desc.format;
    Core::NDISender* sender = FindOrCreateSender(m_senderName, width, height);
    if (!sender)
        return;
    // Frames go out as packed 4-byte pixels; a wider frame format has no
    // such form.
    if (Texture::BytesPerPixel(format) != NDITexture::kBytesPerPixel)
        return;
    // A sender found by name may have been made for another frame size, so the size is set before
    // its byte count and buffer are asked for.
    sender->SetFrameSize(width, height);
    NDITexture* readBack = ReadBackTexture(*sender, width, height, format);
    if (!readBack)
        return;
    const uint32_t bytes = sender->FrameBytes();
    uint8_t* buffer = sender->CurrentBuffer();
    (void)readBack->ReadBack(texture, buffer, bytes);
    m_runtime->SendFrame(*sender, buffer, bytes);
    sender->Advance();
}

} // namespace Halvenmark::D3D11
