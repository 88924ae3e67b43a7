#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "Platform/Capture/CaptureGraph.h"

namespace Halvenmark::Core {
class BaseTexture;
}

namespace Halvenmark::HalvenmarkVideo {

// A transform filter for uncompressed 32-bit RGB video: it negotiates that
// type, sizes one output buffer a sample and copies each sample through
// CopySample. Subclasses take the pixels elsewhere (into textures) through
// the frame operations below, which do nothing here.
class BaseTransformVideoFilter : public Platform::Capture::TransformFilterBase
{
public:
    using Result = Platform::Capture::Result;
    using MediaType = Platform::Capture::MediaType;
    using MediaSample = Platform::Capture::MediaSample;

    static constexpr const char* kClassId = "{FD501043-8EBE-11CE-8183-00AA00577DA1}";
    // Pixel types of the negotiated media.
    static constexpr int32_t kPixelTypeNone = 0;
    static constexpr int32_t kPixelTypeRgb24 = 20;
    static constexpr int32_t kPixelTypeRgb32 = 22;
    // The output buffer asked for when samples vary in size.
    static constexpr int32_t kVariableSampleBufferSize = 100000;

    explicit BaseTransformVideoFilter(std::string name);

    Result Transform(MediaSample* in, MediaSample* out) override;
    Result CheckInputType(const MediaType* type) override;
    Result CheckTransform(const MediaType* in, const MediaType* out) override;
    Result DecideBufferSize(Platform::Capture::MemAllocator* allocator,
                            Platform::Capture::AllocatorProperties* properties) override;
    Result GetMediaType(int32_t position, MediaType* type) override;

    // Copies one frame of width x height pixels of the type into the
    // destination: never more than the source's actual length or the
    // destination's size. False, copying nothing, for a type other than 20
    // or 22 or a size below 1.
    virtual bool CopySample(uint8_t* destination, uint32_t destinationSize, const uint8_t* source,
                            uint32_t sourceLength, int32_t width, int32_t height, int32_t pixelType);
    virtual bool ConfigureFrame(int32_t width, int32_t height, int32_t pixelType);
    // At most `length` bytes of the source; false and no effect here.
    virtual bool CopyFrame(const uint8_t* source, uint32_t length);
    virtual void ReleaseTextures() {}
    virtual void UploadFrame() {}
    virtual Core::BaseTexture* GetTexture() { return nullptr; }

    static uint32_t BytesPerPixel(int32_t pixelType);

    int32_t GetPixelType() const { return m_pixelType; }
    int32_t GetFrameWidth() const { return m_frameWidth; }
    int32_t GetFrameHeight() const { return m_frameHeight; }

protected:
    int32_t m_pixelType = kPixelTypeNone;
    int32_t m_frameWidth = 0;
    int32_t m_frameHeight = 0;
    // Negotiation and streaming each take their own lock.
    std::mutex m_typeLock;
    std::mutex m_sampleLock;

private:
    Result CopySampleProperties(MediaSample* in, MediaSample* out);
};

} // namespace Halvenmark::HalvenmarkVideo
