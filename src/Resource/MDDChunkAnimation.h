#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Base/RefCounter.h"
#include "Core/Math/Matrix.h"

namespace Halvenmark::Core {
class Stream;
}

namespace Halvenmark::HalvenmarkResource {

// The chunk frame of three points (nine floats: the origin A, a point B
// along the first axis, a point C in the plane of the first two axes):
// orthonormal axes in rows 0-2, A as the translation in row 3. When A and B
// are closer than 1e-9, or C lies on the line through A and B, the frame is
// the translation alone, so that the frame always has an inverse.
void MatrixFromThreePoints(Core::Matrix& out, const float points[9]);

// A point cache in chunked form: every connected piece of a mesh moves as a
// rigid chunk, placed in each frame by three reference points, and each
// point of the mesh is kept once, in its chunk's local frame. The render
// side subclasses it to hold the data on the GPU and to write one matrix
// per chunk every frame.
//
// Its file (".mddchk", little-endian): F, C, P and a version word (written
// as 1, not checked), then the bind points, the chunk points, the chunk
// indices and the frame times, each as one array.
class MDDChunkAnimation : public Core::RefCounter
{
public:
    // Floats per frame and chunk: three reference points.
    static constexpr uint32_t kFloatsPerChunkFrame = 9;
    static constexpr int32_t kVersion = 1;

    MDDChunkAnimation() = default;
    ~MDDChunkAnimation() override;
    MDDChunkAnimation(const MDDChunkAnimation&) = delete;
    MDDChunkAnimation& operator=(const MDDChunkAnimation&) = delete;

    virtual bool CreateGPUResources() { return true; }

    // Reads the chunked file at the path; false when it does not open or is
    // refused (counts the file cannot hold, a point of a chunk the file does
    // not have), leaving the animation unchanged. Otherwise the result of
    // CreateGPUResources.
    bool Load(const std::string& path);
    bool Read(Core::Stream& stream, const std::string& name);
    // Writes the chunked file; false when it cannot be created.
    bool Save(const std::string& path) const;
    bool Write(Core::Stream& stream) const;

    // True when the stored arrays hold what the counts say.
    bool IsConsistent() const;

    int32_t m_numFrames = 0;
    int32_t m_numChunks = 0;
    int32_t m_numPoints = 0;
    // Per point: its rest position in its chunk's frame (x, y, z).
    std::vector<float> m_bindPoints;
    // Per point: its chunk, 0 <= index < m_numChunks.
    std::vector<uint32_t> m_chunkIndices;
    // Per frame and chunk, at element (f x C + c) x 9: A, B and C.
    std::vector<float> m_chunkPoints;
    std::vector<float> m_frameTimes;
};

} // namespace Halvenmark::HalvenmarkResource
