/*
 * Reads OpenEXR images from memory and writes them back to memory through the OpenEXR library.
 * Load and LoadInto first let ParseHeader fill m_record with size and channels, then Decode fills
 * either one plane per channel or the caller's interleaved RGBA buffer. GetChannelIndices,
 * CopyChannel and GetInterleaved work from those planes afterwards. For writing, SetImage must
 * come first: it replaces the record with one that points at the pixels, and SaveToMemory encodes
 * from it. Exceptions the codec throws while parsing, decoding or saving end as a warning and a
 * false result.
 */
#include "Core/Image/EXRLoader.h"

#include "Core/Image/EXRHeaderCheck.h"
#include "Core/Image/FloatToHalf.h"
#include "Core/Image/ImageLimits.h"
#include "Base/LogMessage.h"
#include "Core/File/MemStream.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImathBox.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>

namespace Halvenmark::Core {

namespace {

// The codec is held to the same caps as the header check, in case a header
// reaches it some other way.
void LimitHeaderSizes()
{
    // The limits are static in the codec and so shared by the whole process; setting them once is
    // enough, and call_once makes threads that load at the same time wait until they are set.
    static std::once_flag once;
    std::call_once(once, [] {
        Imf::Header::setMaxImageSize(EXRHeaderCheck::kMaxDimension, EXRHeaderCheck::kMaxDimension);
        Imf::Header::setMaxTileSize(EXRHeaderCheck::kMaxTileDimension, EXRHeaderCheck::kMaxTileDimension);
    });
}

// The codec trusts header sizes before it knows the file can hold them, so
// its input is walked first; a refusal is reported like a codec failure.
bool CheckHeader(const MemStream& stream, const char* prefix)
{
    std::string reason;
    if (EXRHeaderCheck::Check(stream.GetData(), size_t(stream.GetSize()), reason))
        return true;
    HM_WARNING() << prefix << reason;
    return false;
}

// Reads the codec's input from a block of memory.
class MemoryInput : public Imf::IStream
{
public:
    // Keeps the pointer without copying, so the stream's memory must outlive the input and the
    // codec file that reads from it.
    MemoryInput(const uint8_t* data, uint64_t size) : Imf::IStream("memory"), m_data(data), m_size(size) {}

