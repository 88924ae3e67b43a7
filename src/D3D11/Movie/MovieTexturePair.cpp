/*
 * Picks the frame a movie shows and owns the two textures it alternates between. Create makes both
 * or leaves neither, which is what IsCreated relies on.
 */
#include "D3D11/Movie/MovieTexturePair.h"

#include <algorithm>

#include "Base/LogMessage.h"

namespace Halvenmark::D3D11 {

int32_t AviMovieFrameIndex(float frame, int32_t frameCount, bool loop)
{
    if (frameCount <= 0)
        return -1;
    // With 10 frames, 9.5 becomes 10, which loops to 0 or holds at 9. A negative remainder ends at
    // 0.
    int32_t index = int32_t(frame + 0.5f);
    index = loop ? index % frameCount : std::min(index, frameCount - 1);
    return index < 0 ? 0 : index;
}

int32_t StreamMovieFrameIndex(float frame, int32_t frameCount, bool loop)
{
    if (frameCount <= 0)
        return -1;
    // With 10 frames, 9.9 stays at 9 and 12.7 loops to 2.
    const int32_t index = frame > 0.0f ? int32_t(frame) : 0;
    return loop ? index % frameCount : std::min(index, frameCount - 1);
}

bool MovieTexturePair::Create(uint32_t width, uint32_t height, Texture::Format format)
{
    Release();
    for (Core::Ref<Texture>& texture : m_textures)
    {
        texture = Core::MakeRefAdopted(new Texture);
        if (!texture->Create(width, height, 1, format, true, nullptr, 0))
        {
            Release();
            HM_ERROR() << "unable to create movietexture";
            return false;
        }
    }
    m_front = 0;
    return true;
}

void MovieTexturePair::Release()
{
    m_textures[0] = nullptr;
    m_textures[1] = nullptr;
}

} // namespace Halvenmark::D3D11
