/*
 * Helpers that let the geometry tests own a factory's result and read its buffers back from the
 * CPU copies, without a GPU readback.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Render/BaseGeometry.h"

namespace Halvenmark::Fwd::Test {

// Takes over the reference the factory's pointer already carries instead of adding one, so the
// geometry is released with the returned `Ref`.
inline Core::Ref<BaseGeometry> Adopt(BaseGeometry* geometry)
{
    return Core::MakeRefAdopted(geometry);
}

// The CPU copy a stream's buffer keeps, as floats.
inline std::vector<float> StreamFloats(const BaseGeometry& geometry, int32_t stream)
{
    const D3D11::VertexBuffer* buffer = geometry.m_streams[stream].m_vertexBuffer.Get();
    // `GetSize` is used as a byte count, four bytes to a float. The stream must exist and have a
    // buffer.
    std::vector<float> values(buffer->GetSize() / 4);
    std::memcpy(values.data(), buffer->GetSystemMemoryData(), values.size() * 4);
    return values;
}

// The stream of a semantic and index, or -1.
inline int32_t FindStream(const BaseGeometry& geometry, const char* semantic, uint32_t index)
{
    for (int32_t i = 0; i < geometry.m_streams.GetCount(); ++i)
    {
        const auto& element = geometry.m_streams[i].m_element;
        if (std::strcmp(element.semanticName, semantic) == 0 && element.semanticIndex == index)
            return i;
    }
    return -1;
}

// Indices are read as 32-bit values; a geometry without an index buffer gives an empty list.
inline std::vector<uint32_t> IndexList(const BaseGeometry& geometry)
{
    if (!geometry.m_indexBuffer)
        return {};
    std::vector<uint32_t> values(geometry.m_indexBuffer->GetSize() / 4);
    std::memcpy(values.data(), geometry.m_indexBuffer->GetSystemMemoryData(), values.size() * 4);
    return values;
}

} // namespace Halvenmark::Fwd::Test
