/*
 * Collects per-cell masks that the GPU writes frame by frame and packs them into a baked
 * surface-net record. GetCaptureBuffer hands out the buffers of a small ring of slots, and a
 * slot's contents are copied to CPU memory only when its turn comes round again or when
 * ReadBackAll drains the ring. Frames therefore pile up in capture order. BuildBakedRecord sees
 * only frames already read back, so ReadBackAll has to come before it; Clear starts a new bake.
 */
#include "Fwd/Meshing/SurfaceNetBakeRecorder.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/StructuredBuffer.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Resource/BakedSurfaceNet.h"
#include "Resource/SurfaceNet.h"

namespace Halvenmark::Fwd {

namespace {

constexpr uint32_t kMaskEntryBytes = 4;
// The frame list starts with room for a few seconds of captures.
constexpr size_t kInitialFrameCapacity = 16;
// Baked frames carry no colour: every word's grey level is full.
constexpr uint8_t kBakedGrey = 255;

} // namespace

SurfaceNetBakeRecorder::SurfaceNetBakeRecorder() = default;
SurfaceNetBakeRecorder::~SurfaceNetBakeRecorder() = default;

bool SurfaceNetBakeRecorder::FitsPackedWords(uint32_t width, uint32_t height, uint32_t depth)
{
    const auto fits = [](uint32_t side) { return side >= 1 && side <= kMaxGridSide; };
    return fits(width) && fits(height) && fits(depth);
}

// Only the cell total matters, as the buffer is flat: 8 x 4 x 2 and 4 x 4 x 4 both need 64 entries
// and share one. On failure the slot keeps the buffer it had.
bool SurfaceNetBakeRecorder::EnsureSlotBuffer(Slot& slot, uint32_t cells)
{
    if (slot.m_buffer && slot.m_buffer->m_elementCount == cells)
        return true;
    Core::Ref<D3D11::StructuredBuffer> buffer(new D3D11::StructuredBuffer, Core::AdoptRef);
    if (!buffer->Create(cells, kMaskEntryBytes, false, true, nullptr))
        return false;
    slot.m_buffer = buffer;
    return true;
}

D3D11::StructuredBuffer* SurfaceNetBakeRecorder::GetCaptureBuffer(uint32_t width, uint32_t height, uint32_t depth)
{
    if (!FitsPackedWords(width, height, depth))
    {
        HM_WARNING() << "SurfaceNetBakeRecorder: a " << width << " x " << height << " x " << depth
                     << " grid does not fit the baked cells' coordinates (at most " << kMaxGridSide
                     << " per side); nothing captured";
        return nullptr;
    }
    // Every frame of one animation has the grid of the first.
    if (m_captureCount > 0 && (width != m_width || height != m_height || depth != m_depth))
    {
        HM_WARNING() << "SurfaceNetBakeRecorder: the grid changed to " << width << " x " << height << " x "
                     << depth << " during the bake; nothing captured";
        return nullptr;
    }
    // The count modulo the ring size picks the slot used longest ago. Its frame must be read back
    // before the buffer is handed out again, or the new capture would overwrite it.
    Slot& slot = m_slots[m_captureCount % kSlotCount];
    if (slot.m_pending)
        ReadBack(slot);
    m_width = width;
    m_height = height;
    m_depth = depth;
    if (!EnsureSlotBuffer(slot, width * height * depth))
    {
        HM_WARNING() << "SurfaceNetBakeRecorder: unable to make a capture buffer of " << width * height * depth
                     << " cells";
        return nullptr;
    }
    // Counted only once a buffer exists: after a failure the next call tries the same slot again,
    // and a bake without captures may still change its grid.
    ++m_captureCount;
    slot.m_pending = true;
    return slot.m_buffer.Get();
}

// Appends one frame for the slot whether or not the copy succeeds. The data goes through a staging
// buffer because the CPU cannot map the GPU's own buffer; that staging buffer is shared by all
// slots while the cell count stays the same.
void SurfaceNetBakeRecorder::ReadBack(Slot& slot)
{
    const uint32_t cells = slot.m_buffer->m_elementCount;
    std::vector<uint8_t> frame(cells, 0);
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!m_staging || m_staging->m_elementCount != cells)
    {
        Core::Ref<D3D11::StructuredBuffer> staging(new D3D11::StructuredBuffer, Core::AdoptRef);
        if (staging->CreateStaging(cells, kMaskEntryBytes))
            m_staging = staging;
        else
            m_staging = nullptr;
    }
    const uint8_t* mapped = nullptr;
    if (context && m_staging)
    {
        context->CopyResource(m_staging->m_buffer.Get(), slot.m_buffer->m_buffer.Get());
        mapped = static_cast<const uint8_t*>(m_staging->LockRead(true));
    }
    if (mapped)
    {
        // The mask is the low byte of each entry.
        for (uint32_t cell = 0; cell < cells; ++cell)
            frame[cell] = mapped[size_t(cell) * kMaskEntryBytes];
        m_staging->Unlock();
    }
    else
    {
        // An empty frame keeps the later frames at their times.
        HM_WARNING() << "SurfaceNetBakeRecorder: unable to read a capture back; its frame stays empty";
    }
    if (m_frames.empty())
        m_frames.reserve(kInitialFrameCapacity);
    m_frames.push_back(std::move(frame));
    slot.m_pending = false;
    ++m_readBackCount;
}

