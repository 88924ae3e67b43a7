#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Fwd/Particles/Core/ParticleCapture.h"
#include "Resource/BakedParticleAnimation.h"

// The pieces of the particle root's exports that need no GPU: file names of
// frame sequences, the bake's choice of particles and colour packing, and a
// captured frame as a Lightwave point cloud.
namespace Halvenmark::FwdFX::ParticleExport {

// A bake keeps one particle in four, the first 64 of every 256.
inline bool IsBaked(uint32_t index) { return index % 256 < 64; }
// A bake samples 30 times a second; its sample numbers are 16 bits wide.
constexpr int32_t kBakeFramesPerSecond = 30;
constexpr uint32_t kMaxBakeFrames = 32767;
constexpr float kBakeTolerance = 0.05f;

// Four half floats of a shaded colour (red, blue, green, alpha in storage
// order h0..h3), each clamped to 0..1 and scaled to 0..255, as
// h3 << 24 | h0 << 16 | h1 << 8 | h2.
uint32_t PackBakedColour(uint32_t low, uint32_t high);

// The chosen path less its extension, the frame as six digits, then the
// extension (".bin").
std::string NumberedName(const std::string& path, int32_t frame, const char* extension);

// Gathers a bake frame by frame: per kept particle a track of one key per
// frame.
class Baker
{
public:
    explicit Baker(uint32_t capacity);
    // False, with nothing taken, for a frame of another capacity or past
    // the most frames a bake can number.
    bool AddFrame(const Fwd::ParticleCapture::Frame& frame);
    // The tracks, contiguous per particle and in time order.
    void Finish(HalvenmarkResource::BakedParticleAnimation& out) const;

    uint32_t GetTrackCount() const { return m_trackCount; }
    uint32_t GetFrameCount() const { return m_frameCount; }

private:
    uint32_t m_capacity;
    uint32_t m_trackCount = 0;
    uint32_t m_frameCount = 0;
    // Frame-major while gathering.
    std::vector<HalvenmarkResource::BakedParticleAnimation::Key> m_keys;
};

// The shaded colours as the object writer takes them: red, green, blue,
// alpha a particle on a 0..255 scale.
std::vector<uint16_t> ColoursForObject(const std::vector<uint32_t>& shaded, uint32_t count);
// Writes the live particles of a frame as an LWO2 point cloud, whole or
// not at all.
bool WriteObject(const Fwd::ParticleCapture::Frame& frame, uint32_t count, const std::string& path);

} // namespace Halvenmark::FwdFX::ParticleExport
