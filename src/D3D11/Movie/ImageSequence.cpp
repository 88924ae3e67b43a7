/*
 * Turns a set of numbered image files into movie frames. Open finds the files, takes one size and
 * format from the first file that gives them, and creates the texture pair from that. SetFrame
 * then maps the front texture and has DecodeFrame fill it from the cached file bytes. Since the
 * textures are made once, each file has to match m_info before its pixels are written, and one
 * that does not is reported once and left out.
 */
#include "D3D11/Movie/ImageSequence.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "Base/LogMessage.h"
#include "Core/File/FileStream.h"
#include "Core/File/MemStream.h"
#include "Core/Image/BMPLoader.h"
#include "Core/Image/EXRLoader.h"
#include "Core/Image/PNGLoader.h"
#include "Core/Video/VideoCodecGlue.h"
#include "D3D11/Files/RgbeImageReader.h"
#include "D3D11/Files/TGALoader.h"
#include "D3D11/Files/TextureFileLoader.h"

namespace Halvenmark::D3D11 {

namespace {

using Format = Texture::Format;

// A memory stream over bytes it does not own and only reads.
class SequenceBytesStream : public Core::MemStream
{
public:
    // The bytes must outlive the stream. The const_cast is there only because Open takes a pointer
    // to non-const bytes.
    SequenceBytesStream(const uint8_t* bytes, uint64_t size) { Open(const_cast<uint8_t*>(bytes), size, 0); }
};

// PNG stores its numbers high byte first: 00 00 07 80 gives 1920. Each byte is widened to unsigned
// before the shift, so a top byte of 0x80 or more does not reach the sign bit of an int.
uint32_t ReadSequenceBig32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]);
}

// The PNG reader's output layout from the header chunk: grey, grey and
// alpha, or RGBA, each with 16-bit samples when the file has them.
bool ReadPngSequenceInfo(const uint8_t* bytes, uint64_t size, SequenceImageInfo& info)
{
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // 29 bytes cover the signature (8), the chunk length (4), the chunk type (4) and the 13 bytes
    // of header data, so every index read below is in range.
    if (size < 29 || std::memcmp(bytes, kSignature, 8) != 0 || std::memcmp(bytes + 12, "IHDR", 4) != 0)
        return false;
    info.width = ReadSequenceBig32(bytes + 16);
    info.height = ReadSequenceBig32(bytes + 20);
    const bool wide = bytes[24] == 16;
    // The colour type picks the channels. RGB (2) shares the case of RGBA (6) because there is no
    // three-channel 8-bit or 16-bit texture format, and a palette image (3) expands to 8-bit RGBA.
    // Depths below 16 all count as 8-bit.
    switch (bytes[25])
    {
    case 0: info.format = wide ? Format::R16_Unorm : Format::R8_Unorm; break;
    case 4: info.format = wide ? Format::R16G16_Unorm : Format::R8G8_Unorm; break;
    case 2:
    case 6: info.format = wide ? Format::R16G16B16A16_Unorm : Format::R8G8B8A8_Unorm; break;
    case 3: info.format = Format::R8G8B8A8_Unorm; break;
    default: return false;
    }
    return true;
}

// Accepts only true-colour images, plain (type 2) or run-length coded (type 10), behind the
// 18-byte header. The sizes are stored low byte first: 80 07 gives 0x0780, which is 1920.
bool ReadTgaSequenceInfo(const uint8_t* bytes, uint64_t size, SequenceImageInfo& info)
{
    if (size < 18 || (bytes[2] != 2 && bytes[2] != 10))
        return false;
    info.width = uint32_t(bytes[12]) | uint32_t(bytes[13]) << 8;
    info.height = uint32_t(bytes[14]) | uint32_t(bytes[15]) << 8;
    info.format = Format::R8G8B8A8_Unorm;
    return true;
}

bool ReadExrSequenceInfo(const uint8_t* bytes, uint64_t size, SequenceImageInfo& info)
{
    SequenceBytesStream stream(bytes, size);
    Core::EXRLoader loader;
    if (!loader.ParseHeader(stream))
        return false;
    int indices[4];
    int widest = 0;
    // Only the sample type is used here; it picks the texture format, with 32-bit float for
    // whatever is neither unsigned integer nor half. The channel indices are not needed for the
    // header information.
    loader.GetChannelIndices(indices, widest);
    info.width = uint32_t(std::max(loader.GetWidth(), 0));
    info.height = uint32_t(std::max(loader.GetHeight(), 0));
    info.format = widest == Core::EXRLoader::kUInt   ? Format::R32G32B32A32_Uint
                  : widest == Core::EXRLoader::kHalf ? Format::R16G16B16A16_Float
                                                     : Format::R32G32B32A32_Float;
    return true;
}

