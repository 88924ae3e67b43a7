#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"

namespace Halvenmark::Fwd {

class ParticleBufferSet;

// Copies of a particle system's buffers taken frame by frame for export.
// Two sets of staging copies alternate, so a copy is read back only once
// the GPU has had a whole further capture to finish it; the CPU never waits
// on the frame it has just asked for. The velocity/time buffer is copied
// only for the writers that store velocities: the others save a staging
// copy and a read-back of capacity x 16 bytes a frame.
class ParticleCapture
{
public:
    enum class Velocities
    {
        Captured,
        Skipped,
    };

    // One read-back frame: capacity x 16 bytes of position and life,
    // capacity x 16 of velocity and time (empty when velocities are
    // skipped), capacity x 8 of shaded colour.
    struct Frame
    {
        std::vector<float> m_positionLife;
        std::vector<float> m_velocityTime;
        std::vector<uint32_t> m_shadedColours;
    };

    explicit ParticleCapture(Velocities velocities = Velocities::Captured);
    ~ParticleCapture();
    ParticleCapture(const ParticleCapture&) = delete;
    ParticleCapture& operator=(const ParticleCapture&) = delete;

    // Copies the buffers into the next set, first reading back what that
    // set still holds. The capture's number, or -1 (nothing copied) when
    // the position/life or shaded colour buffer is missing or the staging
    // copies cannot be made.
    int32_t CaptureFrame(const ParticleBufferSet& buffers);
    // Reads back the sets still unread, in capture order.
    void ReadPending();

    // The frames read back so far, in capture order; the caller may take
    // them out (TakeFrames) to write them.
    const std::vector<Frame>& GetFrames() const { return m_frames; }
    std::vector<Frame> TakeFrames();
    // Frames done with, whose buffers the next read-backs fill again.
    void Recycle(std::vector<Frame>&& frames);

    // The capacity of the captured system (0 before the first capture).
    uint32_t GetParticleCount() const { return m_particleCount; }
    uint32_t GetCaptureCount() const { return m_counter; }

private:
    struct Set
    {
        Core::Ref<D3D11::StructuredBuffer> m_positionLife;
        Core::Ref<D3D11::StructuredBuffer> m_velocityTime;
        Core::Ref<D3D11::StructuredBuffer> m_shadedColours;
        uint32_t m_capacity = 0;
        uint32_t m_capture = 0;
        bool m_unread = false;
    };

    bool PrepareSet(Set& set, const ParticleBufferSet& buffers, uint32_t capacity);
    void ReadBack(Set& set);

    std::array<Set, 2> m_sets;
    std::vector<Frame> m_frames;
    std::vector<Frame> m_spare;
    uint32_t m_particleCount = 0;
    uint32_t m_counter = 0;
    bool m_velocities = true;
};

} // namespace Halvenmark::Fwd
