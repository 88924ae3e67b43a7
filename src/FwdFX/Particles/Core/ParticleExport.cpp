/*
 * Turns captured particle frames into a baked animation or a point cloud object. For a bake, Baker
 * takes the frames one at a time in AddFrame, and Finish regroups the gathered keys by particle.
 * WriteObject handles a single frame and converts its colours with ColoursForObject before the
 * builder saves it. Both paths read a colour as two 32-bit words holding two half floats each, and
 * clamp every half through Channel.
 */
#include "FwdFX/Particles/Core/ParticleExport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Base/LogMessage.h"
#include "Resource/HalfToFloat.h"
#include "Resource/LightWave/LwoBuilder.h"

namespace Halvenmark::FwdFX::ParticleExport {

namespace {

float Channel(uint16_t half)
{
    const float value = HalvenmarkResource::HalfToFloat(half);
    // A NaN fails both comparisons of clamp: it counts as 0.
    return value > 0.0f ? std::min(value, 1.0f) : 0.0f;
}

} // namespace

uint32_t PackBakedColour(uint32_t low, uint32_t high)
{
    // The cast truncates: 0.5 scales to 127.5 and becomes 127, where ColoursForObject rounds it to
    // 128. The clamp in Channel keeps each value within 8 bits, so the shifted parts cannot
    // overlap.
    const uint32_t h0 = uint32_t(Channel(uint16_t(low & 0xFFFF)) * 255.0f);
    const uint32_t h1 = uint32_t(Channel(uint16_t(low >> 16)) * 255.0f);
    const uint32_t h2 = uint32_t(Channel(uint16_t(high & 0xFFFF)) * 255.0f);
    const uint32_t h3 = uint32_t(Channel(uint16_t(high >> 16)) * 255.0f);
    return h3 << 24 | h0 << 16 | h1 << 8 | h2;
}

std::string NumberedName(const std::string& path, int32_t frame, const char* extension)
{
    // Only the file's own name loses its extension, never a folder's.
    const size_t slash = path.find_last_of("/\\");
    // A dot before the last slash belongs to a folder: runs.v2/cloud has its dot at 4 and its
    // slash at 7, so the whole path is kept and frame 7 gives runs.v2/cloud000007.bin.
    const size_t dot = path.find_last_of('.');
    const std::string base = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                 ? path.substr(0, dot)
                                 : path;
    // Holds any 32-bit frame number, the longest being 11 characters and the terminator. Six
    // digits are a minimum width, so 1234567 is written in full.
    char number[16];
    std::snprintf(number, sizeof number, "%06d", frame);
    return base + number + extension;
}

Baker::Baker(uint32_t capacity) : m_capacity(capacity)
{
    // A capacity of 300 gives 108 tracks: 64 from the first 256 indices and 44 from indices 256 to
    // 299.
    for (uint32_t i = 0; i < capacity; ++i)
        m_trackCount += IsBaked(i) ? 1 : 0;
}

bool Baker::AddFrame(const Fwd::ParticleCapture::Frame& frame)
{
    // Each particle has four position values and two colour words. Both sizes are checked before
    // any key is stored, which keeps the indexing below in range.
    if (frame.m_positionLife.size() != size_t(m_capacity) * 4 || frame.m_shadedColours.size() != size_t(m_capacity) * 2)
    {
        HM_WARNING() << "Bake Sequence for Android: a frame of " << frame.m_positionLife.size() / 4
                     << " particles does not fit a bake of " << m_capacity;
        return false;
    }
    if (m_frameCount >= kMaxBakeFrames)
    {
        HM_WARNING() << "Bake Sequence for Android: a bake holds at most " << kMaxBakeFrames << " frames";
        return false;
    }
    for (uint32_t i = 0; i < m_capacity; ++i)
    {
        if (!IsBaked(i))
            continue;
        HalvenmarkResource::BakedParticleAnimation::Key key;
        // Only the first three of the four values go into the key.
        std::copy_n(frame.m_positionLife.data() + size_t(i) * 4, 3, key.m_position);
        key.m_colour = PackBakedColour(frame.m_shadedColours[size_t(i) * 2], frame.m_shadedColours[size_t(i) * 2 + 1]);
        m_keys.push_back(key);
    }
    // From here m_keys again holds m_frameCount times m_trackCount entries, the layout Finish
    // depends on.
    ++m_frameCount;
    return true;
}

void Baker::Finish(HalvenmarkResource::BakedParticleAnimation& out) const
{
    std::vector<HalvenmarkResource::BakedParticleAnimation::Track> tracks(m_trackCount);
    std::vector<HalvenmarkResource::BakedParticleAnimation::Key> keys(m_keys.size());
    for (uint32_t t = 0; t < m_trackCount; ++t)
    {
        tracks[t].m_firstKey = int32_t(t * m_frameCount);
        tracks[t].m_numKeys = int32_t(m_frameCount);
        // Transposes from frame order to track order: with 2 tracks and 3 frames, track 1 of frame
        // 0 moves from index 1 to index 3.
        for (uint32_t f = 0; f < m_frameCount; ++f)
            keys[size_t(t) * m_frameCount + f] = m_keys[size_t(f) * m_trackCount + t];
    }
    out.SetTracks(std::move(tracks), std::move(keys), kBakeFramesPerSecond);
}

std::vector<uint16_t> ColoursForObject(const std::vector<uint32_t>& shaded, uint32_t count)
{
    std::vector<uint16_t> out(size_t(count) * 4, 0);
    // Stops early when the colour words run out; the particles left over keep zero in all four
    // channels.
    for (uint32_t i = 0; i < count && size_t(i) * 2 + 1 < shaded.size(); ++i)
    {
        const uint32_t low = shaded[size_t(i) * 2];
        const uint32_t high = shaded[size_t(i) * 2 + 1];
        // Storage order is red, blue, green, alpha.
        const float rgba[4] = {Channel(uint16_t(low & 0xFFFF)), Channel(uint16_t(high & 0xFFFF)),
                               Channel(uint16_t(low >> 16)), Channel(uint16_t(high >> 16))};
        for (int c = 0; c < 4; ++c)
            out[size_t(i) * 4 + size_t(c)] = uint16_t(std::lround(rgba[c] * 255.0f));
    }
    return out;
}

bool WriteObject(const Fwd::ParticleCapture::Frame& frame, uint32_t count, const std::string& path)
{
    // Limits the count to the positions present, so the builder is not told of more particles than
    // the array holds.
    count = uint32_t(std::min<size_t>(count, frame.m_positionLife.size() / 4));
    const std::vector<uint16_t> colours = ColoursForObject(frame.m_shadedColours, count);
    HalvenmarkResource::LwoBuilder builder;
    builder.AddParticleLayer(frame.m_positionLife.data(), colours.data(), count, 0);
    builder.Finish();
    return builder.Save(path);
}

} // namespace Halvenmark::FwdFX::ParticleExport