// Copies rows of an image decoded elsewhere into the destination rows.
void CopySequenceRows(const uint8_t* source, size_t sourcePitch, uint32_t height, uint8_t* destination,
                      uint32_t rowPitch)
{
    // The two pitches may differ, so the shorter one bounds each copy: with 400 source bytes and a
    // mapped pitch of 512, 400 are copied and the 112 bytes of padding stay as they were.
    const size_t row = std::min<size_t>(sourcePitch, rowPitch);
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(destination + size_t(y) * rowPitch, source + size_t(y) * sourcePitch, row);
}

bool ReadSequenceFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    Core::FileStream stream;
    if (!stream.Open(path, true))
        return false;
    const uint64_t size = stream.GetSize();
    // The size is checked before the vector grows, so an empty or oversized file costs no
    // allocation. A short read also counts as failure, and the vector's contents are then not to
    // be used.
    if (size == 0 || size > Core::ImageSequenceFileSet::kMaxFileBytes)
        return false;
    bytes.resize(size_t(size));
    return stream.Read(bytes.data(), size) == size;
}

} // namespace

bool ImageSequence::ReadImageInfo(const std::string& extension, const uint8_t* bytes, uint64_t size,
                                  SequenceImageInfo& info)
{
    // The result is cleared first, but a failing reader may have filled part of it, so callers use
    // info only when the return value is true.
    info = SequenceImageInfo{};
    if (!bytes || size == 0)
        return false;
    if (extension == ".png")
        return ReadPngSequenceInfo(bytes, size, info);
    if (extension == ".tga")
        return ReadTgaSequenceInfo(bytes, size, info);
    if (extension == ".exr")
        return ReadExrSequenceInfo(bytes, size, info);
    if (extension == ".hdr")
    {
        SequenceBytesStream stream(bytes, size);
        RgbeImage image;
        // The image is decoded whole to learn its size, unlike the header-only readers above. A
        // cube cross is refused because the sequence is shown through flat textures.
        if (!RgbeImageReader(image, stream) || image.cubeCross)
            return false;
        info = {image.width, image.height, Format(image.format)};
        return true;
    }
    if (extension == ".bmp")
    {
        SequenceBytesStream stream(bytes, size);
        Core::BMPLoader loader;
        if (!loader.Load(stream))
            return false;
        info = {uint32_t(loader.GetWidth()), uint32_t(loader.GetHeight()), Format::R8G8B8A8_Unorm};
        return true;
    }
    // Every remaining extension ends here, so .jpg, .tif and .dds are all described by the texture
    // file reader.
    TextureFileImage image;
    if (!ReadTextureFileInfo(bytes, size, image))
        return false;
    info = {image.width, image.height, image.format};
    return true;
}

bool ImageSequence::Open(const std::string& path, int32_t /*reserved*/, bool /*fromDisk*/)
{
    if (!m_files.Open(path))
        return false;
    // The format has to be known before the textures are created, and a zero size afterwards means
    // that no file could be used.
    DetectFormat();
    if (m_info.width == 0 || m_info.height == 0)
        return false;
    m_numFrames = m_files.GetFileCount();
    m_frameRate = m_files.GetFramesPerSecond();
    m_width = int32_t(m_info.width);
    m_height = int32_t(m_info.height);
    m_currentFrame = 0;
    // One flag for each frame, reset on every Open, lets WarnMismatch stay silent when a looping
    // sequence meets the same bad file again.
    m_mismatchWarned.assign(size_t(m_numFrames), false);
    return m_textures.Create(m_info.width, m_info.height, m_info.format);
}

void ImageSequence::DetectFormat()
{
    m_info = SequenceImageInfo{};
    std::vector<uint8_t> bytes;
    for (int32_t i = 0; i < m_files.GetFileCount(); ++i)
    {
        SequenceImageInfo info;
        // A file that cannot be read or understood is passed over, so a damaged first frame does
        // not keep the sequence from opening.
        if (!ReadSequenceFile(m_files.GetFile(i).path, bytes) ||
            !ReadImageInfo(m_files.GetExtension(), bytes.data(), bytes.size(), info))
            continue;
        if (info.width != 0 && info.height != 0)
        {
            m_info = info;
            return;
        }
    }
}

bool ImageSequence::SetFrame(float frame, float /*frameRate*/, float /*timeStep*/, bool loop)
{
    const int32_t index = StreamMovieFrameIndex(frame, m_numFrames, loop);
    // Success means that the index was valid and the texture could be mapped. The decoding result
    // is dropped, so the current frame advances even past a file that could not be shown.
    if (index < 0 || !m_textures.FlipAndWrite([&](TextureMapping& mapping) {
            (void)DecodeFrame(mapping.data, mapping.rowPitch, index);
        }))
        return false;
    m_currentFrame = index;
    return true;
}

