#pragma once

#include <atomic>
#include <cstdint>

#include "Platform/Gpu/GpuDescs.h"
#include "Platform/Gpu/GpuForward.h"

// The objects a device makes. Each is reference counted the way the engine's
// callers expect: created with one reference, AddRef and Release return the
// remaining count, and the object goes when the count reaches zero. Hold them
// in Core::Ref<T>.
namespace Halvenmark::Platform::Gpu {

class Object
{
public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    uint32_t AddRef() { return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t Release()
    {
        const uint32_t remaining = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (remaining == 0)
            OnFinalRelease();
        return remaining;
    }
    // The current count, for leak reports.
    uint32_t GetRefCount() const { return m_refCount.load(std::memory_order_relaxed); }

protected:
    virtual ~Object() = default;
    // Called once the last reference has gone; deletes the object unless it
    // must outlive its callers' references (a device with live children).
    virtual void OnFinalRelease() { delete this; }

private:
    std::atomic<uint32_t> m_refCount{1};
};

// What every object made by a device has: the device (with a new reference)
// and a name for leak reports.
class DeviceChild : public Object
{
public:
    virtual void GetDevice(Device** device) = 0;
    // The object's kind as the leak report names it ("Texture2D", "BlendState"...).
    virtual const char* GetTypeName() const = 0;
};

class Resource : public DeviceChild
{
public:
    virtual ResourceDimension GetType() const = 0;
};

class Buffer : public Resource
{
public:
    virtual void GetDesc(BufferDesc* desc) const = 0;
};

class Texture2D : public Resource
{
public:
    virtual void GetDesc(Texture2DDesc* desc) const = 0;
};

class Texture3D : public Resource
{
public:
    virtual void GetDesc(Texture3DDesc* desc) const = 0;
};

class View : public DeviceChild
{
public:
    // The viewed resource, with a new reference the caller releases.
    virtual void GetResource(Resource** resource) = 0;
};

class ShaderResourceView : public View
{
public:
    virtual void GetDesc(ShaderResourceViewDesc* desc) const = 0;
};

class RenderTargetView : public View
{
public:
    virtual void GetDesc(RenderTargetViewDesc* desc) const = 0;
};

class DepthStencilView : public View
{
public:
    virtual void GetDesc(DepthStencilViewDesc* desc) const = 0;
};

class UnorderedAccessView : public View
{
public:
    virtual void GetDesc(UnorderedAccessViewDesc* desc) const = 0;
};

class BlendState : public DeviceChild
{
public:
    virtual void GetDesc(BlendDesc* desc) const = 0;
};

class DepthStencilState : public DeviceChild
{
public:
    virtual void GetDesc(DepthStencilDesc* desc) const = 0;
};

class RasterizerState : public DeviceChild
{
public:
    virtual void GetDesc(RasterizerDesc* desc) const = 0;
};

class SamplerState : public DeviceChild
{
public:
    virtual void GetDesc(SamplerDesc* desc) const = 0;
};

class InputLayout : public DeviceChild
{
};

class VertexShader : public DeviceChild
{
};

class HullShader : public DeviceChild
{
};

class DomainShader : public DeviceChild
{
};

class GeometryShader : public DeviceChild
{
};

class PixelShader : public DeviceChild
{
};

class ComputeShader : public DeviceChild
{
};

class Query : public DeviceChild
{
public:
    virtual void GetDesc(QueryDesc* desc) const = 0;
    // Bytes GetData writes for this kind: 16 for TimestampDisjoint, 8 for
    // Timestamp and Occlusion, 4 for Event (a BOOL).
    virtual uint32_t GetDataSize() const = 0;
};

} // namespace Halvenmark::Platform::Gpu
