/*
 * Plays back depth recordings and writes reduced copies of them. Opening checks the header and
 * index, then makes the cache frames and starts the prefetch thread, which fills frames through
 * LoadFrame and DecodeFrame. A cache frame is decoded into mapped staging textures, and its Unlock
 * copies them to the textures used for drawing. The decode mutex guards the input position and the
 * decode buffers, while a second mutex guards only the tracked centre. SaveOptimised fetches
 * frames through the same cache, clips and masks them, and compresses them again.
 */
#include "Fwd/Video/KinectStream.h"

#include <lzf.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "Base/LogMessage.h"
#include "Core/File/BaseFileStream.h"
#include "Core/File/FileStream.h"
#include "Core/File/MemStream.h"
#include "Core/File/Stream.h"
#include "D3D11/DeviceAccess.h"
#include "Fwd/Render/VisionProcessingUtils.h"

namespace Halvenmark::Fwd {

namespace {

constexpr uint32_t kColourPixelBytes = 4;
constexpr uint32_t kDepthPixelBytes = 2;
constexpr uint32_t kContentFlags = kDepthRecordingFrameKind;
// A raw depth of 32767 corresponds to 1.0.
constexpr float kDepthRawScale = 32767.0f;
// Compressed blocks may grow a little past their image; the scratch buffer
// holds twice the larger image, which is colour width x height x 8 for every
// recording whose colour is at least as large as its depth.
constexpr uint64_t kScratchPerImageByte = 2;
// The optimised copy's compression room per image byte.
constexpr uint64_t kCompressRoom = 2;

// Sets every byte of the visible part of each row, alpha included, and leaves the padding between
// rows alone. A null image is accepted because a cache frame's colour may not be mapped.
void FillWhite(uint8_t* colour, uint32_t pitch, uint32_t rowBytes, uint32_t rows)
{
    if (!colour)
        return;
    for (uint32_t y = 0; y < rows; ++y)
        std::memset(colour + uint64_t(y) * pitch, 0xFF, rowBytes);
}

// Only rowBytes of each row are copied, so the two sides may have different padding. Both pitches
// must be at least rowBytes.
void CopyRows(uint8_t* destination, uint32_t destinationPitch, const uint8_t* source, uint32_t sourcePitch,
              uint32_t rowBytes, uint32_t rows)
{
    for (uint32_t y = 0; y < rows; ++y)
        std::memcpy(destination + uint64_t(y) * destinationPitch, source + uint64_t(y) * sourcePitch, rowBytes);
}

// A short write counts as failure.
bool WriteAll(Core::Stream& output, const void* data, uint64_t size)
{
    return output.Write(data, size) == size;
}

} // namespace

// ---- Cache frames -------------------------------------------------------------

KinectStreamCacheFrame::~KinectStreamCacheFrame()
{
    // Only unmaps. Unlike Unlock, nothing is copied to the drawing textures, as the frame is going
    // away.
    if (m_mappedColour && m_colourStaging)
        m_colourStaging->Unlock(0);
    if (m_mappedDepth && m_depthStaging)
        m_depthStaging->Unlock(0);
}

// Maps each staging texture not mapped yet, so a repeated call does not map twice. If mapping
// fails the pointer stays null, and DecodeFrame then leaves that plane out.
void KinectStreamCacheFrame::Lock()
{
    D3D11::TextureMapping mapping;
    if (m_colourStaging && !m_mappedColour && m_colourStaging->Lock(0, mapping))
    {
        m_mappedColour = mapping.data;
        m_colourPitch = mapping.rowPitch;
    }
    if (m_depthStaging && !m_mappedDepth && m_depthStaging->Lock(0, mapping))
    {
        m_mappedDepth = mapping.data;
        m_depthPitch = mapping.rowPitch;
    }
}

void KinectStreamCacheFrame::Unlock()
{
    // A non-null pointer means that Lock mapped this texture, so its staging texture exists.
    if (m_mappedColour)
        m_colourStaging->Unlock(0);
    if (m_mappedDepth)
        m_depthStaging->Unlock(0);
    m_mappedColour = nullptr;
    m_mappedDepth = nullptr;
    // The copies come after the unmapping because Direct3D 11 does not allow copying from a mapped
    // resource. Without a context the drawing textures keep their earlier contents.
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!context)
        return;
    if (m_colourStaging && m_colourTexture)
        context->CopyResource(m_colourTexture->m_texture.Get(), m_colourStaging->m_texture.Get());
    if (m_depthStaging && m_depthTexture)
        context->CopyResource(m_depthTexture->m_texture.Get(), m_depthStaging->m_texture.Get());
}

