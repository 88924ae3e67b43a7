#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Core/Renderer/NDIHandler.h"

namespace Halvenmark::TestSupport {

// A network-video runtime binding of the tests' own: it makes every sender
// and receiver it is asked for (unless told to refuse), records what is
// sent, and fills receiver slots with generated BGRA frames as a runtime's
// receiving side would.
class GeneratedNDIRuntime : public Core::NDIRuntime
{
public:
    struct SentFrame
    {
        std::string sender;
        uint32_t width = 0;
        uint32_t height = 0;
        std::vector<uint8_t> pixels;
    };

    bool CreateSender(Core::NDISender& sender) override
    {
        m_createdSenders.push_back(sender.m_name);
        return m_creates;
    }
    void SendFrame(Core::NDISender& sender, const uint8_t* pixels, uint32_t byteCount) override
    {
        ++m_framesSent;
        if (m_keepSent)
            m_sent.push_back({sender.m_name, sender.m_width, sender.m_height,
                              std::vector<uint8_t>(pixels, pixels + byteCount)});
    }
    bool CreateReceiver(Core::NDIReceiver& receiver) override
    {
        m_createdReceivers.push_back(receiver.m_sourceName + "@" + receiver.m_sourceIP);
        return m_creates;
    }
    void DestroyReceiver(Core::NDIReceiver& receiver) override { m_frames.erase(&receiver); }

    // The pixel (x, y) of generated frame `seed`, as B, G, R, A bytes.
    static void Pixel(uint32_t seed, uint32_t x, uint32_t y, uint8_t out[4])
    {
        out[0] = uint8_t(x * 16 + seed);
        out[1] = uint8_t(y * 16 + seed * 3);
        out[2] = uint8_t(200 + seed);
        out[3] = 255;
    }
    static std::vector<uint8_t> Frame(uint32_t seed, uint32_t width, uint32_t height)
    {
        std::vector<uint8_t> pixels(size_t(width) * height * 4);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                Pixel(seed, x, y, &pixels[(size_t(y) * width + x) * 4]);
        return pixels;
    }

    // Fills the receiver's other slot with generated frame `seed` and makes
    // it the last filled; the slot's pixels stay with the runtime. A size
    // of zero leaves a slot without a picture.
    void Deliver(Core::NDIReceiver& receiver, uint32_t width, uint32_t height, uint32_t seed)
    {
        const uint32_t slot = (receiver.m_lastFilledSlot + 1) % Core::NDIReceiver::kSlotCount;
        std::vector<uint8_t>& pixels = m_frames[&receiver][slot];
        if (pixels.size() != size_t(width) * height * 4 || !m_reuseFrames)
            pixels = Frame(seed, width, height);
        Core::NDIFrameSlot& target = receiver.m_slots[slot];
        target.m_width = width;
        target.m_height = height;
        target.m_pixels = pixels.empty() ? nullptr : pixels.data();
        target.m_uploaded = 0;
        receiver.m_lastFilledSlot = slot;
    }

    bool m_creates = true;
    // Benchmarks count frames without keeping them, and deliver the frame
    // a slot already holds.
    bool m_keepSent = true;
    bool m_reuseFrames = false;
    std::vector<std::string> m_createdSenders;
    std::vector<std::string> m_createdReceivers;
    std::vector<SentFrame> m_sent;
    uint32_t m_framesSent = 0;

private:
    std::map<const Core::NDIReceiver*, std::array<std::vector<uint8_t>, Core::NDIReceiver::kSlotCount>> m_frames;
};

} // namespace Halvenmark::TestSupport
