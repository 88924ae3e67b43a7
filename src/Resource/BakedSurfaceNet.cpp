/*
 * Reads and writes a baked surface animation, and answers which frame to show at a given time.
 * Frames are ranges over one shared array of packed cells, with the shades parallel to the cells.
 * Load checks the header, then the sizes, then each frame and cell, and touches the members after
 * the last check, so a refused file leaves the old record in place. Save derives its totals from
 * the frame table. FrameAt gives an index or -1, and IsFrameValid tells whether that index has a
 * usable range.
 */
#include "Resource/BakedSurfaceNet.h"

#include <algorithm>

#include "Base/LogMessage.h"
#include "Core/File/Stream.h"

namespace Halvenmark::HalvenmarkResource {

namespace {

constexpr uint64_t kFrameSize = 8;
constexpr uint64_t kCellSize = 4;

// Positions of the 32-bit words in the file header, with kHeaderWords as their count: 9 words, 36
// bytes. Save fills its header by position rather than by these names, so the two orders must
// change together.
enum HeaderWord
{
    kWordVersion,
    kWordFrames,
    kWordRate,
    kWordSizeX,
    kWordSizeY,
    kWordSizeZ,
    kWordLargest,
    kWordTotal,
    kWordShades,
    kHeaderWords
};

} // namespace

BakedSurfaceNet::~BakedSurfaceNet() = default;

bool BakedSurfaceNet::Load(Core::Stream& stream)
{
    int32_t header[kHeaderWords] = {};
    if (stream.Read(header, sizeof(header)) != sizeof(header))
    {
        HM_WARNING() << "BakedSurfaceNet: the file is shorter than its header";
        return false;
    }
    if (header[kWordVersion] != kVersion)
    {
        HM_WARNING() << "BakedSurfaceNet: bad baked meshing animation version " << header[kWordVersion];
        return false;
    }
    const int32_t numFrames = header[kWordFrames];
    const int32_t total = header[kWordTotal];
    const int32_t shadeCount = header[kWordShades];
    const int32_t largest = header[kWordLargest];
    const int32_t sides[3] = {header[kWordSizeX], header[kWordSizeY], header[kWordSizeZ]};
    // A side of 0 passes as long as the file has no cells, so an empty animation may have an empty
    // grid.
    for (int32_t side : sides)
        if (side < 0 || side > kMaxGridSide || (side == 0 && total > 0))
        {
            HM_WARNING() << "BakedSurfaceNet: a grid side of " << side << " (1 to " << kMaxGridSide << " allowed)";
            return false;
        }
    if (numFrames < 0 || total < 0 || (shadeCount != 0 && shadeCount != total))
    {
        HM_WARNING() << "BakedSurfaceNet: counts of " << numFrames << " frames, " << total << " cells and "
                     << shadeCount << " shades do not make a file";
        return false;
    }
    // The sides are known to be 0 to 256 by now, so the product is at most 16,777,216. A frame
    // cannot have more cells than the grid.
    const uint64_t gridCells = uint64_t(sides[0]) * uint64_t(sides[1]) * uint64_t(sides[2]);
    if (largest < 0 || uint64_t(largest) > gridCells)
    {
        HM_WARNING() << "BakedSurfaceNet: a largest frame of " << largest << " cells in a grid of " << gridCells;
        return false;
    }
    // The counts come from the file: held against its bytes before anything
    // is allocated.
    const uint64_t available = stream.GetSize() >= stream.GetPosition() ? stream.GetSize() - stream.GetPosition() : 0;
    const uint64_t needed =
        uint64_t(numFrames) * kFrameSize + uint64_t(total) * kCellSize + (shadeCount != 0 ? uint64_t(total) : 0);
    if (needed > available)
    {
        HM_WARNING() << "BakedSurfaceNet: counts of " << numFrames << " frames and " << total
                     << " cells need more bytes than the file holds";
        return false;
    }
    std::vector<Frame> frames(static_cast<size_t>(numFrames));
    std::vector<uint32_t> cells(static_cast<size_t>(total));
    // Filled with the default first, so a file without shades still gives one per cell. Such a
    // record has shades from then on, and Save writes them.
    std::vector<uint8_t> shades(static_cast<size_t>(total), kDefaultShade);
    const auto get = [&stream](void* data, uint64_t size) { return size == 0 || stream.Read(data, size) == size; };
    if (!get(frames.data(), frames.size() * kFrameSize) || !get(cells.data(), cells.size() * kCellSize) ||
        (shadeCount != 0 && !get(shades.data(), shades.size())))
    {
        HM_WARNING() << "BakedSurfaceNet: the file could not be read whole";
        return false;
    }
    for (const Frame& frame : frames)
        if (frame.m_first < 0 || frame.m_count < 0 || frame.m_count > largest ||
            int64_t(frame.m_first) + int64_t(frame.m_count) > int64_t(total))
        {
            HM_WARNING() << "BakedSurfaceNet: a frame of " << frame.m_count << " cells from cell " << frame.m_first
                         << " leaves the " << total << " cells or exceeds the largest frame of " << largest;
            return false;
        }
    for (uint32_t cell : cells)
    {
        // The word 0x0F030201 gives x = 1, y = 2 and z = 3; the top byte, the corner mask, plays
        // no part in the check.
        const int32_t x = int32_t(cell & 0xFFu), y = int32_t((cell >> 8) & 0xFFu), z = int32_t((cell >> 16) & 0xFFu);
        if (x >= sides[0] || y >= sides[1] || z >= sides[2])
        {
            HM_WARNING() << "BakedSurfaceNet: the cell (" << x << ", " << y << ", " << z << ") lies outside the "
                         << sides[0] << " x " << sides[1] << " x " << sides[2] << " grid";
            return false;
        }
    }
    m_frames = std::move(frames);
    m_cells = std::move(cells);
    m_cellShades = std::move(shades);
    m_numFrames = numFrames;
    m_framesPerSecond = header[kWordRate];
    m_sizeX = sides[0];
    m_sizeY = sides[1];
    m_sizeZ = sides[2];
    m_maxCellsPerFrame = largest;
    return true;
}

bool BakedSurfaceNet::Save(Core::Stream& stream) const
{
    int64_t total = 0;
    int32_t largest = 0;
    for (const Frame& frame : m_frames)
    {
        if (frame.m_first < 0 || frame.m_count < 0 || int64_t(frame.m_first) + frame.m_count > int64_t(m_cells.size()))
        {
            HM_WARNING() << "BakedSurfaceNet: a frame reaches outside the record's cells; not written";
            return false;
        }
        total += frame.m_count;
        largest = std::max(largest, frame.m_count);
    }
    // Frames that share cells can each lie in range and still add up to too many: two frames over
    // the same 6 cells count 12.
    if (total > int64_t(m_cells.size()) || total > INT32_MAX)
    {
        HM_WARNING() << "BakedSurfaceNet: the frames count more cells than the record holds; not written";
        return false;
    }
    const bool shaded = !m_cellShades.empty();
    if (shaded && int64_t(m_cellShades.size()) < total)
    {
        HM_WARNING() << "BakedSurfaceNet: fewer shades than cells; not written";
        return false;
    }
    const int32_t header[kHeaderWords] = {kVersion, int32_t(m_frames.size()), m_framesPerSecond, m_sizeX, m_sizeY,
                                          m_sizeZ, largest, int32_t(total), shaded ? int32_t(total) : 0};
    // Empty arrays write nothing: some streams take a write of no bytes for
    // a fault.
    const auto put = [&stream](const void* data, uint64_t size) {
        return size == 0 || stream.Write(data, size) == size;
    };
    // The cells go out from the start of the array up to the total, which suits frames laid end to
    // end from cell 0. With frames of 3 and 4 cells, the first 7 cells and shades are written. A
    // short write ends the chain, and what came before it stays in the stream.
    return put(header, sizeof(header)) && put(m_frames.data(), m_frames.size() * kFrameSize) &&
           put(m_cells.data(), uint64_t(total) * kCellSize) && (!shaded || put(m_cellShades.data(), uint64_t(total)));
}

bool BakedSurfaceNet::IsFrameValid(int32_t frame) const
{
    if (frame < 0 || size_t(frame) >= m_frames.size())
        return false;
    const Frame& entry = m_frames[size_t(frame)];
    // A record built in memory must set m_maxCellsPerFrame too: at its default of 0, a frame with
    // any cells is not valid.
    return entry.m_first >= 0 && entry.m_count >= 0 && entry.m_count <= m_maxCellsPerFrame &&
           int64_t(entry.m_first) + entry.m_count <= int64_t(m_cells.size());
}

int32_t BakedSurfaceNet::FrameAt(float time) const
{
    // The smaller of the two counts keeps the answer within m_frames even when m_numFrames is
    // larger.
    const int32_t frameCount = std::min<int32_t>(m_numFrames, int32_t(m_frames.size()));
    if (frameCount <= 0)
        return -1;
    // Written so that a NaN time also fails the test and counts as 0.
    const double t = time > 0.0f ? double(time) : 0.0;
    // Truncated, not rounded: a frame plays for the whole of its interval.
    const double frame = double(m_framesPerSecond) * t;
    const double last = double(frameCount - 1);
    // The limit is applied before the cast, so a huge time cannot overflow the integer. With 100
    // frames at 25 a second, 0.5 s gives 12.5 and so frame 12, while 10 s gives 250 and so frame
    // 99.
    return frame >= last ? frameCount - 1 : (frame > 0.0 ? int32_t(frame) : 0);
}

} // namespace Halvenmark::HalvenmarkResource
