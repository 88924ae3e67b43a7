#include "Fwd/Output/ImageSaveWorkerThread.h"

#include <cstring>

#include "Base/LogMessage.h"
#include "Core/File/MemStream.h"
#include "Core/Image/EXRLoader.h"
#include "Core/Image/JPEGFile.h"
#include "Core/Image/PNGFile.h"
#include "Core/Image/TGAWriter.h"
#include "Core/System/StringUtils.h"

namespace Halvenmark::Fwd {

namespace {

constexpr uint32_t kBytesPerPixel = 4;
// Buffers hold twice an RGBA8 image, room for any encoding of it.
constexpr size_t kBufferBytesPerPixel = 8;
// Headers, tables and compressor framing beyond the image's own bytes, so
// that small images have room too.
constexpr size_t kEncodingHeadroom = 65536;
// 4:2:0 chroma subsampling.
constexpr int kJPEGSubsample420 = 3;

bool HasExtension(const std::string& path, const char* extension)
{
    return Core::CompareNoCase(Core::GetExtensionFromPath(path), extension) == 0;
}

} // namespace

ImageSaveWorkerThread::ImageSaveWorkerThread(uint32_t width, uint32_t height, uint32_t, uint32_t, int32_t quality)
    : m_bufferSize(size_t(width) * height * kBufferBytesPerPixel), m_quality(quality)
{
    m_pixels.reset(new uint8_t[m_bufferSize]);
    // The frames' part of the buffer is touched now, once, so that the
    // first frames do not pay for the pages on top of their copy.
    std::memset(m_pixels.get(), 0, size_t(width) * height * kBytesPerPixel);
    m_encodedSize = m_bufferSize + kEncodingHeadroom;
    m_encoded.reset(new uint8_t[m_encodedSize]);
}

ImageSaveWorkerThread::~ImageSaveWorkerThread() = default;

bool ImageSaveWorkerThread::Submit(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t, uint32_t,
                                   const std::string& path, uint32_t rowPitch)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // A job the thread has not finished would be overwritten.
    m_becameIdle.wait(lock, [this] { return m_idle || !IsStarted(); });
    if (m_stopping)
        return false;
    const size_t rowBytes = size_t(width) * kBytesPerPixel;
    if (!pixels || rowBytes * height > m_bufferSize || (height > 1 && rowPitch < rowBytes))
    {
        HM_ERROR() << "ImageSaveWorkerThread: a " << width << " x " << height << " image does not fit: " << path;
        return false;
    }
    for (uint32_t row = 0; row < height; ++row)
        std::memcpy(m_pixels.get() + row * rowBytes, pixels + size_t(row) * rowPitch, rowBytes);
    if (!m_file.Begin(path))
        return false;
    m_path = path;
    m_width = width;
    m_height = height;
    m_channels = kBytesPerPixel;
    m_bitsPerChannel = 8;
    m_idle = false;
    m_wake.notify_one();
    return true;
}

void ImageSaveWorkerThread::Stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
    (void)RequestStop();
    m_wake.notify_one();
}

bool ImageSaveWorkerThread::IsIdle()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_idle;
}

void ImageSaveWorkerThread::WaitUntilIdle()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_becameIdle.wait(lock, [this] { return m_idle || !IsStarted(); });
}

void ImageSaveWorkerThread::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;)
    {
        m_wake.wait(lock, [this] { return !m_idle || m_stopping; });
        // A pending job is written before the thread ends.
        if (!m_idle)
            FinishPending();
        if (m_stopping)
            return;
    }
}

void ImageSaveWorkerThread::FinishPending()
{
    const size_t size = EncodePending();
    if (size == 0)
    {
        HM_ERROR() << "ImageSaveWorkerThread: could not encode " << m_path;
        m_file.Discard();
    }
    else if (m_file.Write(m_encoded.get(), size) != size || !m_file.Commit())
    {
        HM_ERROR() << "ImageSaveWorkerThread: could not write " << m_path;
    }
    m_path.clear();
    m_idle = true;
    m_becameIdle.notify_all();
}

size_t ImageSaveWorkerThread::EncodePending()
{
    size_t size = m_encodedSize;
    if (HasExtension(m_path, ".png"))
    {
        // The worker's one encoder keeps its working rows across frames.
        if (m_png.SetImage(m_pixels.get(), m_width, m_height, m_bitsPerChannel, m_channels) &&
            m_png.Encode(m_encoded.get(), size))
            return size;
    }
    else if (HasExtension(m_path, ".jpg"))
    {
        Core::JPEGFile jpeg;
        if (jpeg.SetImage(m_pixels.get(), int32_t(m_width), int32_t(m_height), int32_t(m_bitsPerChannel),
                          int32_t(m_channels)) &&
            jpeg.Encode(m_encoded.get(), size, m_quality, kJPEGSubsample420, true))
            return size;
    }
    else if (HasExtension(m_path, ".tga"))
    {
        // The stream writes over the encoded buffer and only moves into a
        // block of its own when the file outgrows it.
        Core::MemStream stream;
        stream.Open(m_encoded.get(), m_encodedSize, 0);
        if (Core::TGAWriter::WriteRLE(m_pixels.get(), m_width, m_height, size_t(m_width) * kBytesPerPixel,
                                      stream) &&
            stream.GetData() == m_encoded.get())
            return size_t(stream.GetPosition());
    }
    else if (HasExtension(m_path, ".exr"))
    {
        Core::EXRLoader exr;
        if (exr.SetImage(m_pixels.get(), int(m_width), int(m_height), int(m_channels), int(m_bitsPerChannel)) &&
            exr.SaveToMemory(m_encoded.get(), size))
            return size;
    }
    return 0;
}

} // namespace Halvenmark::Fwd
