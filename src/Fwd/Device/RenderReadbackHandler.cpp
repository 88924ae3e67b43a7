/*
 * Brings rendered frames from the GPU to CPU memory or image files through rings of four staging
 * resources. A capture call (CopyFrame, CompressFrame, CompressFrameRLE or EncodeFrame) queues GPU
 * work into the slot given by its write counter modulo four, and a later read maps the slot given
 * by the matching read counter. Uncompressed frames have one pair of counters; block-compressed,
 * run-length and encoded frames share another, so each capture needs the read of its own form.
 * Reads fill the single buffer m_frameData, which Open allocates and the next read overwrites.
 * WriteFrameToFile takes the place of ReadFrame for its frame and passes common image types to
 * worker threads.
 */
#include "Fwd/Device/RenderReadbackHandler.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

#include "Base/LogMessage.h"
#include "Core/Renderer/BaseRenderDevice.h"
#include "Core/System/StringUtils.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/Files/TextureFileSaver.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Device/NodeKind.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Output/ImageSaveWorkerThread.h"
#include "Fwd/PostProcess/ImageCompression/DXTCompressionPostProcess.h"
#include "Fwd/PostProcess/ImageCompression/VideoCompressionPostProcess.h"
#include "Fwd/PostProcess/ImageProcessing/ExportVideoPostProcessNode.h"
#include "Fwd/Render/RLECompressor.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/Graph/TransformState.h"

