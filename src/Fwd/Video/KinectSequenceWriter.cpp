/*
 * Turns mapped colour and depth images into a masked, LZF-compressed recording. Begin writes a
 * header and a blank index, AddFrame appends blocks behind them and collects the index entries in
 * memory, and Finish writes the real header and entries over the blank ones before committing the
 * file. Within a frame the order is fixed: the masked colour gives the coverage map, and the
 * coverage map decides which depth survives. Begin must succeed before AddFrame or Finish can do
 * anything.
 */
#include "Fwd/Video/KinectSequenceWriter.h"

#include <lzf.h>

#include <algorithm>
#include <cstring>

#include "Base/LogMessage.h"

namespace Halvenmark::Fwd {

namespace {

// Holds for both mapped inputs: a colour texel and a depth float are four bytes each.
constexpr uint32_t kTexelBytes = 4;
constexpr uint32_t kAlphaShift = 24;
// Each LZF output buffer holds eight bytes per texel of the larger image:
// far more than LZF ever grows a block by.
constexpr uint64_t kBlockBytesPerTexel = 8;

} // namespace

KinectSequenceWriter::~KinectSequenceWriter()
{
    Abandon();
}

bool KinectSequenceWriter::Begin(const std::string& path, const Sizes& sizes, bool withColour,
                                 uint64_t expectedFrames)
{
    // A recording still in progress is given up when a new one begins.
    Abandon();
    // Tested before the file is created. QuantiseDepth also divides by the depth sides and relies
    // on them not being 0.
    if (sizes.colourWidth == 0 || sizes.colourHeight == 0 || sizes.depthWidth == 0 || sizes.depthHeight == 0)
    {
        HM_WARNING() << "Kinect export: the colour and depth images need a size, not " << sizes.colourWidth << " x "
                     << sizes.colourHeight << " and " << sizes.depthWidth << " x " << sizes.depthHeight;
        return false;
    }
    if (!m_file.Begin(path))
    {
        HM_WARNING() << "Kinect export: cannot write " << path << "; nothing exported";
        return false;
    }
    m_sizes = sizes;
    m_withColour = withColour;
    // The whole index is reserved now, so frame blocks start behind it and Finish can fill it in
    // without moving them.
    if (!WriteDepthRecordingStart(m_file, MakeDepthRecordingHeader(sizes, 0)))
    {
        HM_WARNING() << "Kinect export: writing the index of " << path << " failed";
        Abandon();
        return false;
    }
    // Width and height are maximised separately, so either image fits. Colour of 1920 x 1080 with
    // depth of 512 x 424 gives 2,073,600 texels and 16,588,800 bytes for each block buffer.
    const uint64_t texels = uint64_t(std::max(sizes.colourWidth, sizes.depthWidth)) *
                            std::max(sizes.colourHeight, sizes.depthHeight);
    m_colourPlane.assign(texels, 0);
    m_depthPlane.assign(texels, 0);
    m_covered.assign(texels, 0);
    m_colourBlock.resize(texels * kBlockBytesPerTexel);
    m_depthBlock.resize(texels * kBlockBytesPerTexel);
    m_entries.clear();
    m_entries.reserve(size_t(std::min<uint64_t>(expectedFrames, kDepthRecordingIndexEntries)));
    return true;
}

void KinectSequenceWriter::MaskColour(const uint8_t* mapped, uint32_t pitch, uint32_t width, uint32_t height,
                                      uint32_t* plane)
{
    for (uint32_t y = 0; y < height; ++y)
    {
        const uint8_t* row = mapped + uint64_t(y) * pitch;
        uint32_t* out = plane + uint64_t(y) * width;
        for (uint32_t x = 0; x < width; ++x)
        {
            uint32_t texel = 0;
            std::memcpy(&texel, row + uint64_t(x) * kTexelBytes, sizeof(texel));
            // The whole texel is zeroed, not just its alpha, because the later steps use a plain
            // non-zero test. 0x00FFFFFF becomes 0, while 0x01000000 is black but still counts as
            // covered.
            out[x] = (texel >> kAlphaShift) != 0 ? texel : 0;
        }
    }
}

void KinectSequenceWriter::MarkCoveredRows(const uint32_t* plane, uint32_t width, uint32_t height, uint8_t* covered)
{
    for (uint32_t y = 0; y < height; ++y)
    {
        const uint32_t* row = plane + uint64_t(y) * width;
        uint8_t* out = covered + uint64_t(y) * width;
        for (uint32_t x = 0; x < width; ++x)
        {
            // The neighbour tests stop at the row's ends, so coverage never wraps to an adjacent
            // row. A row of 0, 0, T, 0, 0 gives 0, 1, 1, 1, 0.
            const bool left = x > 0 && row[x - 1] != 0;
            const bool right = x + 1 < width && row[x + 1] != 0;
            out[x] = uint8_t(left || row[x] != 0 || right);
        }
    }
}

void KinectSequenceWriter::QuantiseDepth(const uint8_t* mapped, uint32_t pitch, const Sizes& sizes,
                                         const uint8_t* covered, uint16_t* plane)
{
    const uint32_t cw = sizes.colourWidth;
    const uint32_t ch = sizes.colourHeight;
    for (uint32_t y = 0; y < sizes.depthHeight; ++y)
    {
        // Rounds down and stays below ch because y is below the depth height. With 424 depth rows
        // and 1080 colour rows, row 100 maps to 254.
        const uint32_t cy = uint32_t(uint64_t(y) * ch / sizes.depthHeight);
        // The rows of the block that lie inside the colour image.
        const uint8_t* above = cy > 0 ? covered + uint64_t(cy - 1) * cw : nullptr;
        const uint8_t* middle = covered + uint64_t(cy) * cw;
        const uint8_t* below = cy + 1 < ch ? covered + uint64_t(cy + 1) * cw : nullptr;
        const uint8_t* row = mapped + uint64_t(y) * pitch;
        uint16_t* out = plane + uint64_t(y) * sizes.depthWidth;
        for (uint32_t x = 0; x < sizes.depthWidth; ++x)
        {
            const uint32_t cx = uint32_t(uint64_t(x) * cw / sizes.depthWidth);
            // Each mark already includes its left and right neighbours, so three lookups in one
            // column cover the 3 x 3 block.
            const bool seen = middle[cx] != 0 || (above && above[cx] != 0) || (below && below[cx] != 0);
            float d = 0.0f;
            std::memcpy(&d, row + uint64_t(x) * kTexelBytes, sizeof(d));
            // Written so that a NaN counts as no depth.
            if (!seen || !(d > 0.0f))
                d = 0.0f;
            else if (d > 1.0f)
                d = 1.0f;
            // Truncation turns 0.5 into 16383. A positive depth below 1/32767 becomes 0 and so
            // reads as no measurement.
            out[x] = uint16_t(d * float(kFarDepth));
        }
    }
}

bool KinectSequenceWriter::WriteBlock(const uint8_t* data, uint32_t size)
{
    // An omitted block has size 0 and counts as written.
    return size == 0 || m_file.Write(data, size) == size;
}

bool KinectSequenceWriter::AddFrame(const uint8_t* colour, uint32_t colourPitch, const uint8_t* depth,
                                    uint32_t depthPitch)
{
    if (!m_file.IsOpen() || m_file.HasFailed() || IsFull() || !colour || !depth)
        return false;
    const Sizes& s = m_sizes;
    // A pitch smaller than a packed row is raised to that row's size.
    MaskColour(colour, std::max(colourPitch, s.colourWidth * kTexelBytes), s.colourWidth, s.colourHeight,
               m_colourPlane.data());
    MarkCoveredRows(m_colourPlane.data(), s.colourWidth, s.colourHeight, m_covered.data());
    QuantiseDepth(depth, std::max(depthPitch, s.depthWidth * kTexelBytes), s, m_covered.data(), m_depthPlane.data());

    DepthRecordingIndexEntry entry;
    // Taken before either block is written. Colour comes first, so the depth block begins at
    // m_offset + m_colourSize.
    entry.m_offset = m_file.GetPosition();
    entry.m_kind = kDepthRecordingFrameKind;
    // A result of 0 (nothing to compress) leaves that block out.
    entry.m_depthSize = lzf_compress(m_depthPlane.data(),
                                     unsigned(uint64_t(s.depthWidth) * s.depthHeight * sizeof(uint16_t)),
                                     m_depthBlock.data(), unsigned(m_depthBlock.size()));
    // Without colour the block is left out, yet the colour image has still masked the depth above.
    entry.m_colourSize = m_withColour ? lzf_compress(m_colourPlane.data(),
                                                     unsigned(uint64_t(s.colourWidth) * s.colourHeight * kTexelBytes),
                                                     m_colourBlock.data(), unsigned(m_colourBlock.size()))
                                      : 0;
    if (!WriteBlock(m_colourBlock.data(), entry.m_colourSize) || !WriteBlock(m_depthBlock.data(), entry.m_depthSize))
        return false;
    // Added only once both blocks are in the file, so the index never names a frame whose writing
    // failed.
    m_entries.push_back(entry);
    return true;
}

bool KinectSequenceWriter::Finish()
{
    if (!m_file.IsOpen())
        return false;
    const DepthRecordingHeader header = MakeDepthRecordingHeader(m_sizes, uint32_t(m_entries.size()));
    // The used entries replace the first zero ones.
    bool written = m_file.WriteAt(0, &header, sizeof(header));
    if (written && !m_entries.empty())
        written = m_file.WriteAt(sizeof(header), m_entries.data(), m_entries.size() * sizeof(DepthRecordingIndexEntry));
    // Read before Commit, since the warning below still needs the name.
    const std::string destination = m_file.GetDestination();
    // Commit stands first so that it is called even when an earlier write failed; the other order
    // would skip it.
    written = m_file.Commit() && written;
    FreeBuffers();
    if (!written)
        HM_WARNING() << "Kinect export: writing " << destination << " failed; an older file there is kept";
    return written;
}

void KinectSequenceWriter::Abandon()
{
    m_file.Discard();
    FreeBuffers();
}

void KinectSequenceWriter::FreeBuffers()
{
    // Emptying the entries also sets the frame count back to 0, so a caller that wants the count
    // must read it before Finish or Abandon.
    m_entries = {};
    m_colourPlane = {};
    m_depthPlane = {};
    m_covered = {};
    m_colourBlock = {};
    m_depthBlock = {};
}

} // namespace Halvenmark::Fwd