void SurfaceNetBakeRecorder::ReadBackAll()
{
    // The slot the next capture would take holds the oldest one.
    for (uint32_t i = 0; i < kSlotCount; ++i)
    {
        Slot& slot = m_slots[(m_captureCount + i) % kSlotCount];
        if (slot.m_pending)
            ReadBack(slot);
    }
}

// Captures still pending are dropped without being read back.
void SurfaceNetBakeRecorder::Clear()
{
    for (Slot& slot : m_slots)
        slot = Slot{};
    m_staging = nullptr;
    m_frames.clear();
    m_captureCount = 0;
    m_readBackCount = 0;
    m_width = m_height = m_depth = 0;
}

// Works in two passes: the first counts each frame's cells to fix its offset, the second lists
// them into one shared array. Without frames it succeeds with an empty table.
bool SurfaceNetBakeRecorder::BuildBakedRecord(HalvenmarkResource::BakedSurfaceNet& record, uint32_t frameRate) const
{
    if (!m_frames.empty() && !FitsPackedWords(m_width, m_height, m_depth))
    {
        HM_WARNING() << "SurfaceNetBakeRecorder: a " << m_width << " x " << m_height << " x " << m_depth
                     << " grid does not fit the baked cells' coordinates (at most " << kMaxGridSide << " per side)";
        return false;
    }
    // The sizes go in before Allocate, which takes its grid from the record.
    record.m_sizeX = int32_t(m_width);
    record.m_sizeY = int32_t(m_height);
    record.m_sizeZ = int32_t(m_depth);
    record.m_framesPerSecond = int32_t(frameRate);
    record.m_maxCellsPerFrame = 0;
    // The mesher lists the cells: only its grid sizes are needed for that.
    HalvenmarkResource::SurfaceNet lister;
    if (!m_frames.empty() && !lister.Allocate(record))
        return false;
    std::vector<HalvenmarkResource::BakedSurfaceNet::Frame> table;
    table.reserve(m_frames.size());
    int64_t total = 0;
    int32_t largest = 0;
    for (const std::vector<uint8_t>& frame : m_frames)
    {
        const int32_t count = lister.CountCells(frame.data());
        // A frame starts where the previous ones end: counts of 5, 0 and 7 give (0, 5), (5, 0) and
        // (5, 7), with a total of 12 and a largest of 7.
        table.push_back({int32_t(total), count});
        total += count;
        largest = std::max(largest, count);
    }
    std::vector<uint32_t> cells(static_cast<size_t>(total));
    for (size_t i = 0; i < m_frames.size(); ++i)
        (void)lister.ListCells(cells.data() + table[i].m_first, m_frames[i].data());

    record.m_frames = std::move(table);
    record.m_numFrames = int32_t(m_frames.size());
    record.m_maxCellsPerFrame = largest;
    // One shade per cell, sized before the move below takes the cells away.
    record.m_cellShades.assign(cells.size(), kBakedGrey);
    record.m_cells = std::move(cells);
    return true;
}

} // namespace Halvenmark::Fwd