bool KinectStreamCacheFrame::CreateTextures(uint32_t colourWidth, uint32_t colourHeight, uint32_t depthWidth,
                                            uint32_t depthHeight)
{
    using Format = D3D11::Texture::Format;
    // Keeps a texture that already exists and stores a new one only after its creation succeeded.
    // A call after a partial failure therefore goes on with what is still missing.
    auto make = [](Core::Ref<D3D11::Texture>& texture, uint32_t width, uint32_t height, Format format,
                   bool staging) {
        if (texture)
            return true;
        auto made = Core::MakeRefAdopted(new D3D11::Texture);
        const bool created = staging ? made->CreateStaging(width, height, format)
                                     : made->Create(width, height, 1, format, false, nullptr, 0);
        if (created)
            texture = made;
        return created;
    };
    // Stops at the first failure. Staging and drawing textures share size and format in pairs,
    // which CopyResource in Unlock requires.
    return make(m_colourStaging, colourWidth, colourHeight, Format::R8G8B8A8_Unorm, true) &&
           make(m_depthStaging, depthWidth, depthHeight, Format::R16_Unorm, true) &&
           make(m_colourTexture, colourWidth, colourHeight, Format::R8G8B8A8_Unorm, false) &&
           make(m_depthTexture, depthWidth, depthHeight, Format::R16_Unorm, false);
}

// ---- Opening ------------------------------------------------------------------

KinectStream::KinectStream() = default;

KinectStream::~KinectStream()
{
    // The prefetch thread calls back into this class: it stops here, before
    // the members it uses go.
    Close();
}

bool KinectStream::Open(const std::string& path)
{
    Close();
    auto file = std::make_unique<Core::FileStream>();
    if (!file->Open(path))
    {
        HM_WARNING() << "KinectStream: cannot open " << path;
        return false;
    }
    // Asked before the file is moved into the general stream pointer, which is what the rest of
    // the function uses.
    const bool fromArchive = file->GetArchive() != nullptr;
    std::unique_ptr<Core::Stream> input = std::move(file);
    bool inMemory = false;
    if (fromArchive)
    {
        // Seeks inside an archive entry are slow: the recording is held in
        // memory instead.
        const uint64_t size = input->GetSize();
        // At least one byte is requested so that an empty entry still gives a valid pointer. The
        // empty stream is then refused when its header is read.
        auto* bytes = new (std::nothrow) uint8_t[size ? size : 1];
        if (!bytes || input->Read(bytes, size) != size)
        {
            delete[] bytes;
            HM_WARNING() << "KinectStream: cannot read " << path << " from the archive";
            return false;
        }
        auto memory = std::make_unique<Core::MemStream>();
        (void)memory->Open(bytes, size, 1);
        input = std::move(memory);
        inMemory = true;
    }
    if (!OpenStream(std::move(input), true))
    {
        HM_WARNING() << "KinectStream: " << path << " is not a recording this reader accepts";
        return false;
    }
    // Set only after OpenStream, whose own Close resets the flag through FreeBuffers.
    m_inMemory = inMemory;
    return true;
}

