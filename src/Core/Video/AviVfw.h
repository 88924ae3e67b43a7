#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Core/System/Video.h"
#include "Platform/Media/MovieDecoder.h"

namespace Halvenmark::Core {
class BaseFileStream;
}

namespace Halvenmark::HalvenmarkVideo {

// The position the memory I/O procedure keeps in a movie's in-memory copy.
struct MmioInfo
{
    int64_t diskOffset = 0;
};

// What an open AVI movie holds: its size, count and rate, the in-memory
// copy it may be read from, the decoder of its first video stream and the
// 32-bit image (bottom row first) every frame is drawn into.
struct AviMovieRecord
{
    int32_t width = 0;
    int32_t height = 0;
    // Frames per second: the frame count x 1000 / the duration in
    // milliseconds.
    float frameRate = 0.0f;
    int32_t frameCount = 0;
    std::unique_ptr<uint8_t[]> memory;
    uint64_t memorySize = 0;
    // Set by the I/O procedure's first open message.
    bool opened = false;
    MmioInfo io;
    Platform::Media::MovieDecoder decoder;
    std::unique_ptr<uint8_t[]> dib;
    int32_t sourceWidth = 0;
    int32_t sourceHeight = 0;
};

// Reads the first video stream of an AVI file and delivers any frame as a
// 32-bit BGRA image, bottom row first. A movie in the mounted project
// archive is copied into memory and read from there through the memory I/O
// procedure. The base of the movie texture that copies the images into
// textures; CreateTextures is the texture's, the last step of opening.
// Render thread only: the current movie is one process-wide slot.
class AviVfw : public Core::Video
{
public:
    // Messages of the I/O procedure.
    static constexpr uint32_t kMmioRead = 0;
    static constexpr uint32_t kMmioSeek = 2;
    static constexpr uint32_t kMmioOpen = 3;
    static constexpr uint32_t kMmioClose = 4;
    static constexpr uint32_t kMmioWrite = 1;
    // Sides beyond this are refused before the image is allocated.
    static constexpr int32_t kMaxSide = 16384;

    AviVfw();
    ~AviVfw() override;

    // Opens the path read-only through the file streams (the mounted
    // archive when there is one) and reads the movie from it: whole into
    // memory when fromMemory, else from the disk file the stream found.
    bool Open(const std::string& path, bool keepAlpha, bool fromMemory);
    bool OpenStream(Core::BaseFileStream& stream, bool keepAlpha, bool fromMemory);

    const void* GetFrameData(int32_t frame) override;
    virtual bool CreateTextures() = 0;

    // The I/O procedure over the current movie's in-memory copy.
    static int64_t MemoryIOProc(MmioInfo* info, uint32_t message, intptr_t param1, intptr_t param2);

    const AviMovieRecord* GetRecord() const { return m_record.get(); }
    bool GetKeepAlpha() const { return m_keepAlpha; }

    // The process-wide state the first live movie sets up and the last one
    // takes down.
    static int32_t GetLiveInstanceCount();
    static bool IsIOProcedureInstalled();
    static bool IsDrawingHandleOpen();
    static AviMovieRecord* GetCurrentAvi();
    // Makes a movie's record the current one (tests drive the I/O procedure
    // with it); null clears it.
    static void SetCurrentAvi(AviMovieRecord* record);

protected:
    bool CreateDib(int32_t width, int32_t height);

    std::unique_ptr<AviMovieRecord> m_record;
    bool m_keepAlpha = false;

private:
    bool OpenDecoder(Core::BaseFileStream& stream, bool fromMemory);
};

} // namespace Halvenmark::HalvenmarkVideo
