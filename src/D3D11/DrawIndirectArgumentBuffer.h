#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Base/RefCounter.h"
#include "Core/Renderer/RenderDeviceListener.h"
#include "Platform/Gpu/GpuDescs.h"
#include "Platform/Gpu/GpuObjects.h"

namespace Halvenmark::D3D11 {

class GenerateDrawCall;
class RawBuffer;
class StructuredBuffer;

// The arguments of one indirect draw or dispatch, kept on the GPU. Compute
// shaders write them into a structured copy (the argument buffer itself
// cannot be a shader's target); UpdateCountBuffer copies that into the buffer
// the indirect call reads. Below feature level 11_0 there is no indirect
// call, so only the writable copy exists and every call reports.
class DrawIndirectArgumentBuffer : public Core::RenderDeviceListener, public Core::RefCounter
{
public:
    // The argument layouts, numbered as the callers pass them.
    enum Type : uint32_t
    {
        kDrawInstanced = 0,
        kDrawIndexedInstanced = 1,
        kDispatch = 2,
    };
    static constexpr uint32_t kTypeCount = 3;
    static constexpr uint32_t kCountBufferBytes = 16;

    // Values (32 bits each) of a type's buffer; 0 for an unknown type.
    static uint32_t ValueCount(uint32_t type);
    // What a buffer of the type holds when made without initial arguments.
    static const uint32_t* DefaultArguments(uint32_t type);

    // A new buffer of `type` with the default arguments; null when it could
    // not be created.
    static Core::Ref<DrawIndirectArgumentBuffer> Make(uint32_t type);

    DrawIndirectArgumentBuffer();
    ~DrawIndirectArgumentBuffer() override;

    // `initialArguments` holds ValueCount(type) values, or is null for the
    // defaults.
    bool Create(uint32_t type, const uint32_t* initialArguments);
    // With a source: its hidden counter becomes the first argument. Without:
    // the writable copy becomes the arguments.
    bool UpdateCountBuffer(StructuredBuffer* source);

    bool DrawInstances();
    bool DrawIndexedInstances();
    // The indexed draw without the type check and without the dummy dispatch.
    bool DrawIndexedInstancesUnchecked();
    bool Dispatch();

    bool OnLostDevice() override { return true; }
    bool OnResetDevice() override { return true; }
    uint64_t GetMemoryUsage() override { return 0; }

    StructuredBuffer* GetWritableBuffer() const { return m_writableBuffer.Get(); }
    RawBuffer* GetCountBuffer() const { return m_countBuffer.Get(); }
    Platform::Gpu::Buffer* GetArgumentBuffer() const { return m_argumentBuffer.Get(); }
    GenerateDrawCall* GetGenerator() const { return m_generator.Get(); }
    const Platform::Gpu::BufferDesc& GetDesc() const { return m_desc; }
    uint32_t GetType() const { return m_type; }

private:
    bool CreateArgumentBuffer(uint32_t type, const uint32_t* arguments);
    // The type check and the presence check shared by the indirect calls.
    bool CanIssue(uint32_t type, const char* wrongTypeWarning, const char* notCreated) const;

    Core::Ref<Platform::Gpu::Buffer> m_argumentBuffer;
    Core::Ref<StructuredBuffer> m_writableBuffer;
    Core::Ref<RawBuffer> m_countBuffer;
    Platform::Gpu::BufferDesc m_desc{};
    uint32_t m_type = kDrawInstanced;
    Core::Ref<GenerateDrawCall> m_generator;
};

} // namespace Halvenmark::D3D11
