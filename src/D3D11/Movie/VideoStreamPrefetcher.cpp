/*
 * Decodes movie frames ahead of time into CPU-writable staging resources and moves them to the
 * GPU. One of the Init methods stores the source, builds the cache frames and starts the thread. A
 * cache frame must be locked before LoadFrame, which writes through the mapped pointers, and
 * unlocked afterwards, which copies the staging data to the GPU resources. QRV16 frames then need
 * OnFrameReady, where a compute shader builds the picture from those resources. MOV tracks also
 * pass through two shared buffers, one for the packed sample and one for its decoded bytes.
 */
#include "D3D11/Movie/VideoStreamPrefetcher.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "Base/LogMessage.h"
#include "Core/Video/DxvFileReader.h"
#include "Core/Video/HapFrameDecoder.h"
#include "Core/Video/MovFile.h"
#include "Core/Video/MovieRecordCache.h"
#include "Core/Video/Qrv16File.h"
#include "Core/Video/VideoCodecGlue.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/EmbeddedShaderSource.h"
#include "D3D11/Files/TextureFileLoader.h"
#include "D3D11/Movie/ImageSequence.h"
#include "D3D11/Shader.h"
#include "D3D11/StructuredBuffer.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kQRVDecompressSource[];
}

namespace Halvenmark::D3D11 {

namespace {

using Format = Texture::Format;

constexpr uint32_t kQrvThreadsPerGroupSide = 8;

// Runs the chunks one after another on the thread that called HapDecode, so all of them are
// finished when this callback returns.
void RunPrefetchHapChunks(Core::HapDecodeWorkFunction function, void* p, unsigned int count, void* /*info*/)
{
    Core::RunHapChunksSerially(function, p, count);
}

uint32_t RoundUpToMultiple(uint32_t value, uint32_t multiple)
{
    // Integer division drops the remainder after the value has been pushed up: 1080 to a multiple
    // of 16 is 1095 / 16 = 68, times 16 = 1088. A multiple of 0 or 1 returns the value itself and
    // avoids dividing by zero.
    return multiple <= 1 ? value : (value + multiple - 1) / multiple * multiple;
}

bool IsOneOf(const std::string& tag, std::initializer_list<const char*> tags)
{
    for (const char* known : tags)
    {
        if (tag == known)
            return true;
    }
    return false;
}

} // namespace

// ---- Cache frame ---------------------------------------------------------------------

VideoStreamCacheFrame::~VideoStreamCacheFrame() = default;

// Calling this again while mapped does nothing, because each resource is mapped only when its
// pointer is null. If mapping fails the pointer stays null, and the decoding methods test for that
// before they write.
void VideoStreamCacheFrame::Lock()
{
    if (m_stagingTexture && !m_mappedTextureData)
    {
        TextureMapping mapping;
        if (m_stagingTexture->Lock(0, mapping))
        {
            m_mappedTextureData = mapping.data;
            m_rowPitch = int32_t(mapping.rowPitch);
        }
    }
    if (m_stagingBlockBuffer && !m_mappedBlockData)
        m_mappedBlockData = m_stagingBlockBuffer->Lock();
}

// Each staging resource is unmapped before its CopyResource, since Direct3D 11 does not allow a
// mapped resource to be copied. Clearing the pointers lets the next Lock map again.
void VideoStreamCacheFrame::Unlock()
{
    Platform::Gpu::DeviceContext* context = GpuContext();
    if (m_stagingTexture)
    {
        if (m_mappedTextureData)
            m_stagingTexture->Unlock(0);
        m_mappedTextureData = nullptr;
        m_rowPitch = 0;
        if (context && m_gpuTexture)
            context->CopyResource(m_gpuTexture->m_texture.Get(), m_stagingTexture->m_texture.Get());
    }
    if (m_mappedBlockData)
    {
        m_stagingBlockBuffer->Unlock();
        if (context && m_gpuBlockBuffer)
            context->CopyResource(m_gpuBlockBuffer->m_buffer.Get(), m_stagingBlockBuffer->m_buffer.Get());
    }
    m_mappedBlockData = nullptr;
}

// Both textures get the same size and format because CopyResource requires it. An existing texture
// is kept, so a later call with another size does not resize it, and a new one is stored only
// after its creation succeeded.
bool VideoStreamCacheFrame::CreateTextures(uint32_t width, uint32_t height, Format format)
{
    if (!m_stagingTexture)
    {
        auto staging = Core::MakeRefAdopted(new Texture);
        if (!staging->CreateStaging(width, height, format))
            return false;
        m_stagingTexture = staging;
    }
    if (!m_gpuTexture)
    {
        auto texture = Core::MakeRefAdopted(new Texture);
        if (!texture->Create(width, height, 1, format, false, nullptr, 0))
            return false;
        m_gpuTexture = texture;
    }
    return true;
}

// Makes the staging and GPU buffers for streams that go to the GPU as 32-bit elements. The equal
// element count lets Unlock copy one buffer to the other whole.
bool VideoStreamCacheFrame::CreateStreamBuffers(uint32_t elementCount)
{
    if (elementCount == 0)
        return false;
    if (!m_stagingBlockBuffer)
    {
        auto staging = Core::MakeRefAdopted(new StructuredBuffer);
        if (!staging->CreateStaging(elementCount, 4))
            return false;
        m_stagingBlockBuffer = staging;
    }
    if (!m_gpuBlockBuffer)
    {
        auto buffer = Core::MakeRefAdopted(new StructuredBuffer);
        if (!buffer->Create(elementCount, 4, false, false, nullptr))
            return false;
        m_gpuBlockBuffer = buffer;
    }
    return true;
}

bool VideoStreamCacheFrame::CreateQRV16Resources(uint32_t width, uint32_t height, uint32_t planeWidth,
                                                 uint32_t planeHeight, uint32_t blockCount, uint32_t blockSize)
{
    if (!CreateTextures(planeWidth, planeHeight, Format::R16G16_Float))
        return false;
    // With a zero count or size the frame gets no block buffers, and DecodeFrame then skips it
    // because it needs both mappings. The two buffers are stored together, so a failure never
    // leaves one without the other.
    if (blockCount != 0 && blockSize != 0)
    {
        auto staging = Core::MakeRefAdopted(new StructuredBuffer);
        auto buffer = Core::MakeRefAdopted(new StructuredBuffer);
        if (!staging->CreateStaging(blockCount, blockSize) || !buffer->Create(blockCount, blockSize, false, false, nullptr))
            return false;
        m_stagingBlockBuffer = staging;
        m_gpuBlockBuffer = buffer;
    }
    // The output has the full frame size, while the textures above have the plane size. It is
    // created with an unordered access view because OnFrameReady writes it from a compute shader.
    auto output = Core::MakeRefAdopted(new Texture);
    if (!output->Create(width, height, 1, Format::R16G16_Float, false, nullptr, 0, Format::R16G16_Float, true,
                        Format::R16G16_Float))
        return false;
    m_outputTexture = output;
    return true;
}

Texture* VideoStreamCacheFrame::GetTexture() const
{
    // A QRV16 frame shows its shader output; the other sources have no output texture and show the
    // copied GPU texture directly.
    return m_outputTexture ? m_outputTexture.Get() : m_gpuTexture.Get();
}

// ---- Prefetcher -----------------------------------------------------------------------

VideoStreamPrefetcher::VideoStreamPrefetcher()
{
    // Every prefetcher of the device shares one decompression effect while
    // any lives; one that fails to compile is not kept.
    if (g_renderDevice && GpuDevice())
        m_effect = g_renderDevice->Shared<Shader>("VideoStreamPrefetcher/QRVDecompress", []() -> Shader* {
            auto effect = Core::MakeRefAdopted(new Shader);
            if (!CreateEmbeddedEffect(*effect, "QRVDecompress", EmbeddedEffectText::kQRVDecompressSource))
                return nullptr;
            // Detach hands the reference over to the shared store. On the failing path above, the
            // local reference releases the effect instead.
            return effect.Detach();
        });
}

VideoStreamPrefetcher::~VideoStreamPrefetcher()
{
    // Close comes before the buffers are freed, because LoadFrame reads samples into one and
    // decodes into the other.
    Close();
    m_readBuffer.reset();
    m_decodeBuffer.reset();
    m_effect.Reset();
}

void VideoStreamPrefetcher::Close()
{
    Core::StreamPrefetcher::Close();
}

VideoStreamCacheFrame* VideoStreamPrefetcher::GetCacheFrame(int32_t slot) const
{
    if (slot < 0 || slot >= m_cacheFrames.GetCount())
        return nullptr;
    // The cast relies on every entry having come from AddCacheFrames, which creates this type.
    return static_cast<VideoStreamCacheFrame*>(m_cacheFrames[slot]);
}

void VideoStreamPrefetcher::AddCacheFrames(int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        m_cacheFrames.Add(new VideoStreamCacheFrame);
}

bool VideoStreamPrefetcher::InitForDXV(Core::DxvFileReader* reader)
{
    if (!reader)
        return false;
    m_dxv = reader;
    // The source is stored without taking ownership, so the reader must outlive the prefetching.
    // The same holds for the other Init methods.
    m_frameCount = reader->GetFrameCount();
    AddCacheFrames(kCacheFrames);
    for (int32_t i = 0; i < kCacheFrames; ++i)
        GetCacheFrame(i)->CreateTextures(reader->GetWidth(), reader->GetHeight(), Format::BC1_Unorm);
    // The thread starts last, once the source and the cache frames that it works with are in
    // place.
    return StartThread();
}

bool VideoStreamPrefetcher::InitForQRV16(Core::Qrv16File* reader)
{
    if (!reader)
        return false;
    m_qrv = reader;
    m_frameCount = reader->GetFrameCount();
    // The plane size is kept because OnFrameReady needs it for the dispatch and has no other use
    // for the reader than knowing that there is one.
    m_qrvPlaneWidth = reader->GetPlaneAWidth();
    m_qrvPlaneHeight = reader->GetPlaneAHeight();
    AddCacheFrames(kCacheFrames);
    for (int32_t i = 0; i < kCacheFrames; ++i)
        GetCacheFrame(i)->CreateQRV16Resources(reader->GetWidth(), reader->GetHeight(), reader->GetPlaneAWidth(),
                                               reader->GetPlaneAHeight(), reader->GetPlaneBWidth(),
                                               reader->GetPlaneBHeight());
    return StartThread();
}

bool VideoStreamPrefetcher::InitForImageSequence(ImageSequence* sequence)
{
    if (!sequence)
        return false;
    m_imageSequence = sequence;
    m_frameCount = sequence->m_numFrames;
    AddCacheFrames(kImageSequenceCacheFrames);
    const SequenceImageInfo& info = sequence->GetImageInfo();
    // The sequence must have been opened already: its detected size and format shape these
    // textures, and DecodeFrame checks each file against the same values.
    for (int32_t i = 0; i < kImageSequenceCacheFrames; ++i)
        GetCacheFrame(i)->CreateTextures(info.width, info.height, info.format);
    return StartThread();
}

std::string VideoStreamPrefetcher::LowerCodecTag(const std::string& tag)
{
    std::string lower = tag;
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Expects a lower-case tag, as the comparison is exact. Each entry gives the texture format, the
// multiple the size is rounded to, the bits per pixel, the decoder and the bytes per pixel of
// width in one row of blocks. For BC1, a row has width / 4 blocks of 8 bytes, so 2 bytes per
// pixel; BC3 has 16-byte blocks, so 4. An unlisted tag keeps the defaults of MovCodecChoice.
MovCodecChoice VideoStreamPrefetcher::ChooseMovCodec(const std::string& tag)
{
    MovCodecChoice choice;
    if (tag == "dxdi")
        return {Format::BC1_Unorm, 16, 4, MovCodecChoice::kLzfBlocks, 2};
    if (tag == "hap1" || tag == "hap")
        return {Format::BC1_Unorm, 4, 4, MovCodecChoice::kHap, 2};
    if (IsOneOf(tag, {"hap alpha", "hapq", "hapy", "hapm", "hap5"}))
        return {Format::BC3_Unorm, 4, 8, MovCodecChoice::kHap, 4};
    if (tag == "vzq4")
        return {Format::BC4_Unorm, 4, 4, MovCodecChoice::kLzfBlocks, 2};
    if (tag == "vkrt")
        return {Format::Unknown, 1, 32, MovCodecChoice::kProgramCodec, 0};
    if (tag == "jpeg" || tag == "jpg")
        choice.decoder = MovCodecChoice::kJpeg;
    return choice;
}

bool VideoStreamPrefetcher::InitForMovFile(Core::MovFile* reader)
{
    if (!reader)
        return false;
    m_frameCount = reader->GetVideoTrackCount() > 0 ? reader->GetNumFrames() : 0;
    m_codecTag = LowerCodecTag(reader->GetCodecName());
    m_movCodec = ChooseMovCodec(m_codecTag);
    uint32_t width = 0;
    uint32_t height = 0;
    reader->GetFrameSize(width, height);
    // Block-compressed textures need sides that are multiples of 4, and a codec may ask for more.
    // A "dxdi" track of 1920 x 1080 is therefore handled as 1920 x 1088 from here on, in the
    // buffers, textures and row counts alike.
    m_movWidth = RoundUpToMultiple(width, m_movCodec.rounding);
    m_movHeight = RoundUpToMultiple(height, m_movCodec.rounding);
    // Sized in 64 bits: a hostile track size must not wrap to a small buffer.
    m_bufferSize = 2 * (uint64_t(m_movCodec.bits) * m_movWidth * m_movHeight / 8);
    // For 1920 x 1088 at 4 bits the size is 2 * 1044480 = 2088960 bytes, twice one decoded frame.
    // Zero means an empty track size. The reader is stored only after this test, so a refused
    // movie leaves m_movFile unset.
    if (m_bufferSize == 0 || m_bufferSize > Core::kMaxMovieBufferSize)
    {
        HM_WARNING() << "movie track of " << width << " x " << height << " is too large to prefetch";
        return false;
    }
    m_movFile = reader;
    AddCacheFrames(kCacheFrames);
    for (int32_t i = 0; i < kCacheFrames; ++i)
    {
        // This codec's data is a stream for a program and not an image, so it gets a buffer with
        // one 32-bit element for each pixel instead of textures.
        if (m_codecTag == "vkrt")
            GetCacheFrame(i)->CreateStreamBuffers(m_movWidth * m_movHeight);
        else
            GetCacheFrame(i)->CreateTextures(m_movWidth, m_movHeight, m_movCodec.format);
    }
    m_decodeBuffer.reset(new (std::nothrow) uint8_t[size_t(m_bufferSize)]);
    m_readBuffer.reset(new (std::nothrow) uint8_t[size_t(m_bufferSize)]);
    // The nothrow allocation reports failure as null, so a large movie that does not fit in memory
    // makes this return false and no thread is started.
    if (!m_decodeBuffer || !m_readBuffer)
        return false;
    return StartThread();
}

bool VideoStreamPrefetcher::IsHapQCodec() const
{
    if (!m_movFile)
        return false;
    const std::string tag = LowerCodecTag(m_movFile->GetCodecName());
    // These tags share BC3 with "hap alpha" and "hap5", so the texture format alone cannot tell
    // them apart.
    return tag == "hapy" || tag == "hapq" || tag == "hapm";
}

void VideoStreamPrefetcher::LoadFrame(Core::BaseStreamCacheFrame* cacheFrame, int32_t frame)
{
    // The base marks the frame loaded whatever came of it; a failed frame
    // shows what its staging resources held before.
    (void)DecodeFrame(*static_cast<VideoStreamCacheFrame*>(cacheFrame), frame);
}

// The first source that is set decides how the frame is decoded. For DXV, image sequences and
// QRV16 the answer is true even when decoding failed or nothing was mapped; only the MOV path
// reports its own result.
bool VideoStreamPrefetcher::DecodeFrame(VideoStreamCacheFrame& cacheFrame, int32_t frame)
{
    if (m_dxv)
    {
        if (cacheFrame.m_mappedTextureData)
            (void)m_dxv->DecodeFrame(cacheFrame.m_mappedTextureData, uint32_t(cacheFrame.m_rowPitch), frame);
        return true;
    }
    if (m_imageSequence)
    {
        if (cacheFrame.m_mappedTextureData)
            (void)m_imageSequence->DecodeFrame(cacheFrame.m_mappedTextureData, uint32_t(cacheFrame.m_rowPitch),
                                               frame);
        return true;
    }
    if (m_qrv)
    {
        // A QRV16 frame is written in two parts, the plane texture and the block buffer, and the
        // shader needs both, so neither is decoded alone.
        if (cacheFrame.m_mappedTextureData && cacheFrame.m_mappedBlockData)
            (void)m_qrv->DecodeFrame(cacheFrame.m_mappedTextureData, uint32_t(cacheFrame.m_rowPitch),
                                     cacheFrame.m_mappedBlockData, frame);
        return true;
    }
    if (m_movFile)
        return DecodeMovFrame(cacheFrame, frame);
    return false;
}

// A track can hold several sample descriptions, each with its own codec, while the decoder was
// chosen once for the whole track. This finds the description that the frame's chunk uses and
// compares its tag with the chosen one.
bool VideoStreamPrefetcher::SampleHasTrackCodec(int32_t frame) const
{
    const Core::MovFile::Track* track = nullptr;
    for (int32_t i = 0; i < m_movFile->GetTrackCount() && !track; ++i)
    {
        if (m_movFile->GetTrack(i).video)
            track = &m_movFile->GetTrack(i);
    }
    Core::MovFile::SampleLocation location;
    // Without a video track or a sample location there is nothing to compare, so the answer is
    // true and the read that follows decides.
    if (!track || !m_movFile->LocateSample(frame, location))
        return true;
    uint32_t description = 1;
    for (const Core::MovFile::SampleToChunk& entry : track->sampleToChunk)
    {
        // Each entry applies from its first chunk until the next entry starts, so the last one
        // that begins at or before the chunk wins. With entries starting at chunks 1 and 5, chunk
        // 3 uses the first and chunk 7 the second. This relies on the entries being in ascending
        // order.
        if (int64_t(entry.firstChunk) <= location.chunk)
            description = entry.descriptionId;
    }
    // Description numbers count from 1, so 0 is invalid and number 1 is element 0 of the vector.
    if (description == 0 || description > track->descriptions.size())
        return false;
    return LowerCodecTag(track->descriptions[description - 1].format) == m_codecTag;
}

bool VideoStreamPrefetcher::DecodeMovFrame(VideoStreamCacheFrame& cacheFrame, int32_t frame)
{
    if (m_movCodec.decoder == MovCodecChoice::kNone)
        return false;
    // The codec is checked before the sample is read, so data of another codec never reaches a
    // decoder that would misread it.
    if (!SampleHasTrackCodec(frame))
    {
        HM_WARNING() << "movie frame " << frame << " is not coded as " << m_codecTag << "; it is not shown";
        return false;
    }
    // The reader refuses a sample larger than the buffer.
    if (m_movFile->ReadFrame(frame, m_readBuffer.get(), m_bufferSize) == 0)
        return false;
    const uint64_t sampleSize = m_movFile->GetSampleSize(frame);
    // The decoders take this size as the length of valid data in m_readBuffer, so it must not
    // exceed the buffer.
    if (sampleSize == 0 || sampleSize > m_bufferSize)
        return false;
    switch (m_movCodec.decoder)
    {
    case MovCodecChoice::kLzfBlocks: return DecodeLzfBlocks(cacheFrame, sampleSize);
    case MovCodecChoice::kHap: return DecodeHap(cacheFrame, sampleSize);
    case MovCodecChoice::kJpeg: return DecodeJpeg(cacheFrame, sampleSize);
    case MovCodecChoice::kProgramCodec: return DecodeProgramCodec(cacheFrame, sampleSize);
    case MovCodecChoice::kNone: break;
    }
    return false;
}

// Copies packed rows from m_decodeBuffer to the mapped texture, whose rows may be further apart.
// For block formats a row is a row of 4 x 4 blocks. With 3840-byte rows, 1000000 decoded bytes
// allow 260 whole rows, so only those are copied even if 272 were asked for.
void VideoStreamPrefetcher::CopyBlockRows(VideoStreamCacheFrame& cacheFrame, uint64_t decodedBytes, uint32_t rows,
                                          uint32_t rowBytes)
{
    auto* destination = static_cast<uint8_t*>(cacheFrame.m_mappedTextureData);
    if (!destination || rowBytes == 0)
        return;
    // One source row to each destination row, never past the decoded data
    // nor past a mapped row.
    rows = uint32_t(std::min<uint64_t>(rows, decodedBytes / rowBytes));
    const size_t copied = std::min<size_t>(rowBytes, size_t(cacheFrame.m_rowPitch));
    for (uint32_t r = 0; r < rows; ++r)
        std::memcpy(destination + size_t(r) * size_t(cacheFrame.m_rowPitch), m_decodeBuffer.get() + size_t(r) * rowBytes,
                    copied);
}

bool VideoStreamPrefetcher::DecodeLzfBlocks(VideoStreamCacheFrame& cacheFrame, uint64_t sampleSize)
{
    // The compressed data starts after the first four bytes, and a shorter sample would make the
    // subtraction below wrap to a huge length.
    if (sampleSize < 4)
        return false;
    const uint64_t capacity = uint64_t(m_movWidth) * m_movHeight;
    const uint64_t decoded = Core::LzfDecompress(m_readBuffer.get() + 4, sampleSize - 4, m_decodeBuffer.get(),
                                                 std::min(capacity, m_bufferSize));
    if (decoded == 0)
        return false;
    // Four pixel rows make one block row: 1088 pixel rows give 272 rows of 2 * 1920 = 3840 bytes.
    CopyBlockRows(cacheFrame, decoded, m_movHeight / 4, 2 * m_movWidth);
    return true;
}

bool VideoStreamPrefetcher::DecodeHap(VideoStreamCacheFrame& cacheFrame, uint64_t sampleSize)
{
    // The two BC1 tags need half a byte per pixel and the BC3 tags a whole one, which sets the
    // most HapDecode may write: 1036800 bytes for a BC1 frame of 1920 x 1080.
    const bool halfByte = m_codecTag == "hap1" || m_codecTag == "hap";
    const uint64_t pixels = uint64_t(m_movWidth) * m_movHeight;
    const uint64_t capacity = std::min(halfByte ? pixels / 2 : pixels, m_bufferSize);
    uint64_t used = 0;
    uint32_t format = 0;
    if (Core::HapDecode(m_readBuffer.get(), sampleSize, 0, &RunPrefetchHapChunks, nullptr, m_decodeBuffer.get(),
                        capacity, &used, &format) != Core::kHapResultNoError)
        return false;
    if (m_movHeight <= 3)
        return true;
    // The byte count that HapDecode reports limits the copy, so a frame that decodes short does
    // not bring in stale bytes from the buffer.
    CopyBlockRows(cacheFrame, used, m_movHeight / 4, m_movCodec.blockRowBytesPerPixel * m_movWidth);
    return true;
}

bool VideoStreamPrefetcher::DecodeJpeg(VideoStreamCacheFrame& cacheFrame, uint64_t sampleSize)
{
    // The header is checked against the track first: the decode buffer and
    // the texture are the track's size.
    TextureFileImage header;
    if (!ReadTextureFileInfo(m_readBuffer.get(), sampleSize, header) || header.width > m_movWidth ||
        header.height > m_movHeight)
        return false;
    Core::JPEGImageInfo info;
    // The JPEG is decoded to four bytes a pixel, so rows here are pixel rows and all m_movHeight
    // of them are copied, not a quarter as with block formats.
    const uint32_t pitch = 4 * m_movWidth;
    if (!Core::DecodeJPEGToBuffer(info, m_decodeBuffer.get(), m_readBuffer.get(), sampleSize, pitch, nullptr,
                                  m_bufferSize))
        return false;
    CopyBlockRows(cacheFrame, uint64_t(pitch) * m_movHeight, m_movHeight, pitch);
    return true;
}

bool VideoStreamPrefetcher::DecodeProgramCodec(VideoStreamCacheFrame& cacheFrame, uint64_t sampleSize)
{
    // Both are needed: the GPU buffer gives the element count that bounds the output, and the
    // mapped staging buffer of the same size receives it.
    if (!cacheFrame.m_gpuBlockBuffer || !cacheFrame.m_mappedBlockData)
        return false;
    // Elements are four bytes wide, and the smaller of both buffers sets the limit, so the decoded
    // bytes fit the decode buffer and the memcpy below as well.
    const uint64_t capacity = std::min<uint64_t>(uint64_t(cacheFrame.m_gpuBlockBuffer->m_elementCount) * 4, m_bufferSize);
    const uint64_t decoded = Core::LzfDecompress(m_readBuffer.get(), sampleSize, m_decodeBuffer.get(), capacity);
    if (decoded == 0)
        return false;
    std::memcpy(cacheFrame.m_mappedBlockData, m_decodeBuffer.get(), size_t(decoded));
    // The stream's first two 32-bit words are the frame's width and height. They are also part of
    // the data copied above, and output shorter than 8 bytes leaves the previous values in place.
    if (decoded >= 8)
    {
        std::memcpy(&cacheFrame.m_frameWidth, m_decodeBuffer.get(), 4);
        std::memcpy(&cacheFrame.m_frameHeight, m_decodeBuffer.get() + 4, 4);
    }
    return true;
}

// Runs the decompression shader for a QRV16 frame; for every other source it returns at once, as
// their GPU texture is already the picture. It has to follow Unlock, because the shader reads the
// GPU copies and not the staging resources.
void VideoStreamPrefetcher::OnFrameReady(Core::BaseStreamCacheFrame* baseFrame)
{
    auto* cacheFrame = static_cast<VideoStreamCacheFrame*>(baseFrame);
    Platform::Gpu::DeviceContext* context = GpuContext();
    if (!m_qrv || !cacheFrame || !cacheFrame->m_outputTexture || !m_effect || !context)
        return;
    Shader& effect = *m_effect;
    // Parameters are found by semantic, and one that the effect does not declare is skipped. The
    // plane texture and the blocks are inputs, and the output texture is bound through its
    // unordered access view so that the shader can write it.
    if (ShaderParam* param = effect.GetParamBySemantic("DOWNSAMPLETEXTURE"); param && cacheFrame->m_gpuTexture)
        param->Set(cacheFrame->m_gpuTexture->m_textureView.Get());
    if (ShaderParam* param = effect.GetParamBySemantic("BLOCKBUFFER"); param && cacheFrame->m_gpuBlockBuffer)
        param->Set(cacheFrame->m_gpuBlockBuffer->m_shaderResourceView.Get());
    if (ShaderParam* param = effect.GetParamBySemantic("RWOUTPUTTEXTURE"))
        param->Set(cacheFrame->m_outputTexture->m_unorderedAccessView.Get());
    ShaderTechnique* technique = effect.GetTechnique(0);
    // The technique must be set before Begin, which returns how many passes it has.
    if (!technique || !effect.SetTechnique(technique))
        return;
    const uint32_t passes = effect.Begin();
    for (uint32_t pass = 0; pass < passes; ++pass)
    {
        if (effect.BeginPass(pass))
            context->Dispatch(m_qrvPlaneWidth, m_qrvPlaneHeight, 1);
        effect.EndPass();
    }
    effect.End();
}

} // namespace Halvenmark::D3D11
