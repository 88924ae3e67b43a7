#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "Base/Ref.h"
#include "D3D11/RenderDevice.h"

namespace Halvenmark::D3D11 {
class RenderTargetCache;
class RenderTargetStack;
class Texture;
struct ShaderMacro;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

class BaseShader;
class RenderManager;

// The objects that every node of a kind shares, by name. An entry holds no
// reference of its own: the first user makes the object, every user holds a
// reference, and the last to let go forgets the entry, so that a later user
// makes the object anew.
class SharedObjects
{
public:
    // The live object under `key`, or null.
    Core::RefCounter* Find(std::string_view key) const;
    void Remember(std::string_view key, Core::RefCounter* object);
    // Forgets `key` when it still names `object` (which may be gone).
    void Forget(std::string_view key, const Core::RefCounter* object);
    size_t GetCount() const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, Core::RefCounter*, std::less<>> m_objects;
};

// One user's reference to a shared object. It moves, never copies; ending
// it (or Reset) lets go of the reference and forgets the entry when it was
// the last. It keeps the table alive, so it may end after the device.
template <typename T>
class SharedRef
{
public:
    SharedRef() = default;
    SharedRef(std::shared_ptr<SharedObjects> table, std::string key, Core::Ref<T> object)
        : m_table(std::move(table))
        , m_key(std::move(key))
        , m_object(std::move(object))
    {
    }
    ~SharedRef() { Reset(); }

    SharedRef(SharedRef&& other) noexcept = default;
    SharedRef& operator=(SharedRef&& other) noexcept
    {
        if (this != &other)
        {
            Reset();
            m_table = std::move(other.m_table);
            m_key = std::move(other.m_key);
            m_object = std::move(other.m_object);
        }
        return *this;
    }
    SharedRef(const SharedRef&) = delete;
    SharedRef& operator=(const SharedRef&) = delete;

    T* Get() const { return m_object.Get(); }
    T* operator->() const { return m_object.Get(); }
    T& operator*() const { return *m_object; }
    operator T*() const { return m_object.Get(); }

    void Reset()
    {
        T* object = m_object.Detach();
        if (object && object->Release() == 0 && m_table)
            m_table->Forget(m_key, object);
        m_table.reset();
        m_key.clear();
    }

private:
    std::shared_ptr<SharedObjects> m_table;
    std::string m_key;
    Core::Ref<T> m_object;
};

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
        if (Core::RefCounter* found = m_shared->Find(key))
            return SharedRef<T>(m_shared, std::string(key), Core::Ref<T>(static_cast<T*>(found)));
        Core::Ref<T> made(make(), Core::AdoptRef);
        if (!made)
            return {};
        m_shared->Remember(key, made.Get());
        return SharedRef<T>(m_shared, std::string(key), std::move(made));
    }

    // A compute or draw effect compiled from embedded source, shared under
    // `key`. A failed compile is reported by the effect layer; the object is
    // still shared, and its users find none of its techniques.
    SharedRef<BaseShader> SharedEffect(std::string_view key, const char* name, const char* text,
                                       const D3D11::ShaderMacro* defines = nullptr);
    // One opaque white texel (BGRA8), for inputs left unconnected.
    SharedRef<D3D11::Texture> WhiteTexture();

    const SharedObjects& SharedTable() const { return *m_shared; }

private:
    D3D11::RenderDevice& m_device;
    std::shared_ptr<SharedObjects> m_shared = std::make_shared<SharedObjects>();
};

} // namespace Halvenmark::Fwd