namespace Halvenmark::Fwd {

namespace {

using Platform::Gpu::Format;

constexpr uint32_t kReadbackBytesPerPixel = 4;
// The frame log names the device and a fixed line for each read, the same
// wherever the code lives, so that logs read alike from build to build.
constexpr const char* kFrameLogSource = "RenderDevice";
constexpr int kReadFrameLogLine = 513;
constexpr int kReadCompressedFrameLogLine = 573;
constexpr int kWriteFrameLogLine = 794;
// The CPU buffer takes the largest form: 8 bytes a pixel of the size
// rounded up to multiples of 16.
constexpr uint64_t kFrameDataAlignment = 16;
// A 1920 x 1080 frame gets 1920 x 1088 x 8 = 16,711,680 bytes, twice what its RGBA8 rows could
// need. CopyRows relies on that room and does no bounds check of its own.
constexpr uint64_t kFrameDataBytesPerPixel = 8;
// Run-length data: 2 words a pixel; its byte count: one word (of 4).
constexpr uint32_t kRunLengthWordsPerPixel = 2;
constexpr uint32_t kSizeBufferWords = 4;
// Frame of the animation codec: 4-byte chunk size, 2-byte header, the
// lines, a 0 byte.
constexpr uint32_t kRunLengthFrameOverhead = 7;
constexpr int32_t kDirect3D11DeviceType = 2;

// Integer division drops the remainder: 1080 to a multiple of 16 is 1095 / 16 = 68, times 16 =
// 1088, while 1920 stays 1920. The multiple must not be zero.
uint64_t RoundUp(uint64_t value, uint64_t multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

// The default also takes the uncompressed and run-length types, so the block-compressed ring
// exists whatever type Open was given. The cases must agree with the passes CompressFrame picks,
// since those write into textures of this format.
Format CompressedFormat(int32_t compressionType)
{
    switch (compressionType)
    {
    case RenderReadbackHandler::kDXT5:
    case RenderReadbackHandler::kHapQ:
        return Format::BC3_Unorm;
    case RenderReadbackHandler::kBC4:
        return Format::BC4_Unorm;
    default:
        return Format::BC1_Unorm;
    }
}

// Bytes one row of 4 x 4 blocks takes per pixel of width.
uint32_t BlockRowBytesPerPixel(Format format)
{
    // A BC1 or BC4 block is 8 bytes for 4 pixels of width, a BC3 block 16. A row of blocks 1920
    // pixels wide is therefore 3840 or 7680 bytes.
    return format == Format::BC1_Unorm || format == Format::BC4_Unorm ? 2 : 4;
}

// Writes the high byte first whatever the byte order of the machine: 1007 becomes 00 00 03 EF.
void PutBigEndian(uint8_t* out, uint32_t value)
{
    out[0] = uint8_t(value >> 24);
    out[1] = uint8_t(value >> 16);
    out[2] = uint8_t(value >> 8);
    out[3] = uint8_t(value);
}

// The request counts only on a device of the Direct3D 11 type; with another device, or none, the
// bytes stay in their order.
bool SwapsRedAndBlue(bool asked)
{
    Core::BaseRenderDevice* device = Core::BaseRenderDevice::GetInstance();
    return asked && device && device->GetDeviceType() == kDirect3D11DeviceType;
}

// Packs the rows without gaps. The mapped rows lie rowPitch bytes apart, which can be more than
// width x 4, so one copy of the whole image would carry the padding along and skew it.
void CopyRows(const D3D11::TextureMapping& mapping, uint8_t* out, uint32_t width, uint32_t height, bool swap)
{
    const size_t rowBytes = size_t(width) * kReadbackBytesPerPixel;
    for (uint32_t row = 0; row < height; ++row)
    {
        const uint8_t* in = static_cast<const uint8_t*>(mapping.data) + size_t(row) * mapping.rowPitch;
        uint8_t* line = out + row * rowBytes;
        if (!swap)
        {
            std::memcpy(line, in, rowBytes);
            continue;
        }
        // Exchanges bytes 0 and 2 of each pixel and leaves green and alpha in place, so R G B A
        // comes out as B G R A.
        for (size_t i = 0; i < rowBytes; i += kReadbackBytesPerPixel)
        {
            line[i] = in[i + 2];
            line[i + 1] = in[i + 1];
            line[i + 2] = in[i];
            line[i + 3] = in[i + 3];
        }
    }
}

D3D11::ImageFileFormat SaverFormat(const std::string& extension)
{
    if (Core::CompareNoCase(extension, ".tif") == 0)
        return D3D11::ImageFileFormat::Tiff;
    if (Core::CompareNoCase(extension, ".bmp") == 0)
        return D3D11::ImageFileFormat::Bmp;
    return D3D11::ImageFileFormat::Dds;
}

bool IsWorkerExtension(const std::string& extension)
{
    for (const char* known : {".png", ".jpg", ".tga", ".exr"})
    {
        if (Core::CompareNoCase(extension, known) == 0)
            return true;
    }
    return false;
}

Core::Ref<D3D11::Texture> MakeStagingTexture(uint32_t width, uint32_t height, Format format)
{
    Core::Ref<D3D11::Texture> texture = Core::MakeRefAdopted(new D3D11::Texture());
    // The adopted reference frees the texture object when its creation fails, so callers only need
    // to test for null.
    if (!texture->CreateStaging(width, height, format))
        return nullptr;
    return texture;
}

} // namespace

RenderReadbackHandler::RenderReadbackHandler() = default;

RenderReadbackHandler::~RenderReadbackHandler()
{
    // Inside a destructor the virtual call reaches this class's Close, not an override, because a
    // derived part is already destroyed.
    Close();
}

uint32_t RenderReadbackHandler::SaveThreadCount(uint32_t processors)
{
    // The test for zero keeps the unsigned subtraction from wrapping when the processor count is
    // unknown. Counts of 0, 1 and 2 give one worker, 4 gives three, and 5 or more give four.
    return std::clamp(processors > 0 ? processors - 1 : 0u, 1u, kMaxSaveThreads);
}

uint32_t RenderReadbackHandler::GetProcessorCount() const
{
    // The standard library may answer 0 here when it can't tell; SaveThreadCount turns that into
    // one worker.
    return std::thread::hardware_concurrency();
}

bool RenderReadbackHandler::Open(uint32_t width, uint32_t height, int32_t compressionType)
{
    // Releases the resources of an earlier Open first, so a refused size also leaves the handler
    // closed. The compression type is stored before the rings are made because CreateStagingRings
    // takes the texture format from it.
    Close();
    m_compressionType = compressionType;
    // RoundUp works in 64 bits, so the product can be compared with the 32-bit limit before
    // anything is created. A frame of 32768 x 32768 would need 8,589,934,592 bytes and is refused.
    const uint64_t bytes = RoundUp(width, kFrameDataAlignment) * RoundUp(height, kFrameDataAlignment) *
                           kFrameDataBytesPerPixel;
    if (width == 0 || height == 0 || bytes > UINT32_MAX)
    {
        HM_ERROR() << "RenderReadbackHandler: no frames of " << width << " x " << height;
        return false;
    }
    if (!CreateStagingRings(width, height))
        return false;
    // The non-throwing form gives null when memory is short, which lets the rings be released and
    // false returned. m_frameDataSize is set only after success, and the compressed reads check
    // against it.
    m_frameData.reset(new (std::nothrow) uint8_t[bytes]);
    if (!m_frameData)
    {
        HM_ERROR() << "RenderReadbackHandler: unable to allocate " << bytes << " bytes of frame data";
        Close();
        return false;
    }
    m_frameDataSize = size_t(bytes);
    return true;
}

bool RenderReadbackHandler::CreateStagingRings(uint32_t width, uint32_t height)
{
    const Format compressed = CompressedFormat(m_compressionType);
    // Block formats store whole 4 x 4 blocks, so a height of 1082 becomes 1084.
    // ReadCompressedFrame depends on this when it divides the height by 4 without a remainder.
    const uint32_t blockWidth = uint32_t(RoundUp(width, 4));
    const uint32_t blockHeight = uint32_t(RoundUp(height, 4));
    for (uint32_t i = 0; i < kRingSize; ++i)
    {
        m_stagingTextures[i] = MakeStagingTexture(width, height, Format::R8G8B8A8_Unorm);
        m_compressedStagingTextures[i] = MakeStagingTexture(blockWidth, blockHeight, compressed);
        if (!m_stagingTextures[i] || !m_compressedStagingTextures[i])
        {
            // A failure part way leaves some slots filled; Close empties them all, so there is no
            // half-made ring.
            Close();
            return false;
        }
    }
    return true;
}

void RenderReadbackHandler::Close()
{
    // All workers are told to stop before any is waited for, so they can finish their pending
    // frames side by side. StopSaveThreads at the end waits for them one after another.
    for (ImageSaveWorkerThread* worker : m_saveThreads)
        worker->Stop();
    for (uint32_t i = 0; i < kRingSize; ++i)
    {
        m_stagingTextures[i] = nullptr;
        m_compressedStagingTextures[i] = nullptr;
        m_dataBuffers[i] = nullptr;
        m_sizeBuffers[i] = nullptr;
    }
    m_frameData.reset();
    m_frameDataSize = 0;
    m_hasFrame = false;
    m_dxtCompressor.reset();
    m_rleCompressor.reset();
    m_videoCompressor.reset();
    StopSaveThreads();
}

void RenderReadbackHandler::StopSaveThreads()
{
    // Each worker writes its pending frame before it ends.
    for (ImageSaveWorkerThread* worker : m_saveThreads)
    {
        // The worker object may be deleted only after its thread has ended, hence stop, wait,
        // delete in this order.
        worker->Stop();
        (void)worker->WaitForExit();
        delete worker;
    }
    m_saveThreads.Clear();
    m_nextSaveThread = 0;
}

D3D11::Texture* RenderReadbackHandler::GetCaptureSource() const
{
    // The frame's colour target is the default. An exporter node takes over only if it has an
    // export target at that moment, so the answer can change between two calls.
    D3D11::RenderTarget* target = D3D11::RenderDevice::GetFrameColourTarget();
    if (auto* exporter = AsKind<ExportVideoPostProcessNode>(m_sourceNode))
    {
        if (D3D11::RenderTarget* exported = exporter->GetExportRenderTarget())
            target = exported;
    }
    return target ? target->m_texture.Get() : nullptr;
}

bool RenderReadbackHandler::MustWait(bool wait, uint32_t written, uint32_t read)
{
    // With frame 3 next to be read and 7 written, 7 >= 3 + 4 holds: the next capture goes to slot
    // 7 % 4 = 3, which still has frame 3. With 6 written one slot is free and the read may come
    // back empty-handed.
    return wait || written >= read + kBlockingLag;
}

bool RenderReadbackHandler::MapTexture(D3D11::Texture& texture, D3D11::TextureMapping& mapping, bool wait)
{
    return texture.LockRead(0, mapping, wait);
}

void* RenderReadbackHandler::MapBuffer(D3D11::StructuredBuffer& buffer, bool wait)
{
    return buffer.LockRead(wait);
}

void RenderReadbackHandler::LogFrame(uint32_t read, uint32_t written, int line) const
{
    Core::LogMessage(Core::Info, kFrameLogSource, line, "").Stream()
        << "Writing frame " << read << ", GPU Frame is " << written;
}

// Queues a GPU copy into the next slot and returns without waiting for it. The counter moves only
// after the copy was queued, so a refused call uses the same slot next time. The caller must read
// often enough that no more than four frames are outstanding.
bool RenderReadbackHandler::CopyFrame()
{
    D3D11::Texture* source = GetCaptureSource();
    D3D11::Texture* staging = m_stagingTextures[m_copiedFrame % kRingSize].Get();
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!source || !source->m_texture || !staging || !context)
        return false;
    // A whole-resource copy needs equal sizes: a frame resized since Open
    // is not read back as a torn image.
    if (source->m_desc.width != staging->m_desc.width || source->m_desc.height != staging->m_desc.height)
    {
        HM_WARNING() << "CopyFrame: the frame is " << source->m_desc.width << " x " << source->m_desc.height
                     << ", the readback " << staging->m_desc.width << " x " << staging->m_desc.height;
        return false;
    }
    context->CopyResource(staging->m_texture.Get(), source->m_texture.Get());
    ++m_copiedFrame;
    return true;
}

// Runs the block compression pass for the type given to Open, with the next ring texture as
// output. The alpha flag matters only to DXT1, which is also the pass for types without a case of
// their own.
bool RenderReadbackHandler::CompressFrame(bool alpha)
{
    D3D11::Texture* source = GetCaptureSource();
    D3D11::Texture* output = m_compressedStagingTextures[m_compressedFrame % kRingSize].Get();
    if (!source || !output)
        return false;
    if (!m_dxtCompressor)
        m_dxtCompressor = std::make_unique<DXTCompressionPostProcess>();
    RenderContext ctx;
    bool compressed = false;
    switch (m_compressionType)
    {
    case kDXT5:
        compressed = m_dxtCompressor->CompressDXT5(output, source, ctx);
        break;
    case kHapQ:
        compressed = m_dxtCompressor->CompressHapQ(output, source, ctx);
        break;
    case kBC4:
        compressed = m_dxtCompressor->CompressBC4(output, source, ctx);
        break;
    default:
        compressed = m_dxtCompressor->CompressDXT1(output, source, ctx, alpha);
        break;
    }
    // The count moves on whether or not the pass succeeded, but not after the early return above.
    ++m_compressedFrame;
    return compressed;
}

// Returns the slot's buffer, replacing it when the element count or size no longer fits, as after
// a change of frame size. The slot keeps ownership. If creation fails the slot stays empty, which
// the run-length and encoded reads take as a frame to skip.
D3D11::StructuredBuffer* RenderReadbackHandler::StagingBuffer(Core::Ref<D3D11::StructuredBuffer>& slot,
                                                              uint32_t count, uint32_t size)
{
    if (slot && (slot->m_elementCount != count || slot->m_elementSize != size))
        slot = nullptr;
    if (!slot)
    {
        Core::Ref<D3D11::StructuredBuffer> buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        if (!buffer->CreateStaging(count, size))
            return nullptr;
        slot = buffer;
    }
    return slot.Get();
}

bool RenderReadbackHandler::CompressFrameRLE()
{
    D3D11::Texture* source = GetCaptureSource();
    if (!source || !m_frameData)
        return false;
    const uint32_t slot = m_compressedFrame % kRingSize;
    // A 1920 x 1080 source gives 4,147,200 words, or 16,588,800 bytes. The product is formed in 64
    // bits and narrowed only once it is known to fit.
    const uint64_t words = uint64_t(source->m_desc.width) * source->m_desc.height * kRunLengthWordsPerPixel;
    D3D11::StructuredBuffer* data =
        words <= UINT32_MAX ? StagingBuffer(m_dataBuffers[slot], uint32_t(words), 4) : nullptr;
    D3D11::StructuredBuffer* size = StagingBuffer(m_sizeBuffers[slot], kSizeBufferWords, 4);
    if (!m_rleCompressor)
        m_rleCompressor = std::make_unique<RLECompressor>();
    RenderContext ctx;
    // The pass runs only when both buffers exist, because it writes the lines to one and their
    // byte count to the other.
    const bool compressed = data && size && m_rleCompressor->Compress(data, size, source, &ctx);
    ++m_compressedFrame;
    return compressed;
}

// Lets the video encoder work on the capture source and copies its output buffer into the slot's
// staging buffer, which the CPU can map later.
bool RenderReadbackHandler::EncodeFrame()
{
    D3D11::Texture* source = GetCaptureSource();
    RenderServices* services = RenderServices::Current();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!source || !cache || !context)
        return false;
    if (!m_videoCompressor)
        m_videoCompressor = std::make_unique<VideoCompressionPostProcess>();
    Scenegraph::TransformState state;
    m_videoCompressor->UpdateEnvelopes(state, 0.0f, 0);
    RenderContext ctx;
    // The encoder hands its output over locked; it goes back once copied.
    D3D11::StructuredBufferLease encoded(*cache, cache->m_structuredBuffers, m_videoCompressor->EncodeFrame(ctx, source));
    // Noted before the lease is reset, since the lease tests false afterwards.
    const bool wasEncoded = encoded;
    if (encoded)
    {
        // CopyResource needs buffers of equal size, so the staging buffer takes its count and
        // element size from the encoder's output. Without a staging buffer nothing is copied, and
        // ReadEncodedFrame skips the empty slot.
        D3D11::StructuredBuffer* staging = StagingBuffer(m_dataBuffers[m_compressedFrame % kRingSize],
                                                         encoded->m_elementCount, encoded->m_elementSize);
        if (staging)
            context->CopyResource(staging->m_buffer.Get(), encoded->m_buffer.Get());
        encoded.Reset();
    }
    ++m_compressedFrame;
    return wasEncoded;
}

