#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Base/RefCounter.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"

namespace Halvenmark::Core {
class Stream;
}

namespace Halvenmark::HalvenmarkResource {

namespace ChunkFrame {

// Below this the sine of the angle between A->B and A->C leaves the plane of
// the chunk undefined: its normal would be rounding noise or zero.
inline constexpr float kCollinearSine = 1e-6f;

// The frames are rebuilt for every chunk every frame, so the function is
// inline where that loop runs: the square root is taken in single
// precision, which rounds exactly as the double route does, and a length
// found once serves both the test and the division.
inline float LengthOf(const Core::Vector3& v)
{
    return std::sqrt(v.LengthSquared());
}

// Divides by the length; a vector of length 0 is left unchanged.
inline void NormaliseBy(Core::Vector3& v, float length)
{
    if (length != 0.0f)
        v = v / length;
}

} // namespace ChunkFrame

// The chunk frame of three points (nine floats: the origin A, a point B
// along the first axis, a point C in the plane of the first two axes):
// orthonormal axes in rows 0-2, A as the translation in row 3. When A and B
// are closer than 1e-9, or C lies on the line through A and B, the frame is
// the translation alone, so that the frame always has an inverse.
inline void MatrixFromThreePoints(Core::Matrix& out, const float points[9])
{
    const Core::Vector3 a(points[0], points[1], points[2]);
    const Core::Vector3 b(points[3], points[4], points[5]);
    const Core::Vector3 c(points[6], points[7], points[8]);
    Core::Vector3 u = b - a;
    const float length = ChunkFrame::LengthOf(u);
    if (length < 1e-9f)
    {
        out.SetTranslation(a.x, a.y, a.z);
        return;
    }
    u = u / length;
    Core::Vector3 v = c - a;
    ChunkFrame::NormaliseBy(v, ChunkFrame::LengthOf(v));
    Core::Vector3 n = Core::Vector3Cross(u, v);
    // A chunk on a line (or with C at A) has no plane: zero rows would make
    // the bind frame singular and its inverse NaN.
    const float normalLength = ChunkFrame::LengthOf(n);
    if (normalLength < ChunkFrame::kCollinearSine)
    {
        out.SetTranslation(a.x, a.y, a.z);
        return;
    }
    ChunkFrame::NormaliseBy(n, normalLength);
    Core::Vector3 w = Core::Vector3Cross(v, n);
    ChunkFrame::NormaliseBy(w, ChunkFrame::LengthOf(w));
    Core::Vector3 t = Core::Vector3Cross(n, w);
    ChunkFrame::NormaliseBy(t, ChunkFrame::LengthOf(t));
    out = Core::Matrix(t.x, t.y, t.z, 0.0f, w.x, w.y, w.z, 0.0f, n.x, n.y, n.z, 0.0f, a.x, a.y, a.z, 1.0f);
}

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
