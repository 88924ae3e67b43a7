#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Base/Ref.h"
#include "Core/System/StreamPrefetcher.h"
#include "D3D11/SharedObjects.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"

namespace Halvenmark::Core {
class DxvFileReader;
class MovFile;
class Qrv16File;
} // namespace Halvenmark::Core

namespace Halvenmark::D3D11 {

class ImageSequence;
class Shader;

// One frame of a movie's prefetch cache: the staging resources the prefetch
// thread fills while they are mapped, and the GPU resources the frame is
// copied into when it is fetched (for QRV16 the decompressed output too).
class VideoStreamCacheFrame : public Core::BaseStreamCacheFrame
{
public:
    VideoStreamCacheFrame() = default;
    ~VideoStreamCacheFrame() override;

    // Maps the staging texture and block buffer that are not mapped yet.
    void Lock() override;
    // Unmaps them and copies each into its GPU resource.
    void Unlock() override;

    bool CreateTextures(uint32_t width, uint32_t height, Texture::Format format);
    bool CreateStreamBuffers(uint32_t elementCount);
    bool CreateQRV16Resources(uint32_t width, uint32_t height, uint32_t planeWidth, uint32_t planeHeight,
                              uint32_t blockCount, uint32_t blockSize);
    // The output texture when there is one, else the GPU texture.
    Texture* GetTexture() const;

    Core::Ref<Texture> m_outputTexture;
    Core::Ref<Texture> m_stagingTexture;
    Core::Ref<Texture> m_gpuTexture;
    Core::Ref<StructuredBuffer> m_gpuBlockBuffer;
    Core::Ref<StructuredBuffer> m_stagingBlockBuffer;
    void* m_mappedTextureData = nullptr;
    void* m_mappedBlockData = nullptr;
    int32_t m_rowPitch = 0;
    int32_t m_frameWidth = 0;
    int32_t m_frameHeight = 0;
};

// The frame decoder a .mov track's codec tag chooses, with the texture it
// fills and the buffer sizing.
struct MovCodecChoice
{
    enum Decoder : uint8_t
    {
        kNone,
        kLzfBlocks,
        kHap,
        kJpeg,
        kProgramCodec,
    };
    Texture::Format format = Texture::Format::R8G8B8A8_Unorm;
    uint32_t rounding = 1;
    uint32_t bits = 32;
    Decoder decoder = kNone;
    // Bytes of one row of blocks for every 4 pixels of width: 2 for BC1
    // and BC4, 4 for BC3.
    uint32_t blockRowBytesPerPixel = 2;
};

// Decodes the frames of one movie (a DXV, QRV16 or .mov file, or an image
// sequence) ahead of time on the prefetch thread into a ring of cache
// frames, so that the render thread shows frame n without decoding it.
// Nothing on the prefetch thread touches the GPU: staging resources are
// mapped and unmapped, and the QRV16 pass run, on the render thread.
class VideoStreamPrefetcher : public Core::StreamPrefetcher
{
public:
    static constexpr int32_t kCacheFrames = 8;
    static constexpr int32_t kImageSequenceCacheFrames = 2;

    VideoStreamPrefetcher();
    ~VideoStreamPrefetcher() override;

    void Close() override;
    void LoadFrame(Core::BaseStreamCacheFrame* cacheFrame, int32_t frame) override;
    void OnFrameReady(Core::BaseStreamCacheFrame* cacheFrame) override;

    bool InitForDXV(Core::DxvFileReader* reader);
    bool InitForQRV16(Core::Qrv16File* reader);
    // False when the track's buffers would pass the movie buffer limit.
    bool InitForMovFile(Core::MovFile* reader);
    bool InitForImageSequence(ImageSequence* sequence);

    // True only for a .mov source whose codec tag is "hapy", "hapq" or
    // "hapm" (the frames then need the HAP Q colour conversion).
    bool IsHapQCodec() const;

    // Decodes one frame into a locked cache frame; false when it fails.
    bool DecodeFrame(VideoStreamCacheFrame& cacheFrame, int32_t frame);

    // The table of .mov codec tags (lower case).
    static MovCodecChoice ChooseMovCodec(const std::string& tag);
    static std::string LowerCodecTag(const std::string& tag);

    VideoStreamCacheFrame* GetCacheFrame(int32_t slot) const;
    const std::string& GetCodecTag() const { return m_codecTag; }
    const MovCodecChoice& GetMovCodec() const { return m_movCodec; }
    uint32_t GetMovWidth() const { return m_movWidth; }
    uint32_t GetMovHeight() const { return m_movHeight; }
    uint64_t GetBufferSize() const { return m_bufferSize; }
    Shader* GetEffect() const { return m_effect.Get(); }

private:
    bool DecodeMovFrame(VideoStreamCacheFrame& cacheFrame, int32_t frame);
    bool DecodeLzfBlocks(VideoStreamCacheFrame& cacheFrame, uint64_t sampleSize);
    bool DecodeHap(VideoStreamCacheFrame& cacheFrame, uint64_t sampleSize);
    bool DecodeJpeg(VideoStreamCacheFrame& cacheFrame, uint64_t sampleSize);
    bool DecodeProgramCodec(VideoStreamCacheFrame& cacheFrame, uint64_t sampleSize);
    bool SampleHasTrackCodec(int32_t frame) const;
    void CopyBlockRows(VideoStreamCacheFrame& cacheFrame, uint64_t decodedBytes, uint32_t rows, uint32_t rowBytes);
    void AddCacheFrames(int32_t count);

    Core::DxvFileReader* m_dxv = nullptr;
    Core::Qrv16File* m_qrv = nullptr;
    Core::MovFile* m_movFile = nullptr;
    ImageSequence* m_imageSequence = nullptr;
    std::unique_ptr<uint8_t[]> m_readBuffer;
    std::unique_ptr<uint8_t[]> m_decodeBuffer;
    uint64_t m_bufferSize = 0;
    SharedRef<Shader> m_effect;
    std::string m_codecTag;
    MovCodecChoice m_movCodec;
    uint32_t m_movWidth = 0;
    uint32_t m_movHeight = 0;
    uint32_t m_qrvPlaneWidth = 0;
    uint32_t m_qrvPlaneHeight = 0;
};

} // namespace Halvenmark::D3D11
