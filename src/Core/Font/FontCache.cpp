#include "Core/Font/FontCache.h"

#include <cmath>

#include "Core/Font/Font.h"
#include "Core/Font/FreeTypeHandler.h"
#include "Core/File/FileStream.h"
#include "Base/LogMessage.h"
#include "Core/File/MemStream.h"

namespace Halvenmark::Core {

FontCache::FontCache()
{
    FreeTypeHandler::Init();
}

FontCache::~FontCache()
{
    // Fonts close their faces while the library and the data still exist.
    DropFonts();
    FreeTypeHandler::Release();
}

void FontCache::DropFonts()
{
    m_fonts.clear();
    m_stream.reset();
}

void FontCache::SetData(std::unique_ptr<uint8_t[]> data, uint64_t size)
{
    DropFonts();
    m_data = std::move(data);
    m_dataSize = m_data ? size : 0;
}

bool FontCache::ReadData(Stream& stream)
{
    const uint64_t size = stream.GetSize();
    const uint64_t position = stream.GetPosition();
    const uint64_t remaining = size > position ? size - position : 0;
    if (remaining == 0 || remaining > kMaxDataSize)
    {
        HM_ERROR() << "FontCache.ReadData: unusable font size " << remaining;
        return false;
    }
    auto data = std::make_unique<uint8_t[]>(remaining);
    if (stream.Read(data.get(), remaining) != remaining)
    {
        HM_ERROR() << "FontCache.ReadData: font data cut short";
        return false;
    }
    SetData(std::move(data), remaining);
    return true;
}

bool FontCache::LoadFile(const std::string& path)
{
    FileStream file;
    if (!file.Open(path))
    {
        HM_ERROR() << "FontCache.LoadFile: unable to open " << path;
        return false;
    }
    const bool read = ReadData(file);
    file.Close();
    return read;
}

Font* FontCache::GetFont(int32_t size, int32_t key, float scale)
{
    for (const auto& font : m_fonts)
    {
        if (font->GetSize() == size && font->GetKey() == key && std::abs(scale - font->GetScale()) < kScaleTolerance)
            return font.get();
    }
    if (!m_stream)
    {
        m_stream = std::make_unique<MemStream>();
        m_stream->Open(m_data.get(), m_dataSize, 0);
    }
    auto font = std::make_unique<Font>();
    // Kept whatever the load answers: a font that failed has reported why and
    // stays cached without a face, so the request is not retried each time;
    // callers see the missing face.
    static_cast<void>(font->Load(m_stream.get(), size, key, scale));
    m_fonts.push_back(std::move(font));
    return m_fonts.back().get();
}

} // namespace Halvenmark::Core
