#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Base/RefCounter.h"
#include "Core/Renderer/RenderDeviceListener.h"
#include "Platform/Gpu/GpuDescs.h"
#include "Platform/Gpu/GpuObjects.h"

namespace Halvenmark::Core {

// A vertex buffer as the engine sees it: its size and an optional CPU-side
// copy of the contents that can be sent again.
class BaseVertexBuffer : public RefCounter
{
public:
    ~BaseVertexBuffer() override { delete[] m_systemMemoryData; }
    virtual uint32_t GetSize() const = 0;

    // Takes ownership of `data`; frees the held block only when asked.
    void SetSystemMemoryData(uint8_t* data, bool deletePrevious)
    {
        if (m_systemMemoryData && deletePrevious)
            delete[] m_systemMemoryData;
        m_systemMemoryData = data;
    }
    uint8_t* GetSystemMemoryData() const { return m_systemMemoryData; }

protected:
    uint8_t* m_systemMemoryData = nullptr;
};

class BaseIndexBuffer : public RefCounter
{
public:
    ~BaseIndexBuffer() override { delete[] m_systemMemoryData; }
    virtual uint32_t GetSize() const = 0;

    // Takes ownership of `data`; the held block is always freed.
    void SetSystemMemoryData(uint8_t* data)
    {
        delete[] m_systemMemoryData;
        m_systemMemoryData = data;
    }
    uint8_t* GetSystemMemoryData() const { return m_systemMemoryData; }

protected:
    uint8_t* m_systemMemoryData = nullptr;
};

} // namespace Halvenmark::Core

namespace Halvenmark::D3D11 {

// A GPU vertex buffer. The code that draws binds m_vertexBuffer itself with
// its own stride.
class VertexBuffer : public Core::RenderDeviceListener, public Core::BaseVertexBuffer
{
public:
    VertexBuffer();
    ~VertexBuffer() override;

    bool Create(uint32_t size, bool dynamic, const void* initialData);
    void* Lock();
    void Unlock();
    bool UploadData();

    uint32_t GetSize() const override { return m_desc.byteWidth; }
    bool OnLostDevice() override { return true; }
    bool OnResetDevice() override { return true; }
    uint64_t GetMemoryUsage() override { return GetSize(); }

    Core::Ref<Platform::Gpu::Buffer> m_vertexBuffer;
    Platform::Gpu::BufferDesc m_desc{};
};

// A GPU index buffer of 32-bit indices; with unordered access compute
// shaders write it through raw views.
class IndexBuffer : public Core::RenderDeviceListener, public Core::BaseIndexBuffer
{
public:
    IndexBuffer();
    ~IndexBuffer() override;

    bool Create(uint32_t size, bool dynamic, const void* initialData, bool unorderedAccess = false);
    void* Lock();
    void Unlock();
    bool UploadData();
    bool Bind();

    uint32_t GetSize() const override { return m_desc.byteWidth; }
    bool OnLostDevice() override { return true; }
    bool OnResetDevice() override { return true; }
    uint64_t GetMemoryUsage() override { return GetSize(); }

    Core::Ref<Platform::Gpu::Buffer> m_indexBuffer;
    Core::Ref<Platform::Gpu::UnorderedAccessView> m_unorderedAccessView;
    Core::Ref<Platform::Gpu::ShaderResourceView> m_shaderResourceView;
    Platform::Gpu::BufferDesc m_desc{};
    Platform::Gpu::Format m_indexFormat = Platform::Gpu::Format::Unknown;
};

} // namespace Halvenmark::D3D11