// Copies the oldest unread RGBA8 frame into m_frameData. False leaves m_readFrame unchanged, so
// the caller can simply ask again for the same frame.
bool RenderReadbackHandler::ReadFrame(bool wait, bool swapRedBlue)
{
    if (m_readFrame >= m_copiedFrame || !m_frameData)
        return false;
    D3D11::Texture* staging = m_stagingTextures[m_readFrame % kRingSize].Get();
    D3D11::TextureMapping mapping;
    // Both tests are needed: mapping without a wait can succeed and still give no data while the
    // GPU is busy.
    if (!staging || !MapTexture(*staging, mapping, MustWait(wait, m_copiedFrame, m_readFrame)) || !mapping.data)
        return false;
    LogFrame(m_readFrame, m_copiedFrame, kReadFrameLogLine);
    CopyRows(mapping, m_frameData.get(), staging->m_desc.width, staging->m_desc.height, SwapsRedAndBlue(swapRedBlue));
    (void)staging->Unlock(0);
    ++m_readFrame;
    m_hasFrame = true;
    return true;
}

// Reads the oldest block-compressed frame into m_frameData. It leaves m_hasFrame alone, so the
// result is fetched with GetCompressedFrameData.
bool RenderReadbackHandler::ReadCompressedFrame(bool wait)
{
    if (m_readCompressedFrame >= m_compressedFrame || !m_frameData)
        return false;
    D3D11::Texture* staging = m_compressedStagingTextures[m_readCompressedFrame % kRingSize].Get();
    D3D11::TextureMapping mapping;
    if (!staging ||
        !MapTexture(*staging, mapping, MustWait(wait, m_compressedFrame, m_readCompressedFrame)) || !mapping.data)
        return false;
    // Block rows are packed: a row's padding past its blocks is dropped.
    const uint32_t blockRows = staging->m_desc.height / 4;
    // For BC1 at 1920 x 1080 this is 3840 bytes a row and 270 rows, 1,036,800 bytes in all. Taking
    // the smaller of this and the row pitch keeps the copy inside the mapped row, and the loop
    // ends before a row would pass the end of m_frameData.
    const size_t packed = size_t(staging->m_desc.width) * BlockRowBytesPerPixel(staging->m_desc.format);
    const size_t copied = std::min<size_t>(packed, mapping.rowPitch);
    for (uint32_t row = 0; row < blockRows && (row + 1) * packed <= m_frameDataSize; ++row)
        std::memcpy(m_frameData.get() + row * packed, static_cast<const uint8_t*>(mapping.data) + size_t(row) * mapping.rowPitch,
                    copied);
    (void)staging->Unlock(0);
    LogFrame(m_readCompressedFrame, m_compressedFrame, kReadCompressedFrameLogLine);
    ++m_readCompressedFrame;
    return true;
}

