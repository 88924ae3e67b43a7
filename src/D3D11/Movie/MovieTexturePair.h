#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/Texture.h"

namespace Halvenmark::D3D11 {

// Which frame of a movie a float frame number shows, for a movie of
// frameCount frames; -1 when it has none. AVI movies round to the nearest
// frame, the block and image movies truncate; looping wraps every
// frameCount frames, otherwise the last frame holds.
int32_t AviMovieFrameIndex(float frame, int32_t frameCount, bool loop);
int32_t StreamMovieFrameIndex(float frame, int32_t frameCount, bool loop);

// The two dynamic textures a movie double-buffers its frames in: each
// update flips the front index and writes the texture that is then front,
// so the other one holds the frame before.
class MovieTexturePair
{
public:
    // Two alike: one level, dynamic, CPU-writable. False, with the
    // assertion "unable to create movietexture", when either fails.
    bool Create(uint32_t width, uint32_t height, Texture::Format format);
    void Release();
    bool IsCreated() const { return m_textures[0] && m_textures[1]; }

    // Flips, maps the new front texture, lets `write` fill the mapping and
    // unmaps it again. False, with nothing written, when the pair is not
    // made or the texture cannot be mapped.
    template <typename Write>
    bool FlipAndWrite(Write&& write)
    {
        if (!IsCreated())
            return false;
        Flip();
        return GetFront()->WriteMapped(0, write);
    }

    Texture* GetFront() const { return m_textures[m_front].Get(); }
    Texture* GetBack() const { return m_textures[1 - m_front].Get(); }
    int32_t GetFrontIndex() const { return m_front; }
    void Flip() { m_front = 1 - m_front; }

private:
    Core::Ref<Texture> m_textures[2];
    int32_t m_front = 0;
};

} // namespace Halvenmark::D3D11
