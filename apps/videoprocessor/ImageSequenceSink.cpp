/*
 * Turns raw four-byte frames into numbered image files. The constructor picks the format once from
 * the path's extension and splits the path into the parts that surround the number. WriteFrame
 * brings the pixels into R, G, B, A order in a buffer kept between calls, Encode turns that buffer
 * into a complete file in memory, and only then is the disk touched. The index reaches nothing but
 * the file name, so no frame depends on an earlier one.
 */
#include "ImageSequenceSink.h"

#include <cstdio>
#include <cstring>

#include "Core/Image/JPEGFile.h"
#include "Core/Image/PNGFile.h"
#include "Core/Image/BMPLoader.h"
#include "Core/Image/TGAWriter.h"
#include "Core/File/AtomicFile.h"
#include "Core/File/MemStream.h"

namespace Halvenmark::VideoProcessor {

namespace {

constexpr uint32_t kDefaultJpegQuality = 90;

std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

} // namespace

ImageSequenceSink::ImageSequenceSink(const std::string& path, uint32_t width, uint32_t height, bool alpha,
                                     uint32_t quality, PixelLayout layout)
    : m_width(width), m_height(height), m_alpha(alpha), m_quality(quality), m_layout(layout)
{
    const size_t nameStart = path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1;
    const size_t dot = path.find_last_of('.');
    // The dot counts only behind the first character of the name, so neither a dot in a directory
    // nor a leading one starts an extension: "/a.b/shot" and "/a/.png" both have none.
    const std::string extension = dot != std::string::npos && dot > nameStart ? Lower(path.substr(dot)) : "";
    struct Known
    {
        const char* extension;
        FileType type;
    };
    static const Known kKnown[] = {{".png", FileType::Png}, {".jpg", FileType::Jpeg}, {".jpeg", FileType::Jpeg},
                                   {".bmp", FileType::Bmp}, {".tga", FileType::Tga}};
    for (const Known& known : kKnown)
        if (extension == known.extension)
        {
            m_type = known.type;
            m_stem = path.substr(0, dot);
            // The path's own spelling is kept, as only the comparison uses lower case: "shot.PNG"
            // gives "shot00007.PNG".
            m_extension = path.substr(dot);
            return;
        }
    // An unknown extension stays part of the stem: "shot.webp" gives "shot.webp00007.png".
    m_type = FileType::Png;
    m_stem = path;
    m_extension = ".png";
}

std::string ImageSequenceSink::GetFileName(uint32_t index) const
{
    char digits[16];
    // Five digits are a minimum: index 7 gives 00007, index 123456 all its six. The largest 32-bit
    // index has ten, which fits the buffer.
    std::snprintf(digits, sizeof(digits), "%05u", index);
    return m_stem + digits + m_extension;
}

bool ImageSequenceSink::WriteFrame(const uint8_t* data, uint32_t index)
{
    const size_t pixels = size_t(m_width) * m_height;
    m_rgba.resize(pixels * 4);
    const bool swap = m_layout == PixelLayout::BGRA;
    for (size_t i = 0; i < pixels; ++i)
    {
        const uint8_t* in = data + 4 * i;
        uint8_t* out = m_rgba.data() + 4 * i;
        out[0] = swap ? in[2] : in[0];
        out[1] = in[1];
        out[2] = swap ? in[0] : in[2];
        out[3] = m_alpha ? in[3] : 255;
    }
    std::vector<uint8_t> file;
    if (!Encode(file))
        return false;
    Core::AtomicFile out;
    // Commit is reached only when the file was begun and every byte written.
    return out.Begin(GetFileName(index)) && out.Write(file.data(), file.size()) == file.size() && out.Commit();
}

bool ImageSequenceSink::Encode(std::vector<uint8_t>& file) const
{
    const size_t raw = m_rgba.size();
    switch (m_type)
    {
    case FileType::Png: {
        Core::PNGFile png;
        if (!png.SetImage(m_rgba.data(), m_width, m_height, 8, 4))
            return false;
        // Stored deflate blocks, row filter bytes and the chunks stay well
        // inside an eighth more than the pixels.
        file.resize(raw + raw / 8 + m_height + 4096);
        // Goes in as the room in the buffer and comes back as the encoded length, to which the
        // file is cut.
        size_t size = file.size();
        if (!png.Encode(file.data(), size))
            return false;
        file.resize(size);
        return true;
    }
    case FileType::Jpeg: {
        Core::JPEGFile jpeg;
        jpeg.SetImage(const_cast<uint8_t*>(m_rgba.data()), int32_t(m_width), int32_t(m_height), 8, 4);
        // A quality outside 1 to 100, 0 included, takes the default.
        const int quality = m_quality >= 1 && m_quality <= 100 ? int(m_quality) : int(kDefaultJpegQuality);
        file.resize(raw + 4096);
        size_t size = file.size();
        if (!jpeg.Encode(file.data(), size, quality, 0, false))
            return false;
        file.resize(size);
        return true;
    }
    case FileType::Bmp: {
        Core::MemStream stream;
        if (!Core::BMPLoader::Write(m_rgba.data(), m_width, m_height, stream))
            return false;
        file.assign(stream.GetData(), stream.GetData() + stream.GetSize());
        return true;
    }
    case FileType::Tga: {
        Core::MemStream stream;
        if (!Core::TGAWriter::WriteRLE(m_rgba.data(), m_width, m_height, size_t(m_width) * 4, stream))
            return false;
        file.assign(stream.GetData(), stream.GetData() + stream.GetSize());
        return true;
    }
    }
    return false;
}

} // namespace Halvenmark::VideoProcessor
