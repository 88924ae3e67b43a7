#pragma once

#include <string>

#include "Core/System/Video.h"
#include "Core/Video/QuicktimeMovie.h"
#include "D3D11/Movie/MovieTexturePair.h"

namespace Halvenmark::D3D11 {

// A movie of any format the decoding libraries read, played by its own
// clock and scrubbed frame by frame: SetFrame seeks it to the frame and
// copies a changed image into two R8G8B8A8 textures of its box size.
class Quicktime : public Core::Video
{
public:
    Quicktime() = default;
    ~Quicktime() override;

    bool SetFrame(float frame, float frameRate, float timeStep, bool loop) override;
    const void* GetFrameData(int32_t frame) override;
    Texture* GetTexture() override { return m_textures.GetFront(); }
    Texture* GetPreviousTexture() override { return m_textures.GetBack(); }
    // Kept for the slot; answers false.
    virtual bool QueryFrameInfo(int32_t /*first*/, int32_t /*second*/) { return false; }
    // fromDisk is not read: the movie is always read from the disk.
    virtual bool Open(const std::string& path, int32_t reserved, bool fromDisk);

    // Copies the image when the movie drew a new one since the last copy.
    void UpdateTexture();

    HalvenmarkVideo::QuicktimeMovie& GetMovie() { return m_movie; }
    const MovieTexturePair& GetTexturePair() const { return m_textures; }

private:
    HalvenmarkVideo::QuicktimeMovie m_movie;
    MovieTexturePair m_textures;
};

} // namespace Halvenmark::D3D11