// Takes ownership of the stream. Without cache frames neither textures nor the thread are made,
// but DecodeFrame still works on the caller's memory.
bool KinectStream::OpenStream(std::unique_ptr<Core::Stream> input, bool withCacheFrames)
{
    // Must come before the new stream is stored, since closing releases m_input.
    Close();
    if (!input)
        return false;
    m_input = std::move(input);
    m_inputSize = m_input->GetSize();
    if (!ReadHeaderAndIndex())
    {
        // No thread or cache frames exist at this point, so clearing the buffers is enough.
        FreeBuffers();
        return false;
    }
    m_frameCount = int32_t(m_header.m_frameCount);
    {
        std::lock_guard<std::mutex> guard(m_centreMutex);
        // The centre starts from 0 for each recording, so smoothing does not carry over from the
        // one before.
        m_trackedCentre = Core::Vector3(0.0f, 0.0f, 0.0f);
    }
    if (!withCacheFrames)
        return true;
    // The thread starts last because it writes into the cache frames.
    if (!MakeCacheFrames() || !StartThread())
    {
        // Reported before Close, which resets the header these sizes come from.
        HM_WARNING() << "KinectStream: cannot make the cache frames of a " << m_header.m_colourWidth << " x "
                     << m_header.m_colourHeight << " recording";
        Close();
        return false;
    }
    return true;
}

// Checks a local header and copies it to m_header only when everything has passed. The byte sizes
// and the index are set along the way, so on failure the caller has to call FreeBuffers.
bool KinectStream::ReadHeaderAndIndex()
{
    DepthRecordingHeader header;
    if (m_input->Seek(0, Core::Stream::kSeekStart) != 0 || m_input->Read(&header, sizeof(header)) != sizeof(header))
    {
        HM_WARNING() << "KinectStream: the header is cut short";
        return false;
    }
    if (header.m_version != kVersion)
    {
        HM_WARNING() << "KinectStream: version " << header.m_version << " is not " << kVersion;
        return false;
    }
    // A side of 0 would lead to empty images and divisions by 0 in the masking, and the upper
    // bound keeps the size products small.
    for (const uint32_t side : {header.m_colourWidth, header.m_colourHeight, header.m_depthWidth, header.m_depthHeight})
    {
        if (side == 0 || side > kMaxSide)
        {
            HM_WARNING() << "KinectStream: an image side of " << side << " is outside 1.." << kMaxSide;
            return false;
        }
    }
    if (header.m_frameCount > kDepthRecordingIndexEntries)
    {
        HM_WARNING() << "KinectStream: " << header.m_frameCount << " frames do not fit the index of "
                     << kDepthRecordingIndexEntries;
        return false;
    }
    // With sides of at most kMaxSide these products stay far below 2^63.
    m_colourBytes = uint64_t(header.m_colourWidth) * header.m_colourHeight * kColourPixelBytes;
    m_depthBytes = uint64_t(header.m_depthWidth) * header.m_depthHeight * kDepthPixelBytes;
    const uint64_t indexBytes = uint64_t(header.m_frameCount) * sizeof(DepthRecordingIndexEntry);
    // Tested before the index is allocated, so a frame count the file cannot hold costs no memory.
    if (m_inputSize < sizeof(header) + indexBytes)
    {
        HM_WARNING() << "KinectStream: the index of " << header.m_frameCount << " frames is cut short";
        return false;
    }
    m_index.resize(header.m_frameCount);
    // Reads on directly behind the header, where the first read left the stream.
    if (indexBytes && m_input->Read(m_index.data(), indexBytes) != indexBytes)
    {
        HM_WARNING() << "KinectStream: the index could not be read";
        return false;
    }
    m_header = header;
    // For colour of 640 x 480 and depth of 320 x 240 the images take 1,228,800 and 153,600 bytes,
    // so the scratch buffer gets 2,457,600. CheckEntry refuses blocks larger than this.
    m_scratch.assign(std::max(m_colourBytes, m_depthBytes) * kScratchPerImageByte, 0);
    m_depthImage.assign(m_depthBytes, 0);
    return true;
}

bool KinectStream::MakeCacheFrames()
{
    for (int32_t i = 0; i < kCacheFrames; ++i)
    {
        auto frame = std::make_unique<KinectStreamCacheFrame>();
        // The unique_ptr still owns the frame here, so one whose textures fail is deleted. Frames
        // added before it stay in the list until OpenStream reacts with Close.
        if (!frame->CreateTextures(m_header.m_colourWidth, m_header.m_colourHeight, m_header.m_depthWidth,
                                   m_header.m_depthHeight))
            return false;
        m_cacheFrames.Add(frame.release());
    }
    return true;
}