// Builds one movie frame in m_frameData from the run-length lines and sets size to its length.
// False has two meanings: the frame is not ready and the read counter stays, or the frame was
// dropped and the counter moved on. In both cases size is 0.
bool RenderReadbackHandler::ReadRLEFrame(uint32_t& size, bool wait)
{
    size = 0;
    if (m_readCompressedFrame >= m_compressedFrame || !m_frameData)
        return false;
    const uint32_t slot = m_readCompressedFrame % kRingSize;
    D3D11::StructuredBuffer* data = m_dataBuffers[slot].Get();
    D3D11::StructuredBuffer* sizes = m_sizeBuffers[slot].Get();
    if (!data || !sizes)
        return SkipUncodedFrame();
    const void* lines = MapBuffer(*data, MustWait(wait, m_compressedFrame, m_readCompressedFrame));
    if (!lines)
        return false;
    // Waiting is allowed here because the lines, written by the same pass, are already mapped. If
    // this mapping fails, size stays 0 and the frame is dropped below.
    if (const auto* total = static_cast<const uint32_t*>(MapBuffer(*sizes, true)))
    {
        const uint64_t n = total[0];
        const uint64_t available = uint64_t(data->m_elementCount) * data->m_elementSize;
        // A count past what the buffers hold is a failed pass, not a frame.
        if (n <= available && n + kRunLengthFrameOverhead <= m_frameDataSize)
        {
            uint8_t* out = m_frameData.get();
            // For 1000 bytes of lines the chunk size is 1007: bytes 0 to 3 hold that number, 4 and
            // 5 the zero header, 6 to 1005 the lines and 1006 the closing zero. The stored size
            // counts its own four bytes.
            PutBigEndian(out, uint32_t(n + kRunLengthFrameOverhead));
            out[4] = 0;
            out[5] = 0;
            std::memcpy(out + 6, lines, size_t(n));
            out[6 + n] = 0;
            size = uint32_t(n + kRunLengthFrameOverhead);
        }
        else
        {
            HM_ERROR() << "ReadRLEFrame: a packed size of " << n << " bytes does not fit";
        }
        sizes->Unlock();
    }
    data->Unlock();
    ++m_readCompressedFrame;
    return size != 0;
}

