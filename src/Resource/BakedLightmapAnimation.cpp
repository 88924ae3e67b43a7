/*
 * Records grey lightmap frames as tile blocks stored only on change, and plays them back with
 * blending and grain. A recording runs through BeginRecording, one AddFrame per image and then
 * Finalise, which turns the per-tile chains of records into the flat tables that Save writes and
 * DecodeFrame reads; Load fills the same tables from a stream. m_frameCounter is shared: it
 * numbers the frames while recording and picks the grain while decoding, so a decode between two
 * AddFrame calls shifts the recorded frame numbers.
 */
#include "Resource/BakedLightmapAnimation.h"

#include <algorithm>
#include <cstring>

#include "Base/LogMessage.h"
#include "Core/File/Stream.h"

namespace Halvenmark::HalvenmarkResource {

namespace {

// Both records are written and read as raw memory, so their sizes are part of the file format: 16
// floats and one int32 make 68 bytes.
static_assert(sizeof(BakedLightmapAnimation::FrameRecord) == 68);
static_assert(sizeof(BakedLightmapAnimation::TileBlocks) == 8);

// Masking replaces a modulo only while kNoiseSize is a power of two: 16383 + 1 wraps to 0.
constexpr uint32_t kLightmapGrainMask = BakedLightmapAnimation::kNoiseSize - 1;

uint32_t RotateLeft6(uint32_t a)
{
    return (a << 6) | (a >> 26);
}

} // namespace

BakedLightmapAnimation::BakedLightmapAnimation()
{
    for (uint32_t i = 0; i < kNoiseSize; ++i)
    {
        uint32_t a = (i + 1) ^ 0xBC602Fu;
        a *= 0x9E3779B9u;
        a ^= RotateLeft6(a);
        a *= 0x9E3779B9u;
        // Six bits give 0 to 63, so the factors run from 191 to 254. DecodeFrame divides by 256
        // after multiplying, so grain only darkens: a pixel of 255 comes out between 190 and 253.
        m_noise[i] = int32_t(((((a >> 12) ^ (a << 5)) + a) >> 2 & 63u) + 191u);
    }
}

BakedLightmapAnimation::~BakedLightmapAnimation() = default;

// Hashing the counter scatters the starts of successive decodes over the noise table, where the
// bare counter would slide the grain along by one pixel each time.
uint32_t BakedLightmapAnimation::GrainStart(uint32_t counter)
{
    const uint32_t h = (counter ^ 0xBC602Fu) * 0x9E3779B9u;
    const uint32_t m = (h ^ RotateLeft6(h)) * 0x9E3779B9u;
    return (((m >> 12) ^ (m << 5)) + m) & kLightmapGrainMask;
}

// Clears the recording lists but not the decode tables, which keep their old contents until
// Finalise rebuilds them.
void BakedLightmapAnimation::BeginRecording(uint32_t width, uint32_t height, int32_t framesPerSecond)
{
    m_width = width;
    m_height = height;
    m_framesPerSecond = framesPerSecond;
    m_frameCounter = 0;
    m_pixelBlockList.clear();
    m_blockFrameList.clear();
    m_frameList.clear();
    m_tileNewest.assign(GetTileCount(), -1);
}

void BakedLightmapAnimation::AddFrame(const uint8_t* image, const Core::Matrix* transform)
{
    FrameRecord record;
    if (transform)
        record.m_transform = *transform;
    record.m_frame = m_frameCounter;
    m_frameList.push_back(record);
    const uint32_t across = GetTilesAcross();
    const uint32_t tiles = GetTileCount();
    // Load empties m_tileNewest, and the loop below needs one entry per tile.
    if (m_tileNewest.size() != tiles)
        m_tileNewest.assign(tiles, -1);
    // A null image stores no blocks, but its frame record and number still count, so each tile
    // keeps its last block for that frame.
    for (uint32_t t = 0; t < tiles && image; ++t)
    {
        // With an image 64 wide, tile 5 lies at tile row 1, column 1, so its first byte is 16 * 64
        // + 16 = 1040.
        const uint8_t* source = image + size_t(t / across) * kTileSize * m_width + size_t(t % across) * kTileSize;
        for (uint32_t row = 0; row < kTileSize; ++row)
            std::memcpy(m_scratch.data() + row * kTileSize, source + size_t(row) * m_width, kTileSize);
        const int32_t newest = m_tileNewest[t];
        bool store = newest < 0;
        if (!store)
        {
            // The comparison is with the tile's last stored block, not the previous frame, so a
            // slow drift adds up until it is stored.
            const PixelBlock& old = m_pixelBlockList[size_t(m_blockFrameList[size_t(newest)].m_pixelBlock)];
            int32_t change = 0;
            for (uint32_t p = 0; p < kBlockPixels; ++p)
            {
                // Moves of up to 6 count as nothing. If 128 pixels move by 7 the sum is 128 and no
                // block is stored; a single pixel moving by 135 gives 129 and stores one.
                const int32_t moved = std::abs(int32_t(m_scratch[p]) - int32_t(old[p])) - kPixelTolerance;
                change += moved > 0 ? moved : 0;
            }
            store = change > kChangeThreshold;
        }
        if (!store)
            continue;
        m_pixelBlockList.push_back(m_scratch);
        // Linking to the former newest record makes a chain per tile from newest to oldest, which
        // Finalise walks.
        m_blockFrameList.push_back({int32_t(m_pixelBlockList.size() - 1), m_frameCounter, newest});
        m_tileNewest[t] = int32_t(m_blockFrameList.size() - 1);
    }
    ++m_frameCounter;
}

void BakedLightmapAnimation::Finalise()
{
    m_numFrames = int32_t(m_frameList.size());
    m_numBlocks = int32_t(m_pixelBlockList.size());
    const uint32_t tiles = GetTileCount();
    m_tileBlocks.assign(tiles, {});
    m_blockStartFrames.assign(size_t(m_numBlocks), 0);
    m_blockPixels.assign(size_t(m_numBlocks) * kBlockPixels, 0);
    size_t blockFrameIndex = 0;
    for (uint32_t t = 0; t < tiles && t < m_tileNewest.size(); ++t)
    {
        // The chain runs backwards in time, so it is counted first and its slots are then filled
        // from the back. For 3 records from slot 10, the newest goes to 12 and the oldest to 10.
        int32_t count = 0;
        for (int32_t r = m_tileNewest[t]; r >= 0; r = m_blockFrameList[size_t(r)].m_previous)
            ++count;
        m_tileBlocks[t] = {int32_t(blockFrameIndex), count};
        int32_t k = 0;
        for (int32_t r = m_tileNewest[t]; r >= 0; r = m_blockFrameList[size_t(r)].m_previous, ++k)
        {
            const size_t slot = blockFrameIndex + size_t(count - 1 - k);
            if (slot >= m_blockStartFrames.size())
                continue;
            const BlockFrame& record = m_blockFrameList[size_t(r)];
            m_blockStartFrames[slot] = record.m_frame;
            std::memcpy(m_blockPixels.data() + slot * kBlockPixels,
                        m_pixelBlockList[size_t(record.m_pixelBlock)].data(), kBlockPixels);
        }
        blockFrameIndex += size_t(count);
    }
    HM_ASSERT(blockFrameIndex == m_blockFrameList.size());
    HM_ASSERT(blockFrameIndex == m_pixelBlockList.size());
    // Copied rather than moved, so more frames can be added and Finalise called again.
    m_frames = m_frameList;
}

bool BakedLightmapAnimation::Save(Core::Stream& stream) const
{
    const int32_t header[6] = {kVersion, int32_t(m_width), int32_t(m_height), m_framesPerSecond,
                               int32_t(m_frames.size()), int32_t(m_blockStartFrames.size())};
    const auto put = [&stream](const void* data, uint64_t size) {
        return size == 0 || stream.Write(data, size) == size;
    };
    // Load derives the table sizes from the header alone, so a table of another length would shift
    // everything read after it.
    if (m_tileBlocks.size() != GetTileCount() || m_blockPixels.size() != m_blockStartFrames.size() * kBlockPixels)
    {
        HM_WARNING() << "BakedLightmapAnimation: the tables do not match the image size; not written";
        return false;
    }
    return put(header, sizeof(header)) && put(m_frames.data(), m_frames.size() * sizeof(FrameRecord)) &&
           put(m_tileBlocks.data(), m_tileBlocks.size() * sizeof(TileBlocks)) &&
           put(m_blockStartFrames.data(), m_blockStartFrames.size() * 4) &&
           put(m_blockPixels.data(), m_blockPixels.size());
}

bool BakedLightmapAnimation::Load(Core::Stream& stream)
{
    int32_t header[6] = {};
    if (stream.Read(header, sizeof(header)) != sizeof(header))
    {
        HM_WARNING() << "BakedLightmapAnimation: the file is shorter than its header";
        return false;
    }
    if (header[0] != kVersion)
    {
        HM_WARNING() << "Bad baked lightmap animation version";
        return false;
    }
    // A negative side becomes a huge unsigned value and so fails the kMaxSide test too.
    const uint32_t width = uint32_t(header[1]), height = uint32_t(header[2]);
    const int32_t numFrames = header[4], numBlocks = header[5];
    if (width > kMaxSide || height > kMaxSide)
    {
        HM_WARNING() << "BakedLightmapAnimation: an image of " << width << " x " << height << " (at most "
                     << kMaxSide << " a side)";
        return false;
    }
    if (numFrames < 0 || numBlocks < 0)
    {
        HM_WARNING() << "BakedLightmapAnimation: counts of " << numFrames << " frames and " << numBlocks
                     << " blocks do not make a file";
        return false;
    }
    const uint64_t tiles = uint64_t(width / kTileSize) * uint64_t(height / kTileSize);
    // The counts come from the file: held against its bytes before anything
    // is allocated.
    const uint64_t available = stream.GetSize() >= stream.GetPosition() ? stream.GetSize() - stream.GetPosition() : 0;
    // Worked out in 64 bits, where 31-bit counts times these record sizes cannot overflow. Each
    // block takes 4 + 256 = 260 bytes.
    const uint64_t needed = uint64_t(numFrames) * sizeof(FrameRecord) + tiles * sizeof(TileBlocks) +
                            uint64_t(numBlocks) * (4 + kBlockPixels);
    if (needed > available)
    {
        HM_WARNING() << "BakedLightmapAnimation: counts of " << numFrames << " frames, " << tiles << " tiles and "
                     << numBlocks << " blocks need more bytes than the file holds";
        return false;
    }
    // Everything is read into locals and moved into the members only after the last check, which
    // is what keeps the animation intact on failure.
    std::vector<FrameRecord> frames(static_cast<size_t>(numFrames));
    std::vector<TileBlocks> tileBlocks(static_cast<size_t>(tiles));
    std::vector<int32_t> starts(static_cast<size_t>(numBlocks));
    std::vector<uint8_t> pixels(static_cast<size_t>(numBlocks) * kBlockPixels);
    const auto get = [&stream](void* data, uint64_t size) { return size == 0 || stream.Read(data, size) == size; };
    if (!get(frames.data(), frames.size() * sizeof(FrameRecord)) ||
        !get(tileBlocks.data(), tileBlocks.size() * sizeof(TileBlocks)) || !get(starts.data(), starts.size() * 4) ||
        !get(pixels.data(), pixels.size()))
    {
        HM_WARNING() << "BakedLightmapAnimation: the file could not be read whole";
        return false;
    }
    for (const TileBlocks& tile : tileBlocks)
    {
        // The sum is widened because two large int32 values could overflow. This test must precede
        // the loop below, which indexes starts with these values.
        if (tile.m_first < 0 || tile.m_count < 0 || int64_t(tile.m_first) + tile.m_count > int64_t(numBlocks))
        {
            HM_WARNING() << "BakedLightmapAnimation: a tile's " << tile.m_count << " blocks from block "
                         << tile.m_first << " leave the " << numBlocks << " blocks";
            return false;
        }
        // The decoder finds a tile's block by its start frame and blends
        // towards the next one: they must rise.
        for (int32_t b = 1; b < tile.m_count; ++b)
            if (starts[size_t(tile.m_first + b)] <= starts[size_t(tile.m_first + b - 1)])
            {
                HM_WARNING() << "BakedLightmapAnimation: a tile's blocks do not start at rising frames";
                return false;
            }
    }
    m_width = width;
    m_height = height;
    m_framesPerSecond = header[3];
    m_numFrames = numFrames;
    m_numBlocks = numBlocks;
    m_frames = std::move(frames);
    m_tileBlocks = std::move(tileBlocks);
    m_blockStartFrames = std::move(starts);
    m_blockPixels = std::move(pixels);
    // Restarting the counter makes the same series of decodes after a load give the same grain.
    m_frameCounter = 0;
    m_pixelBlockList.clear();
    m_blockFrameList.clear();
    m_frameList.clear();
    m_tileNewest.clear();
    return true;
}

uint32_t BakedLightmapAnimation::FrameAt(float time) const
{
    // The comparison also sends a NaN time to 0.
    const double t = time > 0.0f ? double(time) : 0.0;
    const double frame = double(m_framesPerSecond > 0 ? m_framesPerSecond : 0) * t;
    const uint32_t frames = uint32_t(std::max<int32_t>(std::min<int32_t>(m_numFrames, int32_t(m_frames.size())), 0));
    const double last = frames > 0 ? double(frames - 1) : 0.0;
    // At 30 frames per second with 10 frames, 0.25 s gives 7.5 and so frame 7, while 1 s gives 30
    // and is held at 9. Comparing before converting keeps a huge product out of the integer cast.
    return frame >= last ? uint32_t(last) : uint32_t(frame);
}

void BakedLightmapAnimation::DecodeFrame(float time, uint8_t* image, Core::Matrix* transform, uint32_t rowPitch)
{
    const uint32_t f = FrameAt(time);
    // FrameAt answers 0 even when there are no frames, so f alone does not prove that m_frames can
    // be indexed.
    const bool anyFrame = !m_frames.empty() && m_numFrames > 0;
    if (transform)
        *transform = anyFrame ? m_frames[f].m_transform : Core::Matrix();
    uint32_t index = GrainStart(uint32_t(m_frameCounter));
    // Advanced before the null test, so a call that only wants the transform moves the grain as
    // well.
    ++m_frameCounter;
    if (!image)
        return;
    const uint32_t pitch = rowPitch != 0 ? rowPitch : m_width;
    const uint32_t across = GetTilesAcross();
    const uint32_t tiles = std::min<uint32_t>(GetTileCount(), uint32_t(m_tileBlocks.size()));
    const int32_t* noise = m_noise.data();
    for (uint32_t t = 0; t < tiles; ++t)
    {
        uint8_t* out = image + size_t(t / across) * kTileSize * pitch + size_t(t % across) * kTileSize;
        const TileBlocks& tile = m_tileBlocks[t];
        if (tile.m_count <= 0 || !anyFrame)
        {
            for (uint32_t row = 0; row < kTileSize; ++row)
                std::memset(out + size_t(row) * pitch, 0, kTileSize);
            // Skips the 256 entries a drawn tile would use, so the grain of later tiles does not
            // depend on this one being empty.
            index = (index + kBlockPixels) & kLightmapGrainMask;
            continue;
        }
        const int32_t* starts = m_blockStartFrames.data() + tile.m_first;
        // The last block starting at or before f (the first when none does),
        // blended towards the next one when that starts at f + 1.
        const int64_t frame = int64_t(f);
        int32_t c = 0;
        while (c + 1 < tile.m_count && int64_t(starts[c + 1]) <= frame)
            ++c;
        int32_t d = c;
        uint32_t u = 0;
        // Blending happens only on the frame just before the next block starts. With starts 0 and
        // 4, frames 0 to 2 show the first block, frame 3 has w = 3/4 and u = 192, and frame 4
        // shows the second block. Starts one frame apart give w = 0, a plain switch.
        if (int64_t(starts[c]) <= frame && c + 1 < tile.m_count && int64_t(starts[c + 1]) == frame + 1)
        {
            d = c + 1;
            const float w = std::min(float(frame - starts[c]) / float(int64_t(starts[d]) - starts[c]), 1.0f);
            u = uint32_t(w * 256.0f);
        }
        const uint8_t* bc = m_blockPixels.data() + size_t(tile.m_first + c) * kBlockPixels;
        const uint8_t* bd = m_blockPixels.data() + size_t(tile.m_first + d) * kBlockPixels;
        const uint32_t v = 256 - u;
        for (uint32_t row = 0; row < kTileSize; ++row)
        {
            uint8_t* line = out + size_t(row) * pitch;
            const uint8_t* pc = bc + row * kTileSize;
            const uint8_t* pd = bd + row * kTileSize;
            for (uint32_t x = 0; x < kTileSize; ++x)
            {
                // The weights sum to 256, so the result stays within 0 to 255; without a blend d
                // equals c and the pixel passes unchanged.
                const uint32_t blended = (u * pd[x] + v * pc[x]) >> 8;
                line[x] = uint8_t((blended * uint32_t(noise[index])) >> 8);
                index = (index + 1) & kLightmapGrainMask;
            }
        }
    }
}

} // namespace Halvenmark::HalvenmarkResource
