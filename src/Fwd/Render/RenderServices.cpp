/*
 * Hangs one services object on a render device and serves effects and default textures from its
 * table of shared objects. Of creates the object on first use, and Current applies it to the
 * global device. The effect and texture methods pass Shared a key and a maker; the maker runs only
 * when nothing alive is stored under that key.
 */
#include "Fwd/Render/RenderServices.h"

#include <cstdint>

#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderManager.h"
#include "D3D11/EmbeddedShaderSource.h"
#include "Fwd/Render/ShaderInclude.h"

namespace Halvenmark::Fwd {

RenderServices::RenderServices(D3D11::RenderDevice& device)
    : m_device(device)
{
}

RenderServices::~RenderServices() = default;

RenderServices* RenderServices::Of(D3D11::RenderDevice* device)
{
    if (!device)
        return nullptr;
    if (!device->m_engineServices)
        device->m_engineServices = std::make_unique<RenderServices>(*device);
    // The cast is unchecked and relies on the slot holding nothing but a RenderServices.
    return static_cast<RenderServices*>(device->m_engineServices.get());
}

RenderServices* RenderServices::Current()
{
    return Of(D3D11::g_renderDevice);
}

D3D11::RenderTargetCache* RenderServices::Cache() const
{
    return m_device.m_renderTargetCache.Get();
}

D3D11::RenderTargetStack& RenderServices::TargetStack() const
{
    return m_device.m_renderTargetStack;
}

RenderManager* RenderServices::Manager() const
{
    return RenderManager::GetShared();
}

SharedRef<BaseShader> RenderServices::SharedEffect(std::string_view key, const char* name, const char* text,
                                                   const D3D11::ShaderMacro* defines)
{
    // While an effect is alive under the key, the name, text and defines of a later call go
    // unused, so each variant needs its own key. The lambda captures the parameters by reference
    // and must run before this call returns.
    return Shared<BaseShader>(key, [&]() -> BaseShader* {
        auto* shader = new BaseShader();
        ShaderInclude includes;
        (void)D3D11::CreateEmbeddedEffect(*shader, name, text, &includes, defines);
        return shader;
    });
}

SharedRef<BaseShader> RenderServices::SharedBuiltInEffect(std::string_view key, const uint8_t* blob, size_t size)
{
    return Shared<BaseShader>(key, [blob, size]() -> BaseShader* {
        auto* shader = new BaseShader();
        (void)D3D11::CreateBuiltInEffect(*shader, blob, size);
        return shader;
    });
}

SharedRef<BaseShader> RenderServices::CurrentBuiltInEffect(std::string_view key, const uint8_t* blob, size_t size)
{
    RenderServices* services = Current();
    // Without services the caller gets an empty reference and has to test for it.
    return services ? services->SharedBuiltInEffect(key, blob, size) : SharedRef<BaseShader>();
}

SharedRef<D3D11::Texture> RenderServices::TransparentTexture()
{
    return Shared<D3D11::Texture>("TransparentTexture", []() -> D3D11::Texture* {
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        const uint8_t clear[4] = {0, 0, 0, 0};
        // On failure the local reference still owns the texture and drops it on return; on success
        // Detach passes that ownership to the table.
        if (!texture->Create(1, 1, 1, Platform::Gpu::Format::B8G8R8A8_Unorm, false, clear, 4))
            return nullptr;
        return texture.Detach();
    });
}

SharedRef<D3D11::Texture> RenderServices::WhiteTexture()
{
    return Shared<D3D11::Texture>("WhiteTexture", []() -> D3D11::Texture* {
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        const uint8_t white[4] = {255, 255, 255, 255};
        if (!texture->Create(1, 1, 1, Platform::Gpu::Format::B8G8R8A8_Unorm, false, white, 4))
            return nullptr;
        return texture.Detach();
    });
}

} // namespace Halvenmark::Fwd
