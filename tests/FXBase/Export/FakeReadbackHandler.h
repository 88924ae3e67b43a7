/*
 * Stands in for a GPU readback with one queue in memory: each kind of capture appends a pattern
 * frame of the size that form would have, and each kind of read moves the oldest one to the
 * current frame, which the data getters then expose. Frames are numbered across the object's life,
 * so a test can rebuild the expected bytes from the number alone. The public fields are either
 * knobs set by the test or records of what the exporter asked for.
 */
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "Core/Renderer/BaseRenderReadbackHandler.h"
#include "FXBase/Export/VideoProcessMessages.h"

namespace Halvenmark::TestSupport {

// The bytes of captured frame n: every frame and every byte differ.
inline std::vector<uint8_t> FramePattern(uint32_t frame, size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 7 + i / 5 + frame * 29);
    return bytes;
}

// A readback handler without a GPU: captures make pattern frames, and reads
// hand them out oldest first. Unless a read waits, the newest `latency`
// frames stay in flight, as on a GPU a few frames behind.
class FakeReadbackHandler : public Core::BaseRenderReadbackHandler
{
public:
    bool Open(uint32_t width, uint32_t height, int32_t format) override
    {
        m_width = width;
        m_height = height;
        m_format = format;
        // Opening again neither empties the queue nor restarts the frame numbers, so a handler
        // shared by two exporters goes on counting.
        ++m_opens;
        return true;
    }
    void Close() override {}
    bool CopyFrame() override { return Capture(size_t(m_width) * m_height * 4); }
    bool CompressFrame(bool alpha) override
    {
        m_alphaFlags.push_back(alpha);
        // Formats 2 and 3 take 16 bytes for a block, the others 8: 8 x 8 pixels are 4 blocks, so
        // 64 or 32 bytes.
        const uint32_t bytesPerBlock = m_format == 2 || m_format == 3 ? 16 : 8;
        return Capture(FXBase::VideoProcessMessages::BlockCount(m_width, m_height) * bytesPerBlock);
    }
    bool CompressFrameRLE() override { return Capture(m_variableSize); }
    bool EncodeFrame() override { return Capture(m_variableSize); }
    bool ReadFrame(bool wait, bool swapRedBlue) override
    {
        m_swaps.push_back(swapRedBlue);
        return Take(wait);
    }
    bool ReadCompressedFrame(bool wait) override { return Take(wait); }
    bool ReadRLEFrame(uint32_t& size, bool wait) override { return TakeSized(size, wait); }
    bool ReadEncodedFrame(uint32_t& size, bool wait) override { return TakeSized(size, wait); }
    bool WriteFrameToFile(const std::string&, bool, int32_t) override { return false; }
    uint8_t* GetFrameData() override { return m_frame.empty() ? nullptr : m_frame.data(); }
    uint8_t* GetCompressedFrameData() override { return GetFrameData(); }
    bool OpenH264Writer(const std::string& path, uint32_t width, uint32_t height) override
    {
        m_h264Path = path;
        m_width = width;
        m_height = height;
        return m_h264Answer;
    }
    bool ReservedOperation0(int32_t, int32_t, int32_t) override { return true; }
    void ReservedOperation1() override {}

    uint32_t m_width = 0;
    uint32_t m_height = 0;
    int32_t m_format = -1;
    int m_opens = 0;
    size_t m_latency = 0;
    size_t m_variableSize = 100;
    bool m_h264Answer = true;
    std::string m_h264Path;
    uint32_t m_captured = 0;
    std::vector<bool> m_swaps;
    std::vector<bool> m_alphaFlags;
    std::deque<std::vector<uint8_t>> m_inFlight;
    std::vector<uint8_t> m_frame;

private:
    bool Capture(size_t size)
    {
        m_inFlight.push_back(FramePattern(m_captured++, size));
        return true;
    }
    bool Take(bool wait)
    {
        // With a latency of 2, two queued frames give nothing; a third capture releases frame 0. A
        // waiting read ignores the latency and fails just when the queue is empty.
        if (m_inFlight.empty() || (!wait && m_inFlight.size() <= m_latency))
            return false;
        // A failed read leaves the earlier frame in place; a successful one replaces it, so
        // pointers from the getters last only until then.
        m_frame = std::move(m_inFlight.front());
        m_inFlight.pop_front();
        return true;
    }
    bool TakeSized(uint32_t& size, bool wait)
    {
        if (!Take(wait))
            return false;
        size = uint32_t(m_frame.size());
        return true;
    }
};

} // namespace Halvenmark::TestSupport
