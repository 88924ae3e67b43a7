/*
 * Uploads a chunked point cache into structured buffers and, for each playback step, blends two
 * cached frames into one matrix per chunk. CreateGPUResources has to succeed in making the matrix
 * buffer first, since UpdateChunkMatrices returns at once without it. The other three buffers are
 * filled only on creation. The blend reads the CPU copy of the reference points, so that array
 * must stay loaded after the upload.
 */
#include "Fwd/AnimationCaches/MDDChunkAnimation.h"

#include <cstring>

#include "Base/LogMessage.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Objects/GpuArrayBuffer.h"

namespace Halvenmark::Fwd {

namespace {

constexpr uint32_t kPointBytes = 12;
constexpr uint32_t kChunkIndexBytes = 4;
constexpr uint32_t kMatrixBytes = 64;

} // namespace

MDDChunkAnimation::MDDChunkAnimation() = default;

MDDChunkAnimation::~MDDChunkAnimation() = default;

void MDDChunkAnimation::ReleaseBuffers()
{
    m_frameBuffer.Reset();
    m_pointPositionBuffer.Reset();
    m_pointChunkBuffer.Reset();
    m_chunkMatrixBuffer.Reset();
}

bool MDDChunkAnimation::CreateGPUResources()
{
    ReleaseBuffers();
    // The old buffers are already gone here, so a cache that fails the check ends up with none and
    // UpdateChunkMatrices does nothing. The answer is still true and does not tell whether buffers
    // exist.
    if (!IsConsistent())
    {
        HM_WARNING() << "Error: chunked point cache of " << m_numFrames << " frames, " << m_numChunks
                     << " chunks and " << m_numPoints << " points does not hold its data";
        return true;
    }
    const uint64_t frames = static_cast<uint64_t>(m_numFrames);
    const uint64_t chunks = static_cast<uint64_t>(m_numChunks);
    const uint64_t points = static_cast<uint64_t>(m_numPoints);
    // Three reference points per chunk and frame: 10 frames of 4 chunks make 120 elements. The
    // counts are widened beforehand so that the product is not formed in 32 bits.
    m_frameBuffer = CreateArrayBuffer(frames * chunks * 3, kPointBytes, m_chunkPoints.data());
    m_pointPositionBuffer = CreateArrayBuffer(points, kPointBytes, m_bindPoints.data());
    m_pointChunkBuffer = CreateArrayBuffer(points, kChunkIndexBytes, m_chunkIndices.data());
    if (chunks > 0)
    {
        auto matrices = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        // The member is set only once creation succeeded, so a non-null matrix buffer is one that
        // was really created.
        if (matrices->Create(static_cast<uint32_t>(chunks), kMatrixBytes, true, false, nullptr))
            m_chunkMatrixBuffer = matrices;
    }
    return true;
}

void MDDChunkAnimation::UpdateChunkMatrices(float weight, int32_t frameA, int32_t frameB)
{
    if (!m_chunkMatrixBuffer || m_numChunks <= 0)
        return;
    // The frames come from the playing node's time; one outside the cache
    // would read past the reference points.
    if (frameA < 0 || frameB < 0 || frameA >= m_numFrames || frameB >= m_numFrames)
    {
        HM_WARNING() << "Error: chunk frames " << frameA << " and " << frameB << " lie outside the "
                     << m_numFrames << " frames of the cache";
        return;
    }
    auto* out = static_cast<uint8_t*>(m_chunkMatrixBuffer->Lock());
    if (!out)
        return;
    const size_t chunks = static_cast<size_t>(m_numChunks);
    // Reference points lie frame by frame, chunk by chunk within a frame: with 4 chunks, frame 2
    // starts 8 chunk records in.
    const float* a = m_chunkPoints.data() + static_cast<size_t>(frameA) * chunks * kFloatsPerChunkFrame;
    const float* b = m_chunkPoints.data() + static_cast<size_t>(frameB) * chunks * kFloatsPerChunkFrame;
    for (size_t c = 0; c < chunks; ++c)
    {
        float blended[kFloatsPerChunkFrame];
        // With a = 2, b = 6 and a weight of 0.25 this gives 6 x 0.25 + 2 x 0.75 = 3. The weight is
        // not clamped, so one outside 0 to 1 extrapolates.
        for (uint32_t i = 0; i < kFloatsPerChunkFrame; ++i)
            blended[i] = b[c * kFloatsPerChunkFrame + i] * weight + a[c * kFloatsPerChunkFrame + i] * (1.0f - weight);
        Core::Matrix chunk;
        HalvenmarkResource::MatrixFromThreePoints(chunk, blended);
        float transposed[16];
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                transposed[column * 4 + row] = chunk.m[row][column];
        std::memcpy(out + c * kMatrixBytes, transposed, kMatrixBytes);
    }
    m_chunkMatrixBuffer->Unlock();
}

} // namespace Halvenmark::Fwd
