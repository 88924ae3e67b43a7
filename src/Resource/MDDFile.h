#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Base/RefCounter.h"

namespace Halvenmark::Core {
class Stream;
}

namespace Halvenmark::HalvenmarkResource {

class MDDChunkAnimation;
class ObjectLayer;

// Narrows a float to IEEE 754 binary16 by truncating the mantissa (no
// rounding): what the compact cache form stores. Values too small for the
// smallest subnormal become a signed zero, values too large a signed
// infinity, and a NaN becomes sign | 0x7C01.
uint16_t FloatToHalfTruncated(float value);

// A point cache: the position of every point of one mesh for a series of
// frames. The render side subclasses it to hold the positions on the GPU;
// the loader handler shares loaded caches between the resources naming the
// same file.
//
// Two file forms are read: the public big-endian layout (".mdd", and the
// same layout under ".hdm") and the compact little-endian form with half
// precision positions (".mddopt"), which is also written.
class MDDFile : public Core::RefCounter
{
public:
    struct Frame
    {
        float m_frameTime = 0.0f;
        // Element index of the frame's first position in m_points (frame i
        // starts at i x m_numPoints x 3).
        uint64_t m_firstPoint = 0;
    };

    MDDFile() = default;
    ~MDDFile() override;
    MDDFile(const MDDFile&) = delete;
    MDDFile& operator=(const MDDFile&) = delete;

    // Builds the GPU copy of the positions; nothing to build here. Called at
    // the end of every successful read and after frames were dropped.
    virtual bool CreateGPUResources() { return true; }

    // Reads the cache at the path: ".mddopt" (in any case) takes the compact
    // reader, every other extension the big-endian one. A file that does not
    // open or is refused leaves the cache unchanged.
    bool Load(const std::string& path);
    bool LoadOptimised(const std::string& path);
    // The two readers over an open stream; the name is for the reports and
    // becomes m_filename on success.
    bool Read(Core::Stream& stream, const std::string& name);
    bool ReadOptimised(Core::Stream& stream, const std::string& name);

    // Writes the compact form; false only when the file cannot be created.
    bool SaveOptimised(const std::string& path) const;
    bool WriteOptimised(Core::Stream& stream) const;

    // Drops every frame that linear interpolation of its neighbours (by
    // frame time) reproduces within the tolerance on every coordinate; true
    // when the frame count changed. The position storage keeps its size.
    bool Optimise(float tolerance);

    // Fills an empty chunk animation from this cache and a layer with as
    // many retained points as the cache has (the caller checks that): each
    // connected piece of the layer's polygons becomes a rigid chunk placed
    // by three reference points per frame.
    void BuildChunkAnimation(MDDChunkAnimation& animation, const ObjectLayer& layer) const;

    // F x P positions, or 0 when the counts disagree with the stored data.
    uint64_t GetPositionCount() const;

    std::string m_filename;
    int32_t m_numFrames = 0;
    int32_t m_numPoints = 0;
    std::vector<Frame> m_frames;
    // x, y, z, point after point within a frame, frame after frame.
    std::vector<float> m_points;

private:
    // Takes over the read arrays, points the frame table at them and builds
    // the GPU copy.
    bool Adopt(int32_t frames, int32_t points, const std::vector<float>& times, std::vector<float>&& positions,
               const std::string& name);
};

} // namespace Halvenmark::HalvenmarkResource
