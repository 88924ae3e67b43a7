/*
 * Hands out one shared texture, made on the first call and forgotten when its last holder drops
 * it. Holders must give it back through the drop function, since that is what clears the slot.
 */
#include "Fwd/Particles/Core/ParticleWhiteTexture.h"

#include <cstdint>

#include "D3D11/RenderDevice.h"
#include "D3D11/Texture.h"

namespace Halvenmark::Fwd {

namespace {

D3D11::Texture* g_whiteTexture = nullptr;

} // namespace

Core::Ref<D3D11::Texture> TakeParticleWhiteTexture()
{
    if (g_whiteTexture)
        return Core::Ref<D3D11::Texture>(g_whiteTexture);
    if (!D3D11::g_renderDevice)
        return nullptr;
    auto texture = Core::MakeRefAdopted(new D3D11::Texture);
    const uint8_t white[4] = {255, 255, 255, 255};
    if (!texture->Create(1, 1, 1, Platform::Gpu::Format::B8G8R8A8_Unorm, false, white, 4))
        return nullptr;
    g_whiteTexture = texture.Get();
    return texture;
}

void DropParticleWhiteTexture(Core::Ref<D3D11::Texture>& texture)
{
    D3D11::Texture* held = texture.Detach();
    // At a count of 0 the texture is gone, and a slot left set would have the next taker reference
    // a dead object.
    if (held && held->Release() == 0 && held == g_whiteTexture)
        g_whiteTexture = nullptr;
}

} // namespace Halvenmark::Fwd
