#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Core/System/Video.h"
#include "Core/Video/ImageSequenceFileSet.h"
#include "D3D11/Movie/MovieTexturePair.h"

namespace Halvenmark::D3D11 {

// The size and texture format an image file decodes to.
struct SequenceImageInfo
{
    uint32_t width = 0;
    uint32_t height = 0;
    Texture::Format format = Texture::Format::Unknown;
};

// A numbered image sequence shown as a movie: each frame's file is decoded
// straight into the front one of two textures, sized and formatted from the
// first readable file. A file of another size or format writes nothing.
class ImageSequence : public Core::Video
{
public:
    ImageSequence() = default;
    ~ImageSequence() override = default;

    bool SetFrame(float frame, float frameRate, float timeStep, bool loop) override;
    const void* GetFrameData(int32_t /*frame*/) override { return nullptr; }
    Texture* GetTexture() override { return m_textures.GetFront(); }
    Texture* GetPreviousTexture() override { return m_textures.GetBack(); }
    // Kept for the slot; answers false.
    virtual bool QueryFrameInfo(int32_t /*first*/, int32_t /*second*/) { return false; }
    // Finds the sequence from the path of one of its files; false when no
    // file gives a size.
    virtual bool Open(const std::string& path, int32_t reserved, bool fromDisk);

    // Tries the files in order until one gives a size and format.
    void DetectFormat();
    // Decodes frame's file into rows rowPitch apart; false, writing
    // nothing, when the file cannot be read or does not match the
    // sequence's size and format.
    bool DecodeFrame(void* destination, uint32_t rowPitch, int32_t frame);

    // The size and format a file's bytes give, by the lower-case extension
    // with its dot; false for a file that does not tell.
    static bool ReadImageInfo(const std::string& extension, const uint8_t* bytes, uint64_t size,
                              SequenceImageInfo& info);

    const SequenceImageInfo& GetImageInfo() const { return m_info; }
    Texture::Format GetFormat() const { return m_info.format; }
    Core::ImageSequenceFileSet& GetFiles() { return m_files; }
    const MovieTexturePair& GetTexturePair() const { return m_textures; }

private:
    bool DecodeFile(const uint8_t* bytes, uint64_t size, uint8_t* destination, uint32_t rowPitch);
    bool Matches(const SequenceImageInfo& info) const;
    void WarnMismatch(int32_t frame);

    Core::ImageSequenceFileSet m_files;
    MovieTexturePair m_textures;
    SequenceImageInfo m_info;
    std::vector<bool> m_mismatchWarned;
};

} // namespace Halvenmark::D3D11