void KinectStream::Close()
{
    // The prefetcher has to stop before the buffers go, because its thread decodes into them.
    Core::StreamPrefetcher::Close();
    FreeBuffers();
}

void KinectStream::FreeBuffers()
{
    // Waits for a decode running on another thread, which uses the stream, index and buffers
    // cleared here.
    std::lock_guard<std::mutex> guard(m_decodeMutex);
    m_index.clear();
    m_input.reset();
    m_inputSize = 0;
    m_inMemory = false;
    m_frameCount = 0;
    m_header = DepthRecordingHeader();
    m_colourBytes = 0;
    m_depthBytes = 0;
    m_scratch = {};
    m_depthImage = {};
    m_colourImage = {};
    m_saveDepth = {};
    m_saveColour = {};
    m_saveCompressed = {};
}

Core::Vector3 KinectStream::GetTrackedCentre() const
{
    // The lock keeps a reader from seeing x of one frame together with z of another.
    std::lock_guard<std::mutex> guard(m_centreMutex);
    return m_trackedCentre;
}

KinectStreamCacheFrame* KinectStream::GetCacheFrame(int32_t slot) const
{
    // Callers may pass a slot straight from FetchFrame, as a number outside the list gives null.
    if (slot < 0 || slot >= m_cacheFrames.GetCount())
        return nullptr;
    return static_cast<KinectStreamCacheFrame*>(m_cacheFrames[slot]);
}

// ---- Frames -------------------------------------------------------------------

void KinectStream::LoadFrame(Core::BaseStreamCacheFrame* cacheFrame, int32_t frame)
{
    // The result of the decode is dropped: a frame that cannot be read shows as white colour over
    // the depth already in the texture.
    auto* kinectFrame = static_cast<KinectStreamCacheFrame*>(cacheFrame);
    if (!kinectFrame)
        return;
    (void)DecodeFrame(frame, static_cast<uint8_t*>(kinectFrame->m_mappedColour), kinectFrame->m_colourPitch,
                      static_cast<uint8_t*>(kinectFrame->m_mappedDepth), kinectFrame->m_depthPitch);
}

// Keeps the reads in ReadBlock within both the file and m_scratch. It has to run before any block
// of the frame is read.
bool KinectStream::CheckEntry(int32_t frame, const DepthRecordingIndexEntry& entry) const
{
    const uint64_t blocks = uint64_t(entry.m_colourSize) + entry.m_depthSize;
    // Compares with the room left behind the offset, so a huge offset cannot wrap the sum. In a
    // file of 1000 bytes, an offset of 900 with blocks of 60 and 50 bytes is refused, as 110
    // exceeds 100.
    if (entry.m_offset > m_inputSize || blocks > m_inputSize - entry.m_offset)
    {
        HM_WARNING() << "KinectStream: frame " << frame << " lies outside the file";
        return false;
    }
    if (entry.m_colourSize > m_scratch.size() || entry.m_depthSize > m_scratch.size())
    {
        HM_WARNING() << "KinectStream: a block of frame " << frame << " is larger than the scratch buffer";
        return false;
    }
    return true;
}

// Reads at the current stream position, so the caller seeks first and holds the decode mutex. The
// block must unpack to exactly `size` bytes; one that unpacks to fewer is treated as damaged, and
// `out` may then be partly overwritten.
bool KinectStream::ReadBlock(uint32_t compressed, uint8_t* out, uint64_t size)
{
    if (m_input->Read(m_scratch.data(), compressed) != compressed)
        return false;
    return lzf_decompress(m_scratch.data(), compressed, out, unsigned(size)) == size;
}