// Copies an encoded frame whose length is stored inside the frame itself. As in ReadRLEFrame,
// false either leaves the counter for another try or comes with a dropped frame.
bool RenderReadbackHandler::ReadEncodedFrame(uint32_t& size, bool wait)
{
    size = 0;
    if (m_readCompressedFrame >= m_compressedFrame || !m_frameData)
        return false;
    D3D11::StructuredBuffer* data = m_dataBuffers[m_readCompressedFrame % kRingSize].Get();
    if (!data)
        return SkipUncodedFrame();
    const auto* frame =
        static_cast<const uint8_t*>(MapBuffer(*data, MustWait(wait, m_compressedFrame, m_readCompressedFrame)));
    if (!frame)
        return false;
    const uint64_t available = uint64_t(data->m_elementCount) * data->m_elementSize;
    uint32_t length = 0;
    // Copying the bytes avoids any demand on alignment. A buffer too small to hold the field
    // leaves the length at 0, which copies nothing and drops the frame.
    if (available >= VideoCompressionPostProcess::kFrameLengthOffset + sizeof(uint32_t))
        std::memcpy(&length, frame + VideoCompressionPostProcess::kFrameLengthOffset, sizeof(length));
    if (length <= available && length <= m_frameDataSize)
    {
        std::memcpy(m_frameData.get(), frame, length);
        size = length;
    }
    else
    {
        HM_ERROR() << "ReadEncodedFrame: an encoded length of " << length << " bytes does not fit";
    }
    data->Unlock();
    ++m_readCompressedFrame;
    return size != 0;
}

