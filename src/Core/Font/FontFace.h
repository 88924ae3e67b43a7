#pragma once

#include <cstdint>
#include <memory>

struct FT_FaceRec_;
struct FT_StreamRec_;
struct FT_Open_Args_;

namespace Halvenmark::Core {

class Stream;

// A FreeType face read through a Core::Stream, with the metrics of the size
// it was set to. Pixel metrics are whole pixels.
class FontFace
{
public:
    FontFace();
    ~FontFace();

    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    // Opens face 0 of the font in the stream. With ownsStream the face
    // deletes the stream when it is destroyed. FreeType reads the stream
    // while the face lives, so it must outlive the face.
    [[nodiscard]] bool Open(Stream* stream, bool ownsStream);

    // Outline faces: sets the character size to size x scale pixels and
    // computes the metrics from the face's bounding box.
    [[nodiscard]] bool SetScalableSize(int32_t size, float scale);
    // Faces without outlines: picks the strike whose index is the size,
    // clamped to the last strike.
    [[nodiscard]] bool SetStrikeSize(int32_t size);

    bool IsScalable() const;
    bool HasKerning() const;

    FT_FaceRec_* GetHandle() const { return m_face; }
    Stream* GetStream() const { return m_stream; }

    int32_t GetSize() const { return m_size; }
    int32_t GetHeight() const { return m_height; }
    int32_t GetAscender() const { return m_ascender; }
    int32_t GetDescender() const { return m_descender; }
    int32_t GetLineHeight() const { return m_lineHeight; }
    int32_t GetUnderlinePosition() const { return m_underlinePosition; }
    int32_t GetUnderlineThickness() const { return m_underlineThickness; }
    int32_t GetKey() const { return m_key; }
    int32_t GetPixelsPerEmTenth() const { return m_pixelsPerEmTenth; }
    float GetSlantOffset() const { return m_slantOffset; }
    int32_t GetStrikeIndex() const { return m_strikeIndex; }

    // The key and the two figures derived from the size once it is set.
    void SetKey(int32_t key);

private:
    FT_FaceRec_* m_face = nullptr;
    Stream* m_stream = nullptr;
    bool m_ownsStream = false;
    std::unique_ptr<FT_StreamRec_> m_ftStream;
    std::unique_ptr<FT_Open_Args_> m_openArgs;

    int32_t m_size = 0;
    int32_t m_height = 0;
    int32_t m_ascender = 0;
    int32_t m_descender = 0;
    int32_t m_lineHeight = 0;
    int32_t m_underlinePosition = 0;
    int32_t m_underlineThickness = 0;
    int32_t m_key = 0;
    int32_t m_pixelsPerEmTenth = 0;
    float m_slantOffset = 0.0f;
    int32_t m_strikeIndex = 0;
};

} // namespace Halvenmark::Core
