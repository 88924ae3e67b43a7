#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "Core/File/AtomicFile.h"
#include "Core/Image/PNGFile.h"
#include "Core/System/Thread.h"

namespace Halvenmark::Fwd {

// Encodes read-back RGBA8 frames into image files (".png", ".jpg", ".tga"
// or ".exr", by the path's extension without regard to case) off the
// render thread. One job at a time: Submit copies the frame and opens the
// destination, the thread encodes and writes it. A file appears under its
// name only once written whole; a failed encoding or write is reported and
// leaves no file behind.
class ImageSaveWorkerThread : public Core::Thread
{
public:
    // Both buffers hold width x height x 8 bytes, the encoded one some
    // headroom more. The two unnamed values
    // are accepted for the callers' sake and not used.
    ImageSaveWorkerThread(uint32_t width, uint32_t height, uint32_t, uint32_t, int32_t quality);
    ~ImageSaveWorkerThread() override;

    // Copies `height` rows of width x 4 bytes (rows `rowPitch` apart) and
    // opens the destination. A job still pending is finished first, so no
    // frame is lost. False, with nothing pending, for an image larger than
    // the buffers or a destination that cannot be created.
    bool Submit(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t, uint32_t, const std::string& path,
                uint32_t rowPitch);

    // Asks the thread to end once its pending job is written, and wakes it.
    void Stop();

    bool IsIdle();
    // Returns once no job is pending (at once for a thread never started).
    void WaitUntilIdle();

protected:
    void Run() override;

private:
    // Encodes the pending image by the extension of m_path into m_encoded;
    // the encoded length, or 0 when it failed or the extension has no
    // encoder.
    size_t EncodePending();
    void FinishPending();

    std::unique_ptr<uint8_t[]> m_pixels;
    std::unique_ptr<uint8_t[]> m_encoded;
    size_t m_bufferSize = 0;
    size_t m_encodedSize = 0;
    int32_t m_quality = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_channels = 4;
    uint32_t m_bitsPerChannel = 8;
    Core::AtomicFile m_file;
    Core::PNGFile m_png;
    std::string m_path;
    bool m_idle = true;

    // Guards every member above; the worker holds it while it encodes and
    // writes a job.
    std::mutex m_mutex;
    // Signalled when a job is pending or a stop was asked for.
    std::condition_variable m_wake;
    // Signalled when the worker becomes idle.
    std::condition_variable m_becameIdle;
    bool m_stopping = false;
};

} // namespace Halvenmark::Fwd