bool RenderReadbackHandler::SkipUncodedFrame()
{
    // The slot's pass never gave a result, so no later read would find
    // one either; waiting on it would stall the reader for good.
    ++m_readCompressedFrame;
    return false;
}

// Starts the pool; a worker that fails to start only makes it smaller, and the answer is true if
// at least one runs.
bool RenderReadbackHandler::CreateSaveThreads(uint32_t width, uint32_t height, int32_t quality)
{
    const uint32_t count = SaveThreadCount(GetProcessorCount());
    for (uint32_t i = 0; i < count; ++i)
    {
        auto* worker = new ImageSaveWorkerThread(width, height, 0, 0, quality);
        if (!worker->Start())
        {
            delete worker;
            continue;
        }
        m_saveThreads.Add(worker);
    }
    m_nextSaveThread = 0;
    return m_saveThreads.GetCount() > 0;
}

bool RenderReadbackHandler::HandToWorker(const std::string& path, D3D11::Texture& staging)
{
    D3D11::TextureMapping mapping;
    // Always waits for the GPU. WriteFrameToFile has by then either found the frame ready or
    // decided that it must block.
    if (!MapTexture(staging, mapping, true) || !mapping.data)
        return false;
    bool handed = false;
    if (m_saveThreads.GetCount() > 0)
    {
        // Workers take turns, and the index moves before use: with three workers the frames go to
        // 1, 2, 0, 1. The count test above also keeps the modulo from dividing by zero.
        m_nextSaveThread = (m_nextSaveThread + 1) % uint32_t(m_saveThreads.GetCount());
        // The mapping ends right after this call, so the pointer is valid only while Submit runs.
        // The row pitch goes along because the mapped rows may be padded.
        handed = m_saveThreads[int32_t(m_nextSaveThread)]->Submit(static_cast<const uint8_t*>(mapping.data),
                                                                   staging.m_desc.width, staging.m_desc.height, 0,
                                                                   0, path, mapping.rowPitch);
    }
    (void)staging.Unlock(0);
    return handed;
}

