#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Fwd/Particles/Core/RealflowFiles.h"

// One frame of particles in the two exchange formats other simulation tools
// read: the Realflow particle ".bin" and the particle points of a Blender
// point cache (".bphys"). Both are little-endian, and both are saved whole
// or not at all, so a failed export never leaves a half file.
namespace Halvenmark::Fwd {

class RealflowBinFile
{
public:
    static constexpr int16_t kVersion = 9;
    static constexpr const char* kFluidName = "HalvenmarkParticles";
    // Header, emitter vectors, then 110 bytes a particle.
    static constexpr uint64_t kParticlesOffset = RealflowData::kBinHeaderSize + RealflowData::kBinEmitterSize;

    // Positions and velocities are 16-byte records (x, y, z, w); every
    // particle's id is its index and its elapsed time 1 / rate.
    void SetParticles(const float* positions, const float* velocities, int32_t count, int32_t frame,
                      int32_t framesPerSecond);
    // False when the file does not open or is no Realflow particle file.
    bool Load(const std::string& path);
    // False when the file cannot be written; the destination is then untouched.
    bool Save(const std::string& path) const;
    // The file's bytes as Save writes them.
    std::vector<uint8_t> ToBytes() const;

    int32_t m_numParticles = 0;
    std::vector<RealflowData::BinParticle> m_particles;
    float m_emitterPosition[3] = {};
    float m_emitterRotation[3] = {};
    float m_emitterScale[3] = {};
    int32_t m_frame = 0;
    int32_t m_framesPerSecond = 30;
};

class BlenderPointCacheFile
{
public:
    static constexpr const char* kMagic = "BPHYSICS";
    static constexpr uint64_t kHeaderSize = 9;
    static constexpr uint64_t kPointSize = 72;

    struct Point
    {
        uint32_t m_index = 0;
        float m_location[3] = {};
        float m_velocity[3] = {};
        float m_rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        float m_angularVelocity[3] = {};
        float m_size = 1.0f;
        float m_times[3] = {};
    };

    // Positions and velocities are 16-byte records; their fourth values are
    // the particle's age and life, `time` the frame's time in seconds.
    void SetParticles(const float* positions, const float* velocities, int32_t count, float time);
    bool Save(const std::string& path) const;
    std::vector<uint8_t> ToBytes() const;

    int32_t m_numParticles = 0;
    std::vector<Point> m_points;
};

// Writes bytes under a name whole or not at all; false, with a report, when
// they cannot be.
bool SaveWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);

} // namespace Halvenmark::Fwd
