#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Vector.h"
#include "Core/System/DepthRecording.h"
#include "Core/System/StreamPrefetcher.h"
#include "D3D11/Texture.h"

namespace Halvenmark::Core {
class Stream;
} // namespace Halvenmark::Core

namespace Halvenmark::Fwd {

// One frame of a recording's prefetch cache: staging textures the prefetch
// thread decompresses into while they are mapped, and the shader textures
// they are copied into when the frame is fetched.
class KinectStreamCacheFrame : public Core::BaseStreamCacheFrame
{
public:
    KinectStreamCacheFrame() = default;
    ~KinectStreamCacheFrame() override;

    // Maps whichever staging texture is not mapped yet, for writing.
    void Lock() override;
    // Unmaps both and copies each into its shader texture.
    void Unlock() override;

    // Makes whichever of the four textures is missing; false when one
    // cannot be made.
    bool CreateTextures(uint32_t colourWidth, uint32_t colourHeight, uint32_t depthWidth, uint32_t depthHeight);

    Core::Ref<D3D11::Texture> m_colourStaging;
    Core::Ref<D3D11::Texture> m_depthStaging;
    Core::Ref<D3D11::Texture> m_colourTexture;
    Core::Ref<D3D11::Texture> m_depthTexture;
    void* m_mappedColour = nullptr;
    void* m_mappedDepth = nullptr;
    uint32_t m_colourPitch = 0;
    uint32_t m_depthPitch = 0;
};

// A ".kinect" depth-camera recording: a 24-byte header, an index of
// kDepthRecordingIndexEntries 24-byte entries and per frame an LZF colour
// block (R, G, B, A bytes) followed by an LZF depth block (unsigned 16-bit
// values, 0 and 65535 meaning no measurement). Frames are decompressed on
// the prefetch thread straight into the mapped staging memory of one of
// kCacheFrames cache frames; the render thread only unmaps and copies.
//
// The reader trusts nothing in the file: Open refuses a header whose sides
// are 0 or above kMaxSide, a frame count above the index, or an index cut
// short; a frame whose blocks do not lie inside the file, exceed the
// scratch buffer or do not decompress to exactly their image size is
// refused, and shows opaque white colour over the depth its cache frame
// held before.
class KinectStream : public Core::StreamPrefetcher
{
public:
    static constexpr uint32_t kVersion = 1;
    static constexpr int32_t kCacheFrames = 16;
    // How far ahead consumers prefetch.
    static constexpr int32_t kPrefetchAhead = 4;
    static constexpr uint32_t kMaxSide = 4096;
    // A depth height of 424 marks the second sensor generation (512 x 424).
    static constexpr uint32_t kSecondGenerationDepthHeight = 424;
    static constexpr uint16_t kNoDepth = 0;
    static constexpr uint16_t kSaturatedDepth = 65535;
    // The share of each frame's sample the tracked centre moves by.
    static constexpr float kCentreFollow = 0.05f;
    // Recordings run at this rate; optimised copies step through it.
    static constexpr int32_t kRecordedFrameRate = 30;

    KinectStream();
    ~KinectStream() override;

    // Opens the file (read into memory when a project archive is mounted),
    // reads the header and the index, makes the cache frames and starts the
    // prefetch thread. False, with a report and nothing kept, on failure.
    [[nodiscard]] bool Open(const std::string& path);
    // The same on a stream the caller hands over. Without cache frames no
    // texture is made and no thread started: frames are then read with
    // DecodeFrame only (readers without a device, the fuzz target).
    [[nodiscard]] bool OpenStream(std::unique_ptr<Core::Stream> input, bool withCacheFrames);
    // The base's Close, then the index, the buffers and the input go.
    void Close() override;

    void LoadFrame(Core::BaseStreamCacheFrame* cacheFrame, int32_t frame) override;
    // Decompresses a frame into colour (colour width x 4 bytes a row, rows
    // colourPitch apart) and depth (depth width x 2 bytes a row); either
    // may be null. False when the frame is refused: the colour is then
    // opaque white and the depth is left as it was. A colour size of 0 is
    // no refusal (white colour, depth decoded), nor is a depth size of 0
    // (depth left as it was).
    bool DecodeFrame(int32_t frame, uint8_t* colour, uint32_t colourPitch, uint8_t* depth, uint32_t depthPitch);

