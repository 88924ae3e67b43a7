#pragma once

#include <cstdint>
#include <vector>

namespace Halvenmark::Core {
class Stream;
}

namespace Halvenmark::HalvenmarkResource {

// Stand-in of the data of a baked lightmap animation file (".bla").
// It is made empty and reads itself from an open stream. The stand-in
// knows no file format and answers false, so the resource stays a
// placeholder until the animation-cache readers replace it.
class BakedLightmapAnimation
{
public:
    BakedLightmapAnimation() = default;
    virtual ~BakedLightmapAnimation();
    BakedLightmapAnimation(const BakedLightmapAnimation&) = delete;
    BakedLightmapAnimation& operator=(const BakedLightmapAnimation&) = delete;

    virtual bool Load(Core::Stream& stream);

    // Writes the frame at the time, one byte a texel, into rows of
    // rowPitch bytes of a target at least m_width x m_height; a target
    // with fewer bytes per row than m_width, or no frames, is left alone.
    // Frames follow one another at m_frameRate and repeat.
    void DecodeFrame(float time, void* target, uint32_t rowPitch) const;

    uint32_t m_width = 0;
    uint32_t m_height = 0;
    float m_frameRate = 25.0f;
    // Each m_width x m_height bytes; a shorter frame is not written.
    std::vector<std::vector<uint8_t>> m_frames;
};

} // namespace Halvenmark::HalvenmarkResource
