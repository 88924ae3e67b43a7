#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Core/File/AtomicFile.h"
#include "Core/System/DepthRecording.h"

namespace Halvenmark::Fwd {

// Writes a pre-masked ".kinect" recording from the colour and depth images
// of a depth chain, one frame at a time: colour survives where it is
// opaque, depth only where the colour around it is, quantised to 16 bits,
// and both go into the file as LZF blocks. The file grows under a temporary
// name and takes its own name only when Finish has written it whole, so an
// export that fails or is given up leaves an older file as it was.
//
// Every buffer is allocated by Begin, sized by the larger width and the
// larger height of the two images, so frames allocate nothing.
class KinectSequenceWriter
{
public:
    // 0 in the depth plane: no measurement; this value: the far end of 0..1.
    static constexpr uint16_t kFarDepth = 32767;

    using Sizes = DepthRecordingSizes;

    KinectSequenceWriter() = default;
    // Gives up a recording not finished.
    ~KinectSequenceWriter();
    KinectSequenceWriter(const KinectSequenceWriter&) = delete;
    KinectSequenceWriter& operator=(const KinectSequenceWriter&) = delete;

    // Starts the file for `path` with the header and an empty index and makes
    // the buffers; room for `expectedFrames` index entries is kept (no more
    // than the index holds). False, reported, when a side is 0 or the file
    // cannot be created: nothing is then left on disk.
    [[nodiscard]] bool Begin(const std::string& path, const Sizes& sizes, bool withColour, uint64_t expectedFrames);

    // Converts, compresses and appends one frame read from mapped images:
    // colour as 32-bit texels with alpha in the top byte, depth as 32-bit
    // floats, each row `pitch` bytes after the one before. False when the
    // write failed or the index is full (nothing is then appended).
    bool AddFrame(const uint8_t* colour, uint32_t colourPitch, const uint8_t* depth, uint32_t depthPitch);

    // Writes the frame count and the entries into the header and the index
    // and gives the file its name, replacing a file there. False, reported,
    // when any write failed; the older file then stays.
    [[nodiscard]] bool Finish();
    // Drops the file begun and the buffers.
    void Abandon();

    bool IsOpen() const { return m_file.IsOpen(); }
    bool HasFailed() const { return m_file.HasFailed(); }
    bool IsFull() const { return m_entries.size() >= kDepthRecordingIndexEntries; }
    uint32_t GetFrameCount() const { return uint32_t(m_entries.size()); }
    const Sizes& GetSizes() const { return m_sizes; }

    // ---- The conversion steps, on plain memory ----------------------------------
    // The colour plane: each texel kept when its alpha byte is not 0, else 0.
    static void MaskColour(const uint8_t* mapped, uint32_t pitch, uint32_t width, uint32_t height, uint32_t* plane);
    // Per colour texel, whether it or its left or right neighbour is not 0
    // (1 or 0): a row of the 3 x 3 test the depth makes.
    static void MarkCoveredRows(const uint32_t* plane, uint32_t width, uint32_t height, uint8_t* covered);
    // The depth plane: each depth texel clamped to 0..1, kept only where a
    // colour texel of the 3 x 3 block around its scaled position (integer
    // arithmetic, the block cut at the image's edges) is not 0, and scaled
    // to 0..kFarDepth by truncation. `covered` is MarkCoveredRows' result
    // for the colour image.
    static void QuantiseDepth(const uint8_t* mapped, uint32_t pitch, const Sizes& sizes, const uint8_t* covered,
                              uint16_t* plane);

private:
    // Appends a block; false when the file took less.
    bool WriteBlock(const uint8_t* data, uint32_t size);
    void FreeBuffers();

    Core::AtomicFile m_file;
    Sizes m_sizes;
    bool m_withColour = false;
    std::vector<DepthRecordingIndexEntry> m_entries;
    std::vector<uint32_t> m_colourPlane;
    std::vector<uint16_t> m_depthPlane;
    std::vector<uint8_t> m_covered;
    std::vector<uint8_t> m_colourBlock;
    std::vector<uint8_t> m_depthBlock;
};

} // namespace Halvenmark::Fwd