    // Answering true lets the codec use pointers from readMemoryMapped in place of copying through
    // read.
    bool isMemoryMapped() const override { return true; }
    char* readMemoryMapped(int n) override
    {
        // The sign is tested before the cast, and the subtraction cannot wrap because neither
        // reads nor seeks move m_pos past m_size.
        if (n < 0 || uint64_t(n) > m_size - m_pos)
            throw std::runtime_error("file is truncated");
        // The interface asks for a writable pointer, hence the cast; it points straight into the
        // caller's bytes.
        char* p = reinterpret_cast<char*>(const_cast<uint8_t*>(m_data + m_pos));
        m_pos += uint64_t(n);
        return p;
    }
    bool read(char c[], int n) override
    {
        std::memcpy(c, readMemoryMapped(n), size_t(n));
        // False means the end has been reached, not that the read failed; a read that is too long
        // throws.
        return m_pos < m_size;
    }
    uint64_t tellg() override { return m_pos; }
    void seekg(uint64_t pos) override
    {
        // A position equal to the size is allowed: it is the end, where only an empty read
        // succeeds.
        if (pos > m_size)
            throw std::runtime_error("seek past the end of the file");
        m_pos = pos;
    }

private:
    const uint8_t* m_data;
    uint64_t m_size;
    uint64_t m_pos = 0;
};

// Collects the codec's output in memory.
class MemoryOutput : public Imf::OStream
{
public:
    MemoryOutput() : Imf::OStream("memory") {}
    void write(const char c[], int n) override
    {
        // Grows only when writing past the end. The codec seeks back to fill in its offset table
        // once the chunks are written, and those bytes must replace the old ones in place.
        if (m_pos + uint64_t(n) > m_bytes.size())
            m_bytes.resize(m_pos + uint64_t(n));
        std::memcpy(m_bytes.data() + m_pos, c, size_t(n));
        m_pos += uint64_t(n);
    }
    uint64_t tellp() override { return m_pos; }
    void seekp(uint64_t pos) override { m_pos = pos; }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
    uint64_t m_pos = 0;
};

// Half takes two bytes a sample; the codec's other pixel types, float and unsigned int, take four.
int ElementSize(int pixelType)
{
    return pixelType == EXRLoader::kHalf ? 2 : 4;
}

// Slot of a channel in an interleaved RGBA pixel by its first letter.
int RGBASlot(const std::string& name)
{
    // Only the first letter counts, so "R" and "red" share slot 0, while a layered name such as
    // "diffuse.R" starts with d and gets -1.
    switch (name.empty() ? 0 : name[0])
    {
    case 'R': case 'r': return 0;
    case 'G': case 'g': return 1;
    case 'B': case 'b': return 2;
    case 'A': case 'a': return 3;
    default: return -1;
    }
}

} // namespace

EXRLoader::EXRLoader() = default;
EXRLoader::~EXRLoader() = default;

// Returns 0 when there is no such channel. That is also the codec's value for unsigned int, so 0
// alone does not prove that a channel is missing.
int EXRLoader::GetPixelType(int channel) const
{
    if (!m_record || channel < 0 || channel >= int(m_record->channels.size()))
        return 0;
    return m_record->channels[size_t(channel)].pixelType;
}

// Fills the record once; with a record in place it returns at once and does not look at the
// stream. The pixel types requested per channel therefore survive from parsing to decoding.
bool EXRLoader::ParseHeader(MemStream& stream)
{
    if (m_record)
        return true;
    if (!CheckHeader(stream, "Parse EXR err: "))
        return false;
    LimitHeaderSizes();
    try
    {
        // Declared before the file that reads from it, so that it is destroyed after it.
        MemoryInput input(stream.GetData(), stream.GetSize());
        Imf::InputFile file(input);
        const Imf::Header& header = file.header();
        const Imath::Box2i window = header.dataWindow();
        // Filled locally and moved into m_record only at the end, so a throw on the way leaves the
        // loader without a half-built record.
        auto record = std::make_unique<Record>();
        const int64_t width = int64_t(window.max.x) - window.min.x + 1;
        const int64_t height = int64_t(window.max.y) - window.min.y + 1;
        // Each side is tested before the casts to unsigned. The limit counts four bytes a pixel,
        // whatever channels the file has.
        if (width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) * 4 > kMaxImageBytes)
            throw std::runtime_error("image size out of range");
        record->width = int(width);
        record->height = int(height);
        record->compression = int(header.compression());
        // The codec keeps channels sorted by name, so an RGBA file yields A, B, G, R and index 0
        // is alpha; callers need GetChannelIndices to find the colours.
        for (auto it = header.channels().begin(); it != header.channels().end(); ++it)
        {
            if (record->channels.size() >= size_t(kMaxChannels))
                throw std::runtime_error("more than 64 channels");
            // Planes are sized and addressed with one sample per pixel, which a subsampled channel
            // would not supply.
            if (it.channel().xSampling != 1 || it.channel().ySampling != 1)
                throw std::runtime_error("subsampled channels are not supported");
            Channel channel;
            channel.name = it.name();
            channel.pixelType = int(it.channel().type);
            // Starts as the file's own type, so without a later request samples are decoded
            // unconverted.
            channel.requestedPixelType = channel.pixelType;
            record->channels.push_back(std::move(channel));
        }
        m_record = std::move(record);
        return true;
    }
    catch (const std::exception& e)
    {
        HM_WARNING() << "Parse EXR err: " << e.what();
        return false;
    }
}

