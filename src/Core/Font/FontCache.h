#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Halvenmark::Core {

class Font;
class MemStream;
class Stream;

// The font file's bytes and the fonts made from them, one per size, key and
// scale. Every cache holds a reference to the shared FreeType library.
class FontCache
{
public:
    // Largest font file taken in; real faces, collections included, stay far
    // below it.
    static constexpr uint64_t kMaxDataSize = 256ull * 1024 * 1024;
    // Scales closer than this share a font.
    static constexpr float kScaleTolerance = 0.001f;

    FontCache();
    ~FontCache();

    FontCache(const FontCache&) = delete;
    FontCache& operator=(const FontCache&) = delete;

    // Takes the font file's bytes. The fonts already made read the old bytes
    // through FreeType, so they are dropped with them.
    void SetData(std::unique_ptr<uint8_t[]> data, uint64_t size);
    // Reads the rest of a stream as the font file; false (with a report) for
    // an empty, oversized or short stream.
    [[nodiscard]] bool ReadData(Stream& stream);
    // Reads a font file through the file layer (archive and search paths).
    [[nodiscard]] bool LoadFile(const std::string& path);

    // The cached font of this size, key and scale, or a new one loaded from
    // the data. A font whose load failed is kept all the same (it has no face
    // and no glyphs), so a failing request is not retried on every frame.
    Font* GetFont(int32_t size, int32_t key, float scale);

    int32_t GetFontCount() const { return static_cast<int32_t>(m_fonts.size()); }
    const uint8_t* GetData() const { return m_data.get(); }
    uint64_t GetDataSize() const { return m_dataSize; }

private:
    void DropFonts();

    std::vector<std::unique_ptr<Font>> m_fonts;
    std::unique_ptr<MemStream> m_stream;
    std::unique_ptr<uint8_t[]> m_data;
    uint64_t m_dataSize = 0;
};

} // namespace Halvenmark::Core