// Either image pointer may be null when that plane is not wanted. The result is false for a bad
// frame number, an entry outside the file or a damaged block. In those cases the colour is white
// and the caller's depth is unchanged.
bool KinectStream::DecodeFrame(int32_t frame, uint8_t* colour, uint32_t colourPitch, uint8_t* depth,
                               uint32_t depthPitch)
{
    // Held for the whole decode: seeking and reading share one stream position, and the scratch
    // buffers are shared too.
    std::lock_guard<std::mutex> guard(m_decodeMutex);
    const uint32_t colourRow = m_header.m_colourWidth * kColourPixelBytes;
    const uint32_t depthRow = m_header.m_depthWidth * kDepthPixelBytes;
    // A pitch of 0, as for a plane never mapped, becomes the packed row size.
    colourPitch = std::max(colourPitch, colourRow);
    depthPitch = std::max(depthPitch, depthRow);
    // Also used when the depth block fails after colour was decoded, so good colour is then
    // painted over as well.
    auto refuse = [&] {
        FillWhite(colour, colourPitch, colourRow, m_header.m_colourHeight);
        return false;
    };
    if (!m_input || frame < 0 || size_t(frame) >= m_index.size())
        return refuse();
    const DepthRecordingIndexEntry& entry = m_index[size_t(frame)];
    if (!CheckEntry(frame, entry) ||
        m_input->Seek(int64_t(entry.m_offset), Core::Stream::kSeekStart) != entry.m_offset)
        return refuse();

    // In each of the three cases the stream ends up at the depth block: a size of 0 leaves it at
    // the offset, an unwanted colour block is skipped by seeking, and a decoded one is read
    // through.
    if (entry.m_colourSize == 0)
        FillWhite(colour, colourPitch, colourRow, m_header.m_colourHeight);
    else if (!colour)
        (void)m_input->Seek(int64_t(entry.m_offset + entry.m_colourSize), Core::Stream::kSeekStart);
    else
    {
        // Straight into the caller's memory when its rows lie back to back.
        const bool tight = colourPitch == colourRow;
        // The intermediate image is needed only for padded rows. A width of 640 has rows of 2560
        // bytes; a pitch of 2560 decodes directly, while 2816 goes through m_colourImage.
        if (!tight)
            m_colourImage.resize(m_colourBytes);
        if (!ReadBlock(entry.m_colourSize, tight ? colour : m_colourImage.data(), m_colourBytes))
        {
            HM_WARNING() << "KinectStream: the colour block of frame " << frame << " is damaged";
            return refuse();
        }
        if (!tight)
            CopyRows(colour, colourPitch, m_colourImage.data(), colourRow, colourRow, m_header.m_colourHeight);
    }

    // A frame without a depth block is still a success. The earlier depth and the tracked centre
    // stay as they are.
    if (entry.m_depthSize == 0)
        return true;
    // Depth goes through its own buffer so that a damaged block leaves the
    // previous depth in place.
    if (!ReadBlock(entry.m_depthSize, m_depthImage.data(), m_depthBytes))
    {
        HM_WARNING() << "KinectStream: the depth block of frame " << frame << " is damaged";
        return refuse();
    }
    // The block is unpacked even when the caller wants no depth, because the tracked centre below
    // is computed from it.
    if (depth)
        CopyRows(depth, depthPitch, m_depthImage.data(), depthRow, depthRow, m_header.m_depthHeight);
    UpdateTrackedCentre(m_depthImage.data());
    return true;
}