// Needs a parsed record. A null destination decodes each channel into its own plane; otherwise
// samples go interleaved into destination, where a rowPitch of 0 means rows without padding.
bool EXRLoader::Decode(MemStream& stream, uint8_t* destination, size_t rowPitch, int elementSize)
{
    // The record may have come from another file than this stream's.
    if (!CheckHeader(stream, "Load EXR err: "))
        return false;
    LimitHeaderSizes();
    try
    {
        MemoryInput input(stream.GetData(), stream.GetSize());
        Imf::InputFile file(input);
        const Imath::Box2i window = file.header().dataWindow();
        const int64_t width = m_record->width;
        Imf::FrameBuffer frame;
        for (size_t c = 0; c < m_record->channels.size(); ++c)
        {
            Channel& channel = m_record->channels[c];
            // The codec converts samples from the file's type to this one as it reads.
            const Imf::PixelType type = Imf::PixelType(channel.requestedPixelType);
            char* base = nullptr;
            size_t xStride = 0, yStride = 0;
            if (destination)
            {
                // Channels that are not red, green, blue or alpha keep their
                // own index as slot; beyond the four slots of a pixel they
                // would land in the next pixel, so they are not decoded.
                const int slot = RGBASlot(channel.name) >= 0 ? RGBASlot(channel.name) : int(c);
                if (slot >= 4)
                    continue;
                // One step is a whole RGBA pixel: with two-byte samples it is 8 bytes, and green
                // starts at byte 2.
                xStride = size_t(4 * elementSize);
                yStride = rowPitch ? rowPitch : xStride * size_t(width);
                base = reinterpret_cast<char*>(destination + slot * elementSize);
            }
            else
            {
                const size_t size = size_t(ElementSize(channel.requestedPixelType));
                channel.plane.assign(size * size_t(width) * size_t(m_record->height), 0);
                // From here on the plane holds the requested type, and CopyChannel derives its
                // sample size from this field.
                channel.pixelType = channel.requestedPixelType;
                xStride = size;
                yStride = size * size_t(width);
                base = reinterpret_cast<char*>(channel.plane.data());
            }
            // The frame buffer is addressed in data-window coordinates.
            const int64_t offset = int64_t(window.min.x) * int64_t(xStride) + int64_t(window.min.y) * int64_t(yStride);
            // Moves the base so that the window's first pixel lands on the first byte: with a
            // corner at (10, 5) and strides of 4 and 400, it goes back 40 + 2000 = 2040 bytes. The
            // sum is done on integers because the result may lie outside the buffer, where pointer
            // arithmetic is undefined; a negative corner moves it forward.
            base = reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(base) - uintptr_t(offset));
            frame.insert(channel.name.c_str(), Imf::Slice(type, base, xStride, yStride));
        }
        file.setFrameBuffer(frame);
        // Both scanlines are inclusive, so this covers the full height of the window.
        file.readPixels(window.min.y, window.max.y);
        return true;
    }
    catch (const std::exception& e)
    {
        HM_WARNING() << "Load EXR err: " << e.what();
        return false;
    }
}

bool EXRLoader::Load(MemStream& stream)
{
    if (!ParseHeader(stream))
        return false;
    return Decode(stream, nullptr, 0, 0);
}

// Decodes straight into destination only when all channels request one pixel type, because the
// interleaved layout has a single sample size. With mixed types, or no channels, it fills the
// planes instead, leaves destination untouched and still returns what Decode returns.
bool EXRLoader::LoadInto(MemStream& stream, uint8_t* destination, size_t rowPitch)
{
    if (!ParseHeader(stream))
        return false;
    bool shared = !m_record->channels.empty();
    for (const Channel& channel : m_record->channels)
        shared = shared && channel.requestedPixelType == m_record->channels[0].requestedPixelType;
    if (!shared)
        return Decode(stream, nullptr, 0, 0);
    const int type = m_record->channels[0].requestedPixelType;
    int elementSize = 0;
    if (type == kHalf)
        elementSize = 2;
    else if (type == kFloat || type == kUInt)
        elementSize = 4;
    else
        HM_REPORT(Assert, "0") << "EXRLoader.LoadInto: unknown pixel type " << type;
    if (elementSize == 0)
        return false;
    return Decode(stream, destination, rowPitch, elementSize);
}

