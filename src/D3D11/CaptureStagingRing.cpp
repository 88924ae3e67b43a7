/*
 * Moves captured frames from a writing thread to a GPU texture through a ring of staging textures,
 * one of them mapped at a time. Write fills the mapped one under m_lock and raises m_newFrame;
 * Upload then unmaps it, maps the next place and copies the filled one into m_texture. Neither
 * does anything before Create has made the textures, and Release brings the ring back to that idle
 * state.
 */
#include "D3D11/CaptureStagingRing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "D3D11/DeviceAccess.h"
#include "D3D11/Texture.h"

namespace Halvenmark::D3D11 {

namespace {

constexpr uint32_t kCaptureBytesPerPixel = 4;
constexpr Platform::Gpu::Format kCaptureFormat = Platform::Gpu::Format::B8G8R8X8_Unorm;

} // namespace

CaptureStagingRing::CaptureStagingRing() = default;

CaptureStagingRing::~CaptureStagingRing()
{
    Release();
}

bool CaptureStagingRing::Create(uint32_t width, uint32_t height)
{
    // Has to run before the lock further down: Release takes m_lock itself, and a std::mutex must
    // not be locked twice by one thread.
    Release();
    Core::Ref<Texture> texture = Core::MakeRefAdopted(new Texture);
    if (width == 0 || height == 0 || !texture->Create(width, height, 1, kCaptureFormat, false, nullptr, 0))
        return false;
    // Built in locals first, so a failure part way leaves the ring empty rather than half filled.
    Core::Ref<Texture> staging[kStagingCount];
    for (Core::Ref<Texture>& entry : staging)
    {
        entry = Core::MakeRefAdopted(new Texture);
        if (!entry->CreateStaging(width, height, kCaptureFormat))
            return false;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    m_texture = std::move(texture);
    for (uint32_t i = 0; i < kStagingCount; ++i)
        m_staging[i] = std::move(staging[i]);
    m_width = width;
    m_height = height;
    m_current = 0;
    m_newFrame = false;
    return MapCurrent();
}

// Takes no lock itself; Create and Upload call it with m_lock held.
bool CaptureStagingRing::MapCurrent()
{
    m_mapping = TextureWriteLease::Map(m_staging[m_current].Get(), 0);
    m_mapped = static_cast<uint8_t*>(m_mapping.GetMapping().data);
    m_rowPitch = m_mapping.GetMapping().rowPitch;
    return static_cast<bool>(m_mapping);
}

void CaptureStagingRing::Write(const uint8_t* source, uint64_t byteCount)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_texture || !m_mapped || !m_rowPitch || !source || !byteCount)
        return;
    const uint64_t rowBytes = uint64_t(m_width) * kCaptureBytesPerPixel;
    uint64_t copied = 0;
    for (uint32_t row = 0; row < m_height && copied < byteCount; ++row)
    {
        // The source is tightly packed while mapped rows lie m_rowPitch apart. The last row may be
        // short: at width 2 a row is 8 bytes, so 20 bytes fill two rows and half of the third, and
        // later rows keep what they held.
        const uint64_t bytes = std::min(rowBytes, byteCount - copied);
        std::memcpy(m_mapped + uint64_t(row) * m_rowPitch, source + copied, size_t(bytes));
        copied += bytes;
    }
    ++m_captured;
    m_newFrame = true;
}

bool CaptureStagingRing::Upload()
{
    if (!m_texture)
        return false;
    const uint32_t taken = m_current;
    bool took = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_newFrame)
        {
            // Unmapped before the copy below, since D3D11 does not copy from a resource that is
            // still mapped.
            m_mapping.Reset();
            m_mapped = nullptr;
            m_current = (taken + 1) % kStagingCount;
            (void)MapCurrent();
            m_newFrame = false;
            took = true;
        }
    }
    const bool sent = took && GpuContext();
    // Outside the lock, so Write can already fill the newly mapped texture while this copy is
    // issued.
    if (sent)
        GpuContext()->CopyResource(m_texture->m_texture.Get(), m_staging[taken]->m_texture.Get());
    std::lock_guard<std::mutex> lock(m_lock);
    m_sent += sent ? 1 : 0;
    ++m_requested;
    return sent;
}

void CaptureStagingRing::Release()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // The mapping goes first, while its staging texture is still referenced.
    m_mapping.Reset();
    m_mapped = nullptr;
    m_rowPitch = 0;
    m_newFrame = false;
    for (Core::Ref<Texture>& entry : m_staging)
        entry = nullptr;
    m_texture = nullptr;
}

CaptureCounts CaptureStagingRing::GetCounts() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return CaptureCounts{m_captured, m_requested, m_sent};
}

std::string CaptureStagingRing::DescribeWrite(const uint8_t* source, uint64_t byteCount) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    char line[160];
    // The last number is the size of a full frame, 8294400 for 1920x1080, to compare with the byte
    // count before it.
    std::snprintf(line, sizeof(line), "%llx %llx %d %d %d, %d %d",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(source)),
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(m_mapped)), int(m_width),
                  int(m_height), int(m_rowPitch), int(byteCount), int(m_width * m_height * kCaptureBytesPerPixel));
    return line;
}

} // namespace Halvenmark::D3D11