// Averages the position and depth of the usable pixels and moves the stored centre towards that
// average. Position runs from about -1 to 1 around the image centre, and depth is a fraction of
// 32767. Called with the decode mutex held.
void KinectStream::UpdateTrackedCentre(const uint8_t* depthBytes)
{
    const uint32_t width = m_header.m_depthWidth;
    const uint32_t height = m_header.m_depthHeight;
    // Second-generation recordings keep their centre at 0; a side below 2
    // has no half to measure from.
    if (IsSecondGeneration() || width < 2 || height < 2)
        return;
    const int64_t halfWidth = width / 2;
    const int64_t halfHeight = height / 2;
    int64_t count = 0;
    int64_t sumX = 0;
    int64_t sumY = 0;
    int64_t sumDepth = 0;
    for (uint32_t y = 0; y < height; ++y)
    {
        for (uint32_t x = 0; x < width; ++x)
        {
            uint16_t value = 0;
            std::memcpy(&value, depthBytes + (uint64_t(y) * width + x) * kDepthPixelBytes, sizeof(value));
            // Pixels without a usable depth must not count, or they would pull the average towards
            // the image centre and towards the limits of the range.
            if (value == kNoDepth || value == kSaturatedDepth)
                continue;
            ++count;
            // Measured from the middle column. In a width of 320, x = 240 adds 80, which on its
            // own gives 80 / 160 = 0.5.
            sumX += int64_t(x) - halfWidth;
            sumY += int64_t(y) - halfHeight;
            sumDepth += value;
        }
    }
    // An empty view leaves the centre where it was and avoids dividing by 0.
    if (count == 0)
        return;
    // The averages are integer divisions, so they drop to whole pixels and raw steps before
    // scaling: a mean offset of 80.7 counts as 80.
    const Core::Vector3 sample(float(sumX / count) / float(halfWidth), float(sumY / count) / float(halfHeight),
                               float(sumDepth / count) / kDepthRawScale);
    // Taken only for the update, so GetTrackedCentre does not wait for a decode. It nests inside
    // the decode mutex, so code holding this one must not take the decode mutex.
    std::lock_guard<std::mutex> guard(m_centreMutex);
    // Each frame closes the fraction kCentreFollow of the gap to the sample, which smooths out
    // jumps between frames.
    m_trackedCentre.x = kCentreFollow * sample.x + (1.0f - kCentreFollow) * m_trackedCentre.x;
    m_trackedCentre.y = kCentreFollow * sample.y + (1.0f - kCentreFollow) * m_trackedCentre.y;
    m_trackedCentre.z = kCentreFollow * sample.z + (1.0f - kCentreFollow) * m_trackedCentre.z;
}

// ---- Optimised copies -----------------------------------------------------------

uint32_t KinectStream::FrameStep(int32_t targetFrameRate)
{
    // A target of 0 or less means the recorded rate and so a step of 1.
    const uint32_t rate = targetFrameRate > 0 ? uint32_t(targetFrameRate) : uint32_t(kRecordedFrameRate);
    // The division rounds down, so the copy may run faster than asked. For a recorded rate of 30,
    // a target of 12 gives step 2, and a target of 60 gives 0, which is raised to 1 so that the
    // save loop advances.
    return std::max(uint32_t(kRecordedFrameRate) / rate, 1u);
}

// Both limits are exclusive. With limits of 0.1 and 0.5, a raw 16000 is about 0.488 and stays,
// while 20000 is about 0.610 and becomes 0. The negated test also clears the pixel when a limit is
// NaN.
void KinectStream::ClipDepth(uint16_t* depth, size_t count, float nearLimit, float farLimit)
{
    for (size_t i = 0; i < count; ++i)
    {
        const float d = float(depth[i]) / kDepthRawScale;
        if (!(d > nearLimit && d < farLimit))
            depth[i] = 0;
    }
}

// Clears a colour texel if even one depth pixel in the 3 x 3 block around its scaled position is
// 0, which trims the colour slightly inside the depth outline. It expects depth that ClipDepth has
// already been through, so clipped areas lose their colour too.
void KinectStream::MaskColourByDepth(uint32_t* colour, uint32_t colourWidth, uint32_t colourHeight,
                                     const uint16_t* depth, uint32_t depthWidth, uint32_t depthHeight)
{
    for (uint32_t y = 0; y < colourHeight; ++y)
    {
        const int64_t dy = int64_t(uint64_t(y) * depthHeight / colourHeight);
        for (uint32_t x = 0; x < colourWidth; ++x)
        {
            // Rounds down to a depth column. With widths of 1920 and 512, x = 100 maps to 26, so
            // columns 25 to 27 are tested.
            const int64_t dx = int64_t(uint64_t(x) * depthWidth / colourWidth);
            bool cleared = false;
            // The block is cut at the image edges. The test of `cleared` ends this outer loop,
            // since the break below leaves only the inner one.
            for (int64_t ny = std::max<int64_t>(dy - 1, 0); ny <= std::min<int64_t>(dy + 1, depthHeight - 1) && !cleared;
                 ++ny)
                for (int64_t nx = std::max<int64_t>(dx - 1, 0); nx <= std::min<int64_t>(dx + 1, depthWidth - 1); ++nx)
                    if (depth[ny * depthWidth + nx] == 0)
                    {
                        cleared = true;
                        break;
                    }
            if (cleared)
                colour[uint64_t(y) * colourWidth + x] = 0;
        }
    }
}