// Gives each RGBA slot the index of its channel, or -1. When two channels fall in the same slot
// the later one wins, and the result counts filled slots rather than channels, so it is at most 4.
int EXRLoader::GetChannelIndices(int indices[4], int& widestPixelType) const
{
    indices[0] = indices[1] = indices[2] = indices[3] = -1;
    widestPixelType = 0;
    if (!m_record)
        return 0;
    for (size_t c = 0; c < m_record->channels.size(); ++c)
    {
        const int slot = RGBASlot(m_record->channels[c].name);
        if (slot < 0)
            continue;
        indices[slot] = int(c);
        widestPixelType = std::max(widestPixelType, m_record->channels[c].pixelType);
    }
    return int(std::count_if(indices, indices + 4, [](int i) { return i >= 0; }));
}

// Copies raw bytes from one plane, without converting between types. A missing channel, another
// element size or an undecoded plane makes it return without writing.
void EXRLoader::CopyChannel(uint8_t* destination, int channel, int elementSize, size_t destinationStride,
                            size_t rowPitch) const
{
    if (!m_record || channel < 0 || channel >= int(m_record->channels.size()))
        return;
    if (elementSize != 1 && elementSize != 2 && elementSize != 4)
        return;
    const Channel& source = m_record->channels[size_t(channel)];
    const size_t sourceSize = size_t(ElementSize(source.pixelType));
    const size_t width = size_t(m_record->width);
    const size_t height = size_t(m_record->height);
    // Planes stay empty when pixels were decoded straight into a destination or came from
    // SetImage; the copy would then read past them.
    if (source.plane.size() < sourceSize * width * height)
        return;
    // Rounds the step down to a multiple of the element size: 10 with elements of 4 becomes 8.
    const size_t stride = destinationStride / size_t(elementSize) * size_t(elementSize);
    const size_t pitch = rowPitch ? rowPitch : stride * width;
    // A plane narrower than the element gives only its own bytes.
    const size_t copied = std::min(size_t(elementSize), sourceSize);
    for (size_t y = 0; y < height; ++y)
    {
        const uint8_t* in = source.plane.data() + y * width * sourceSize;
        uint8_t* out = destination + y * pitch;
        for (size_t x = 0; x < width; ++x)
            std::memcpy(out + x * stride, in + x * sourceSize, copied);
    }
}

void EXRLoader::GetInterleaved(uint8_t* destination, size_t rowPitch) const
{
    int indices[4];
    int widest = 0;
    const int found = GetChannelIndices(indices, widest);
    // Tested after the call above, which copes with a missing record and touches nothing then.
    if (!m_record)
        return;
    const int elementSize = widest == kHalf ? 2 : 4;
    const size_t pixelBytes = size_t(4 * elementSize);
    if (found < 4)
    {
        // A missing channel, alpha included, reads 0.
        const size_t pitch = rowPitch ? rowPitch : pixelBytes * size_t(m_record->width);
        // Clears only the pixels of each row, so padding between the row's end and the pitch keeps
        // its bytes.
        for (int y = 0; y < m_record->height; ++y)
            std::memset(destination + size_t(y) * pitch, 0, pixelBytes * size_t(m_record->width));
    }
    // Each channel starts at its own slot and steps by a whole pixel, so the copies interleave
    // without overwriting one another.
    for (int slot = 0; slot < 4; ++slot)
        if (indices[slot] >= 0)
            CopyChannel(destination + slot * elementSize, indices[slot], elementSize, pixelBytes, rowPitch);
}

