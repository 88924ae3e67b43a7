/*
 * Turns arrays of four-float particle records into Realflow and Blender files, and reads the
 * Realflow kind back. SetParticles fills the object's particle vector, ToBytes lays that vector
 * out field by field through ByteWriter, and Save passes the bytes to SaveWholeFile. Fields follow
 * each other without padding, so the order and width of the Put calls are the format itself. Load
 * goes the other way: it leaves the parsing to RealflowData and picks out the emitter vectors
 * itself.
 */
#include "Fwd/Particles/Core/ParticleExchangeFiles.h"

#include <cstring>

#include "Base/LogMessage.h"
#include "Core/File/AtomicFile.h"

namespace Halvenmark::Fwd {

namespace {

// Appends values as their raw memory, so the output has the host's byte order. The argument's type
// sets the width: Put(int16_t(0)) adds two bytes where Put(0) would add four, hence the casts in
// the callers.
class ByteWriter
{
public:
    explicit ByteWriter(std::vector<uint8_t>& out) : m_out(out) {}
    template <typename T>
    void Put(T value)
    {
        uint8_t bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        m_out.insert(m_out.end(), bytes, bytes + sizeof(T));
    }
    void Put3(const float* v)
    {
        Put(v[0]);
        Put(v[1]);
        Put(v[2]);
    }
    void Put3(float x, float y, float z)
    {
        Put(x);
        Put(y);
        Put(z);
    }

private:
    std::vector<uint8_t>& m_out;
};

} // namespace

bool SaveWholeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    Core::AtomicFile file;
    if (!file.Begin(path))
        return false;
    // A short write counts as a failure and gives the file up before Commit could put it under its
    // name.
    if (file.Write(bytes.data(), bytes.size()) != bytes.size())
    {
        file.Discard();
        return false;
    }
    return file.Commit();
}

// ---- Realflow ---------------------------------------------------------------

void RealflowBinFile::SetParticles(const float* positions, const float* velocities, int32_t count, int32_t frame,
                                   int32_t framesPerSecond)
{
    m_numParticles = count > 0 ? count : 0;
    m_particles.assign(size_t(m_numParticles), {});
    // At 30 frames a second this is 1/30 s; a rate of 0 gives 0 instead of a division by zero.
    const float elapsed = framesPerSecond != 0 ? 1.0f / float(framesPerSecond) : 0.0f;
    for (int32_t i = 0; i < m_numParticles; ++i)
    {
        RealflowData::BinParticle& p = m_particles[size_t(i)];
        // Source records lie four floats apart, so particle 2 is read from float 8 on.
        std::memcpy(p.m_position, positions + size_t(i) * 4, sizeof(p.m_position));
        std::memcpy(p.m_velocity, velocities + size_t(i) * 4, sizeof(p.m_velocity));
        p.m_elapsedTime = elapsed;
        p.m_id = i;
    }
    m_frame = frame;
    m_framesPerSecond = framesPerSecond;
}

bool RealflowBinFile::Load(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (!RealflowData::ReadWholeFile(path, bytes))
        return false;
    RealflowData::BinFrame frame;
    if (!RealflowData::LoadBinFrame(bytes.data(), bytes.size(), frame, path))
        return false;
    m_particles = std::move(frame.m_particles);
    m_numParticles = int32_t(m_particles.size());
    // The version follows the magic and the 250-byte name, at offset 254. A file older than the
    // emitter version leaves the emitter members as they were.
    int16_t version = 0;
    std::memcpy(&version, bytes.data() + 254, sizeof(version));
    if (version >= RealflowData::kBinEmitterVersion)
    {
        // The reader has checked the file holds its emitter vectors.
        std::memcpy(m_emitterPosition, bytes.data() + 320, 12);
        std::memcpy(m_emitterRotation, bytes.data() + 332, 12);
        std::memcpy(m_emitterScale, bytes.data() + 344, 12);
    }
    return true;
}

