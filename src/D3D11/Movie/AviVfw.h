#pragma once

#include "Core/Video/AviVfw.h"
#include "D3D11/Movie/MovieTexturePair.h"

namespace Halvenmark::D3D11 {

// An AVI movie shown through two B8G8R8A8 textures of its size: each new
// frame is decoded and copied in upright (the reader's image is stored
// bottom row first). A frame equal to the current one costs nothing.
class AviVfw : public HalvenmarkVideo::AviVfw
{
public:
    AviVfw() = default;
    ~AviVfw() override = default;

    bool SetFrame(float frame, float frameRate, float timeStep, bool loop) override;
    Texture* GetTexture() override { return m_textures.GetFront(); }
    Texture* GetPreviousTexture() override { return m_textures.GetBack(); }
    bool CreateTextures() override;

    const MovieTexturePair& GetTexturePair() const { return m_textures; }

private:
    MovieTexturePair m_textures;
};

} // namespace Halvenmark::D3D11
