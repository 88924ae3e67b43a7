#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Base/Ref.h"
#include "Core/Renderer/BaseRenderReadbackHandler.h"
#include "Core/System/Array.h"
#include "D3D11/ForwardDeclarations.h"

namespace Halvenmark::Fwd {

class DXTCompressionPostProcess;
class ImageSaveWorkerThread;
class RLECompressor;
class VideoCompressionPostProcess;

// Reads rendered frames back from the GPU for the video exporters, in one
// of four forms: RGBA8, block-compressed, run-length-coded lines packed as
// frames of the animation movie codec, or frames of the system's own
// codec. Every form has a ring of four staging resources, so the GPU may
// run up to three frames ahead: a read maps without waiting and answers
// false while its frame is not ready, and blocks only when the ring would
// otherwise be overrun. RGBA8 frames can also be written as image files,
// encoded by a small pool of worker threads. Render thread only.
class RenderReadbackHandler : public Core::BaseRenderReadbackHandler
{
public:
    static constexpr uint32_t kRingSize = 4;
    // A path's writer this many frames ahead of its reader makes the next
    // read wait: every slot then holds an unread frame, and the following
    // capture would overwrite the oldest.
    static constexpr uint32_t kBlockingLag = kRingSize;
    static constexpr uint32_t kMaxSaveThreads = 4;

    // Values of m_compressionType.
    enum CompressionType : int32_t
    {
        kUncompressed = 0,
        kDXT1 = 1,
        kDXT5 = 2,
        kHapQ = 3,
        kRunLength = 4,
        kBC4 = 5,
    };

    RenderReadbackHandler();
    ~RenderReadbackHandler() override;

    [[nodiscard]] bool Open(uint32_t width, uint32_t height, int32_t compressionType) override;
    void Close() override;
    [[nodiscard]] bool CopyFrame() override;
    [[nodiscard]] bool CompressFrame(bool alpha) override;
    [[nodiscard]] bool CompressFrameRLE() override;
    [[nodiscard]] bool ReadFrame(bool wait, bool swapRedBlue) override;
    [[nodiscard]] bool ReadCompressedFrame(bool wait) override;
    [[nodiscard]] bool ReadRLEFrame(uint32_t& size, bool wait) override;
    [[nodiscard]] bool ReadEncodedFrame(uint32_t& size, bool wait) override;
    // Image files by extension, without regard to case: ".png", ".jpg",
    // ".tga" and ".exr" go to a worker (true once the frame was handed
    // over); ".tif" and ".bmp" are saved as TIFF and BMP and anything else
    // as DDS, true when saved.
    [[nodiscard]] bool WriteFrameToFile(const std::string& path, bool wait, int32_t quality) override;
    // Null until a frame was read.
    uint8_t* GetFrameData() override;
    uint8_t* GetCompressedFrameData() override;
    [[nodiscard]] bool EncodeFrame() override;
    // This handler has no H.264 writer.
    [[nodiscard]] bool OpenH264Writer(const std::string& path, uint32_t width, uint32_t height) override;
    bool ReservedOperation0(int32_t, int32_t, int32_t) override { return true; }
    void ReservedOperation1() override {}

    // The workers one machine gets: one fewer than its processors, at
    // least 1 and at most kMaxSaveThreads.
    static uint32_t SaveThreadCount(uint32_t processors);

    // The texture a capture reads: the frame's (its resolve target when
    // multisampled), or the export target of a video exporter node set as
    // source. Null when there is none.
    D3D11::Texture* GetCaptureSource() const;

    uint32_t m_readFrame = 0;
    uint32_t m_copiedFrame = 0;
    uint32_t m_readCompressedFrame = 0;
    uint32_t m_compressedFrame = 0;
    Core::Ref<D3D11::Texture> m_stagingTextures[kRingSize];
    Core::Ref<D3D11::Texture> m_compressedStagingTextures[kRingSize];
    Core::Ref<D3D11::StructuredBuffer> m_dataBuffers[kRingSize];
    Core::Ref<D3D11::StructuredBuffer> m_sizeBuffers[kRingSize];
    std::unique_ptr<uint8_t[]> m_frameData;
    size_t m_frameDataSize = 0;
    int32_t m_compressionType = kUncompressed;
    std::unique_ptr<DXTCompressionPostProcess> m_dxtCompressor;
    std::unique_ptr<RLECompressor> m_rleCompressor;
    std::unique_ptr<VideoCompressionPostProcess> m_videoCompressor;
    Core::Array<ImageSaveWorkerThread*> m_saveThreads;
    uint32_t m_nextSaveThread = 0;

protected:
    // Maps a staging resource for reading; without waiting, a resource the
    // GPU still works on gives no data (a null pointer, true).
    virtual bool MapTexture(D3D11::Texture& texture, D3D11::TextureMapping& mapping, bool wait);
    virtual void* MapBuffer(D3D11::StructuredBuffer& buffer, bool wait);
    // Processors of this machine, for the size of the worker pool.
    virtual uint32_t GetProcessorCount() const;

private:
    bool CreateStagingRings(uint32_t width, uint32_t height);
    // True when a read must wait: asked to, or the writer is about to lap.
    static bool MustWait(bool wait, uint32_t written, uint32_t read);
    // A frame whose slot has no buffer: skipped, false.
    bool SkipUncodedFrame();
    bool HandToWorker(const std::string& path, D3D11::Texture& staging);
    bool CreateSaveThreads(uint32_t width, uint32_t height, int32_t quality);
    // The frame log at the line of the read that wrote it.
    void LogFrame(uint32_t read, uint32_t written, int line) const;
    void StopSaveThreads();
    // The slot's structured staging buffer, made on first use.
    static D3D11::StructuredBuffer* StagingBuffer(Core::Ref<D3D11::StructuredBuffer>& slot, uint32_t count,
                                                  uint32_t size);

    // Whether m_frameData holds a read frame, for GetFrameData.
    bool m_hasFrame = false;
};

} // namespace Halvenmark::Fwd
