#pragma once

#include <memory>
#include <string_view>
#include <utility>

#include "Base/Ref.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/SharedObjects.h"

namespace Halvenmark::D3D11 {
class RenderTargetCache;
class RenderTargetStack;
class Texture;
struct ShaderMacro;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

class BaseShader;
class RenderManager;

// The table of shared objects and a user's reference to one live in the
// device layer, whose own tools share effects the same way.
using D3D11::SharedObjects;
using D3D11::SharedRef;

// What the engine's draws and jobs reach through their render context: the
// device's render-target cache and target stack, the render manager, the
// effects and textures that every node of a kind shares, and the default
// textures. The render device owns it (one for each device); the device
// itself stays behind `D3D11::GpuDevice()`, the one thread-checked door.
class RenderServices : public D3D11::DeviceServices
{
public:
    explicit RenderServices(D3D11::RenderDevice& device);
    ~RenderServices() override;

    // The device's services, made at the first reach; null without a device.
    static RenderServices* Of(D3D11::RenderDevice* device);
    // The services of the device open now (see D3D11::g_renderDevice), for
    // work that runs outside any render: loading, device events, tools.
    static RenderServices* Current();

    D3D11::RenderDevice& Device() const { return m_device; }
    D3D11::RenderTargetCache* Cache() const;
    D3D11::RenderTargetStack& TargetStack() const;
    // The render manager every scene shares, or null while no scene holds it.
    RenderManager* Manager() const;

    // The object shared under `key`, made by `make` (which returns a new
    // object whose reference it hands over, or null) when none is alive.
    template <typename T, typename Make>
    SharedRef<T> Shared(std::string_view key, Make make)
    {
        return SharedObjects::Take<T>(m_shared, key, std::move(make));
    }

    // A compute or draw effect compiled from embedded source, shared under
    // `key`. A failed compile is reported by the effect layer; the object is
    // still shared, and its users find none of its techniques.
    SharedRef<BaseShader> SharedEffect(std::string_view key, const char* name, const char* text,
                                       const D3D11::ShaderMacro* defines = nullptr);
    // The same for an effect compiled at build time into a blob. A failed
    // load leaves an effect without techniques, which runs no pass.
    SharedRef<BaseShader> SharedBuiltInEffect(std::string_view key, const uint8_t* blob, size_t size);
    // That effect from the current services; empty while there are none.
    static SharedRef<BaseShader> CurrentBuiltInEffect(std::string_view key, const uint8_t* blob, size_t size);
    // One opaque white texel (BGRA8), for inputs left unconnected.
    SharedRef<D3D11::Texture> WhiteTexture();
    // One transparent black texel, for an image input left unconnected
    // that must read 0: a slot left empty may keep reading the last texture
    // bound to it.
    SharedRef<D3D11::Texture> TransparentTexture();

    const SharedObjects& SharedTable() const { return *m_shared; }
    // The live object shared under `key`, or null: for the checks that ask
    // whether a kind's shared object is (still) alive.
    template <typename T>
    T* FindShared(std::string_view key) const
    {
        return static_cast<T*>(m_shared->Find(key));
    }

private:
    D3D11::RenderDevice& m_device;
    std::shared_ptr<SharedObjects> m_shared = std::make_shared<SharedObjects>();
};

} // namespace Halvenmark::Fwd