    // Writes an optimised copy of frames first, first + step, ... before
    // end: depth outside the planes cleared, colour next to cleared depth
    // cleared, every (30 / targetFrameRate)-th frame (a rate of 0 or below
    // counts as 30). False, with a report, when the file cannot be written.
    bool SaveOptimised(const std::string& path, float nearPlane, float farPlane, int32_t firstFrame,
                       int32_t endFrame, int32_t targetFrameRate);

    const DepthRecordingHeader& GetHeader() const { return m_header; }
    uint32_t GetColourWidth() const { return m_header.m_colourWidth; }
    uint32_t GetColourHeight() const { return m_header.m_colourHeight; }
    uint32_t GetDepthWidth() const { return m_header.m_depthWidth; }
    uint32_t GetDepthHeight() const { return m_header.m_depthHeight; }
    bool IsSecondGeneration() const { return m_header.m_depthHeight == kSecondGenerationDepthHeight; }
    const std::vector<DepthRecordingIndexEntry>& GetIndex() const { return m_index; }
    uint64_t GetScratchSize() const { return m_scratch.size(); }
    // True when the frames are read from memory (the file came out of a
    // mounted archive).
    bool IsInMemory() const { return m_inMemory; }
    // The tracked centre: x and y in -1..1 of the depth image, depth over
    // 32767; first-generation recordings only.
    Core::Vector3 GetTrackedCentre() const;
    KinectStreamCacheFrame* GetCacheFrame(int32_t slot) const;

    // The optimised copy's steps, for callers and checks of their own.
    // Frames advance by 30 / rate (integer division), at least 1.
    static uint32_t FrameStep(int32_t targetFrameRate);
    // Depth values outside (near, far) over 32767, both strict, become 0.
    static void ClipDepth(uint16_t* depth, size_t count, float nearLimit, float farLimit);
    // A colour pixel whose depth pixel (scaled by integer arithmetic) has a
    // cleared neighbour in its 3 x 3 block inside the depth image becomes 0.
    static void MaskColourByDepth(uint32_t* colour, uint32_t colourWidth, uint32_t colourHeight, const uint16_t* depth,
                                  uint32_t depthWidth, uint32_t depthHeight);

private:
    bool ReadHeaderAndIndex();
    bool MakeCacheFrames();
    // The refusal checks of one index entry against the file and scratch.
    bool CheckEntry(int32_t frame, const DepthRecordingIndexEntry& entry) const;
    // Reads one block into the scratch buffer and decompresses it into
    // exactly `size` bytes at `out`.
    bool ReadBlock(uint32_t compressed, uint8_t* out, uint64_t size);
    void UpdateTrackedCentre(const uint8_t* depth);
    void FreeBuffers();
    // One frame of SaveOptimised: read back, clip, mask, compress, append.
    bool SaveFrame(Core::Stream& output, KinectStreamCacheFrame& frame, const DepthRecordingIndexEntry& source,
                   float nearLimit, float farLimit, std::vector<DepthRecordingIndexEntry>& entries);

    DepthRecordingHeader m_header;
    std::vector<DepthRecordingIndexEntry> m_index;
    std::unique_ptr<Core::Stream> m_input;
    uint64_t m_inputSize = 0;
    bool m_inMemory = false;
    uint64_t m_colourBytes = 0;
    uint64_t m_depthBytes = 0;
    // Compressed blocks, and the depth and pitched colour images while they
    // are checked; the prefetch thread's while the stream is open.
    std::vector<uint8_t> m_scratch;
    std::vector<uint8_t> m_depthImage;
    std::vector<uint8_t> m_colourImage;
    std::mutex m_decodeMutex;
    mutable std::mutex m_centreMutex;
    Core::Vector3 m_trackedCentre{0.0f, 0.0f, 0.0f};
    // SaveOptimised's buffers, kept from one frame to the next.
    std::vector<uint16_t> m_saveDepth;
    std::vector<uint32_t> m_saveColour;
    std::vector<uint8_t> m_saveCompressed;
};

// A ".kskel" skeleton recording beside a ".kinect" file: one 7864-byte
// record a frame, no header; a trailing part record is ignored.
class KinectSkeletonRecording
{
public:
    static constexpr uint32_t kRecordBytes = 7864;
    struct Record
    {
        uint8_t bytes[kRecordBytes] = {};
    };

    // False, with nothing held, when the file does not open or reads short.
    bool Load(const std::string& path);
    int32_t GetCount() const { return int32_t(m_records.size()); }
    const std::vector<Record>& GetRecords() const { return m_records; }

private:
    std::vector<Record> m_records;
};

} // namespace Halvenmark::Fwd
