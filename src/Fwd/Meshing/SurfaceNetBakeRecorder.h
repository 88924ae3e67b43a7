#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"

namespace Halvenmark::HalvenmarkResource {
class BakedSurfaceNet;
}

namespace Halvenmark::Fwd {

// Collects the surface-net cell masks of a meshing root frame by frame while
// a bake steps the layer, and turns them into a baked meshing animation.
// Four GPU buffers take the captures in turn, so a capture is read back only
// when its slot comes round again (or at the end): the CPU rarely waits on
// work the GPU has just been given.
class SurfaceNetBakeRecorder
{
public:
    static constexpr uint32_t kSlotCount = 4;
    // The packed words hold each cell coordinate in 8 bits.
    static constexpr uint32_t kMaxGridSide = 256;

    SurfaceNetBakeRecorder();
    ~SurfaceNetBakeRecorder();
    SurfaceNetBakeRecorder(const SurfaceNetBakeRecorder&) = delete;
    SurfaceNetBakeRecorder& operator=(const SurfaceNetBakeRecorder&) = delete;

    // The buffer the next capture writes, one 4-byte entry per cell: the
    // next slot of the ring, read back first when it still holds an unread
    // capture. Null (nothing captured) for an empty grid, a grid whose size
    // differs from the captures before it, or a buffer that cannot be made.
    D3D11::StructuredBuffer* GetCaptureBuffer(uint32_t width, uint32_t height, uint32_t depth);
    // Reads back every unread capture, oldest first, so the frames stay in
    // capture order.
    void ReadBackAll();
    // Forgets the captures and frames; the slot buffers are released.
    void Clear();

    // Fills `record` with the frames read back so far, each packed into the
    // words of its surface cells; false (the record untouched) when a grid
    // side does not fit the words' 8-bit coordinates.
    bool BuildBakedRecord(HalvenmarkResource::BakedSurfaceNet& record, uint32_t frameRate) const;

    // Whether the grid fits the packed words: every side 1..256.
    static bool FitsPackedWords(uint32_t width, uint32_t height, uint32_t depth);

    uint32_t GetCaptureCount() const { return m_captureCount; }
    // How many slot read-backs have run.
    uint32_t GetReadBackCount() const { return m_readBackCount; }
    // One byte per cell (its corner-sign mask) per frame, in capture order.
    const std::vector<std::vector<uint8_t>>& GetFrames() const { return m_frames; }
    uint32_t GetWidth() const { return m_width; }
    uint32_t GetHeight() const { return m_height; }
    uint32_t GetDepth() const { return m_depth; }

private:
    struct Slot
    {
        Core::Ref<D3D11::StructuredBuffer> m_buffer;
        bool m_pending = false;
    };

    bool EnsureSlotBuffer(Slot& slot, uint32_t cells);
    void ReadBack(Slot& slot);

    std::array<Slot, kSlotCount> m_slots;
    // One staging twin serves every read-back: they run one at a time.
    Core::Ref<D3D11::StructuredBuffer> m_staging;
    std::vector<std::vector<uint8_t>> m_frames;
    uint32_t m_captureCount = 0;
    uint32_t m_readBackCount = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_depth = 0;
};

} // namespace Halvenmark::Fwd