// Prepares pixels for SaveToMemory. Except for 8-bit input, the channels point into the caller's
// memory, which must stay valid and unchanged until the save is done.
bool EXRLoader::SetImage(const uint8_t* pixels, int width, int height, int channelsPerPixel, int bitsPerChannel)
{
    auto record = std::make_unique<Record>();
    record->width = width;
    record->height = height;
    record->compression = kZipCompression;
    static const char* const kNames[4] = {"r", "g", "b", "a"};
    // Never more channels than each pixel holds, so no channel reads past
    // the last pixel.
    const int channels = std::clamp(channelsPerPixel, 1, 4);
    const int type = bitsPerChannel == 32 ? kFloat : kHalf;
    size_t sampleBytes = size_t(bitsPerChannel / 8);
    const uint8_t* source = pixels;
    if (bitsPerChannel == 8)
    {
        // 8-bit samples are scaled to 0..1 and stored as halves, so 255 becomes 1.0. The count
        // uses channelsPerPixel, not the clamped number, to keep the input's pixel layout.
        const size_t count = size_t(width) * size_t(height) * size_t(channelsPerPixel);
        record->converted.resize(count);
        for (size_t i = 0; i < count; ++i)
            record->converted[i] = FloatToHalf(pixels[i] / 255.0f);
        // The converted samples belong to the record, and moving the unique_ptr below does not
        // move them, so pointers into them stay valid.
        source = reinterpret_cast<const uint8_t*>(record->converted.data());
        sampleBytes = 2;
    }
    for (int c = 0; c < channels; ++c)
    {
        Channel channel;
        channel.name = kNames[c];
        channel.pixelType = type;
        channel.requestedPixelType = type;
        // Each channel starts at its own sample and steps by whole pixels: with three 16-bit
        // channels, green starts at byte 2 and steps by 6.
        channel.source = source + size_t(c) * sampleBytes;
        channel.sourceStride = size_t(channelsPerPixel) * sampleBytes;
        record->channels.push_back(std::move(channel));
    }
    m_record = std::move(record);
    return true;
}

// On entry size is the room in buffer, on success the bytes written; on failure both are left as
// they were.
bool EXRLoader::SaveToMemory(uint8_t* buffer, size_t& size) const
{
    if (!m_record || m_record->width <= 0 || m_record->height <= 0)
        return false;
    try
    {
        Imf::Header header(m_record->width, m_record->height);
        header.compression() = Imf::Compression(m_record->compression);
        Imf::FrameBuffer frame;
        for (const Channel& channel : m_record->channels)
        {
            // SetImage supplies this pointer; without it there are no samples to give the codec.
            if (!channel.source)
                return false;
            const Imf::PixelType type = Imf::PixelType(channel.requestedPixelType);
            header.channels().insert(channel.name.c_str(), Imf::Channel(type));
            // The slice type wants a writable pointer, but the codec only reads through it when
            // writing a file. Rows must be tightly packed, as the row step is the pixel step times
            // the width.
            frame.insert(channel.name.c_str(),
                         Imf::Slice(type, reinterpret_cast<char*>(const_cast<uint8_t*>(channel.source)),
                                    channel.sourceStride, channel.sourceStride * size_t(m_record->width)));
        }
        MemoryOutput output;
        {
            // The file must be destroyed before the bytes are taken, because its destructor writes
            // the final offset table into output.
            Imf::OutputFile file(output, header);
            file.setFrameBuffer(frame);
            file.writePixels(m_record->height);
        }
        const std::vector<uint8_t>& bytes = output.Bytes();
        if (bytes.empty() || bytes.size() > size)
            return false;
        std::memcpy(buffer, bytes.data(), bytes.size());
        size = bytes.size();
        return true;
    }
    catch (const std::exception& e)
    {
        HM_WARNING() << "EXRLoader.SaveToMemory: " << e.what();
        return false;
    }
}

} // namespace Halvenmark::Core
