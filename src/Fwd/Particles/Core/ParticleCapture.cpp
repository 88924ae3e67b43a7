/*
 * Each capture copies the particle buffers into one of two staging sets and leaves them there; the
 * set is read into a Frame when its turn comes again, two captures later. After the last capture
 * ReadPending must fetch what the sets still hold. Frames gather in m_frames until TakeFrames, and
 * Recycle puts their storage into m_spare for later read-backs.
 */
#include "Fwd/Particles/Core/ParticleCapture.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::Fwd {

namespace {

constexpr uint32_t kPositionLifeSize = 16;
constexpr uint32_t kVelocityTimeSize = 16;
constexpr uint32_t kShadedColourSize = 8;

// Only the count is compared, since each member of a set is always asked for with the same element
// size. A failed creation leaves the old buffer in place, because the reference is replaced only
// after CreateStaging succeeds.
bool EnsureStaging(Core::Ref<D3D11::StructuredBuffer>& staging, uint32_t count, uint32_t size)
{
    if (staging && staging->m_elementCount == count)
        return true;
    Core::Ref<D3D11::StructuredBuffer> copy(new D3D11::StructuredBuffer, Core::AdoptRef);
    if (!copy->CreateStaging(count, size))
        return false;
    staging = copy;
    return true;
}

// Appends a mapped copy of `bytes` bytes, or zeros when it cannot be mapped,
// so that a frame never comes out shorter than the capacity says.
template <typename T>
void ReadInto(D3D11::StructuredBuffer* staging, std::vector<T>& out, size_t bytes)
{
    // A recycled frame keeps its storage; every byte is overwritten below.
    out.resize(bytes / sizeof(T));
    const void* mapped = staging ? staging->LockRead(true) : nullptr;
    if (!mapped)
    {
        HM_WARNING() << "ParticleCapture: unable to read a captured buffer back";
        std::fill(out.begin(), out.end(), T{});
        return;
    }
    std::memcpy(out.data(), mapped, bytes);
    staging->Unlock();
}

} // namespace

ParticleCapture::ParticleCapture(Velocities velocities) : m_velocities(velocities == Velocities::Captured) {}
ParticleCapture::~ParticleCapture() = default;

// Must run after the set has been read back: a change of capacity replaces the staging buffers and
// the count that ReadBack sizes its frame by. The new capacity is stored only once the needed
// buffers exist.
bool ParticleCapture::PrepareSet(Set& set, const ParticleBufferSet& buffers, uint32_t capacity)
{
    if (!EnsureStaging(set.m_positionLife, capacity, kPositionLifeSize) ||
        !EnsureStaging(set.m_shadedColours, capacity, kShadedColourSize))
        return false;
    if (m_velocities && buffers.m_velocityTime && !EnsureStaging(set.m_velocityTime, capacity, kVelocityTimeSize))
        return false;
    set.m_capacity = capacity;
    return true;
}

int32_t ParticleCapture::CaptureFrame(const ParticleBufferSet& buffers)
{
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!buffers.m_positionLife || !buffers.m_shadedColour || !context)
        return -1;
    const uint32_t capacity = buffers.m_capacity;
    if (capacity == 0)
        return -1;
    // Captures 0, 2, 4 use the first set and 1, 3, 5 the second, so capture 2 first reads back
    // capture 0.
    Set& set = m_sets[m_counter % 2];
    if (set.m_unread)
        ReadBack(set);
    // On failure m_counter does not advance, so the next call tries the same set again. That set's
    // earlier frame is already in m_frames and is not lost.
    if (!PrepareSet(set, buffers, capacity))
    {
        HM_WARNING() << "ParticleCapture: unable to make staging copies for " << capacity << " particles";
        return -1;
    }
    context->CopyResource(set.m_positionLife->m_buffer.Get(), buffers.m_positionLife->m_buffer.Get());
    context->CopyResource(set.m_shadedColours->m_buffer.Get(), buffers.m_shadedColour->m_buffer.Get());
    if (m_velocities && buffers.m_velocityTime && set.m_velocityTime)
        context->CopyResource(set.m_velocityTime->m_buffer.Get(), buffers.m_velocityTime->m_buffer.Get());
    // Lets ReadPending tell which of two unread sets is older.
    set.m_capture = m_counter;
    set.m_unread = true;
    m_particleCount = capacity;
    return static_cast<int32_t>(m_counter++);
}

void ParticleCapture::ReadBack(Set& set)
{
    Frame frame;
    // A spare frame brings its allocated vectors along, so with an unchanged capacity the resizing
    // needs no new memory.
    if (!m_spare.empty())
    {
        frame = std::move(m_spare.back());
        m_spare.pop_back();
    }
    const size_t count = set.m_capacity;
    // With a capacity of 1000 this is 16000 bytes, or 4000 floats; the colours below take 8000
    // bytes, or 2000 words.
    ReadInto(set.m_positionLife.Get(), frame.m_positionLife, count * kPositionLifeSize);
    // A recycled frame may still hold old velocities, so each case sets the vector: empty when
    // velocities are skipped, read back when there is a staging copy, and otherwise zeros at full
    // length.
    if (!m_velocities)
        frame.m_velocityTime.clear();
    else if (set.m_velocityTime)
        ReadInto(set.m_velocityTime.Get(), frame.m_velocityTime, count * kVelocityTimeSize);
    else
        frame.m_velocityTime.assign(count * kVelocityTimeSize / sizeof(float), 0.0f);
    ReadInto(set.m_shadedColours.Get(), frame.m_shadedColours, count * kShadedColourSize);
    m_frames.push_back(std::move(frame));
    set.m_unread = false;
}

void ParticleCapture::ReadPending()
{
    // The older of two unread sets was captured first.
    Set* first = &m_sets[0];
    Set* second = &m_sets[1];
    // After captures 0, 1 and 2 the first set holds capture 2 and the second capture 1, so the two
    // are swapped.
    if (first->m_unread && second->m_unread && second->m_capture < first->m_capture)
        std::swap(first, second);
    for (Set* set : {first, second})
        if (set->m_unread)
            ReadBack(*set);
}

std::vector<ParticleCapture::Frame> ParticleCapture::TakeFrames()
{
    std::vector<Frame> frames = std::move(m_frames);
    m_frames.clear();
    return frames;
}

void ParticleCapture::Recycle(std::vector<Frame>&& frames)
{
    for (Frame& frame : frames)
        m_spare.push_back(std::move(frame));
    frames.clear();
}

} // namespace Halvenmark::Fwd
