#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Core/Math/Matrix.h"

namespace Halvenmark::Core {
class Stream;
}

namespace Halvenmark::HalvenmarkResource {

// A baked lightmap animation (".bla"): a sequence of 8-bit grey lightmaps,
// each with a transform, cut into 16 x 16 tiles of which a tile stores a new
// pixel block only when it has changed noticeably since its last one. The
// lighting baker records it frame by frame; the apply-baked-lightmap node
// decodes the current frame, with blending between neighbouring blocks and
// a grain that changes per pixel and per decode.
//
// File (little-endian): version 1, width, height, frames per second, frame
// count F, block count B; F frame records (16 floats and the frame number),
// one (first block, block count) record per tile in row order, B block
// start frames and B blocks of 256 pixels.
class BakedLightmapAnimation
{
public:
    static constexpr int32_t kVersion = 1;
    static constexpr uint32_t kTileSize = 16;
    static constexpr uint32_t kBlockPixels = kTileSize * kTileSize;
    static constexpr uint32_t kNoiseSize = 16384;
    // A tile stores a new block when the sum over its pixels of how far each
    // moved beyond kPixelTolerance exceeds kChangeThreshold.
    static constexpr int32_t kPixelTolerance = 6;
    static constexpr int32_t kChangeThreshold = 128;
    // Loaded sides above this are refused: no texture is made that large.
    static constexpr uint32_t kMaxSide = 16384;

    struct FrameRecord
    {
        Core::Matrix m_transform;
        int32_t m_frame = 0;
    };
    struct TileBlocks
    {
        int32_t m_first = 0;
        int32_t m_count = 0;
    };
    using PixelBlock = std::array<uint8_t, kBlockPixels>;
    // One stored block while recording: its pixel block, the frame it
    // starts at and the tile's record before it (-1 for none).
    struct BlockFrame
    {
        int32_t m_pixelBlock = 0;
        int32_t m_frame = 0;
        int32_t m_previous = -1;
    };

    BakedLightmapAnimation();
    ~BakedLightmapAnimation();
    BakedLightmapAnimation(const BakedLightmapAnimation&) = delete;
    BakedLightmapAnimation& operator=(const BakedLightmapAnimation&) = delete;

    // Starts a recording of width x height images; every tile has no block.
    void BeginRecording(uint32_t width, uint32_t height, int32_t framesPerSecond);
    // Records one image (rows of m_width bytes) with its transform, the
    // identity when null.
    void AddFrame(const uint8_t* image, const Core::Matrix* transform);
    // Turns the recording into the file tables, each tile's blocks in frame
    // order.
    void Finalise();
    bool Save(Core::Stream& stream) const;
    // Reads a whole file. False, with a report and the animation left as it
    // was, for another version, counts whose tables exceed the file, a side
    // above kMaxSide, or a tile whose blocks leave the block table or do
    // not start at rising frames.
    bool Load(Core::Stream& stream);
    // Decodes the image of a time into rows of `rowPitch` bytes (m_width
    // when 0) and copies that frame's transform. A time past the last frame
    // shows the last frame; without frames, and in tiles without blocks,
    // the image is black and the transform the identity. Pixels beyond the
    // whole tiles are not written. Each call advances the grain.
    void DecodeFrame(float time, uint8_t* image, Core::Matrix* transform, uint32_t rowPitch = 0);

    // The frame index a time decodes: R x max(t, 0), at most F - 1.
    uint32_t FrameAt(float time) const;
    uint32_t GetTilesAcross() const { return m_width / kTileSize; }
    uint32_t GetTilesDown() const { return m_height / kTileSize; }
    uint32_t GetTileCount() const { return GetTilesAcross() * GetTilesDown(); }
    // The grain index a decode with the given counter starts at.
    static uint32_t GrainStart(uint32_t counter);

    uint32_t m_width = 0;
    uint32_t m_height = 0;
    int32_t m_framesPerSecond = 0;
    int32_t m_numFrames = 0;
    int32_t m_numBlocks = 0;
    std::vector<FrameRecord> m_frames;
    std::vector<TileBlocks> m_tileBlocks;
    std::vector<int32_t> m_blockStartFrames;
    std::vector<uint8_t> m_blockPixels;
    std::array<int32_t, kNoiseSize> m_noise{};
    int32_t m_frameCounter = 0;

    // Recording state.
    std::vector<PixelBlock> m_pixelBlockList;
    std::vector<BlockFrame> m_blockFrameList;
    std::vector<FrameRecord> m_frameList;
    std::vector<int32_t> m_tileNewest;
    PixelBlock m_scratch{};
};

} // namespace Halvenmark::HalvenmarkResource
