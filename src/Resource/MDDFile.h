#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Base/RefCounter.h"

namespace Halvenmark::HalvenmarkResource {

// A point cache: the position of every point of one mesh for a series of
// frames. The render side subclasses it to hold the positions on the GPU;
// the loader handler shares loaded caches between the resources naming the
// same file.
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

    // Builds the GPU copy of the positions; nothing to build here.
    virtual bool CreateGPUResources() { return true; }

    // Reads the cache at the path. No point-cache file reader is part of
    // this build yet: the read is reported and fails, leaving the cache
    // unchanged.
    bool Load(const std::string& path);

    // F x P positions, or 0 when the counts disagree with the stored data.
    uint64_t GetPositionCount() const;

    std::string m_filename;
    int32_t m_numFrames = 0;
    int32_t m_numPoints = 0;
    std::vector<Frame> m_frames;
    // x, y, z, point after point within a frame, frame after frame.
    std::vector<float> m_points;
};

} // namespace Halvenmark::HalvenmarkResource