// Writes the oldest unread RGBA8 frame to a file and uses up its turn in m_readFrame, so a frame
// is either read or written, not both.
bool RenderReadbackHandler::WriteFrameToFile(const std::string& path, bool wait, int32_t quality)
{
    if (m_readFrame >= m_copiedFrame)
        return false;
    D3D11::Texture* staging = m_stagingTextures[m_readFrame % kRingSize].Get();
    if (!staging)
        return false;
    // When waiting isn't required, a trial mapping finds out whether the GPU is done. If not, the
    // call returns with the counter unchanged and the frame can be written later.
    if (!MustWait(wait, m_copiedFrame, m_readFrame))
    {
        D3D11::TextureMapping probe;
        if (!MapTexture(*staging, probe, false) || !probe.data)
            return false;
        (void)staging->Unlock(0);
    }
    // The first file's quality and frame size go to the workers, and the pool then lasts until
    // Close. The quality of later calls has no effect while it exists.
    if (m_saveThreads.GetCount() == 0)
        (void)CreateSaveThreads(staging->m_desc.width, staging->m_desc.height, quality);

    const std::string extension = Core::GetExtensionFromPath(path);
    const bool written = IsWorkerExtension(extension) ? HandToWorker(path, *staging)
                                                      : D3D11::SaveTextureToFile(staging, SaverFormat(extension), path);
    LogFrame(m_readFrame, m_copiedFrame, kWriteFrameLogLine);
    // A frame that could not be mapped or handed over is skipped.
    ++m_readFrame;
    return written;
}

// The pointer belongs to the handler and is good until Close or the next Open; every later read of
// any form writes over the same memory.
uint8_t* RenderReadbackHandler::GetFrameData()
{
    return m_hasFrame ? m_frameData.get() : nullptr;
}

// The same buffer without the check for a read frame. It is non-null from a successful Open on, so
// its contents mean something only after a read returned true.
uint8_t* RenderReadbackHandler::GetCompressedFrameData()
{
    return m_frameData.get();
}

bool RenderReadbackHandler::OpenH264Writer(const std::string&, uint32_t, uint32_t)
{
    return false;
}

} // namespace Halvenmark::Fwd
