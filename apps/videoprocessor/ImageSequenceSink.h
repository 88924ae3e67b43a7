#pragma once

#include <string>
#include <vector>

#include "FrameSink.h"

namespace Halvenmark::VideoProcessor {

// One image file per frame, through the engine's own image writers: the
// path's name followed by the frame index in five digits and the path's
// extension, ".png" (also for a path without a known extension), ".jpg" or
// ".jpeg", ".bmp" or ".tga".
class ImageSequenceSink : public FrameSink
{
public:
    enum class FileType
    {
        Png,
        Jpeg,
        Bmp,
        Tga,
    };

    ImageSequenceSink(const std::string& path, uint32_t width, uint32_t height, bool alpha, uint32_t quality,
                      PixelLayout layout);

    uint64_t GetFrameSize() const override { return uint64_t(m_width) * m_height * 4; }
    bool WriteFrame(const uint8_t* data, uint32_t index) override;
    bool Finish() override { return true; }

    std::string GetFileName(uint32_t index) const;
    FileType GetFileType() const { return m_type; }

private:
    bool Encode(std::vector<uint8_t>& file) const;

    std::string m_stem;
    std::string m_extension;
    FileType m_type = FileType::Png;
    uint32_t m_width;
    uint32_t m_height;
    bool m_alpha;
    uint32_t m_quality;
    PixelLayout m_layout;
    // The frame in R, G, B, A order, alpha made opaque without the alpha flag.
    std::vector<uint8_t> m_rgba;
};

} // namespace Halvenmark::VideoProcessor
