#pragma once

#include <string>

#include "Core/System/Video.h"
#include "Core/Video/DxvFileReader.h"
#include "D3D11/Movie/MovieTexturePair.h"

namespace Halvenmark::D3D11 {

// A DXV movie: every frame's blocks decode straight into the front one of
// two BC1 textures.
class DXVFile : public Core::Video
{
public:
    DXVFile() = default;
    ~DXVFile() override = default;

    bool SetFrame(float frame, float frameRate, float timeStep, bool loop) override;
    const void* GetFrameData(int32_t /*frame*/) override { return nullptr; }
    Texture* GetTexture() override { return m_textures.GetFront(); }
    Texture* GetPreviousTexture() override { return m_textures.GetBack(); }
    // Kept for the slot; answers false.
    virtual bool QueryFrameInfo(int32_t /*first*/, int32_t /*second*/) { return false; }
    // From the disk when fromDisk or no archive is mounted, else read into
    // memory from the archive.
    virtual bool Open(const std::string& path, int32_t reserved, bool fromDisk);

    Core::DxvFileReader& GetReader() { return m_reader; }
    const MovieTexturePair& GetTexturePair() const { return m_textures; }

private:
    Core::DxvFileReader m_reader;
    MovieTexturePair m_textures;
};

} // namespace Halvenmark::D3D11