// Returns false only for a failed write, which ends the whole export. A frame whose staging
// texture cannot be read returns true without adding an entry, so it is missing from the copy.
bool KinectStream::SaveFrame(Core::Stream& output, KinectStreamCacheFrame& frame,
                             const DepthRecordingIndexEntry& source, float nearLimit, float farLimit,
                             std::vector<DepthRecordingIndexEntry>& entries)
{
    const uint32_t cw = m_header.m_colourWidth;
    const uint32_t ch = m_header.m_colourHeight;
    const uint32_t dw = m_header.m_depthWidth;
    const uint32_t dh = m_header.m_depthHeight;
    D3D11::TextureMapping mapping;
    if (!frame.m_depthStaging || !frame.m_depthStaging->LockRead(0, mapping, true))
        return true;
    // Rows are packed without padding, because the clipping, the masking and the compressor treat
    // the image as one continuous array.
    CopyRows(reinterpret_cast<uint8_t*>(m_saveDepth.data()), dw * kDepthPixelBytes,
             static_cast<const uint8_t*>(mapping.data), std::max(mapping.rowPitch, dw * kDepthPixelBytes),
             dw * kDepthPixelBytes, dh);
    // Released as soon as the pixels are copied, so the texture is not mapped during the slower
    // work or on the early return below.
    frame.m_depthStaging->Unlock(0);
    ClipDepth(m_saveDepth.data(), size_t(dw) * dh, nearLimit, farLimit);

    // Taken from the index, not from the texture: a frame recorded without colour was filled with
    // white, and that fill must not be saved as real colour.
    const bool hasColour = source.m_colourSize != 0;
    if (hasColour)
    {
        if (!frame.m_colourStaging || !frame.m_colourStaging->LockRead(0, mapping, true))
            return true;
        CopyRows(reinterpret_cast<uint8_t*>(m_saveColour.data()), cw * kColourPixelBytes,
                 static_cast<const uint8_t*>(mapping.data), std::max(mapping.rowPitch, cw * kColourPixelBytes),
                 cw * kColourPixelBytes, ch);
        frame.m_colourStaging->Unlock(0);
        MaskColourByDepth(m_saveColour.data(), cw, ch, m_saveDepth.data(), dw, dh);
    }

    // The halves let both blocks be compressed before either is written. For the 1,228,800-byte
    // colour image above, the buffer has 4,915,200 bytes and each half 2,457,600.
    const size_t half = m_saveCompressed.size() / 2;
    uint8_t* colourOut = m_saveCompressed.data();
    uint8_t* depthOut = m_saveCompressed.data() + half;
    DepthRecordingIndexEntry entry;
    // Recorded before writing. Colour goes first, matching the order DecodeFrame reads.
    entry.m_offset = output.GetPosition();
    entry.m_kind = kContentFlags;
    entry.m_depthSize = lzf_compress(m_saveDepth.data(), unsigned(m_depthBytes), depthOut, unsigned(half));
    entry.m_colourSize =
        hasColour ? lzf_compress(m_saveColour.data(), unsigned(m_colourBytes), colourOut, unsigned(half)) : 0;
    entry.m_reserved = 0;
    if (!WriteAll(output, colourOut, entry.m_colourSize) || !WriteAll(output, depthOut, entry.m_depthSize))
        return false;
    // Reached only with both blocks written, so each entry refers to complete data.
    entries.push_back(entry);
    return true;
}