std::vector<uint8_t> RealflowBinFile::ToBytes() const
{
    std::vector<uint8_t> out;
    out.reserve(kParticlesOffset + m_particles.size() * RealflowData::kBinParticleSize);
    ByteWriter w(out);
    w.Put(RealflowData::kBinMagic);
    // The zeroed buffer pads the 19-character name to its fixed 250 bytes.
    char name[250] = {};
    std::memcpy(name, kFluidName, std::strlen(kFluidName));
    out.insert(out.end(), name, name + sizeof(name));
    w.Put(kVersion);
    w.Put(1.0f);
    w.Put(int32_t(0));
    // Frame 45 at 30 frames a second is written as 1.5 seconds.
    w.Put(m_framesPerSecond != 0 ? float(m_frame) / float(m_framesPerSecond) : 0.0f);
    w.Put(m_frame);
    w.Put(m_framesPerSecond);
    // Counted from the vector the loop below walks, so the header agrees with the records that
    // follow.
    w.Put(int32_t(m_particles.size()));
    w.Put(1.0f);
    for (int i = 0; i < 9; ++i)
        w.Put(1.0f);
    // The emitter vectors have to start at byte 320, where Load looks for them.
    w.Put3(m_emitterPosition);
    w.Put3(m_emitterRotation);
    w.Put3(m_emitterScale);
    // One record is 110 bytes: 60 for the five vectors, 4 for the integer, 12 for the next vector,
    // 2 for the short, 8 for two floats, 20 for the five ones and 4 for the id.
    for (const RealflowData::BinParticle& p : m_particles)
    {
        w.Put3(p.m_position);
        w.Put3(p.m_velocity);
        w.Put3(0.0f, 0.0f, 0.0f);
        w.Put3(0.0f, 0.0f, 0.0f);
        w.Put3(0.0f, 0.0f, 1.0f);
        w.Put(int32_t(1));
        w.Put3(0.0f, 0.0f, 0.0f);
        w.Put(int16_t(0));
        w.Put(p.m_elapsedTime);
        w.Put(0.0f);
        // Viscosity, density, pressure, mass and temperature.
        for (int i = 0; i < 5; ++i)
            w.Put(1.0f);
        w.Put(p.m_id);
    }
    return out;
}

bool RealflowBinFile::Save(const std::string& path) const
{
    return SaveWholeFile(path, ToBytes());
}

// ---- Blender ----------------------------------------------------------------

void BlenderPointCacheFile::SetParticles(const float* positions, const float* velocities, int32_t count, float time)
{
    m_numParticles = count > 0 ? count : 0;
    m_points.assign(size_t(m_numParticles), {});
    for (int32_t i = 0; i < m_numParticles; ++i)
    {
        const float* position = positions + size_t(i) * 4;
        const float* velocity = velocities + size_t(i) * 4;
        Point& p = m_points[size_t(i)];
        p.m_index = uint32_t(i);
        std::memcpy(p.m_location, position, sizeof(p.m_location));
        std::memcpy(p.m_velocity, velocity, sizeof(p.m_velocity));
        const float age = position[3];
        const float life = velocity[3];
        p.m_times[0] = age > 0.0f ? life - age + time : 0.0f;
        p.m_times[1] = life;
        p.m_times[2] = age + time;
    }
}

std::vector<uint8_t> BlenderPointCacheFile::ToBytes() const
{
    // Eight characters without their terminator, and the byte after them, make up the 9 bytes of
    // kHeaderSize.
    std::vector<uint8_t> out(kMagic, kMagic + 8);
    out.push_back(1);
    out.reserve(kHeaderSize + m_points.size() * kPointSize);
    ByteWriter w(out);
    // Each point must come to kPointSize: 4 + 12 + 12 + 16 + 12 + 4 + 12 = 72 bytes.
    for (const Point& p : m_points)
    {
        w.Put(p.m_index);
        w.Put3(p.m_location);
        w.Put3(p.m_velocity);
        for (float r : p.m_rotation)
            w.Put(r);
        w.Put3(p.m_angularVelocity);
        w.Put(p.m_size);
        w.Put3(p.m_times);
    }
    return out;
}

bool BlenderPointCacheFile::Save(const std::string& path) const
{
    return SaveWholeFile(path, ToBytes());
}

} // namespace Halvenmark::Fwd