bool ImageSequence::Matches(const SequenceImageInfo& info) const
{
    return info.width == m_info.width && info.height == m_info.height && info.format == m_info.format;
}

void ImageSequence::WarnMismatch(int32_t frame)
{
    if (frame < 0 || size_t(frame) >= m_mismatchWarned.size() || m_mismatchWarned[size_t(frame)])
        return;
    m_mismatchWarned[size_t(frame)] = true;
    HM_WARNING() << "image sequence: " << m_files.GetFile(frame).path << " is not " << m_info.width << " x "
                 << m_info.height << " in the sequence's format; its frame is not shown";
}

bool ImageSequence::DecodeFrame(void* destination, uint32_t rowPitch, int32_t frame)
{
    if (!destination || m_info.width == 0)
        return false;
    // The cache answers with the slot that holds the file's bytes, or a negative number when it
    // has none. That case returns without a mismatch warning.
    const int32_t slot = m_files.LoadFileToCache(frame);
    if (slot < 0)
        return false;
    const uint8_t* bytes = m_files.GetSlotData(slot);
    const uint64_t size = m_files.GetFile(frame).size;
    SequenceImageInfo info;
    const std::string& extension = m_files.GetExtension();
    // The header is checked before a byte is written: the rows were sized
    // from another file.
    const bool headerOnly = extension != ".hdr" && extension != ".bmp";
    // For .hdr and .bmp, ReadImageInfo would decode the whole image just to learn its size. Those
    // two skip this test, and DecodeFile compares them after its single decode, still before any
    // row is copied.
    if (headerOnly && (!ReadImageInfo(extension, bytes, size, info) || !Matches(info)))
    {
        WarnMismatch(frame);
        return false;
    }
    if (!DecodeFile(bytes, size, static_cast<uint8_t*>(destination), rowPitch))
    {
        WarnMismatch(frame);
        return false;
    }
    return true;
}

// PNG, JPEG, TGA and EXR decode directly into the mapped rows, so their size must have been
// checked by the caller. The other types decode into their own memory and are copied only after
// Matches agrees.
bool ImageSequence::DecodeFile(const uint8_t* bytes, uint64_t size, uint8_t* destination, uint32_t rowPitch)
{
    const std::string& extension = m_files.GetExtension();
    SequenceBytesStream stream(bytes, size);
    if (extension == ".png")
    {
        Core::PNGLoader loader;
        return loader.Load(stream, destination, rowPitch);
    }
    if (extension == ".jpg")
    {
        Core::JPEGImageInfo info;
        // The last argument bounds the output to the mapped rows, multiplied in 64 bits so that a
        // large pitch and height cannot wrap.
        return Core::DecodeJPEGToBuffer(info, destination, bytes, size, rowPitch, nullptr,
                                        uint64_t(rowPitch) * m_info.height);
    }
    if (extension == ".tga")
    {
        TGALoader loader;
        return loader.Load(stream, destination, rowPitch);
    }
    if (extension == ".exr")
    {
        Core::EXRLoader loader;
        return loader.LoadInto(stream, destination, rowPitch);
    }
    if (extension == ".hdr")
    {
        RgbeImage image;
        if (!RgbeImageReader(image, stream) || image.cubeCross ||
            !Matches({image.width, image.height, Format(image.format)}))
            return false;
        CopySequenceRows(image.data.get(), image.rowPitch, image.height, destination, rowPitch);
        return true;
    }
    if (extension == ".bmp")
    {
        Core::BMPLoader loader;
        if (!loader.Load(stream) ||
            !Matches({uint32_t(loader.GetWidth()), uint32_t(loader.GetHeight()), Format::R8G8B8A8_Unorm}))
            return false;
        // The loader's rows are packed at four bytes a pixel, so a 100-pixel image has a source
        // pitch of 400 whatever the texture's pitch is.
        CopySequenceRows(loader.GetPixels(), size_t(loader.GetWidth()) * 4, m_info.height, destination, rowPitch);
        return true;
    }
    if (extension == ".tif" || extension == ".dds")
    {
        TextureFileImage image;
        if (!ReadTextureFile(bytes, size, image) || !Matches({image.width, image.height, image.format}))
            return false;
        CopySequenceRows(image.pixels.data(), image.rowPitch, image.height, destination, rowPitch);
        return true;
    }
    return false;
}

} // namespace Halvenmark::D3D11
