// The editing actions of a video resource: a tiled strip of the whole
// video, every frame as a numbered image file, and a QRV16 conversion.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Base/LogMessage.h"
#include "Core/Math/Colour.h"
#include "Core/System/StringUtils.h"
#include "Core/System/Video.h"
#include "Core/Video/Qrv16File.h"
#include "Core/Video/QuicktimeMovie.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/Files/TextureFileSaver.h"
#include "D3D11/Movie/AviVfw.h"
#include "D3D11/Movie/ImageSequence.h"
#include "D3D11/Movie/Quicktime.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/ImageCompression/QRTCompressionPostProcess.h"
#include "Fwd/Render/RenderContext.h"
#include "FwdFX/Resources/VideoResource.h"

namespace Halvenmark::FwdFX {

namespace {

// Top-down RGBA8 pixels of a texture of an 8-bit four-channel format, read
// back through a staging twin; false for other formats.
bool ReadTextureRGBA8(D3D11::Texture* texture, std::vector<uint8_t>& rgba)
{
    // The device context is fetched before the checks so that a missing one fails here like a null
    // texture, before anything is allocated.
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!texture || !texture->m_texture || !context)
        return false;
    using Platform::Gpu::Format;
    // The sRGB formats take the same path as the plain ones: bytes are copied as stored, with no
    // colour conversion.
    const Format format = texture->m_desc.format;
    const bool bgra = format == Format::B8G8R8A8_Unorm || format == Format::B8G8R8A8_Unorm_Srgb;
    const bool rgba8 = format == Format::R8G8B8A8_Unorm || format == Format::R8G8B8A8_Unorm_Srgb;
    if (!bgra && !rgba8)
        return false;
    const uint32_t width = texture->m_desc.width;
    const uint32_t height = texture->m_desc.height;
    // CopyResource needs both textures to agree in size and format, so the twin is made from the
    // source's own description. The CPU reads the twin because a texture the GPU renders with
    // generally cannot be mapped.
    auto staging = Core::MakeRefAdopted(new D3D11::Texture);
    if (!staging->CreateStaging(width, height, format))
        return false;
    context->CopyResource(staging->m_texture.Get(), texture->m_texture.Get());
    D3D11::TextureMapping mapping;
    if (!staging->LockRead(0, mapping, true))
        return false;
    rgba.resize(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
    {
        // Rows are found by the mapping's pitch, which may exceed the pixel bytes: a row 100
        // pixels wide holds 400 bytes but may start 512 after the one before. The output is
        // packed, with no such gap.
        const uint8_t* row = static_cast<const uint8_t*>(mapping.data) + size_t(y) * mapping.rowPitch;
        uint8_t* out = rgba.data() + size_t(y) * width * 4;
        std::memcpy(out, row, size_t(width) * 4);
        if (bgra)
        {
            // B, G, R, A becomes R, G, B, A by exchanging bytes 0 and 2; green and alpha already
            // sit in place.
            for (uint32_t x = 0; x < width; ++x)
                std::swap(out[4 * x], out[4 * x + 2]);
        }
    }
    staging->Unlock(0);
    return true;
}

// Plays the QuickTime movie to frame i the way a conversion drives it: play,
// pause, seek, one movie task.
void SeekQuicktime(D3D11::Quicktime& quicktime, int32_t frame)
{
    // The pause comes before the seek and the task after it. ReadActionFrame then takes the
    // movie's image data directly, while the other two callers go on to SetFrame and use the
    // reader's texture.
    HalvenmarkVideo::QuicktimeMovie& movie = quicktime.GetMovie();
    movie.Play();
    movie.SetPaused(true);
    movie.SeekToFrame(frame);
    movie.Task();
}

} // namespace

// For example, 10 frames of 640 x 360 give tiles of 320 x 180 and grids of 2x1, 2x2, 4x2 and 4x4,
// which stops the loop with 16 tiles in a strip of 1280 x 720. With 1000 frames of 1920 x 1080 the
// width ends it: 16 columns are 15360 pixels, still within the limit, so they double to 32, and
// the 32 x 16 grid holds 512 frames.
ImageStripPlan ImageStripPlan::For(int32_t width, int32_t height, int32_t frameCount)
{
    ImageStripPlan plan;
    if (width <= 0 || height <= 0 || frameCount <= 0)
        return plan;
    // Halving rounds down, so a side of one pixel gives a tile side of 0, which GenerateImageStrip
    // turns away.
    plan.tileWidth = width / 2;
    plan.tileHeight = height / 2;
    plan.columns = 1;
    plan.rows = 1;
    if (frameCount >= 2)
    {
        // The sides are looked at before each doubling, so a strip can end
        // up to twice kMaxSide on a side. Columns grow first.
        while (int64_t(plan.tileWidth) * plan.columns <= kMaxSide && int64_t(plan.rows) * plan.tileHeight <= kMaxSide)
        {
            if (plan.rows < plan.columns)
                plan.rows *= 2;
            else
                plan.columns *= 2;
            if (int64_t(plan.rows) * plan.columns >= frameCount)
                break;
        }
    }
    // The grid may have more tiles than the video has frames, or fewer when a side ended the
    // doubling; the smaller number keeps every used index inside the grid.
    plan.framesUsed = int32_t(std::min<int64_t>(frameCount, int64_t(plan.rows) * plan.columns));
    return plan;
}

// The match ignores case but needs the whole extension, so ".JPG" gives JPEG while ".jpeg" and
// ".tiff" fall through to DDS.
D3D11::ImageFileFormat VideoResource::ActionFileFormat(const std::string& path)
{
    const std::string extension = Core::ToLower(Core::GetExtensionFromPath(path));
    if (extension == ".tga" || extension == ".tif")
        return D3D11::ImageFileFormat::Tiff;
    if (extension == ".jpg")
        return D3D11::ImageFileFormat::Jpeg;
    if (extension == ".png")
        return D3D11::ImageFileFormat::Png;
    if (extension == ".bmp")
        return D3D11::ImageFileFormat::Bmp;
    return D3D11::ImageFileFormat::Dds;
}

uint32_t VideoResource::QrvFramesPerSecond(float frameRate)
{
    // A hair above, so a rate stored as 29.999998 still counts as 30.
    const double rate = double(frameRate) + 0.001;
    // The cast drops the fraction: 29.97 becomes 29.971 and then 29. A negative rate must not
    // reach the cast, whose result would be undefined, so it gives 0.
    return rate > 0.0 ? uint32_t(rate) : 0u;
}

uint64_t VideoResource::QrvIndexRoom(uint32_t framesPerSecond)
{
    // Multiplying in 64 bits before dividing loses only the last partial entry. A rate of 0 gives
    // no room, so ConvertToQrv then refuses every video.
    return uint64_t(framesPerSecond) * Core::Qrv16File::kReservedBytesPerFrameRate / Core::Qrv16File::kIndexEntrySize;
}

// DXV and QRV16 readers, the .mov parser and a video handed in through SetVideo are not
// considered, so the actions do nothing for a resource that has only those.
Core::Video* VideoResource::ActionSource(bool withSequence) const
{
    if (m_quicktime)
        return m_quicktime.get();
    if (m_avi)
        return m_avi.get();
    if (withSequence && m_imageSequence)
        return m_imageSequence.get();
    return nullptr;
}

bool VideoResource::ReadActionFrame(int32_t frame, bool withSequence, std::vector<uint8_t>& rgba)
{
    Core::Video* source = ActionSource(withSequence);
    if (!source || source->m_width <= 0 || source->m_height <= 0)
        return false;
    // QuickTime frames are read from the movie's own memory and skip the texture readback that the
    // other readers need.
    if (m_quicktime && source == m_quicktime.get())
    {
        SeekQuicktime(*m_quicktime, frame);
        const auto* pixels = reinterpret_cast<const uint32_t*>(m_quicktime->GetMovie().GetImageData());
        if (!pixels)
            return false;
        const size_t count = size_t(source->m_width) * size_t(source->m_height);
        rgba.resize(count * 4);
        for (size_t i = 0; i < count; ++i)
        {
            // The movie keeps A, R, G, B bytes: one byte's rotation gives R, G, B, A.
            const uint32_t v = pixels[i];
            // Read as a little-endian number, the bytes 80 10 20 30 (hex) are 0x30201080. The
            // rotation gives 0x80302010, stored as 10 20 30 80, so alpha moves from first to last.
            const uint32_t rotated = (v << 24) | (v >> 8);
            std::memcpy(rgba.data() + 4 * i, &rotated, 4);
        }
        return true;
    }
    // The 25 and its reciprocal 0.04 are fixed and do not follow the source's own frame rate; the
    // frame is picked by the first argument.
    source->SetFrame(float(frame), 25.0f, 0.04f, false);
    D3D11::Texture* texture = source->GetTexture();
    // GenerateImageStrip computes row offsets from the source's size, so a texture of another size
    // would shift the rows or be read past its end.
    if (!texture || int32_t(texture->m_desc.width) != source->m_width ||
        int32_t(texture->m_desc.height) != source->m_height)
        return false;
    return ReadTextureRGBA8(texture, rgba);
}

// The texture still belongs to the reader, so the caller must use it before asking for the next
// frame.
D3D11::Texture* VideoResource::DecodeSequenceFrame(int32_t frame)
{
    Core::Video* source = ActionSource(false);
    if (!source)
        return nullptr;
    if (m_quicktime && source == m_quicktime.get())
        SeekQuicktime(*m_quicktime, frame);
    source->SetFrame(float(frame), 25.0f, 0.04f, false);
    return source->GetTexture();
}

void VideoResource::GenerateImageStrip(const std::string& path)
{
    Core::Video* source = ActionSource(true);
    if (!source)
        return;
    const int32_t width = source->m_width;
    const int32_t height = source->m_height;
    const ImageStripPlan plan = ImageStripPlan::For(width, height, source->m_numFrames);
    if (plan.columns == 0 || plan.tileWidth == 0 || plan.tileHeight == 0)
        return;
    // This has to come before the strip is allocated: at 4 bytes a pixel, the limit of 2^29 pixels
    // keeps the buffer to 2 GiB.
    if (plan.TooLarge())
    {
        HM_REPORT(Core::Warning, kSourceName) << "Video too large for image strip. Image strip would be "
                                              << plan.Width() << " x " << plan.Height();
        return;
    }
    const size_t stripWidth = size_t(plan.Width());
    // Zero bytes are transparent black, which is what unread frames and tiles beyond the last
    // frame show.
    std::vector<uint8_t> strip(stripWidth * size_t(plan.Height()) * 4, 0);
    std::vector<uint8_t> frame;
    for (int32_t i = 0; i < plan.framesUsed; ++i)
    {
        // A frame that cannot be read leaves its tile empty.
        if (!ReadActionFrame(i, true, frame))
            continue;
        // Tiles fill row by row: with 4 columns of 320 x 180 tiles, frame 6 goes to column 2 of
        // row 1, at left 640 and top 180.
        const size_t left = size_t(i % plan.columns) * plan.tileWidth;
        const size_t top = size_t(i / plan.columns) * plan.tileHeight;
        // Every second pixel of every second row.
        for (int32_t y = 0; y < plan.tileHeight; ++y)
        {
            // With an odd height the last row is left out: 5 rows give a tile of 2, read from rows
            // 0 and 2, so the index stays inside the frame.
            const uint8_t* row = frame.data() + size_t(2 * y) * size_t(width) * 4;
            uint8_t* out = strip.data() + ((top + size_t(y)) * stripWidth + left) * 4;
            for (int32_t x = 0; x < plan.tileWidth; ++x)
                std::memcpy(out + 4 * size_t(x), row + 8 * size_t(x), 4);
        }
    }
    auto texture = Core::MakeRefAdopted(new D3D11::Texture);
    if (!texture->Create(uint32_t(plan.Width()), uint32_t(plan.Height()), 1, Platform::Gpu::Format::R8G8B8A8_Unorm,
                         false, strip.data(), uint32_t(stripWidth * 4)))
        return;
    (void)D3D11::SaveTextureToFile(texture.Get(), ActionFileFormat(path), path);
}

void VideoResource::ConvertToImageSequence(const std::string& path)
{
    Core::Video* source = ActionSource(false);
    if (!source)
        return;
    std::string drive, directory, name, extension;
    Core::SplitPath(path, drive, directory, name, extension);
    const D3D11::ImageFileFormat format = ActionFileFormat(path);
    for (int32_t i = 0; i < source->m_numFrames; ++i)
    {
        D3D11::Texture* texture = DecodeSequenceFrame(i);
        if (!texture)
            continue;
        char number[16];
        // Four digits are a minimum: "clip.png" gives "clip0007.png" for frame 7 and
        // "clip12345.png" for frame 12345. The number is the frame's own, so a skipped frame
        // leaves a gap in the names.
        std::snprintf(number, sizeof(number), "%04d", i);
        // Failures are not reported: the next frame is tried.
        (void)D3D11::SaveTextureToFile(texture, format, drive + directory + name + number + extension);
    }
}

bool VideoResource::ConvertToQrv(const std::string& path)
{
    Core::Video* source = ActionSource(true);
    D3D11::RenderDevice* device = D3D11::g_renderDevice;
    if (!source || source->m_numFrames <= 0 || !device)
        return false;
    const uint32_t framesPerSecond = QrvFramesPerSecond(source->m_frameRate);
    const uint64_t room = QrvIndexRoom(framesPerSecond);
    // The length is checked before the device frame begins and the file is created, so a refusal
    // leaves nothing to undo.
    if (uint64_t(source->m_numFrames) > room)
    {
        HM_REPORT(Core::Warning, kSourceName) << "Video too long for a QRV16 file: " << source->m_numFrames
                                              << " frames, the index has room for " << room << " at "
                                              << framesPerSecond << " fps";
        return false;
    }
    (void)device->BeginFrame();
    // The result lives outside the block so that the render context, the compressor, the writer
    // and the staging objects are all destroyed before EndFrame.
    bool written = false;
    {
        Fwd::RenderContext ctx;
        Fwd::QRTCompressionPostProcess compression;
        Core::Qrv16File writer;
        bool open = false;
        Core::Ref<D3D11::Texture> stagingTexture;
        Core::Ref<D3D11::StructuredBuffer> stagingBuffer;
        std::vector<uint8_t> planeA, planeB;
        for (int32_t f = 0; f < source->m_numFrames; ++f)
        {
            if (m_quicktime && source == m_quicktime.get())
                SeekQuicktime(*m_quicktime, f);
            source->SetFrame(float(f), 25.0f, 0.04f, false);
            D3D11::Texture* texture = source->GetTexture();
            if (!texture || !compression.CompressQRTBlocksToStaging(stagingTexture, stagingBuffer, texture, ctx))
                continue;
            const uint32_t across = stagingTexture->m_desc.width;
            const uint32_t down = stagingTexture->m_desc.height;
            D3D11::TextureMapping mapping;
            if (!stagingTexture->LockRead(0, mapping, true))
                continue;
            // The rows are packed without the mapping's padding, because AddFrame gets a bare
            // pointer and no pitch.
            planeA.resize(size_t(across) * down * 4);
            for (uint32_t y = 0; y < down; ++y)
                std::memcpy(planeA.data() + size_t(y) * across * 4,
                            static_cast<const uint8_t*>(mapping.data) + size_t(y) * mapping.rowPitch,
                            size_t(across) * 4);
            stagingTexture->Unlock(0);
            const void* blocks = stagingBuffer->LockRead(true);
            if (!blocks)
                continue;
            const size_t blockBytes = size_t(stagingBuffer->m_elementCount) * stagingBuffer->m_elementSize;
            // The blocks are copied out before Unlock, after which the mapped pointer may no
            // longer be used.
            planeB.assign(static_cast<const uint8_t*>(blocks), static_cast<const uint8_t*>(blocks) + blockBytes);
            stagingBuffer->Unlock();
            // The file is created on the first frame that compresses, since the plane size and the
            // block layout are known only from its staging objects. If no frame gets this far, no
            // file is made and the result is false.
            if (!open)
            {
                open = writer.Create(path, uint32_t(source->m_width), uint32_t(source->m_height), across, down,
                                     stagingBuffer->m_elementSize, stagingBuffer->m_elementCount, framesPerSecond, 0);
                if (!open)
                    break;
            }
            (void)writer.AddFrame(planeA.data(), planeB.data());
        }
        // Finish runs only on a file that was created, and its result decides the action's.
        written = open && writer.Finish();
    }
    (void)device->EndFrame();
    return written;
}

} // namespace Halvenmark::FwdFX