bool KinectStream::SaveOptimised(const std::string& path, float nearPlane, float farPlane, int32_t firstFrame,
                                 int32_t endFrame, int32_t targetFrameRate)
{
    if (!m_input)
    {
        HM_WARNING() << "KinectStream: no recording is open to optimise";
        return false;
    }
    Core::FileStream output;
    if (!output.OpenForWrite(path, true))
    {
        HM_WARNING() << "KinectStream: cannot write " << path;
        return false;
    }
    // The copy keeps the image sizes of the source. Its frame count stays 0 until the number of
    // saved frames is known.
    DepthRecordingHeader header = m_header;
    header.m_version = kVersion;
    header.m_frameCount = 0;
    bool written = WriteDepthRecordingStart(output, header);

    // Widths and heights are maximised separately, so the same texel count is enough for either
    // image.
    const uint64_t n = uint64_t(std::max(m_header.m_colourWidth, m_header.m_depthWidth)) *
                       std::max(m_header.m_colourHeight, m_header.m_depthHeight);
    m_saveDepth.resize(n);
    m_saveColour.resize(n);
    m_saveCompressed.resize(2 * kCompressRoom * std::max(m_colourBytes, m_depthBytes));
    const uint32_t step = FrameStep(targetFrameRate);
    const bool second = IsSecondGeneration();
    // The clip limits depend on the sensor generation as well as on the planes, so they are worked
    // out once for the whole recording.
    const float nearLimit = VisionProcessingUtils::KinectClipLimit(nearPlane, second);
    const float farLimit = VisionProcessingUtils::KinectClipLimit(farPlane, second);

    std::vector<DepthRecordingIndexEntry> entries;
    // endFrame is not included, and a negative start is moved to 0. Frames 10 to 20 with a step of
    // 4 save 10, 14 and 18. The 64-bit counter cannot overflow when the step is added near the end
    // of the 32-bit range.
    for (int64_t frame = std::max(firstFrame, 0); written && frame < endFrame && frame < m_frameCount; frame += step)
    {
        Prefetch(int32_t(frame), kPrefetchAhead);
        const int32_t slot = FetchFrame(int32_t(frame), true);
        // Without a cache frame for the slot this frame is skipped, and the export goes on.
        if (KinectStreamCacheFrame* cacheFrame = GetCacheFrame(slot))
            written = SaveFrame(output, *cacheFrame, m_index[size_t(frame)], nearLimit, farLimit, entries);
    }

    // Counts the frames really saved, which can be fewer than the loop visited.
    header.m_frameCount = uint32_t(entries.size());
    // Goes back to the start and overwrites the blank header and the first index entries. The
    // chain stops at the first failure, and nothing is written here if a frame already failed.
    written = written && output.Seek(0, Core::Stream::kSeekStart) == 0 && WriteAll(output, &header, sizeof(header)) &&
              WriteAll(output, entries.data(), entries.size() * sizeof(DepthRecordingIndexEntry));
    output.Close();
    m_saveDepth = {};
    m_saveColour = {};
    m_saveCompressed = {};
    if (!written)
        HM_WARNING() << "KinectStream: writing " << path << " failed";
    return written;
}

// ---- Skeleton recordings --------------------------------------------------------

bool KinectSkeletonRecording::Load(const std::string& path)
{
    // Cleared before the file is opened, so a failed load leaves no records from an earlier file.
    m_records.clear();
    Core::FileStream file;
    if (!file.Open(path))
        return false;
    // Rounds down, so an incomplete record at the end is ignored: a file two and a half records
    // long gives 2.
    const uint64_t count = file.GetSize() / kRecordBytes;
    // Filled locally and moved over at the end, so a short read never leaves a partial list in
    // m_records.
    std::vector<Record> records(count);
    for (Record& record : records)
    {
        if (file.Read(record.bytes, kRecordBytes) != kRecordBytes)
        {
            HM_WARNING() << "KinectSkeletonRecording: " << path << " reads short";
            return false;
        }
    }
    file.Close();
    m_records = std::move(records);
    // An empty file also succeeds, with no records.
    return true;
}

} // namespace Halvenmark::Fwd
